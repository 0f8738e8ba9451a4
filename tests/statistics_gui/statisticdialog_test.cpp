/*
 * Drives the archive statistics dialog from loading its options to running the report. As in a
 * real session, options and rights go into the context first, then open() builds and shows the
 * dialog, and the tests click its widgets. The Get button applies the controls without a run,
 * while OK applies them and calls the fixture's callback, which notes the file and the options it
 * saw. The scripted UI supplies the file dialog's answers and records what would have been opened.
 */
#include "common/appcontext.h"
#include "platform/ui/scriptedui.h"
#include "statistics/widgets/statisticdialog.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"

namespace {

struct StatDialog : ::testing::Test
{
    StatDialog()
    {
        ctx.ui = &ui;
        ctx.session.UserRights = 0x10;
        // Becomes the output file the dialog starts with, and the path OK hands to the callback if
        // the test does not change it.
        ctx.settings.LastArcStatFile = tmp.path() + u"/ArcStatistik.htm"_qs;
    }

    /** Opened with the associated program, or offered to open with one. */
    int openings() const
    {
        return int(ui.calls(ScriptedUi::Kind::OpenDocument).size() + ui.calls(ScriptedUi::Kind::OpenWith).size());
    }

    // The callback keeps a pointer to the fixture and reads runResult when OK is clicked, so a
    // test can set the result before or after opening.
    std::unique_ptr<StatisticDialog> open()
    {
        auto d = std::make_unique<StatisticDialog>(ctx, [this](const QString& file) {
            runs << file;
            // Copied at the moment of the run, so the checks concern what the report would have
            // used.
            runOptions = ctx.options.reports;
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            return runResult;
        });
        d->show();
        return d;
    }

    QTemporaryDir tmp;
    AppContext ctx;
    ScriptedUi ui;
    QStringList runs;
    ReportOptions runOptions;
    bool runResult = true;
};

} // namespace

TEST_F(StatDialog, LoadShowsTheOptionsAndOutOfRangeChoicesFallBack)
{
    ReportOptions& o = ctx.options.reports;
    // Neither 7 nor 9 belongs to a button; the dialog falls back to all archives and to sorting by
    // total size.
    o.ArcTypes = 7;
    o.SortWithSize = 9;
    o.EnableUserStats = false;
    o.EnableArchiveStats = false;
    o.EnableArcCharts = false;
    o.ChartsMinimumSize = 2.5;
    auto d = open();
    saveScreenshot(d.get(), "statisticdialog");
    EXPECT_TRUE(d->InpAllArcs->isChecked());
    EXPECT_TRUE(d->InpSortSumSize->isChecked());
    EXPECT_TRUE(d->F_Arc->isVisible());
    // EnActArcs hangs on the user statistics switch, InpUserArcs on the archive statistics and
    // InpChartsLen on the charts, and all three are off.
    EXPECT_FALSE(d->EnActArcs->isEnabled());
    EXPECT_FALSE(d->InpUserArcs->isEnabled());
    EXPECT_FALSE(d->InpChartsLen->isEnabled());
    EXPECT_EQ(d->InpChartsSize->text(), u"2,5"_qs);
    EXPECT_TRUE(d->ShowAna->isChecked());
    EXPECT_EQ(d->InpDocFile->toolTip(),
              u"Name der Ausgabedatei ohne Erweiterung. Die Dokumentation wird im HTML-Format abgelegt."_qs);

    // Switches enable their dependants only; the marks stay.
    d->EnActArcs->setChecked(true);
    // The switch was loaded as off, so one click turns it on and enables the box marked just
    // before.
    d->InpUserStats->click();
    EXPECT_TRUE(d->EnActArcs->isEnabled());
    d->EnArcStats->click();
    EXPECT_TRUE(d->InpOtherArcs->isEnabled());
    d->InpChart->click();
    EXPECT_TRUE(d->L_Size2->isEnabled());

    d->InpDocFile->clear();
    EXPECT_FALSE(d->OKButton->isEnabled());
    // Any text will do for OK to be enabled; the name is not checked for a folder or an extension.
    d->InpDocFile->setText(u"x"_qs);
    EXPECT_TRUE(d->OKButton->isEnabled());
}

TEST_F(StatDialog, ApplyWritesEveryControlAndCancelKeepsIt)
{
    auto d = open();
    d->InpUserStats->setChecked(false); // disabled boxes are handed over all the same
    d->EnUsrDetails->setChecked(true);
    d->InpSysArcs->setChecked(true);
    d->InpSortSelfMsg->setChecked(true);
    d->InpChart->setChecked(true);
    d->InpChartsLen->setText(u"zehn"_qs);
    d->InpChartsSize->setText(u"1,5"_qs);
    d->InpDocFile->setText(tmp.path() + u"/neu.htm"_qs);
    // Set after loading, so the false found below can only come from applying.
    ctx.options.reports.ArcStatSingleArchiveRun = true;
    QTest::mouseClick(d->GetButton, Qt::LeftButton);
    // Refers to the live options, so the checks after the second Get and after Cancel read current
    // values.
    const ReportOptions& o = ctx.options.reports;
    EXPECT_FALSE(o.EnableUserStats);
    EXPECT_TRUE(o.EnableUserDetails);
    // InpSysArcs is stored as 2 and, below, InpSortSelfMsg as 3.
    EXPECT_EQ(o.ArcTypes, 2);
    EXPECT_EQ(o.SortWithSize, 3);
    EXPECT_TRUE(o.EnableArcCharts);
    EXPECT_EQ(o.ChartsLen, 0); // no number: all archives
    EXPECT_EQ(o.ChartsMinimumSize, 1.5);
    EXPECT_FALSE(o.ArcStatSingleArchiveRun);
    EXPECT_EQ(ctx.settings.LastArcStatFile, tmp.path() + u"/neu.htm"_qs);
    // The first Get stored 1.5 from "1,5"; this text is no number, so the second one must leave
    // 1.5 in place. The length field differs, as "zehn" there gave 0.
    d->InpChartsSize->setText(u"viel"_qs);
    QTest::mouseClick(d->GetButton, Qt::LeftButton);
    EXPECT_EQ(o.ChartsMinimumSize, 1.5); // not a number: unchanged
    QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(o.ArcTypes, 2);
}

TEST_F(StatDialog, WithoutRightsTheArchiveFrameIsHiddenAndOkRunsAllArchives)
{
    ctx.session.UserRights = 0x200; // no administrator, may not edit archive properties
    // These three start out opposite to what the run must see, so the checks below fail if the
    // hidden frame's old choices get through.
    ctx.options.reports.EnableUserStats = true;
    ctx.options.reports.EnableActiveUsers = true;
    ctx.options.reports.ArcTypes = 2;
    auto d = open();
    EXPECT_FALSE(d->F_Arc->isVisible());
    QTest::mouseClick(d->OKButton, Qt::LeftButton);
    // Stops here if no run took place, since runOptions would then hold just its defaults.
    ASSERT_EQ(runs, QStringList{tmp.path() + u"/ArcStatistik.htm"_qs});
    EXPECT_FALSE(runOptions.EnableUserStats);
    EXPECT_FALSE(runOptions.EnableActiveUsers);
    EXPECT_TRUE(runOptions.EnableArchiveStats);
    EXPECT_EQ(runOptions.ArcTypes, 0);
    EXPECT_EQ(openings(), 1);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(StatDialog, OkOpensTheReportOnlyWhenWrittenAndAsked)
{
    const struct
    {
        // Shown by the trace, so a failure names its case. The report opens when result and show
        // are both true; each of the other cases turns off one of them.
        const char* name;
        bool result, show;
        int opened;
    } cases[] = {{"written and asked", true, true, 1}, {"cancelled", false, true, 0}, {"not asked", true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        runResult = c.result;
        auto d = open();
        d->ShowAna->setChecked(c.show);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        EXPECT_EQ(openings(), c.opened);
    }
}

TEST_F(StatDialog, BrowseTakesTheChosenFileAndKeepsTheOldOnCancel)
{
    // The answers are used in order: the first click gets a path, the second gets nullopt, which
    // stands for cancelling.
    ui.answerSaveFile(u"/tmp/gewaehlt.htm"_qs).answerSaveFile(std::nullopt);
    auto d = open();
    QTest::mouseClick(d->SrcDocFile, Qt::LeftButton);
    EXPECT_EQ(d->InpDocFile->text(), u"/tmp/gewaehlt.htm"_qs);
    QTest::mouseClick(d->SrcDocFile, Qt::LeftButton);
    EXPECT_EQ(d->InpDocFile->text(), u"/tmp/gewaehlt.htm"_qs);
    const auto calls = ui.calls(ScriptedUi::Kind::SaveFile);
    // Must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].title, u"Dokumentation"_qs);
    EXPECT_EQ(calls[0].extra, u"Dokumente (*.htm)|*.htm"_qs);
}

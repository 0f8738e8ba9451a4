/*
 * Drives the message statistics dialog through its widgets and checks what it writes to the report
 * options and when it starts a run. The fixture supplies a callback in place of the real report
 * run and a scripted UI that records attempts to open the result. The dialog reads the options
 * while loading, so a test sets them, and the user rights, before calling open(). Return applies
 * and stays open, Escape closes, and OK applies, runs the callback and may open the report.
 */
#include "common/appcontext.h"
#include "platform/ui/scriptedui.h"
#include "statistics/widgets/msgstatisticdialog.h"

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

struct MsgStatDialog : ::testing::Test
{
    MsgStatDialog()
    {
        ctx.ui = &ui;
        ctx.session.UserRights = 0x10;
        // The callback creates this file, so the path must lie in a folder that can be written to.
        ctx.settings.LastMsgStatFile = tmp.path() + u"/MsgStatistik.htm"_qs;
        ctx.options.reports.MsgStatStartDate = QDate(2023, 5, 2);
        ctx.options.reports.MsgStatEndDate = QDate(2024, 5, 2);
    }

    // Sums both ways a report can be opened, so a test does not depend on whether the machine has
    // an associated program.
    int openings() const
    {
        return int(ui.calls(ScriptedUi::Kind::OpenDocument).size() + ui.calls(ScriptedUi::Kind::OpenWith).size());
    }

    std::unique_ptr<MsgStatisticDialog> open()
    {
        // The callback captures the fixture, so the returned dialog must not outlive the test
        // body's fixture.
        auto d = std::make_unique<MsgStatisticDialog>(ctx, [this](const QString& file) {
            runs << file;
            // A copy taken during the run shows what the run saw, whatever happens to the live
            // options afterwards.
            runOptions = ctx.options.reports;
            // The file is created even if runResult is false, so a cancelled run is told by the
            // return value and not by a lacking file.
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

TEST_F(MsgStatDialog, LoadShowsTheOptionsWithTheirEnabling)
{
    ReportOptions& o = ctx.options.reports;
    o.MsgStatScope = 7; // out of range: the current archive
    o.MsgStatKind = 9;  // out of range: all messages
    o.MsgStatArcStat = false;
    o.MsgStatCharts = true;
    o.MsgStatDateCheck = true;
    o.MsgStatChartsSize = 2.5;
    auto d = open();
    saveScreenshot(d.get(), "msgstatisticdialog");
    EXPECT_TRUE(d->InpCurArc->isChecked());
    EXPECT_TRUE(d->InpEnWalk->isEnabled());
    EXPECT_TRUE(d->EnAllMsg->isChecked());
    EXPECT_FALSE(d->InpChart->isEnabled());
    EXPECT_FALSE(d->L_ChartsLen1->isEnabled());
    EXPECT_TRUE(d->InpChartsLen->isEnabled()); // follows the check mark at load
    // The number is shown with a decimal comma: 2.5 becomes "2,5".
    EXPECT_EQ(d->InpChartsSize->text(), u"2,5"_qs);
    EXPECT_TRUE(d->InpStartDate->isEnabled());
    EXPECT_EQ(d->InpStartDate->text(), u"02.05.2023"_qs);
    EXPECT_TRUE(d->ShowAna->isChecked());
    EXPECT_EQ(d->windowTitle(), u"Nachrichten-Statistik"_qs);

    // Details on again: the N field follows "Charts "'s enabled state, whatever its check mark.
    d->InpChart->setChecked(false);
    d->InpEnArcStat->click();
    EXPECT_TRUE(d->InpChart->isEnabled());
    EXPECT_TRUE(d->InpChartsLen->isEnabled());
    // InpChart was unchecked, so two clicks check and uncheck it again. Only now does its mark,
    // and no longer its enabled state, decide about the N field.
    d->InpChart->click();
    d->InpChart->click();
    EXPECT_FALSE(d->InpChartsLen->isEnabled());
    d->EnDateCheck->click();
    EXPECT_FALSE(d->InpEndDate->isEnabled());
    d->InpAllArcs->click();
    EXPECT_FALSE(d->InpEnWalk->isEnabled());
    d->InpDocFile->clear();
    EXPECT_FALSE(d->OKButton->isEnabled());
}

TEST_F(MsgStatDialog, EnterAppliesAndCancelKeepsWhatWasApplied)
{
    auto d = open();
    d->InpCurArc->setChecked(true);
    d->InpEnWalk->setChecked(false);
    d->EnOnlyIntMsg->setChecked(true);
    d->InpChart->setChecked(true);
    d->InpChartsLen->setText(u"zehn"_qs); // no number: unchanged
    d->InpChartsSize->setText(u"1,5"_qs);
    d->EnDateCheck->setChecked(true);
    d->InpStartDate->setText(u"1.2.2024"_qs);
    d->InpEndDate->setText(u"kein Datum"_qs);
    d->InpEnTypeStat->setChecked(false);
    d->InpChartsSize->setFocus();
    // The focus is in a line edit, so this also shows that Return there neither closes the dialog
    // nor starts a run.
    QTest::keyClick(d->InpChartsSize, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    // A reference to the live options, so the last check sees whether Escape has changed anything.
    const ReportOptions& o = ctx.options.reports;
    EXPECT_EQ(o.MsgStatScope, 4);
    EXPECT_FALSE(o.MsgStatWalk);
    EXPECT_EQ(o.MsgStatKind, 2);
    EXPECT_TRUE(o.MsgStatCharts);
    // Still the value from before the dialog opened; the fixture does not set it.
    EXPECT_EQ(o.MsgStatChartsLen, 30);
    EXPECT_EQ(o.MsgStatChartsSize, 1.5);
    EXPECT_TRUE(o.MsgStatDateCheck);
    EXPECT_EQ(o.MsgStatStartDate, QDate(2024, 2, 1));
    // Unlike the number field, a date that cannot be read replaces the stored one with an invalid
    // date.
    EXPECT_FALSE(o.MsgStatEndDate.isValid()); // the run refuses it
    EXPECT_FALSE(o.MsgStatTypeStat);
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(o.MsgStatKind, 2);
}

TEST_F(MsgStatDialog, WithoutRightsOnlyTheCurrentArchiveCanBeChosen)
{
    ctx.session.UserRights = 0x200;
    auto d = open();
    for (QRadioButton* b : {d->InpAllArcs, d->InpUserArcs, d->InpSysArcs, d->InpOtherArcs})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(d->InpCurArc->isEnabled());
    // The disabled button keeps its mark, and OK then runs with scope 0.
    EXPECT_TRUE(d->InpAllArcs->isChecked());
    QTest::mouseClick(d->OKButton, Qt::LeftButton);
    ASSERT_EQ(runs, QStringList{tmp.path() + u"/MsgStatistik.htm"_qs});
    EXPECT_EQ(runOptions.MsgStatScope, 0);
    EXPECT_EQ(openings(), 1);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(MsgStatDialog, OkOpensTheReportOnlyWhenWrittenAndAsked)
{
    const struct
    {
        const char* name;
        bool result, show;
        int opened;
    } cases[] = {{"written and asked", true, true, 1}, {"cancelled", false, true, 0}, {"not asked", true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the calls of the previous case; otherwise the opening counted in the first case
        // would also show up in the second, which expects 0.
        ui.clear();
        runResult = c.result;
        auto d = open();
        d->ShowAna->setChecked(c.show);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        EXPECT_EQ(openings(), c.opened);
    }
}

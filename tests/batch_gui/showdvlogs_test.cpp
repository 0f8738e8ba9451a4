// The transmission-log dialog: its target, the order of its copies, and a plain OK.
#include "batch/widgets/showdvlogs.h"
#include "common/appcontext.h"
#include "dvhost/dvarchive.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include "demo_session.h"
#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "screenshots.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Logs a demo session on and gives the two panes different archives, so a test can tell the chosen
// target by which archive gains a sub-archive. The right archive lies directly below the left one.
class ShowDvLogsWindow : public ::testing::Test
{
protected:
    // The fatal-failure guard ends SetUp when the log-on fails, before the archive lookups are
    // dereferenced. Those lookups need the demo tree to hold both paths.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        Session& s = ctx.session;
        s.UserRights = 0x1010;
        s.RootArchive = *s.DvSession.GetArchiveByType(0);
        s.LeftArchive = *s.DvSession.GetArchive(u"Archive/Allgemein/Vertrieb"_s);
        s.RightArchive = *s.DvSession.GetArchive(u"Archive/Allgemein/Vertrieb/2024"_s);
        ctx.mainWindow = &mainWindow;
    }

    /** The display names of the archive's sub-archives, in record order. */
    QStringList subArchivesOf(const QString& fullPath)
    {
        // A missing list gives an empty result. A record without a display name still adds an
        // empty string, so positions here match the record positions.
        QStringList out;
        auto subs = ctx.session.DvSession.GetArchive(fullPath)->SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            out << subs->Item(i)->DisplayName().value_or(QString());
        return out;
    }

    DemoSession demo;
    AppContext ctx;
    ScriptedUi ui;
    RecordingMainWindow mainWindow;
    // Counts the calls of the dialog's second callback. GoogleTest builds a new fixture for each
    // test, so it starts at 0 every time.
    int refreshes = 0;
};

} // namespace

TEST_F(ShowDvLogsWindow, CaptionBoxesAndRedTips)
{
    ShowDvLogs dialog(ctx, {[] { return 0; }, [] {}});
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), u"Dorvan Tx/Rx-Logs im MOX anzeigen"_s);
    EXPECT_EQ(dialog.RxLogSelect->text(), u"Eingangsprotokoll"_s);
    EXPECT_EQ(dialog.TxLogSelect->text(), u"Ausgangsprotokoll"_s);
    EXPECT_FALSE(dialog.RxLogSelect->isChecked());
    EXPECT_FALSE(dialog.TxLogSelect->isChecked());
    ASSERT_NE(dialog.warningTips(), nullptr);
    EXPECT_EQ(dialog.warningTips()->ToolTipTextColor(), QColor(255, 0, 0));
    EXPECT_EQ(dialog.warningTips()->tipText(dialog.RxLogSelect),
              u"Eingangsprotokoll dorvan.rec in Archiv \"Eingangsprotokoll\" kopieren. Diese Option sollte nur bei "
              u"wenig oder gar keinem Mailverkehr benutzt werden."_s);
    EXPECT_EQ(dialog.warningTips()->tipText(dialog.TxLogSelect),
              u"Ausgangsprotokoll dorvan.log in Archiv \"Ausgangsprotokoll\" kopieren. Diese Option sollte nur bei "
              u"wenig oder gar keinem Mailverkehr benutzt werden."_s);
    EXPECT_FALSE(mainWindow.controls.isEmpty()); // busy while open
    saveScreenshot(&dialog, "showdvlogs");
    dialog.CancelButton->click();
    // Cancel has to release the busy state as well, not just OK.
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(ShowDvLogsWindow, TargetFollowsTheActivePane)
{
    struct Case
    {
        int view;
        QString target;
    };
    // Views 0 and 2 both lead to the left archive, only view 1 to the right. The third round
    // therefore copies into an archive that already got an "Eingangsprotokoll" in the first, and
    // the count must still be 3, not 6.
    for (const Case& c : {Case{0, u"Archive/Allgemein/Vertrieb"_s}, Case{1, u"Archive/Allgemein/Vertrieb/2024"_s},
                          Case{2, u"Archive/Allgemein/Vertrieb"_s}}) {
        SCOPED_TRACE(c.view);
        const int view = c.view;
        ShowDvLogs dialog(ctx, {[view] { return view; }, [this] { ++refreshes; }});
        dialog.show();
        dialog.RxLogSelect->setChecked(true);
        dialog.OkButton->click();
        EXPECT_TRUE(subArchivesOf(c.target).contains(u"Eingangsprotokoll"_s));
        EXPECT_EQ(ctx.session.DvSession.GetArchive(c.target + u"/Eingangsprotokoll"_s)->Items()->Count(), 3);
    }
    // One refresh for each of the three dialogs.
    EXPECT_EQ(refreshes, 3);
}

TEST_F(ShowDvLogsWindow, BothBoxesCopyReceiveThenSend)
{
    ShowDvLogs dialog(ctx, {[] { return 1; }, [this] { ++refreshes; }});
    dialog.show();
    dialog.RxLogSelect->setChecked(true);
    dialog.TxLogSelect->setChecked(true);
    dialog.OkButton->click();
    const QStringList subs = subArchivesOf(u"Archive/Allgemein/Vertrieb/2024"_s);
    // New archives are expected at the end of the record order, so the last two names show the
    // sequence of the copies; mid() cuts off whatever stood there before.
    EXPECT_EQ(subs.mid(subs.size() - 2), (QStringList{u"Eingangsprotokoll"_s, u"Ausgangsprotokoll"_s}));
    // Two copies still cause a single refresh.
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ShowDvLogsWindow, NoBoxOnlyRefreshes)
{
    // The folder's names are taken before the dialog exists; an equal listing afterwards shows
    // that OK without a ticked box created no entry there, though it refreshes and closes.
    const QStringList before = QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ShowDvLogs dialog(ctx, {[] { return 0; }, [this] { ++refreshes; }});
    dialog.show();
    dialog.OkButton->click();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ShowDvLogsWindow, OrdinaryUserCopiesNothing)
{
    // 0x1 shares no bit with the 0x1010 from SetUp. Both boxes are ticked below, so only the
    // rights can hold the copies back.
    ctx.session.UserRights = 0x1;
    const QStringList before = QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ShowDvLogs dialog(ctx, {[] { return 0; }, [this] { ++refreshes; }});
    dialog.show();
    dialog.RxLogSelect->setChecked(true);
    dialog.TxLogSelect->setChecked(true);
    dialog.OkButton->click();
    // Checked twice: on disk, and in the archive records.
    EXPECT_EQ(QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(subArchivesOf(u"Archive/Allgemein/Vertrieb"_s).contains(u"Eingangsprotokoll"_s));
}

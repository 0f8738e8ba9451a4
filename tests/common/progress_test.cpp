/*
 * Drives the progress window and the closing summaries through the counters in ctx.op.
 * InitMOXProgress or InitFSProgress opens a window with the totals and notes the start time, the
 * test then raises the done counters and moves the clock, and the update calls write labels, bar
 * and time estimate into a recording window. CloseProgress ends such a run. The clock is a
 * replaceable function, so expected times are exact and no test has to wait.
 */
#include "common/appcontext.h"
#include "common/progress.h"
#include "common/summaries.h"

#include <gtest/gtest.h>

#include "platform/ui/scriptedui.h"
#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "recording_opwindows.h"

namespace {

struct ProgressFixture : ::testing::Test
{
    // The progress calls take no context argument, yet they act on this object.
    AppContext ctx;
    RecordingOpWindows windows{ctx.op};
    QTime now{10, 0, 0};
    void SetUp() override
    {
        ctx.opWindows = &windows;
        // Reads now at each call, so a test moves the clock by assigning to now.
        ctx.op.TimeOfDay = [this] { return now; };
    }
    // Valid only while a window is open: before the first Init call, after a close and in batch
    // mode there is no window to dereference.
    RecordingProgress& box() { return *windows.progress; }
    QString label(ProgressLabel l) { return box().labels.value(l); }
};

} // namespace

TEST_F(ProgressFixture, AFreshWindowShowsZeroAgainstTheTotals)
{
    ctx.op.ReportProfile.Messages = 12;
    ctx.op.ReportProfile.Archives = 3;
    // These two start off at values other than 0, so the checks below prove that opening the
    // window resets them.
    ctx.op.ErrorCount = 4;
    ctx.op.OpMailCount = 9;
    InitMOXProgress(QStringLiteral("Archive/Messages kopieren"), 0, true, true);
    ASSERT_TRUE(windows.progress);
    EXPECT_TRUE(box().shown);
    EXPECT_TRUE(ctx.op.ProgressShown);
    EXPECT_EQ(box().caption, "Archive/Messages kopieren");
    EXPECT_EQ(label(ProgressLabel::PCur), "0  (0%)");
    EXPECT_EQ(label(ProgressLabel::ACur), "0  (0%)");
    EXPECT_EQ(label(ProgressLabel::PMax), "12");
    EXPECT_EQ(label(ProgressLabel::AMax), "3");
    EXPECT_EQ(box().bar.maximum, 12);
    EXPECT_EQ(box().bar.value, 0);
    EXPECT_TRUE(box().timer.isEmpty());
    EXPECT_EQ(ctx.op.ErrorCount, 0);
    EXPECT_EQ(ctx.op.OpMailCount, 0);
    EXPECT_EQ(ctx.op.OpStartTime, now);
    CloseProgress();
    EXPECT_FALSE(ctx.op.ProgressShown);
}

TEST_F(ProgressFixture, ItemTextsAndTimeEstimates)
{
    struct Row
    {
        const char* name;
        qint32 total, done;
        int seconds;
        const char *current, *timer;
    };
    // The estimate is elapsed time times what is left, divided by what is done. 17 of 50 after 10
    // s gives 10 * 33 / 17 = 19.4, shown as 19 s; 25 of 100 after 60 s gives 60 * 75 / 25 = 180 s.
    // With nothing done there is no rate to work from and the timer stays empty.
    const Row rows[] = {
        {"17 of 50", 50, 17, 10, "17  (34%)", "00:00:19"},
        {"25 of 100 after 60 s", 100, 25, 60, "25  (25%)", "00:03:00"},
        {"total 0 shows the elapsed time", 0, 5, 90, "%", "00:01:30"},
        {"nothing done yet", 100, 0, 60, "0  (0%)", ""},
        {"all done", 40, 40, 30, "40  (100%)", "00:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The clock goes back before InitMOXProgress, which takes its start time from it, and
        // moves on only afterwards. In the other order the elapsed time would be 0.
        now = QTime(10, 0, 0);
        ctx.op.ReportProfile.Messages = r.total;
        InitMOXProgress(QStringLiteral("x"), 0, true, true);
        ctx.op.ProgressMessagesDone = r.done;
        now = now.addSecs(r.seconds);
        UpdateProgress(QStringLiteral("Betreff"), false, 0);
        EXPECT_EQ(box().itemLine, "Betreff");
        EXPECT_EQ(label(ProgressLabel::PCur), QString::fromUtf8(r.current));
        EXPECT_EQ(box().timer, QString::fromUtf8(r.timer));
        CloseProgress();
    }
}

TEST_F(ProgressFixture, ModesThreeAndSevenTouchOnlyTheirLabels)
{
    ctx.op.ReportProfile.Messages = 10;
    ctx.op.ReportProfile.Archives = 4;
    InitMOXProgress(QStringLiteral("x"), 0, true, true);
    ctx.op.ProgressMessagesDone = 5;
    ctx.op.ProgressArchivesDone = 2;
    // Time passes and items are done, so an estimate would be possible. That the timer stays empty
    // is due to mode 3 alone.
    now = now.addSecs(50);
    UpdateProgress(QStringLiteral("drei"), false, 3);
    EXPECT_EQ(label(ProgressLabel::PCur), "5  (50%)");
    EXPECT_EQ(label(ProgressLabel::ACur), "0  (0%)");
    EXPECT_EQ(box().bar.value, 0);
    EXPECT_TRUE(box().timer.isEmpty());

    // Both the done count and the total change, so old and new label texts can be told apart: mode
    // 7 takes over the total 20 but leaves the done label at 5.
    ctx.op.ProgressMessagesDone = 8;
    ctx.op.ReportProfile.Messages = 20;
    // The second argument picks the line: true writes archiveLine, false writes itemLine.
    UpdateProgress(QStringLiteral("sieben"), true, 7);
    EXPECT_EQ(box().archiveLine, "sieben");
    EXPECT_EQ(label(ProgressLabel::PCur), "5  (50%)");
    EXPECT_EQ(label(ProgressLabel::PMax), "20");
    EXPECT_EQ(box().bar.value, 0);
    EXPECT_TRUE(box().timer.isEmpty());

    // Mode 1 moves the bar by archives; mode 2 sets the value before the bounds.
    UpdateProgress(QString(), true, 1);
    EXPECT_EQ(label(ProgressLabel::ACur), "2  (50%)");
    EXPECT_EQ(box().bar.maximum, 4);
    EXPECT_EQ(box().bar.value, 2);
    UpdateProgress(QString(), false, 2);
    EXPECT_EQ(box().bar.value, 2) << "8 is above the old maximum 4 and is not taken";
    EXPECT_EQ(box().bar.maximum, 20);
}

TEST_F(ProgressFixture, RowsModesAndBatchMode)
{
    InitMOXProgress(QStringLiteral("x"), 1, true, false);
    EXPECT_FALSE(box().timerVisible);
    EXPECT_FALSE(box().visible[ProgressLabel::PCur]);
    EXPECT_TRUE(box().visible[ProgressLabel::ACur]);
    ShowProgressRows(2);
    EXPECT_TRUE(box().visible[ProgressLabel::PCur]);
    EXPECT_FALSE(box().visible[ProgressLabel::AMax]);
    // AMax is already hidden by mode 2, so this shows that mode 5 does not bring it back.
    ShowProgressRows(5);
    EXPECT_FALSE(box().visible[ProgressLabel::AMax]);
    // Without this the window of the first half would still be there when the batch part checks
    // that none exists.
    CloseProgress();

    ctx.session.BatchMode = true;
    // Values other than 0 again: outside batch mode InitMOXProgress would set OpMailCount to 0,
    // here both counters must come through untouched.
    ctx.op.ProgressMessagesDone = 7;
    ctx.op.OpMailCount = 3;
    InitMOXProgress(QStringLiteral("x"), 0, true, true);
    UpdateProgress(QStringLiteral("y"), false, 0);
    EXPECT_FALSE(windows.progress);
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 7);
    EXPECT_EQ(ctx.op.OpMailCount, 3);
}

TEST_F(ProgressFixture, FolderAndFileFamily)
{
    ctx.op.FSReportProfile.Files = 8;
    ctx.op.FSReportProfile.Folders = 2;
    InitFSProgress(QStringLiteral("Import"), 0);
    EXPECT_EQ(box().bar.maximum, 8);
    EXPECT_EQ(label(ProgressLabel::PMax), "8");
    EXPECT_EQ(label(ProgressLabel::AMax), "2");
    ctx.op.ProgressFilesDone = 2;
    ctx.op.ProgressFoldersDone = 1;
    // The file family has its own wording: 2 of 8 files is a bare "25 %" without the count, and
    // folders appear as a plain number. In mode 1 the bar follows the folders instead, hence 1
    // further down.
    UpdateFSProgress(QStringLiteral("a.txt"), false, 0);
    EXPECT_EQ(label(ProgressLabel::PCur), "25 %");
    EXPECT_EQ(label(ProgressLabel::ACur), "1");
    EXPECT_EQ(box().bar.value, 2);
    UpdateFSProgress(QStringLiteral("b"), true, 1);
    EXPECT_EQ(label(ProgressLabel::PCur), "25 %");
    EXPECT_EQ(box().bar.value, 1);
}

TEST_F(ProgressFixture, CancelSetsTheFlagAndSaysAbbruch)
{
    RecordingMainWindow main;
    ctx.mainWindow = &main;
    ProgressCancelClicked();
    // The click only raises a flag and sets a panel text; no window or running operation is needed
    // for it.
    EXPECT_TRUE(ctx.op.CancelRequested);
    EXPECT_EQ(main.panels[1].text, "Abbruch");
}

TEST(ProgressTexts, ClockAcrossMidnight)
{
    // 23:59:30 to 00:00:40 is 30 s up to midnight plus 40 s after it, 70 s in all, where a plain
    // subtraction would turn negative.
    EXPECT_EQ(ClockText(ElapsedSeconds(QTime(23, 59, 30), QTime(0, 0, 40))), "00:01:10");
    EXPECT_EQ(ClockText(3725), "01:02:05");
    // Hours wrap after a day, so 25 hours read as 1.
    EXPECT_EQ(ClockText(25 * 3600), "01:00:00");
    EXPECT_EQ(ProgressCountText(1, 3), "1  (33%)");
    EXPECT_EQ(ProgressCountText(0, 0), "");
}

TEST(Summaries, TheEightBoxes)
{
    AppContext ctx;
    // The same pair of times as in ClockAcrossMidnight, which is why each text below says
    // 00:01:10.
    ctx.op.TimeOfDay = [] { return QTime(0, 0, 40); };
    ctx.op.OpStartTime = QTime(23, 59, 30);
    ctx.op.OpArchiveCount = 12;
    ctx.op.OpMessageCount = 340;
    ctx.op.OpMailCount = 1;
    ctx.op.OpRuleCount = 3;
    ctx.op.OpFolderCount = 2;
    ctx.op.OpFileCount = 5;
    struct Row
    {
        SummaryKind kind;
        const char* text;
    };
    // %E belongs to this test only and is replaced by the error line before comparing, so eight
    // texts and three error counts cover 24 combinations. Counters not set above are expected as
    // 0.
    const Row rows[] = {
        {SummaryKind::CopyMove, "12 Archiv(e)\r\n340 Message(s)\r\n%E\r\nin 00:01:10 s kopiert/verschoben"},
        {SummaryKind::Archive,
         "1 Mail(s)\r\n0 Attachment(s)\r\n0 Fax(e)\r\n0 VoiceMail(s)\r\n0 Adresse(n)\r\n0 Link(s)\r\n"
         "0 EML-File(s)\r\n%E\r\nin 00:01:10 s archiviert"},
        {SummaryKind::Import, "1 Mail(s)\r\n0 Fax(e)\r\n0 VoiceMail(s)\r\n%E\r\nin 00:01:10 s importiert"},
        {SummaryKind::RuleCopy, "3 Regel(n)\r\n%E\r\nin 00:01:10 s kopiert/verschoben"},
        {SummaryKind::Change, "340 Messages(s)\r\nin 12 Archiv(en)\r\n%E\r\nin 00:01:10 s geändert"},
        {SummaryKind::Clean, "340 Messages(s)\r\nin 12 Archiv(en)\r\n%E\r\nin 00:01:10 s bereinigt"},
        {SummaryKind::FSCopy, "2 Verzeichniss(e)\r\n5 Datei(en)\r\n%E\r\nin 00:01:10 s kopiert/verschoben"},
        {SummaryKind::RemoteAccess, "Remote Access von 12 Archiv(en)\r\n%E\r\nin 00:01:10 s geändert"},
    };
    const struct
    {
        qint32 errors;
        const char* line;
    } errorLines[] = {{0, "mit 0 Fehler(n)"},
                      {1, "mit 1 Fehler(n) (siehe Fehlerprotokoll)"},
                      {17, "mit 17 Fehler(n) (siehe Fehlerprotokoll)"}};
    for (const auto& e : errorLines) {
        ctx.op.ErrorCount = e.errors;
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.text) + " / " + e.line);
            EXPECT_EQ(SummaryText(r.kind, ctx.op), QString::fromUtf8(r.text).replace("%E", QString::fromUtf8(e.line)));
        }
    }
}

TEST(Summaries, BoxesAndBatchMode)
{
    AppContext ctx;
    ScriptedUi ui;
    ctx.ui = &ui;
    // One answer is scripted but two summaries are requested. A box from the second call, made in
    // batch mode, would find no answer waiting for it.
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("kopiert/verschoben"));
    ShowSummary(SummaryKind::CopyMove, ctx.op, ctx.session, ctx.ui);
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_EQ(ui.calls()[0].title, "Beendet");
    EXPECT_EQ(ui.calls()[0].style, VbMsg::Information);
    ctx.session.BatchMode = true;
    ShowSummary(SummaryKind::Archive, ctx.op, ctx.session, ctx.ui); // silent in batch mode
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

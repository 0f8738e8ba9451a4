/*
 * Drives the program's busy state and checks what it does to the main window. SetBusy locks
 * controls, toolbars and buttons; SetReady unlocks them as far as the user's rights allow. View
 * updates, the message limit panels and the wait window are separate mechanisms tested beside it.
 * The functions take no window or context as arguments: they work on the current AppContext, and a
 * recording window keeps what they set so that the tests can read it back.
 */
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"

#include <gtest/gtest.h>

#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "recording_opwindows.h"

namespace {

// GoogleTest builds a new fixture for each test, so rights, settings and recorded window state do
// not carry over between tests. Within one test they do, which matters for the loops over rows.
struct BusyFixture : ::testing::Test
{
    AppContext ctx;
    RecordingMainWindow window;
    void SetUp() override
    {
        window.panes = true;
        ctx.mainWindow = &window;
    }
};

} // namespace

// Busy is a state and not a counter: after two SetBusy calls a single SetReady makes the window
// ready again. The argument of SetBusy is the pointer to show.
TEST_F(BusyFixture, TwoSetBusyAndOneSetReadyLeaveTheWindowReady)
{
    EXPECT_TRUE(IsIdle());
    SetBusy(1);
    EXPECT_EQ(window.pointer, 1);
    SetBusy(2);
    EXPECT_FALSE(IsIdle());
    EXPECT_EQ(window.pointer, 2);
    EXPECT_TRUE(window.allControls(false));
    EXPECT_EQ(window.controls.size(), 23); // DriveBar goes as a toolbar
    EXPECT_FALSE(window.driveBar);
    EXPECT_FALSE(window.mainToolbar);
    EXPECT_FALSE(window.interchangeTimer);
    EXPECT_EQ(window.panels[1].picture, "Locked");
    EXPECT_EQ(window.panels[1].text, "Bitte warten");
    for (const auto& key : window.mainKeys)
        EXPECT_FALSE(window.mainButtons.value(key, true)) << key.toStdString();

    // Set before SetReady, because that is the call which turns rights into enabled buttons.
    ctx.session.UserRights = 0x1010;
    SetReady(true);
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(window.pointer, 3);
    EXPECT_TRUE(window.interchangeTimer);
    EXPECT_TRUE(window.panels[1].picture.isEmpty());
    EXPECT_EQ(window.panels[1].text, "Bereit");
    EXPECT_TRUE(window.log.contains("PaintViewTitles()"));
}

// The buttons do not simply return to their earlier state; they are worked out anew from the
// rights. Moving is allowed with rights 0 and refused with 0x2200, so those bits forbid.
// Properties and the MsgRout views need a bit that permits and stay off with 0. The error log
// button follows the existence of the log alone.
TEST_F(BusyFixture, SetReadyAppliesTheRightsBaseline)
{
    struct Row
    {
        const char* name;
        qint32 rights;
        bool logExists;
        bool move, properties, userHome, msgRout, errLog;
    };
    const Row rows[] = {
        {"administrator who may move, with a log", 0x1010, true, true, true, true, true, true},
        {"both deny bits, no admin, no log", 0x2200, false, false, false, false, false, false},
        {"no bits at all", 0, false, false, true, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The log outlives a row, so it is removed first and then written only where the row asks
        // for it.
        DeleteErrorLog();
        if (r.logExists)
            WriteErrorLog(QStringLiteral("x"), 1, QStringLiteral("y"), 0);
        ctx.session.UserRights = r.rights;
        // Locks the buttons first, so that an enabled one must come from the SetReady below and
        // not from the previous row.
        SetBusy(2);
        SetReady(true);
        EXPECT_EQ(window.mainButtons["tbrMove"], r.move);
        EXPECT_EQ(window.mainButtons["tbrProperties"], r.properties);
        EXPECT_EQ(window.mainButtons["tbrUserHome"], r.userHome);
        EXPECT_EQ(window.mainButtons["tbrErrLog"], r.errLog);
        EXPECT_TRUE(window.mainButtons["tbrCopy"]);
        EXPECT_TRUE(window.mainButtons["tbrNotePad"]);
        EXPECT_EQ(window.controls["LMOXMsgRoutView"], r.msgRout);
        EXPECT_EQ(window.controls["RMOXMsgRoutView"], r.msgRout);
        EXPECT_TRUE(window.controls["ArcBack"]);
        for (const auto& key : window.driveKeys)
            EXPECT_TRUE(window.driveButtons[key]);
    }
    DeleteErrorLog();
}

TEST_F(BusyFixture, ViewUpdateDisablesOnlyTheToolbarsAsWholes)
{
    SetReady(true);
    const auto buttons = window.mainButtons;
    BeginViewUpdate();
    EXPECT_FALSE(IsIdle());
    // A view update makes IsIdle false without setting Busy, so the two are not interchangeable.
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_FALSE(window.driveBar);
    EXPECT_FALSE(window.mainToolbar);
    EXPECT_EQ(window.mainButtons, buttons);
    EndViewUpdate();
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(window.mainToolbar);
    // Even while busy, the end of a view update enables the toolbars but not their buttons.
    SetBusy(1);
    BeginViewUpdate();
    EndViewUpdate();
    EXPECT_TRUE(window.mainToolbar);
    EXPECT_FALSE(window.mainButtons["tbrCopy"]);
    // Ending the view update does not end the busy state: SetBusy(1) still holds until SetReady.
    EXPECT_FALSE(IsIdle());
}

// The total must exceed the limit: 500 of 500 shows nothing, 501 shows a panel. An active limit
// gives the warning picture, an inactive one the information picture, and a limit of 0 switches
// both off. Panel 2 belongs to the left pane and panel 3 to the right.
TEST_F(BusyFixture, MessageHidingPanels)
{
    struct Row
    {
        const char* name;
        qint32 sizeCheck, leftTotal, rightTotal;
        bool leftActive, rightActive;
        qint16 viewMode;
        const char *leftPicture, *leftTip, *rightPicture;
    };
    // The order of rows matters, as the window keeps its panels between them. "Back to the limit"
    // has to clear the picture left by the row before, and the last row has to clear the right
    // panel with only the view mode changed.
    const Row rows[] = {
        {"exactly the limit shows nothing", 500, 500, 0, true, true, 0, "", "", ""},
        {"one above, limit on", 500, 501, 0, true, true, 0, "IconWarning", "Nachrichtenausblendung aktiv", ""},
        {"one above, limit off", 500, 501, 0, false, true, 0, "ISysInfo", "Nachrichtenausblendung deaktiviert", ""},
        {"back to the limit clears it", 500, 500, 0, false, true, 0, "", "", ""},
        {"no limit", 0, 9999, 9999, true, true, 0, "", "", ""},
        {"right pane above", 10, 0, 11, true, true, 0, "", "", "IconWarning"},
        {"file view clears the right panel", 10, 0, 11, true, true, 1, "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.settings.SizeCheck = r.sizeCheck;
        ctx.settings.ViewMode = r.viewMode;
        ctx.session.LeftItemTotal = r.leftTotal;
        ctx.session.RightItemTotal = r.rightTotal;
        ctx.session.LeftLimitActive = r.leftActive;
        ctx.session.RightLimitActive = r.rightActive;
        ShowMsgFilterState();
        EXPECT_EQ(window.panels[2].picture, QString::fromUtf8(r.leftPicture));
        EXPECT_EQ(window.panels[2].toolTip, QString::fromUtf8(r.leftTip));
        EXPECT_EQ(window.panels[3].picture, QString::fromUtf8(r.rightPicture));
    }
}

// Showing the wait window again while it is open replaces its text.
TEST_F(BusyFixture, WaitWindowFollowsShowWaitButNotInBatchMode)
{
    RecordingOpWindows windows(ctx.op);
    ctx.opWindows = &windows;
    ShowWait(true, QStringLiteral("Reportprofil wird generiert"));
    EXPECT_TRUE(ctx.op.WaitShown);
    EXPECT_EQ(windows.waitText, "Reportprofil wird generiert");
    ShowWait(true, QStringLiteral("Anderer Text"));
    EXPECT_EQ(windows.waitText, "Anderer Text");
    ShowWait(false, QString());
    EXPECT_FALSE(ctx.op.WaitShown);
    ShowWait(false, QString()); // closing twice is harmless
    EXPECT_TRUE(IsIdle());      // the wait window never changes the busy state

    ctx.session.BatchMode = true;
    ShowWait(true, QStringLiteral("Bitte Warten"));
    EXPECT_FALSE(ctx.op.WaitShown);
    // Counts the two shows before batch mode; neither closing nor the batch call adds to it.
    EXPECT_EQ(windows.waitShows, 2);
}

// Uses a bare context with no main window and no operation windows. The busy state still changes,
// while a request for the wait window leaves WaitShown false.
TEST(BusyWithoutWindow, BatchRunsAndLogicTestsHaveNoMainWindow)
{
    AppContext ctx;
    SetBusy(1);
    EXPECT_FALSE(IsIdle());
    SetReady(true);
    EXPECT_TRUE(IsIdle());
    ShowWait(true, QStringLiteral("x"));
    EXPECT_FALSE(ctx.op.WaitShown);
}

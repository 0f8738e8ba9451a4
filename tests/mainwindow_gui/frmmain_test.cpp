/*
 * Drives a real main window built from the startup fixture's session and checks its layout, pane
 * state, reactions to events and hand-over of start files. The helper `open()` starts the session,
 * lets a test change settings, then constructs and loads `FrmMain`; the tests read the result
 * through `controls()`, `layoutState()` and the shared `ctx`. That context outlives a window, so
 * tests that open several windows destroy each one and clear `Busy` before the next. Sizes are
 * mostly compared in twips, with 15 twips to a pixel at 96 dpi. One test exercises the filter
 * dialog alone, without a main window.
 */
#include "../startup/startup_fixture.h"
#include "commands/commandid.h"
#include "common/busystate.h"
#include "common/widgets/syscolors.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "modal_helpers.h"
#include "panes/paneoptions.h"
#include "panes/widgets/filteroptions.h"
#include "platform/ui/widgets/tooltipdeluxe.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/ui/widgets/windowregistry.h"
#include "recording_opwindows.h"
#include "startup/widgets/info.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using MainLayout::Ctl;

namespace {

// Fixture for the window tests. `open()` may be called repeatedly within a test, but settings and
// session values persist from one window to the next unless a test resets them.
class FrmMainTest : public StartupFixture
{
protected:
    /** A started session; @p tweak changes the loaded settings before the window loads. */
    std::unique_ptr<FrmMain> open(const std::function<void(Settings&)>& tweak = {})
    {
        Startup& s = started();
        // The session is shared by all windows of a test, so the flag is cleared here; otherwise a
        // second window could find it still set by the first.
        ctx.session.MainInitDone = false;
        if (tweak)
            tweak(ctx.settings);
        // The tweak has already run at this point, so both the constructor and `Load()` see the
        // changed settings. It has to come after `started()`, which loads them.
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        return w;
    }

    // Reads the background colour of a path box. The tests use it to tell which side is marked as
    // active.
    static QColor base(const QLineEdit* box) { return box->palette().color(QPalette::Base); }
};

// Walks through a first start with the default settings: frame size, visible panes, captions,
// tooltips, status panels, active side and filter warning. The later tests change one aspect each.
TEST_F(FrmMainTest, OpensWithCaptionSizeControlsAndPanels)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "MOX Desk 1.52 - Anna Admin (anna@example.invalid)");
    // 12000 twips are 800 pixels and 9045 twips are 603 at 96 dpi. The tolerance of 15 allows one
    // pixel of rounding in the conversion.
    EXPECT_NEAR(Twips::fromPx(w->frameGeometry().width()), 12000, 15);
    EXPECT_NEAR(Twips::fromPx(w->frameGeometry().height()), 9045, 15);
    EXPECT_TRUE(w->resizeEnabled());

    const MainControls& c = *w->controls();
    // First start: view mode 1, the left archive pane beside the file pane.
    EXPECT_TRUE(c.LMOXView->isVisible());
    EXPECT_TRUE(c.RFSView->isVisible());
    EXPECT_FALSE(c.RMOXView->isVisible());
    EXPECT_FALSE(c.RPRPView->isVisible());
    EXPECT_TRUE(c.DriveBar->isVisible());
    // The drive bar is one compact row, captions beside the icons; the tab row follows right below it.
    EXPECT_EQ(c.DriveBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_LE(c.DriveBar->height(), c.MainToolbar->height());
    EXPECT_NEAR(c.LMOXTabStrip->y(), c.DriveBar->geometry().bottom(), 8);
    EXPECT_LT(c.LMOXView->geometry().bottom(), c.DispItemName->y());
    EXPECT_EQ(c.FullPathLMOX->text(), ctx.session.LeftArchive.FullPath().value_or("?"));
    EXPECT_GT(c.LMOXView->listModel()->count(), 3);
    EXPECT_EQ(c.LMOXView->listModel()->columnCaption(5), "An");
    EXPECT_EQ(c.RFSView->listModel()->columnCaption(3), "Größe");
    EXPECT_FALSE(c.DispItemName->text().isEmpty());
    for (QToolButton* b : {c.ArcBack, c.GoToArcRoot, c.ArcDirSync, c.DirBack, c.GoToDirRoot, c.DirArcSync, c.MOXFSView})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    EXPECT_EQ(w->ToolTipsB->tipText(c.DirBack), "Eine Verzeichnis- oder Archivebene zurück");
    EXPECT_EQ(w->ToolTipsB->tipText(c.MOXFSView), "Archiv-Ansicht");
    EXPECT_EQ(w->ToolTipsA->tipText(c.FilterWarning), "Filter aktiv. DoppelClick deaktiviert den Filter");

    // The six panels.
    ASSERT_EQ(w->MainStat()->panelCount(), 6);
    EXPECT_EQ(w->MainStat()->text(1), "Bereit");
    EXPECT_EQ(w->MainStat()->text(4), "Admin");
    EXPECT_EQ(w->MainStat()->text(5), QDate::currentDate().toString("dd.MM.yyyy"));
    EXPECT_FALSE(w->MainStat()->text(6).isEmpty());

    // The left side is active and coloured so; the right side is not.
    EXPECT_EQ(w->GetActiveView(), 0);
    // Only equality and difference are compared here, so the check holds for whatever colours the
    // system supplies.
    EXPECT_NE(base(c.FullPathLMOX), base(c.FullPathFS));
    EXPECT_EQ(base(c.FullPathFS), base(c.FullPathRMOX));

    // Standard filter: no warning; an active one blinks.
    EXPECT_FALSE(c.FilterWarning->isVisible());
    ctx.settings.DvItemFilter = DvFilter::Normal;
    // The setting alone changes nothing on screen; the call makes the window look at the filter
    // again and start or stop `DisplayTimer`.
    w->StartStopWarnings();
    EXPECT_TRUE(c.FilterWarning->isVisible());
    EXPECT_TRUE(w->DisplayTimer->isActive());
    ctx.settings.DvItemFilter = DvFilter::All;
    w->StartStopWarnings();
    EXPECT_FALSE(w->DisplayTimer->isActive());
    ctx.op.Busy = true; // the shutdown of the fixture is not ours to test here
    w->setProperty("moxUnloading", true);
}

// Checks that a stored size is applied at load, and that a later resize is held at the minimum and
// written back to the settings.
TEST_F(FrmMainTest, StoredGeometryAndMinimum)
{
    auto w = open([](Settings& st) {
        // 13500 twips are exactly 900 pixels, but 9500 twips come to 633.33, so the height can't
        // be reproduced exactly and needs the one-pixel tolerance below.
        st.FrmWidth = 13500;
        st.FrmHeight = 9500;
    });
    EXPECT_NEAR(Twips::fromPx(w->frameGeometry().width()), 13500, 15);
    EXPECT_NEAR(Twips::fromPx(w->frameGeometry().height()), 9500, 15);
    // The panes were placed for the stored layout and then followed the window.
    const MainLayout::ControlLayout& l = w->layoutState();
    // Both panes must share the width evenly after the window has taken its stored size, which
    // shows that the layout was recalculated and not left at its starting values.
    EXPECT_NEAR(l[Ctl::LMOXView].width, l[Ctl::RFSView].width, 0.01);

    // Asks for 100 pixels, or 1500 twips, each way. The limits are checked after the events have
    // run, because the window may settle its size only while handling them.
    w->resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_GE(Twips::fromPx(w->frameGeometry().width()), MainLayout::kMinWindowWidth - 15);
    EXPECT_GE(Twips::fromPx(w->frameGeometry().height()), MainLayout::kMinWindowHeight - 15);
    // The setting follows the limited width rather than the requested one, so the next start gets
    // a usable size.
    EXPECT_NEAR(ctx.settings.FrmWidth, MainLayout::kMinWindowWidth, 15);
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

TEST_F(FrmMainTest, ExternalApplicationButtonStaysBesideTheLastToolbarButton)
{
    // The three index buttons come and go with the file view; the button beside "tbrNotePad" follows at
    // once, at a start in either view mode and after the switch.
    struct Case
    {
        qint16 startMode;
        bool switchMode;
    };
    // The three cases cover a start in the archive view, a switch from the file view to the
    // archive view, and a switch the other way.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{0, true}}) {
        SCOPED_TRACE(QStringLiteral("start %1 switch %2").arg(c.startMode).arg(c.switchMode).toStdString());
        auto w = open([&](Settings& st) { st.ViewMode = c.startMode; });
        const MainControls& mc = *w->controls();
        if (c.switchMode)
            QTest::mouseClick(mc.MOXFSView, Qt::LeftButton);
        // The switch inverts the starting mode, hence the inequality: start 1 with a switch gives
        // true != true, so archives; start 0 with a switch gives false != true, so files.
        const bool fileView = (c.startMode == 1) != c.switchMode;
        ASSERT_EQ(ctx.settings.ViewMode, fileView ? 1 : 0);
        QToolBar* bar = mc.MainToolbar;
        QWidget* index = bar->widgetForAction(w->actions()->action("tbrIndex"));
        QWidget* notePad = bar->widgetForAction(w->actions()->action("tbrNotePad"));
        ASSERT_TRUE(index && notePad);
        const auto besideNotePad = [&] {
            // The button's geometry is relative to the toolbar, so it is moved by the toolbar's
            // position to compare with `ExtAppButton`. `QRect::right()` is the last pixel inside:
            // a button at x 100 with width 24 ends at 123, and its neighbour must start at 124.
            const QRect np = notePad->geometry().translated(bar->pos());
            return mc.ExtAppButton->geometry().left() == np.right() + 1 && mc.ExtAppButton->y() == np.top();
        };
        // Checked before any events are processed, so a position that is corrected only by a
        // queued layout request would fail here.
        EXPECT_TRUE(besideNotePad()) << "right after the switch";
        QCoreApplication::processEvents();
        EXPECT_EQ(index->isVisible(), fileView);
        EXPECT_TRUE(besideNotePad()) << "after the toolbar's layout";
        // The window is destroyed while `Busy` is still set. The flag lives in `ctx`, which
        // survives the window, so it is cleared only afterwards, giving the next case an idle
        // session.
        ctx.op.Busy = true;
        w->setProperty("moxUnloading", true);
        w.reset();
        ctx.op.Busy = false;
    }
}

// Checks how the stored view modes and the stored active pane are turned into visible controls and
// path-box colours at load.
TEST_F(FrmMainTest, InitMainActivePaneAndPropertyViews)
{
    struct Case
    {
        qint16 left;
        qint16 right;
        qint16 lastActive;
        bool leftProps;
        bool rightProps;
    };
    // The first two cases show a property view on one side, each on the active side. The last two
    // show both archive lists and differ only in the stored pane, 0 or 2.
    for (const Case c : {Case{1, 0, 0, true, false}, Case{0, 1, 1, false, true}, Case{0, 0, 0, false, false},
                         Case{0, 0, 2, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.left << c.right << c.lastActive);
        auto w = open([&](Settings& st) {
            st.ViewMode = 0;
            st.LMOXViewMode = c.left;
            st.RMOXViewMode = c.right;
            st.LastActiveView = c.lastActive;
        });
        const MainControls& m = *w->controls();
        EXPECT_EQ(m.LPRPView->isVisible(), c.leftProps);
        EXPECT_EQ(m.RPRPView->isVisible(), c.rightProps);
        EXPECT_EQ(m.LMOXView->isVisible(), !c.leftProps);
        EXPECT_EQ(m.RMOXView->isVisible(), !c.rightProps);
        // The pane of the last run is the active one, even the hidden file pane.
        EXPECT_EQ(w->GetActiveView(), c.lastActive);
        const QColor active = VbColorToQColor(TranslateColor(0x80000002));
        // Pane 2 is the file pane, hidden in view mode 0. It still counts as the right side, so
        // the box of the right archive takes the active colour although `GetActiveView()` returns
        // 2.
        const bool rightActive = c.lastActive != 0;
        EXPECT_EQ(base(m.FullPathLMOX) == active, !rightActive);
        EXPECT_EQ(base(m.FullPathRMOX) == active, rightActive);
        if (c.lastActive == 2) {
            EXPECT_FALSE(m.RFSView->isVisible());
        }
        ctx.op.Busy = true;
        w->setProperty("moxUnloading", true);
        w.reset();
        ctx.op.Busy = false;
    }
}

// Shows that a running operation blocks both the close box and the double-clicks on the count
// panels, and that both work again once the window is ready.
TEST_F(FrmMainTest, CloseWhileBusyIsIgnored)
{
    auto w = open();
    Startup& s = *m_startup;
    SetBusy(1);
    // A fake operation that pumps events while the user presses the close box.
    QTimer::singleShot(0, w.get(), [&w] { w->close(); });
    // Several short rounds are pumped so that the queued close, and whatever it queues in turn,
    // has run before the window is checked.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(s.ended());
    // Double-clicks on the count panels rest as well.
    ctx.settings.SizeCheck = 100;
    // Set to true so that a double-click which got through would show as a change to false, as it
    // does after `SetReady`.
    ctx.session.LeftLimitActive = true;
    QTest::mouseDClick(w->MainStat()->panel(2), Qt::LeftButton);
    EXPECT_TRUE(ctx.session.LeftLimitActive);
    SetReady(true);
    QTest::mouseDClick(w->MainStat()->panel(2), Qt::LeftButton);
    EXPECT_FALSE(ctx.session.LeftLimitActive);
    // With `SizeCheck` at 0 the double-click doesn't toggle: the first one turns false into true,
    // the second leaves it true. With 100 the same click above switched true to false.
    ctx.settings.SizeCheck = 0;
    QTest::mouseDClick(w->MainStat()->panel(2), Qt::LeftButton);
    EXPECT_TRUE(ctx.session.LeftLimitActive);
    QTest::mouseDClick(w->MainStat()->panel(2), Qt::LeftButton);
    EXPECT_TRUE(ctx.session.LeftLimitActive);

    // This test lets the real shutdown run, so it doesn't set `Busy` and `moxUnloading` at its end
    // as the others do.
    w->close();
    EXPECT_TRUE(s.ended());
}

// Follows two registered dialogs through minimise, restore and the next activation. One is visible
// and the other isn't, so the test can tell restoring the former state from simply showing
// everything.
TEST_F(FrmMainTest, MinimiseHidesAndRestoresModelessWindows)
{
    auto w = open();
    auto* shown = new QDialog(w.get());
    shown->setWindowTitle("Eigenschaften");
    auto* hidden = new QDialog(w.get());
    hidden->setWindowTitle("Versteckt");
    WindowRegistry::add(shown);
    WindowRegistry::add(hidden);
    shown->show();
    w->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(ctx.settings.WindowsState, 1);
    w->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(hidden->isVisible());

    // The next activation brings the shown wait and progress windows forward and gives the window
    // restored last the focus, once.
    RecordingOpWindows windows(ctx.op);
    ctx.opWindows = &windows;
    QEvent activate(QEvent::WindowActivate);
    const auto activateMain = [&] {
        // `sendEvent` delivers directly and doesn't take ownership, so the one event on the stack
        // can be sent repeatedly. The event round afterwards runs what the window may have queued.
        QApplication::sendEvent(w.get(), &activate);
        QCoreApplication::processEvents();
    };
    EXPECT_EQ(w->lastShownForm(), hidden);
    hidden->show(); // the last one recorded was hidden before the minimise; show it to take the focus
    activateMain();
    // The recorded window is forgotten once it has been given the focus, so a later activation
    // doesn't pull the focus back to it.
    EXPECT_EQ(w->lastShownForm(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), hidden);
    EXPECT_EQ(windows.raises, 0) << "no wait or progress window is shown";
    windows.showWait("Bitte warten");
    activateMain();
    EXPECT_EQ(windows.raises, 1);
    windows.closeWait();

    // A window closed since the restore is skipped.
    hidden->hide();
    // The activations above cleared the recorded window, so a second minimise and restore is
    // needed to have `hidden` recorded again before it is unloaded.
    w->showMinimized();
    QCoreApplication::processEvents();
    w->showNormal();
    QCoreApplication::processEvents();
    ASSERT_EQ(w->lastShownForm(), hidden);
    WindowRegistry::unload(hidden);
    // `processEvents()` doesn't carry out deletions deferred with `deleteLater` at this loop
    // level, so they are delivered explicitly. The dialog must really be gone when the activation
    // looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    activateMain();
    EXPECT_EQ(w->lastShownForm(), nullptr);
    // The recorder is a local declared after the window and so is destroyed before it. Clearing
    // the pointer keeps the context from referring to a dead object while the window is torn down.
    ctx.opWindows = nullptr;
    WindowRegistry::unload(shown);
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

namespace {

/** A message's data file of the demo server, without its ".001"; the entry's FldFileRef names it. */
QString demoDataFile(const QString& folder)
{
    const QStringList data = QDir(folder).entryList({"*.001"}, QDir::Files, QDir::Name);
    // Cuts the four characters of ".001", so "ab12.001" gives "ab12". An empty folder gives an
    // empty string, which the callers reject with an assertion.
    return data.isEmpty() ? QString() : folder + "/" + data.first().chopped(4);
}

/** The texts of the selected rows of a list. */
QStringList selectedTexts(const VbListView* v)
{
    // Keeps the order in which the view reports its positions and gives an empty list when nothing
    // is selected, which the hand-over test uses as its waiting condition.
    QStringList out;
    for (int p : v->selectedPositions())
        out << v->listModel()->item(p)->text;
    return out;
}

} // namespace

// Checks that a start argument overrides the stored view: the settings ask for archives with the
// right side active, but the window must open with files and the left side active.
TEST_F(FrmMainTest, MessageFileStartShowsTheFileAndStartsOnTheLeft)
{
    // "-e" with a message's data file while the right side shows archives; with and without TICDisplayFile.
    const QString file = demoDataFile(demo().adminIn);
    ASSERT_FALSE(file.isEmpty());
    // The file list shows the full name, so the suffix removed by `demoDataFile()` is put back for
    // the comparison.
    const QString name = QFileInfo(file).fileName() + ".001";
    for (const bool displayFile : {true, false}) {
        SCOPED_TRACE(displayFile);
        auto w = open([&](Settings& st) {
            st.ViewMode = 0;
            st.LastActiveView = 1;
            st.TICDisplayFile = displayFile;
            // The start arguments belong to the session, not the settings, but are set here
            // because the tweak runs after the session has started and before the window reads
            // them.
            ctx.session.StartMode = StartMessageFile;
            ctx.session.StartArgKind = 1;
            ctx.session.StartItemArg = file;
        });
        const MainControls& c = *w->controls();
        EXPECT_EQ(ctx.settings.ViewMode, 1);
        EXPECT_TRUE(c.RFSView->isVisible());
        EXPECT_EQ(w->GetActiveView(), 0);
        // Zero means the argument has been used up, so a later refresh doesn't treat it as a new
        // request.
        EXPECT_EQ(ctx.session.StartArgKind, 0);
        // The left pane shows the archive of the file (read with the views that follow the start).
        EXPECT_EQ(QDir::cleanPath(ctx.session.LeftArchive.ArchiveID().value_or("")).toLower(),
                  QDir::cleanPath(demo().adminIn).toLower());
        if (displayFile) {
            EXPECT_EQ(selectedTexts(c.RFSView), QStringList{name});
            EXPECT_FALSE(c.RFSView->hideSelection()) << "the file stays visibly selected without the focus";
        } else {
            EXPECT_TRUE(c.RFSView->hideSelection());
        }
        // The start mode stays in the shared session, so it is reset before the next round; the
        // argument kind was already checked to be 0.
        ctx.session.StartMode = StartNone;
        ctx.op.Busy = true;
        w->setProperty("moxUnloading", true);
        w.reset();
        ctx.op.Busy = false;
    }
}

// Covers a file passed to a window that is already running. The request lies in a hand-over file,
// which must survive a busy spell and be used once the window is ready.
TEST_F(FrmMainTest, HandedOverMessageFileWaitsWhileBusyThenShowsTheFile)
{
    const QString file = demoDataFile(demo().adminIn);
    ASSERT_FALSE(file.isEmpty());
    auto w = open([](Settings& st) { st.TICDisplayFile = true; });
    Startup& s = *m_startup;
    // The request is one UTF-8 line with the switch, a blank and the path, closed by CR and LF.
    ASSERT_TRUE(Startup::replaceFileAtomically(s.handOverFilePath(), "-e " + file.toUtf8() + "\r\n"));
    const MainControls& c = *w->controls();

    SetBusy(1);
    // The wait gives the window time to look for the file while busy. Without it, the file would
    // still exist merely because nothing had checked yet.
    QTest::qWait(1300);
    EXPECT_TRUE(s.HandOverFileExists()) << "a busy window leaves the hand-over waiting";
    EXPECT_TRUE(selectedTexts(c.RFSView).isEmpty());
    SetReady(true);
    // The first wait ends when the file is removed and the argument used up, the second when the
    // selection appears. They are separate because the selection may follow later; each gives up
    // after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.HandOverFileExists() && ctx.session.StartArgKind == 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selectedTexts(c.RFSView).isEmpty(); }, 5000));
    EXPECT_EQ(selectedTexts(c.RFSView), QStringList{QFileInfo(file).fileName() + ".001"});
    EXPECT_EQ(QDir::cleanPath(ctx.session.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().adminIn).toLower());
    // The left pane is read again and selects the message that references the file.
    ASSERT_EQ(c.LMOXView->selectedPositions().size(), 1);
    EXPECT_EQ(c.LMOXView->listModel()->item(c.LMOXView->selectedPositions()[0])->key.mid(1, 1), "3");
    EXPECT_FALSE(c.RFSView->hideSelection());
    // The timer must be running after a hand-over as well, so that the window can notice another
    // one.
    EXPECT_TRUE(w->InterchangeTimer->isActive());
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

TEST_F(FrmMainTest, InitMainResetsTheReportChoices)
{
    // Both values differ from the expected ones, so the test passes only if opening the window
    // overwrites choices left from before.
    ctx.options.reports.TreeDepth = 4;
    ctx.options.reports.MsgStatEndDate = QDate(2000, 1, 1);
    auto w = open();
    EXPECT_EQ(ctx.options.reports.TreeDepth, -1);
    EXPECT_EQ(ctx.options.reports.MsgStatEndDate, QDate::currentDate());
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

// Checks picture and tooltip of the archive button for folders that contain different descriptor
// files, with the helper files hidden or shown.
TEST_F(FrmMainTest, MailArchiveButtonTellsTheFolderKind)
{
    auto w = open();
    QToolButton* button = w->controls()->MoxDeskArc;
    struct Row
    {
        const char* descriptor; ///< nullptr: a plain folder
        bool hidden;
        const char* picture;
        const char* tip;
    };
    // One window serves all rows, so their order matters: each plain folder expects the state left
    // by the row before it. The names also vary on purpose, with one lacking the extension and one
    // in other letter case. With the files shown, the root archive gets the general picture
    // instead of its own.
    const Row rows[] = {
        {"MoxDeskRootArc.qvr", true, "IMoxArcRoot",
         "Das Verzeichnis ist ein Mail-Rootarchiv. Anzeige der Hilfsdateien einblenden"},
        {"MoxDeskSubArc", true, "IMOXArcSub",
         "Das Verzeichnis ist ein Mail-Subarchiv. Anzeige der Hilfsdateien einblenden"},
        {"moxdeskdataarc.QVR", true, "IMOXArcData",
         "Das Verzeichnis ist ein Mail-Datenarchiv. Anzeige der Hilfsdateien einblenden"},
        {"MoxDeskAddrArc.qvr", true, "IMOXArcAddr",
         "Das Verzeichnis ist ein Adressarchiv. Anzeige der Hilfsdateien einblenden"},
        // A plain folder leaves the button as the last folder set it.
        {nullptr, true, "IMOXArcAddr", "Das Verzeichnis ist ein Adressarchiv. Anzeige der Hilfsdateien einblenden"},
        {"MoxDeskRootArc.qvr", false, "IMOXArcOff",
         "Das Verzeichnis ist ein Mailarchiv. Anzeige der Hilfsdateien ausblenden"},
        {nullptr, false, "IMOXArcOff", "Das Verzeichnis ist ein Mailarchiv. Anzeige der Hilfsdateien ausblenden"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.descriptor ? r.descriptor : "plain");
        // The counter gives each row its own folder, "mailarc1" to "mailarc7", so no descriptor
        // from an earlier row can affect a later one.
        const QString folder = path(QStringLiteral("mailarc%1").arg(++n));
        QDir().mkpath(folder);
        if (r.descriptor) {
            // The file stays empty, so the kind has to be found from its name. It is closed at the
            // end of this block, before the button is updated.
            QFile f(folder + "/" + r.descriptor);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ctx.session.FileViewPath = folder;
        ctx.options.panes->MailArcFilesHidden = r.hidden;
        w->UpdateMailArcButton();
        EXPECT_EQ(button->property("moxPicture").toString(), r.picture);
        EXPECT_EQ(w->ToolTipsB->tipText(button), r.tip);
    }
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

// Switches the right list to the rule view and back. The rule view has four columns, so the fifth
// must be rebuilt with its caption and width on return.
TEST_F(FrmMainTest, RuleViewAndBackRestoresColumnFive)
{
    auto w = open([](Settings& st) { st.ViewMode = 0; });
    VbListModel* m = w->controls()->RMOXView->listModel();
    w->ShowRightRules(false);
    EXPECT_EQ(m->columnTotal(), 4);
    EXPECT_EQ(m->columnCaption(2), "Aktiv");
    EXPECT_EQ(w->ToolTipsB->tipText(w->controls()->RMOXMsgRoutView), "Nachrichtenansicht");
    w->ShowRightMessages(false);
    ASSERT_EQ(m->columnTotal(), 5);
    EXPECT_EQ(m->columnCaption(5), "An");
    // Column five gets a fifth of the pane width after taking off 80 twips: a pane of 6080 twips
    // would give 0.2 * 6000 = 1200. The tolerance of 20 is a little more than one pixel.
    const float expected = 0.2f * (w->layoutState()[Ctl::RMOXView].width - 80);
    EXPECT_NEAR(w->controls()->RMOXView->columnWidthTwips(5), expected, 20);

    // A header click sorts the first column down, and the arrow follows.
    QTest::mouseClick(w->controls()->RMOXView->header()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w->GetActiveView(), 1);
    EXPECT_EQ(w->sortState().RightSortColumn, 1);
    EXPECT_FALSE(w->sortState().RightSortDirection);
    // Icon 2 marks the sorted column, and column 2 shows icon 3, so the test also notices an arrow
    // placed on the wrong column.
    EXPECT_EQ(m->columnIcon(1), 2);
    EXPECT_EQ(m->columnIcon(2), 3);
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

// Runs the filter dialog four times on the same two variables, so each block starts from what the
// previous one left. The hooks count how often the dialog asks for a warning update or a pane
// refresh.
TEST(FilterOptionsDialog, HiddenBoxCancelOkAndReset)
{
    ScriptedUi ui;
    qint32 filter = DvFilter::All;
    bool inhibit = true;
    int warnings = 0, refreshes = 0;
    FilterOptions::Hooks hooks{[&] { ++warnings; }, [&] { ++refreshes; }};
    {
        FilterOptions d(filter, inhibit, false, ui, hooks);
        EXPECT_FALSE(d.FltValue->isVisibleTo(&d)); // only administrators see the mask
        // The two values behave differently on cancel: `inhibit` changes as soon as the boxes are
        // clicked and stays false, while the filter mask is held back until Ok and so keeps its
        // standard value.
        d.FltHidden->click();
        d.box("FltFaxItems")->click();
        EXPECT_FALSE(inhibit);
        d.CancelButton->click();
    }
    EXPECT_EQ(filter, qint32(DvFilter::All));
    EXPECT_FALSE(inhibit);
    EXPECT_EQ(warnings + refreshes, 0);

    {
        FilterOptions d(filter, inhibit, true, ui, hooks);
        EXPECT_TRUE(d.FltValue->isVisibleTo(&d));
        EXPECT_EQ(d.FltValue->text(), "301FB");
        EXPECT_TRUE(d.box("FltNone")->isChecked());
        // The mask is shown in hexadecimal and follows each click at once. This one adds 0x7C04 to
        // 0x301FB, giving 0x37DFF, and clears `FltNone`, which is checked while the mask is
        // standard.
        d.box("FltOnlyFax")->click();
        EXPECT_EQ(d.FltValue->text(), "37DFF");
        EXPECT_FALSE(d.box("FltNone")->isChecked());
        // Adds 0x200, so 0x37DFF becomes 0x37FFF, and takes the check from `FltOnlyFax`.
        d.box("FltFaxItems")->click();
        EXPECT_FALSE(d.box("FltOnlyFax")->isChecked());
        EXPECT_EQ(d.FltValue->text(), "37FFF");
        d.OkButton->click();
    }
    EXPECT_EQ(filter, 0x37FFF);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(refreshes, 1); // only the left pane

    {
        FilterOptions d(filter, inhibit, true, ui, hooks);
        d.OkButton->click(); // nothing changed: warning updated, no refresh
    }
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(refreshes, 1);

    {
        ui.answerMsgBox(VbMsg::Yes, "Alle Filterbedingungen auf Standard setzen?");
        // The answer was queued beforehand because the click on `FltReset` asks its question at
        // once and the scripted interface needs a reply ready.
        FilterOptions d(filter, inhibit, true, ui, hooks);
        d.FltReset->click();
        EXPECT_TRUE(d.FltHidden->isChecked());
        EXPECT_EQ(d.FltValue->text(), "301FB");
        // The reset changed only the boxes and the displayed mask as far as the checks above go;
        // after Ok the standard values are back in both variables and a second refresh has been
        // counted.
        d.OkButton->click();
    }
    EXPECT_EQ(filter, qint32(DvFilter::All));
    EXPECT_TRUE(inhibit);
    EXPECT_EQ(refreshes, 2);
}

} // namespace

TEST_F(FrmMainTest, EveryCommandHasItsProcedureAndTheAboutBoxOpens)
{
    auto w = open();
    // Names are collected over the whole loop so that a failure lists all unconnected commands
    // together instead of stopping at the first.
    QStringList missing; // would answer "Noch nicht verfügbar"
    for (int i = 0; i < kCommandCount; ++i)
        if (!w->router().isConnected(CommandId(i)))
            missing << CommandName(CommandId(i));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u", ").toStdString();

    QString title;
    // Registered before the trigger, because a modal box keeps `trigger()` from returning until it
    // is closed. The callback reads the title while the box exists and then presses Ok.
    whenModal<Info>([&](Info* box) {
        title = box->windowTitle();
        box->OkButton->click();
    });
    QAction* item = w->actions()->action(QStringLiteral("MnInfo"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(title, u"Info zu MoxDesk");
    // Opening and closing the box must not leave the window marked as busy.
    EXPECT_TRUE(IsIdle());
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
    w.reset();
    ctx.op.Busy = false;
}

/*
 * Sends keys, clicks and commands to a real main window and compares what its command router
 * reports with the expected list. open() builds the window and installs an observer that appends
 * command name and argument to routed, so "GoToTabByNumber2" means GoToTabByNumber with argument
 * 2. The tests replace pane contents with known rows where positions matter, and clear routed
 * before the input under test. Rights, view mode and busy flag live in ctx, which the window
 * shares, so tests steer it from there. Tests end with close(w).
 */
#include "commands/commandrouter.h"
#include "commands/keytable.h"
#include "common/busystate.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/listitemprop.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow_fixture.h"
#include "modal_helpers.h"
#include "operations/widgets/archivedialogs.h"
#include "panes/entrytable.h"
#include "panes/widgets/filepropertiesdialog.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/tooltipdeluxe.h"
#include "platform/ui/widgets/vblistview.h"
#include "reports/widgets/cxdocdialog.h"
#include "reports/widgets/cxmsgdocdialog.h"
#include "startup/widgets/dornoptions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

using C = CommandId;

class CommandsTest : public MainWindowFixture
{
protected:
    // The tweak runs before the window exists, so settings such as ViewMode or ViewTabs are in
    // place when Load() runs. The observer captures this, so the window must be gone before the
    // fixture is.
    std::unique_ptr<FrmMain> open(const std::function<void(Settings&)>& tweak = {})
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        if (tweak)
            tweak(ctx.settings);
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        w->router().setObserver([this](C id, int arg) { routed << CommandName(id) + QString::number(arg); });
        // These tests watch the routing; the operation dialogs it opens have tests of their own.
        w->panes().openDialog = [](DispatchOutcome, int) {};
        // A disconnected command still reaches the observer: Alt+F11 is recorded as
        // "ShowChangeItemProps0" although no dialog follows.
        for (C modal : {C::ArcCleanDialog, C::ShowChangeItemProps, C::TrashClean})
            w->router().disconnect(modal);
        return w;
    }

    /** An archive-pane row: caption, tag and kind at the next base index. */
    static void addArchiveRow(ArchivePaneTable& t, qint16 kind, const QString& caption, const QString& tag)
    {
        MOXListEntry e;
        e.EntryCaption = caption;
        e.ItemTag = tag;
        e.EntryType = kind;
        e.ItemType = kind == PaneEntry::MessageEntry ? 1 : 0;
        // Taken before the append, so it is the row's own zero-based index: "Beta", the third row,
        // gets 2.
        e.OrigBase = t.size();
        t.append(e);
    }

    /** A file-pane row: caption, date, size and the descriptor naming its kind and base index. */
    static void addFileRow(FlatTable& t, int kind, const QString& caption, const QVariant& date = {},
                           const QString& size = {})
    {
        // Each row takes four cells of the flat list, so the base index counts cells, not rows:
        // the first row has 0, the second 4. All four are appended even without date or size, or
        // later rows would be read shifted.
        const qint32 base = qint32(t.size());
        t << caption << date << size << PaneEntry::FSDescriptorText(kind, base);
    }

    /** The left pane with a parent entry, two archives and three messages; the 2nd entry selected. */
    static void fillLeft(FrmMain& w)
    {
        using namespace PaneEntry;
        // View positions start at 1: "[..]" is 1, "Alpha" 2, "Beta" 3, and the messages "Hello",
        // "World" and "Again" are 4 to 6. The row numbers in the tests below rely on this order.
        ArchivePane& pane = w.panes().left;
        pane.table.entries.clear();
        addArchiveRow(pane.table, ControlEntry, "[..]", "..");
        addArchiveRow(pane.table, ArchiveEntry, "Alpha", "/srv/alpha");
        addArchiveRow(pane.table, ArchiveEntry, "Beta", "/srv/beta");
        addArchiveRow(pane.table, MessageEntry, "Hello", "R1");
        addArchiveRow(pane.table, MessageEntry, "World", "R2");
        addArchiveRow(pane.table, MessageEntry, "Again", "R3");
        pane.Fill();
        pane.view().selectItem(2);
        w.SetActiveViewLeft();
    }

    static QList<int> selected(const VbListView* v) { return v->selectedPositions(); }

    QStringList routed;
};

TEST_F(CommandsTest, KeysActOnlyWithRightsAndNeverWhileBusy)
{
    auto w = open();
    fillLeft(*w);
    VbListView* v = w->controls()->LMOXView;
    struct Row
    {
        const char* name;
        qint32 rights;
        int selectedRow;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QStringList expected;
    };
    // Rights are bits: 0x1010 holds 0x1000 and 0x10. Alt+F11 needs 0x10, F6 and Del on an archive
    // do nothing without 0x1000, Del on a message needs neither, and F2 is stopped by 0x200 even
    // with the other two set. Ctrl+3 passes 2, since the tab argument counts from 0.
    const Row rows[] = {
        {"Alt+F11 by a non-administrator", 0x1000, 2, Qt::Key_F11, Qt::AltModifier, {}},
        {"Alt+F11 by an administrator", 0x1010, 2, Qt::Key_F11, Qt::AltModifier, {"ShowChangeItemProps0"}},
        {"F2 on an archive with 0x200 set", 0x1210, 2, Qt::Key_F2, Qt::NoModifier, {}},
        {"F6 on an archive without 0x1000", 0x0010, 2, Qt::Key_F6, Qt::NoModifier, {}},
        {"F6 on an archive with 0x1000", 0x1000, 2, Qt::Key_F6, Qt::NoModifier, {"MoveSelection0"}},
        {"Del on a message without 0x1000", 0, 4, Qt::Key_Delete, Qt::NoModifier, {"DeleteSelection0"}},
        {"Del on an archive without 0x1000", 0, 2, Qt::Key_Delete, Qt::NoModifier, {}},
        {"Ctrl+3", 0, 4, Qt::Key_3, Qt::ControlModifier, {"GoToTabByNumber2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.session.UserRights = r.rights;
        v->selectItem(r.selectedRow);
        routed.clear();
        QTest::keyClick(v, r.key, r.mods);
        EXPECT_EQ(routed, r.expected);
    }

    // While an operation runs no key acts: Del, F8, Ctrl+R, Alt+F4.
    ctx.session.UserRights = 0x1010;
    // Row 4 is a message and the rights are ample, so Del would act here; the busy flag alone
    // holds it back.
    v->selectItem(4);
    ctx.op.Busy = true;
    routed.clear();
    for (auto [key, mods] : {std::pair{Qt::Key_Delete, Qt::KeyboardModifiers(Qt::NoModifier)},
                             {Qt::Key_F8, Qt::NoModifier},
                             {Qt::Key_R, Qt::ControlModifier},
                             {Qt::Key_F4, Qt::AltModifier}})
        QTest::keyClick(v, key, mods);
    // Nor a double click or a right click.
    const QRect row = v->visualRect(v->viewIndexOf(4));
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mousePress(v->viewport(), Qt::RightButton, {}, row.center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(routed.isEmpty()) << routed.join(' ').toStdString();
    EXPECT_FALSE(w->actions()->menu("MnCxMOXItem")->isVisible());
    ctx.op.Busy = false;
    close(w);
}

/** The Qt key and modifiers that give a virtual-key code and Shift mask. */
std::pair<Qt::Key, Qt::KeyboardModifiers> qtKey(int vk, int shift)
{
    // Bits 1, 2 and 4 are Shift, Ctrl and Alt and may be combined: shift 3 with code 114 gives
    // Shift+Ctrl+F3, as 114 - 112 = 2 steps past F1.
    Qt::KeyboardModifiers mods;
    if (shift & 1)
        mods |= Qt::ShiftModifier;
    if (shift & 2)
        mods |= Qt::ControlModifier;
    if (shift & 4)
        mods |= Qt::AltModifier;
    if (vk >= 65 && vk <= 90)
        return {Qt::Key(Qt::Key_A + vk - 65), mods};
    if (vk >= 48 && vk <= 57)
        return {Qt::Key(Qt::Key_0 + vk - 48), mods};
    if (vk >= 112 && vk <= 123)
        return {Qt::Key(Qt::Key_F1 + vk - 112), mods};
    // Codes outside the three runs above have no common offset. The operator keys 106, 107 and 109
    // belong to the numeric pad and need KeypadModifier, the form in which the invert test sends
    // its asterisk too.
    switch (vk) {
    case 13: return {Qt::Key_Return, mods};
    case 32: return {Qt::Key_Space, mods};
    case 46: return {Qt::Key_Delete, mods};
    case 106: return {Qt::Key_Asterisk, mods | Qt::KeypadModifier};
    case 107: return {Qt::Key_Plus, mods | Qt::KeypadModifier};
    case 109: return {Qt::Key_Minus, mods | Qt::KeypadModifier};
    case 190: return {Qt::Key_Period, mods};
    // 191 and 219 are the # and backslash keys on a German keyboard; a US layout has / and [
    // there.
    case 191: return {Qt::Key_NumberSign, mods};
    case 219: return {Qt::Key_Backslash, mods};
    // A table key without a mapping is reported as a failure instead of passing unnoticed.
    default: ADD_FAILURE() << "no Qt key for " << vk; return {Qt::Key_unknown, mods};
    }
}

TEST_F(CommandsTest, EveryKeyOfTheTableReachesItsCommand)
{
    auto w = open();
    fillLeft(*w);
    // Command ids must run from 0 without gaps for this cast. Empty handlers keep dialogs and
    // operations from starting, while the observer still records the call.
    for (int i = 0; i < kCommandCount; ++i)
        w->router().connect(CommandId(i), [] {}); // record only
    const MainControls& c = *w->controls();
    // One message on the right, one file in the file view.
    PaneSet& panes = w->panes();
    panes.right.table.entries.clear();
    addArchiveRow(panes.right.table, PaneEntry::MessageEntry, "Hello", "R1");
    panes.right.Fill();
    panes.files.table.list.clear();
    addFileRow(panes.files.table.list, PaneEntry::FileEntry, "hello.txt");
    panes.files.Fill();
    for (VbListView* v : {c.RMOXView, c.RFSView})
        v->selectItem(1);
    c.LMOXView->selectItem(4);
    ctx.session.UserRights = 0x1010;
    int pressed = 0;
    for (const KeyTable::Row& row : KeyTable::Rows()) {
        for (int view = 0; view < 3; ++view) {
            const KeyTable::Cell& cell = view == 0 ? row.left : view == 1 ? row.right : row.files;
            if (cell.needs == KeyTable::Needs::Unset || cell.needs == KeyTable::Needs::QuickSearch)
                continue;
            SCOPED_TRACE(testing::Message() << "view " << view << " shift " << row.shift << " key " << row.key);
            // The file view shows in view mode 1 and the right archive pane in mode 0, so the mode
            // must be set before the pane is made active.
            ctx.settings.ViewMode = view == 2 ? 1 : 0;
            view == 0 ? w->SetActiveViewLeft() : view == 1 ? w->SetActiveViewRight() : w->SetActiveViewFS();
            // For PhysicalByKind the cell's command is not the one to expect: the choice depends
            // on the selected entry, here a message or a file, and gives ShowPhysicalFileOfEntry.
            const CommandId expected =
                cell.needs == KeyTable::Needs::PhysicalByKind ? C::ShowPhysicalFileOfEntry : cell.command;
            routed.clear();
            const auto [key, mods] = qtKey(row.key, row.shift);
            QTest::keyClick(view == 0 ? c.LMOXView : view == 1 ? c.RMOXView : c.RFSView, key, mods);
            ASSERT_FALSE(routed.isEmpty());
            // A combination runs each table it holds: the row's own table comes last.
            EXPECT_EQ(routed.last(), QString(CommandName(expected) + QString::number(cell.arg)));
            ++pressed;
        }
    }
    // Guards the loop itself: with an empty table, or nearly all cells skipped, the comparisons
    // above would pass without testing anything.
    EXPECT_GT(pressed, 100);
    close(w);
}

TEST_F(CommandsTest, ObjectCommandsChooseTheirDialogByPaneAndEntry)
{
    auto w = open();
    fillLeft(*w);
    VbListView* left = w->controls()->LMOXView;
    ctx.session.UserRights = 0x1010;
    struct Row
    {
        const char* name;
        int active; // 0 left, 2 file view
        int selectedRow;
        qint16 viewMode;
        C command;
        QStringList expected;
    };
    // The expected list is the whole trail: first the triggered command, then the dialog command
    // it picked. MakeDocCurObj on an archive gives "MakeDocCurObj0", "CxDocDialog2"; on the parent
    // entry it stops after the first. Rows depend on their order, since "new folder" changes the
    // file view for the rows after it.
    const Row rows[] = {
        {"documentation of the parent entry", 0, 1, 0, C::MakeDocCurObj, {"MakeDocCurObj0"}},
        {"documentation of an archive", 0, 2, 0, C::MakeDocCurObj, {"MakeDocCurObj0", "CxDocDialog2"}},
        {"documentation of a message", 0, 4, 0, C::MakeDocCurObj, {"MakeDocCurObj0", "CxMsgDocDialog2"}},
        {"documentation in the file view", 2, 4, 1, C::MakeDocCurObj, {"MakeDocCurObj0"}},
        {"statistics of a message", 0, 4, 0, C::MakeStatCurObj, {"MakeStatCurObj0"}},
        {"statistics of an archive", 0, 2, 0, C::MakeStatCurObj, {"MakeStatCurObj0", "CxDocDialog3"}},
        {"links from an archive pane", 0, 2, 0, C::CreateLinksDialog, {"CreateLinksDialog0", "CreateShortCutDialog0"}},
        {"links from the file view", 2, 2, 1, C::CreateLinksDialog, {"CreateLinksDialog0", "CreateLinksDialogBox0"}},
        {"new archive", 0, 2, 1, C::CreateNewArchiveOrDir, {"CreateNewArchiveOrDir0", "CreateNewArcDialog0"}},
        {"new folder", 2, 2, 1, C::CreateNewArchiveOrDir, {"CreateNewArchiveOrDir0", "CreateNewFSFolder0"}},
        {"properties of the hidden right pane", 1, 2, 1, C::ReadItemProperties, {"ReadItemProperties0"}},
        {"properties in the file view",
         2,
         2,
         1,
         C::ReadItemProperties,
         {"ReadItemProperties0", "ShowFSFileProperties0"}},
        // The new folder above re-read the file view with its first entry selected: one entry counted.
        {"folder tree copy", 2, 2, 1, C::CopyTreeToMOXDialog, {"CopyTreeToMOXDialog0", "FSToMOXCopyDialogbox1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.settings.ViewMode = r.viewMode;
        left->selectItem(r.selectedRow);
        w->SetActiveView(r.active);
        if (r.active == 1)
            w->SetActiveViewRight();
        routed.clear();
        // The closers are set up before the trigger, because trigger() does not return while a
        // modal dialog is open.
        if (r.command == C::ReadItemProperties && r.active == 2)
            whenModal<FilePropertiesDialog>([](FilePropertiesDialog* d) { d->reject(); });
        if (r.command == C::CreateLinksDialog && r.active == 0)
            whenModal<CreateArcShortCut>([](CreateArcShortCut* d) { d->reject(); });
        if (r.command == C::CreateNewArchiveOrDir && r.active == 0)
            whenModal<CreateArcDialog>([](CreateArcDialog* d) { d->reject(); });
        // Chosen by the expected dialog, not by the command: MakeDocCurObj opens CxDocDialog for
        // an archive and CxMsgDocDialog for a message.
        if (r.expected.contains(QStringLiteral("CxDocDialog2")) || r.expected.contains(QStringLiteral("CxDocDialog3")))
            whenModal<CxDocDialog>([](CxDocDialog* d) { d->CancelButton->click(); });
        if (r.expected.contains(QStringLiteral("CxMsgDocDialog2")))
            whenModal<CxMsgDocDialog>([](CxMsgDocDialog* d) { d->CancelButton->click(); });
        if ((r.command == C::CreateLinksDialog && r.active == 2) || r.command == C::CopyTreeToMOXDialog)
            whenModal<QDialog>([](QDialog* d) { d->reject(); });
        w->router().trigger(r.command);
        EXPECT_EQ(routed, r.expected);
        // A dialog, cancelled or not built yet, leaves the window ready again.
        EXPECT_FALSE(ctx.op.Busy);
    }
    EXPECT_EQ(w->GetActiveView(), 2); // the new folder leaves the file view active
    // One of the two rights is not enough for the folder tree copy.
    ctx.session.UserRights = 0x10;
    routed.clear();
    w->router().trigger(C::CopyTreeToMOXDialog);
    // Not even the command's own name is recorded, so the rights are tested before the observer is
    // told.
    EXPECT_TRUE(routed.isEmpty());
    close(w);
}

TEST_F(CommandsTest, SelectAllInvertAndInsert)
{
    auto w = open();
    fillLeft(*w);
    VbListView* v = w->controls()->LMOXView;
    v->selectionModel()->select(v->viewIndexOf(1),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows); // "[..]" too
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    // Position 1, "[..]", was selected before and is out now: select all deselects the parent
    // entry instead of just skipping it.
    EXPECT_EQ(selected(v), (QList<int>{2, 3, 4, 5, 6}));
    QTest::keyClick(v, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(selected(v).isEmpty());

    // Invert with the focus on a selected message: it keeps its state; twice restores.
    v->selectItem(4);
    v->selectionModel()->select(v->viewIndexOf(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Positions 2 and 4 are selected and 4 has the focus. Inverting drops 2, adds 3, 5 and 6,
    // keeps 4 and leaves "[..]" out; the second time 3, 5 and 6 go and 2 returns.
    const QList<int> before = selected(v);
    QTest::keyClick(v, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(selected(v), (QList<int>{3, 4, 5, 6}));
    QTest::keyClick(v, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(selected(v), before);

    // Insert: the entry below the selected one joins, then leaves; below the last nothing.
    v->selectItem(5);
    QTest::keyClick(v, Qt::Key_Insert);
    EXPECT_EQ(selected(v), (QList<int>{5, 6}));
    QTest::keyClick(v, Qt::Key_Insert);
    EXPECT_EQ(selected(v), (QList<int>{5}));
    v->selectItem(6);
    QTest::keyClick(v, Qt::Key_Insert);
    EXPECT_EQ(selected(v), (QList<int>{6}));
    close(w);
}

TEST_F(CommandsTest, MenusByRightsTabStripsAndCheckMarks)
{
    auto w = open([](Settings& st) {
        st.ViewTabs = true;
        st.RestoreViewTabsMode = 0;
    });
    MainActions& a = *w->actions();
    EXPECT_TRUE(a.action("MnSiteInformation")->isVisible()); // the demo's administrator
    // 0x2210 is 0x2000, 0x200 and 0x10 together: documentation and statistics disappear while the
    // administrator's items stay, because 0x10 is still set. InitUserMode brings the menus in line
    // with the new rights.
    ctx.session.UserRights = 0x2210;
    w->InitUserMode();
    EXPECT_FALSE(a.action("MnDoc")->isVisible());
    EXPECT_FALSE(a.action("MnStatistics")->isVisible());
    EXPECT_TRUE(a.action("MnSiteInformation")->isVisible());
    EXPECT_TRUE(a.action("MnUserList")->isVisible());
    EXPECT_TRUE(a.action("MnChangeServer")->isVisible());

    // "Kompletten Anzeigestatus wechseln" twice returns to the earlier mode.
    a.action("MnCxDispMode")->trigger();
    EXPECT_EQ(ctx.settings.RestoreViewTabsMode, 1);
    a.action("MnCxDispMode")->trigger();
    EXPECT_EQ(ctx.settings.RestoreViewTabsMode, 0);

    // A click exactly on the boundary between tab 2 and tab 3 selects tab 2.
    QTabBar* strip = w->controls()->LMOXTabStrip;
    ASSERT_EQ(strip->count(), 5);
    routed.clear();
    // Five equal tabs make 2/5 of the width the edge between the second and third: at a width of
    // 500 that is x = 200. currentIndex counts from 0, so tab 2 is index 1.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(2 * strip->width() / 5, 3));
    EXPECT_EQ(strip->currentIndex(), 1);
    EXPECT_EQ(routed, QStringList{"LeftTabClicked0"});
    // A right click while the left pane shows its properties leaves out the two view items.
    ctx.settings.LMOXViewMode = 1;
    QTest::mousePress(strip, Qt::RightButton, {}, QPoint(3, 3));
    QMenu* tabMenu = a.menu("MnCxTab");
    EXPECT_TRUE(tabMenu->isVisible());
    EXPECT_FALSE(a.action("MnCxSaveViewToTab")->isVisible());
    EXPECT_FALSE(a.action("MnCxSetTabStd")->isVisible());
    // The menu has to be closed before the next right click, which then decides afresh which items
    // to show.
    tabMenu->hide();
    ctx.settings.LMOXViewMode = 0;
    QTest::mousePress(strip, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_TRUE(a.action("MnCxSaveViewToTab")->isVisible());
    tabMenu->hide();
    close(w);
}

TEST_F(CommandsTest, ContextMenuOfTheArchiveView)
{
    auto w = open();
    fillLeft(*w);
    VbListView* v = w->controls()->LMOXView;
    QMenu* menu = w->actions()->menu("MnCxMOXItem");
    const auto rightClick = [&](int row) {
        const QPoint at = v->visualRect(v->viewIndexOf(row)).center();
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(v->viewport(), Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
    };
    v->selectItem(1);
    rightClick(1);
    EXPECT_FALSE(menu->isVisible()); // the parent entry has none
    v->selectItem(4);
    rightClick(4);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(w->actions()->action("MnCxMove")->isVisible());
    EXPECT_FALSE(w->actions()->action("MnCxStat")->isVisible());
    menu->hide();
    close(w);
}

TEST_F(CommandsTest, ArcBackReselectsTheArchiveItCameFrom)
{
    auto w = open();
    Session& s = ctx.session;
    s.LeftArchive = s.RootArchive;
    w->UpdateLeftPane();
    VbListView* v = w->controls()->LMOXView;
    QString childId;
    // List items count from 1. The second character of a key is the entry's kind, like the 3 in
    // "T3I4"; the loop stops at the first one of kind 2, an archive, and takes its tag as the id
    // for GetArchive.
    for (int i = 1; i <= v->listModel()->count() && childId.isEmpty(); ++i)
        if (v->listModel()->item(i)->key.mid(1, 1) == "2")
            childId = v->listModel()->item(i)->tag;
    ASSERT_FALSE(childId.isEmpty());
    auto child = s.DvSession.GetArchive(childId);
    ASSERT_TRUE(child);
    s.LeftArchive = *child;
    w->UpdateLeftPane();

    // Busy: the button does nothing.
    SetBusy(1);
    // While busy the click must leave LeftArchive on the child; SetReady then ends that state, or
    // the next click would be ignored as well.
    QTest::mouseClick(w->controls()->ArcBack, Qt::LeftButton);
    EXPECT_EQ(s.LeftArchive.ArchiveID().value_or(""), childId);
    SetReady(true);

    QTest::mouseClick(w->controls()->ArcBack, Qt::LeftButton);
    // Ids are compared in upper case, so a difference in letter case does not count. The fallbacks
    // "" and "?" differ, so two failed reads can't pass as equal.
    EXPECT_EQ(s.LeftArchive.ArchiveID().value_or("").toUpper(), s.RootArchive.ArchiveID().value_or("?").toUpper());
    const QList<int> sel = v->selectedPositions();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(v->listModel()->item(sel.first())->tag.toUpper(), childId.toUpper());
    // At the root nothing moves and nothing is selected.
    QTest::mouseClick(w->controls()->ArcBack, Qt::LeftButton);
    EXPECT_TRUE(v->selectedPositions().isEmpty());
    close(w);
}

TEST_F(CommandsTest, ToolbarAndTheExternalApplicationsButton)
{
    auto w = open();
    QToolBar* bar = w->controls()->MainToolbar;
    ASSERT_EQ(bar->actions().size(), 29);
    QAction* notePad = w->actions()->action("tbrNotePad");
    ASSERT_EQ(bar->actions().last(), notePad);

    // A quoted program path with a blank yields the program's icon.
    // (An icon file shows itself, so the test needs no desktop theme.)
    const QString program = path("my tools/run prog.ico");
    QDir().mkpath(path("my tools"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(program, "ICO"));
    // The quotes keep the path whole despite its blanks; %l and %r stand outside them and are not
    // part of the path. The tip shows the full setting, placeholders included.
    const QString quoted = "\"" + program + "\" %l %r";
    ctx.settings.ExternalApplication = quoted;
    w->RefreshExtAppButton();
    QToolButton* ext = w->controls()->ExtAppButton;
    EXPECT_FALSE(ext->icon().isNull());
    EXPECT_EQ(w->ToolTipsB->tipText(ext), quoted);
    // Unquoted, the path ends at the blank: no such program, no picture.
    ctx.settings.ExternalApplication = program + " %l";
    w->RefreshExtAppButton();
    EXPECT_TRUE(ext->icon().isNull());
    ctx.settings.ExternalApplication.clear();
    w->RefreshExtAppButton();
    EXPECT_TRUE(ext->icon().isNull());
    EXPECT_EQ(w->ToolTipsB->tipText(ext), "");
    // Ok in the options dialog shows the program it sets on the button at once.
    whenModal<DornOptions>([&](DornOptions* d) {
        d->InpExtApp->setText(quoted);
        d->OKButton->click();
    });
    // The window itself must refresh the button here: the test does not call RefreshExtAppButton
    // between the dialog and the checks.
    w->router().trigger(CommandId::ShowOptions);
    EXPECT_EQ(w->ToolTipsB->tipText(ext), quoted);
    EXPECT_FALSE(ext->icon().isNull());
    ctx.settings.ExternalApplication.clear();
    w->RefreshExtAppButton();
    // The button sits right after "tbrNotePad".
    w->InitViewMode();
    // The action's geometry is relative to the bar, so bar->x() is added to reach the button's
    // coordinates. QRect::right() is left + width - 1, hence the + 1: an action at 600 with width
    // 24 ends at 623, and the button starts at 624 plus the bar's x.
    const QRect np = bar->widgetForAction(notePad)->geometry();
    EXPECT_EQ(ext->geometry().left(), bar->x() + np.right() + 1);
    close(w);
}

TEST_F(CommandsTest, DriveBarListsVolumesAndTheNetwork)
{
    auto w = open([](Settings& st) { st.ViewMode = 1; });
    QToolBar* drives = w->controls()->DriveBar;
    EXPECT_TRUE(drives->isVisible());
    const QList<QAction*> buttons = drives->actions();
    ASSERT_GE(buttons.size(), 2);
    EXPECT_EQ(buttons.first()->objectName(), "/");
    EXPECT_EQ(buttons.last()->objectName(), "\\");
    EXPECT_EQ(buttons.last()->toolTip(), "Netzwerkumgebung");
    QComboBox* box = w->controls()->DrvBox;
    EXPECT_EQ(box->count(), buttons.size());
    EXPECT_EQ(box->itemText(0), "[-/-]");
    EXPECT_EQ(box->itemText(box->count() - 1), "[-\\-]");
    EXPECT_TRUE(box->currentText().startsWith("[-/"));

    // The network button: Cancel keeps the folder, the file view still becomes active.
    const QString before = ctx.session.FileViewPath;
    // An empty path is what the folder dialog gives on Cancel. The left pane is made active first,
    // so view 2 afterwards can only come from the button.
    ui.answerFolder(QString());
    w->SetActiveViewLeft();
    buttons.last()->trigger();
    EXPECT_EQ(ctx.session.FileViewPath, before);
    EXPECT_EQ(w->GetActiveView(), 2);
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

TEST_F(CommandsTest, ListItemPropertiesOfAFile)
{
    auto w = open([](Settings& st) { st.ViewMode = 1; });
    VbListView* files = w->controls()->RFSView;
    FilePane& pane = w->panes().files;
    pane.table.list.clear();
    // The parent row fills cells 0 to 3, which puts "notes.txt" at position 2 with base index 4;
    // with kind 3 its key becomes "T3I4".
    addFileRow(pane.table.list, PaneEntry::DirBackEntry, " [..]");
    addFileRow(pane.table.list, PaneEntry::FileEntry, "notes.txt", QDateTime(QDate(2024, 1, 1), QTime(9, 30)),
               "1,0 KB");
    pane.Fill();
    files->selectItem(2);
    w->SetActiveViewFS();
    bool seen = false;
    whenModal<ListItemProp>([&](ListItemProp* dialog) {
        seen = true;
        EXPECT_TRUE(ctx.op.Busy);
        EXPECT_EQ(dialog->windowTitle(), "ListItem Properties");
        EXPECT_EQ(dialog->field(0)->text(), "T3I4");
        EXPECT_EQ(dialog->field(1)->text(), "notes.txt");
        EXPECT_EQ(dialog->field(2)->text(), "2");
        EXPECT_EQ(dialog->field(3)->text(), "4");
        // Field 4 + n shows slot n of the row: the caption is slot 0, the size slot 2 and so field
        // 6. Field 8 lies past the four slots and has no tip.
        EXPECT_EQ(dialog->field(4)->text(), "notes.txt"); // the entry's slots follow
        EXPECT_EQ(dialog->field(6)->text(), "1,0 KB");
        EXPECT_EQ(dialog->toolTips()->tipText(dialog->field(1)), "RFSView.Key: File Name");
        EXPECT_EQ(dialog->toolTips()->tipText(dialog->field(6)), "Size");
        EXPECT_EQ(dialog->toolTips()->tipText(dialog->field(8)), "");
        dialog->findChild<QPushButton*>("OKButton")->click();
    });
    QTest::keyClick(files, Qt::Key_Period, Qt::ControlModifier);
    // Without this check a dialog that never opened would skip the checks inside the hook and the
    // test would still pass.
    EXPECT_TRUE(seen);
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

} // namespace

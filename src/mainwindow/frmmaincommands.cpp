// FrmMain: the routes of its commands. Menus, toolbar, keys, mouse, navigation buttons, tab
// strips and the drive bar reach their procedures through the router; every command has one
// (a command left without would answer with the router's "Noch nicht verfügbar").

#include "commands/commandrights.h"
#include "commands/commandtable.h"
#include "commands/driveinfo.h"
#include "commands/enabling.h"
#include "commands/keytable.h"
#include "commands/listlogic.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/tools.h"
#include "common/userarchive.h"
#include "common/widgets/errorlogview.h"
#include "common/widgets/tooltips.h"
#include "mainwindow/addressbookcommands.h"
#include "mainwindow/archivetreecommands.h"
#include "mainwindow/batchcommands.h"
#include "mainwindow/cleaningcommands.h"
#include "mainwindow/doccommands.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/importcommands.h"
#include "mainwindow/infocommands.h"
#include "mainwindow/listitemprop.h"
#include "mainwindow/mailarccommands.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow/navcommands.h"
#include "mainwindow/operationdialogs.h"
#include "mainwindow/panecommands.h"
#include "mainwindow/propertycommands.h"
#include "mainwindow/repaircommands.h"
#include "mainwindow/rightscommands.h"
#include "mainwindow/searchcommands.h"
#include "mainwindow/statisticscommands.h"
#include "panes/paneoptions.h"
#include "panes/widgets/pb.h"
#include "platform/ui/uiport.h"
#include "platform/ui/virtualkeys.h"
#include "platform/ui/widgets/fileicons.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/volumes/volumes.h"
#include "startup/startup.h"
#include "startup/startuphost.h"
#include "startup/widgets/dornoptions.h"
#include "startup/widgets/info.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;
using C = CommandId;

namespace {

UserRights rightsOf(const AppContext& ctx) { return UserRights{ctx.session.UserRights}; }

// The kind is the second character of the tag for files, or of the key for archives, read as a
// number; a missing or non-digit character gives 0. Model positions count from 1, so position i
// lands at index i - 1 of the result.
std::vector<ListLogic::Entry> entriesOf(const VbListView& v, bool files)
{
    const VbListModel& m = *v.listModel();
    const QList<int> sel = v.selectedPositions();
    std::vector<ListLogic::Entry> out;
    out.reserve(size_t(m.count()));
    for (int i = 1; i <= m.count(); ++i) {
        const VbListModel::Item* item = m.item(i);
        out.push_back({(files ? item->tag : item->key).mid(1, 1).toInt(), sel.contains(i)});
    }
    return out;
}

// The way back from entriesOf: index 0 becomes position 1, so entries selected at indexes 0 and 2
// give the positions 1 and 3. The vector must still match the model, so no reload may come between
// the two calls.
void applySelection(VbListView& v, const std::vector<ListLogic::Entry>& entries)
{
    // Entries stand in model order; the view maps them to its own rows.
    QList<int> positions;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].selected)
            positions << int(i) + 1;
    v.selectPositions(positions);
}

/** Whether the selected archive entry of a list lies in a user's own archive tree. */
bool selectedUserArchive(AppContext& ctx, const VbListView& v, int kind)
{
    // Asked only for archive entries, so the tag of another kind is never looked up as an archive.
    if (kind != Enabling::ArchiveEntry)
        return false;
    const VbListModel::Item* item = v.listModel()->item(v.selectedPosition());
    // With nothing selected there may be no item, and the answer is then false.
    return item && IsUserArchive(ctx, item->tag, 2);
}

// Cuts the arguments off a command line: "C:\My Tools\a.exe" /x in quotes gives C:\My Tools\a.exe,
// and a.exe /x without them gives a.exe. An unquoted path with a blank in it ends at that blank.
QString programOf(const QString& commandLine)
{
    // The text between the first pair of quotes, else the text up to the first blank.
    const QString line = commandLine.trimmed();
    if (line.startsWith(u'"')) {
        const qsizetype end = line.indexOf(u'"', 1);
        // Without a closing quote everything after the opening one counts as the program.
        return end > 0 ? line.mid(1, end - 1) : line.mid(1);
    }
    const qsizetype blank = line.indexOf(u' ');
    return blank < 0 ? line : line.left(blank);
}

} // namespace

// Set-up

void FrmMain::connectCommands()
{
    CommandRouter& r = m_router;
    // The gate works out rights, active pane and selected kind each time it is asked, so it
    // follows every change of selection without being set again. The command's argument plays no
    // part in the decision.
    r.setGate(
        [this](C id, int) { return CommandAllowed(id, rightsOf(ctx()), m_activeView, SelectedKind(m_activeView)); });

    r.connect(C::ChangeServer, [this] {
        ctx().session.LogonFailed = false;
        m_host.ShowChDvServer();
    });
    r.connect(C::RefreshAccount, [this] {
        if (ctx().ui->msgBox(u"Account aktualisieren nach Änderung der Benutzerkonfiguration ?"_s,
                             VbMsg::YesNo | VbMsg::Question, u"Account"_s)
            != VbMsg::Yes)
            return;
        ctx().session.Restarting = true;
        m_startup.RestartSession();
    });
    r.connect(C::ExitProgram, [this] { m_startup.ConfirmExit(true); });
    r.connect(C::ConfirmExit, [this] { m_startup.ConfirmExit(true); });
    r.connect(C::SetFilterOptions, [this] { SetFilterOptions(); });
    r.connect(C::ShowOptions, [this] {
        // "Standard" restarts the session from inside the dialog and unloads this window with it
        // (and the dialog as its child), so nothing of either may be touched once it is gone.
        // Ok and Save refresh the external-program button themselves, through the window.
        const QPointer<FrmMain> self(this);
        // Guarded pointers turn null when their object dies. After an ordinary close the window is
        // still there and the dialog is deleted here; otherwise it would stay a child of the
        // window until that goes.
        const QPointer<DornOptions> dialog(new DornOptions(ctx(), this));
        dialog->exec();
        if (self)
            delete dialog.data();
    });
    r.connect(C::ShowInfo, [this] {
        Info box(this);
        box.exec();
    });
    r.connect(C::ResetForm, [this] {
        if (ctx().ui->msgBox(u"MOX Desk auf Standardgröße zurücksetzen?"_s, VbMsg::YesNo | VbMsg::Question,
                             u"Fenstergröße"_s)
            != VbMsg::Yes)
            return;
        ResetWindowGeometry();
        InitFormSize();
    });
    // Shared by LastSaveSize, which asks first, and SavedGeometry, which does not. The geometry is
    // loaded before SavedViewMode is read, and the view mode is applied before the form is sized,
    // so the order of these calls matters.
    const auto savedGeometry = [this] {
        m_startup.LoadWindowGeometry();
        m_savedViewMode = ctx().session.SavedViewMode != 0;
        ApplyViewMode();
        InitFormSize();
        Form_Resize();
    };
    r.connect(C::LastSaveSize, [this, savedGeometry] {
        if (ctx().ui->msgBox(u"Letzte gespeicherte Fenstergröße wieder herstellen?"_s, VbMsg::YesNo | VbMsg::Question,
                             u"Fenstergröße"_s)
            != VbMsg::Yes)
            return;
        savedGeometry();
    });
    r.connect(C::StandardGeometry, [this] {
        ResetWindowGeometry();
        InitFormSize();
    });
    r.connect(C::SavedGeometry, savedGeometry);
    r.connect(C::ToggleViewTabs, [this] {
        Settings& st = ctx().settings;
        // The menu entry has already changed its check mark when this runs, so its state is taken
        // over, not inverted. On the right side at most one strip shows: the archive strip in view
        // mode 0, the file strip in the others.
        st.ViewTabs = MnEnTabs->isChecked();
        m_controls->LMOXTabStrip->setVisible(st.ViewTabs);
        m_controls->RMOXTabStrip->setVisible(st.ViewTabs && st.ViewMode == 0);
        m_controls->RFSTabStrip->setVisible(st.ViewTabs && st.ViewMode != 0);
    });
    // The setting is stored the other way round from the check mark: checked gives 0, unchecked
    // gives 1.
    r.connect(C::ToggleDispMode,
              [this] { ctx().settings.RestoreViewTabsMode = qint16(MnCxDispMode->isChecked() ? 0 : 1); });
    r.connect(C::ShowHelpFile, [this] { ShowHelpFile(ctx().ui); });
    r.connect(C::StartSysInfo, [this] { StartSysInfo(ctx().ui); });
    r.connect(C::OpenWebSite, [this] { OpenWebSite(ctx().ui); });
    r.connect(C::ShowErrorLog,
              [this] { ShowErrorLog(*ctx().ui, ctx().options.properties, m_actions->action(u"tbrErrLog"_s), this); });
    r.connect(C::CreateNewTextFile, [this] { CreateNewTextFile(ctx()); });
    r.connect(C::ViewFileInNotepad, [this] { ViewFileInNotepad(ctx()); });
    r.connect(C::RunExternalApp, [this] {
        if (IsIdle())
            RunExternalApp(ctx());
    });
    // Refresh, opening entries and the selection commands are the panes' (ConnectPaneCommands below).

    // The lists.
    r.connect(C::LMOXSelectAll, [this](int select) { SelectAll(0, select != 0); });
    r.connect(C::RMOXSelectAll, [this](int select) { SelectAll(1, select != 0); });
    r.connect(C::FSSelectAll, [this](int select) { SelectAll(2, select != 0); });
    r.connect(C::LMOXNegSelectAll, [this] { NegSelectAll(0); });
    r.connect(C::RMOXNegSelectAll, [this] { NegSelectAll(1); });
    r.connect(C::FSNegSelectAll, [this] { NegSelectAll(2); });
    r.connect(C::DisplayFSFile, [this] {
        if (SelectedKind(2) != Enabling::FileEntry)
            return;
        const VbListModel::Item* item = m_controls->RFSView->listModel()->item(m_controls->RFSView->selectedPosition());
        // The key of a file entry is joined to the shown folder's path here, whereas the key of a
        // folder entry is used as a whole path in DirBack and listMouseDown.
        ShellOpenFile(ctx().ui, AddBackslash(ctx().session.FileViewPath) + item->key);
    });
    r.connect(C::LeftShowsRightArchive, [this] {
        ctx().session.LeftArchive = ctx().session.RightArchive;
        UpdateLeftPane();
    });
    r.connect(C::RightShowsLeftArchive, [this] {
        ctx().session.RightArchive = ctx().session.LeftArchive;
        UpdateRightPane();
    });
    // Object commands that choose their procedure by the active pane.
    r.connect(C::CxChangeItemProps, [this] {
        if (m_activeView == 0 || m_activeView == 1)
            m_router.trigger(C::ShowChangeItemProps);
    });
    // With the right archive pane marked active while the right side shows files, none of the
    // branches applies and the command does nothing.
    r.connect(C::ReadItemProperties, [this] {
        if (m_activeView == 0)
            m_router.trigger(C::LeftItemProperties);
        else if (m_activeView == 1 && ctx().settings.ViewMode == 0)
            m_router.trigger(C::RightItemProperties);
        else if (m_activeView == 2)
            m_router.trigger(C::ShowFSFileProperties);
    });
    r.connect(C::CreateLinksDialog, [this] {
        if (m_activeView != 2) {
            m_router.run(C::CreateShortCutDialog);
            return;
        }
        SetBusy(2);
        openDialog(C::CreateLinksDialogBox, MakeFSReportProfile(ctx(), true));
    });
    // CxDocDialog serves two commands and is told apart by its argument: 2 from here, 3 from
    // MakeStatCurObj. Kinds without a case are passed over silently.
    r.connect(C::MakeDocCurObj, [this] {
        if (m_activeView != 0 && m_activeView != 1)
            return;
        switch (SelectedKind(m_activeView)) {
        case Enabling::ArchiveEntry: m_router.run(C::CxDocDialog, 2); break;
        case Enabling::MessageEntry: m_router.run(C::CxMsgDocDialog, 2); break;
        case Enabling::RoutingEntry: m_router.run(C::MakeCurrentObjectDoc); break;
        default: break;
        }
    });
    r.connect(C::MakeStatCurObj, [this] {
        if ((m_activeView == 0 || m_activeView == 1) && SelectedKind(m_activeView) == Enabling::ArchiveEntry)
            m_router.run(C::CxDocDialog, 3);
    });
    r.connect(C::CreateNewArchiveOrDir, [this] {
        ResetCancelRequest();
        // A folder is created only when the active pane is not the left one and the right side
        // shows files. With the left pane active the result is a new archive, even in file mode.
        if (m_activeView != 0 && ctx().settings.ViewMode != 0) {
            m_router.run(C::CreateNewFSFolder);
            SetActiveViewFS();
        } else {
            m_router.run(C::CreateNewArcDialog, 0);
        }
    });
    r.connect(C::CopyTreeToMOXDialog, [this] {
        // The gate has tested both rights.
        SetBusy(2);
        // The list loses the focus to the dialog; this keeps the entries about to be copied
        // visibly marked meanwhile.
        m_controls->RFSView->setHideSelection(false);
        openDialog(C::FSToMOXCopyDialogbox, MakeFSReportProfile(ctx(), true));
    });
    r.connect(C::ArcMsgCleaningDialog, [this] {
        SetBusy(2);
        openDialog(C::ArcCleanDialog, MakeReportProfile(ctx(), true, true));
    });

    // Navigation.
    r.connect(C::ArcBack, [this] { ArcBack(); });
    r.connect(C::DirBack, [this] { DirBack(); });
    r.connect(C::GoToArcRoot, [this] { GoToArcRoot(); });
    r.connect(C::GoToDirRoot, [this] { GoToDirRoot_Click(); });
    r.connect(C::GoLeftToArchiveRoot, [this] { GoToArcRoot(); });
    r.connect(C::GoRightToArchiveRoot, [this] {
        ctx().session.RightArchive = ctx().session.RootArchive;
        SetActiveViewRight();
        UpdateRightPane();
    });
    r.connect(C::GoFSToDriveRoot, [this] {
        // The mounts are read anew on each call, so a volume mounted since the last one is found
        // too. The key of the volume that holds the current path becomes the new path, which is
        // its root.
        const VolumeTable volumes(MountTable::read());
        ctx().session.FileViewPath = AddBackslash(volumes.keyOf(ctx().session.FileViewPath));
        SetActiveViewFS();
        RefreshFSView();
    });
    r.connect(C::SelectDrive, [this](int position) {
        const QList<QAction*> buttons = m_controls->DriveBar->actions();
        // The range test also catches the -1 that indexOf yields in the drive bar's handler below.
        // The button's object name is the volume key that InitDriveBar stored there.
        if (position >= 0 && position < buttons.size())
            driveChosen(buttons[position]->objectName());
    });

    // Buttons beside the path boxes: idle only (the router tests Busy, a view update is tested here).
    const auto button = [this](QToolButton* b, C id) {
        connect(b, &QToolButton::clicked, this, [this, id] {
            if (IsIdle())
                m_router.trigger(id);
        });
    };
    button(m_controls->ArcBack, C::ArcBack);
    button(m_controls->DirBack, C::DirBack);
    button(m_controls->GoToArcRoot, C::GoToArcRoot);
    button(m_controls->GoToDirRoot, C::GoToDirRoot);
    button(m_controls->ArcDirSync, C::ArcDirSync);
    button(m_controls->DirArcSync, C::DirArcSync);
    // This button needs no idle test of its own, because the procedure of RunExternalApp makes it.
    connect(m_controls->ExtAppButton, &QToolButton::clicked, this, [this] { m_router.trigger(C::RunExternalApp); });
    connect(m_controls->DriveBar, &QToolBar::actionTriggered, this,
            [this](QAction* a) { m_router.trigger(C::SelectDrive, int(m_controls->DriveBar->actions().indexOf(a))); });
    connect(m_controls->DrvBox, &QComboBox::activated, this, [this](int) {
        // DriveChanging is true when choices in the box are accepted. InitDriveBar holds it at
        // false while it refills the box, so entries being added or preselected cannot switch the
        // drive.
        if (!ctx().options.mainWindow->DriveChanging || !IsIdle() || ctx().op.Busy)
            return;
        const QString key = VolumeTable::keyOfEntry(m_controls->DrvBox->currentText());
        if (!key.isEmpty())
            driveChosen(key);
    });

    // The panes' own procedures replace the simple ones above.
    ConnectPaneCommands(r, *m_panes, [this](int view, const QStringList& info) {
        ListItemProp::showInfo(*this, ctx().settings, view, info);
    });

    // Lists and their viewports are both watched, since Qt sends key and focus events to the view
    // itself but mouse events to its viewport. Leaving out either would lose half of the handling
    // in eventFilter.
    for (QObject* o : std::initializer_list<QObject*>{
             m_controls->LMOXView, m_controls->RMOXView, m_controls->RFSView, m_controls->LMOXView->viewport(),
             m_controls->RMOXView->viewport(), m_controls->RFSView->viewport(), m_controls->LMOXTabStrip,
             m_controls->RMOXTabStrip, m_controls->RFSTabStrip, m_controls->FullPathLMOX, m_controls->FullPathRMOX,
             m_controls->FullPathFS})
        o->installEventFilter(this);
    // Double clicks on entries come through the view's signal rather than the filter. While the
    // program is busy the filter swallows the mouse event, so the view does not emit the signal.
    for (int view : {0, 1, 2})
        connect(listOf(view), &QAbstractItemView::doubleClicked, this, [this, view] { listDoubleClick(view); });
    ConnectPropertyCommands(r, *this, m_startup.sendStatusTable());
    ConnectRepairCommands(r, *m_panes, this);
    ConnectStatisticsCommands(r, ctx(), this);
    ConnectInfoCommands(r, ctx(), *m_panes, this);
    m_nav = ConnectNavigationCommands(r, *this);
    ConnectOperationDialogs(*m_panes, [this](int pane) { pane == 0 ? ShowLeftRules(true) : ShowRightRules(true); });
    ConnectMailArcCommands(r, *m_panes, this);
    ConnectArchiveTreeCommands(r, *m_panes, this);
    ConnectImportCommands(r, *m_panes, this);
    ConnectCleaningCommands(r, *m_panes, this);
    ConnectRightsCommands(r, ctx(), *m_panes, this);
    ConnectDocumentationCommands(r, ctx(), this);
    ConnectBatchCommands(r, ctx(), *m_panes, this);
    ConnectAddressBookCommands(r, *this);
    ConnectSearchCommands(r, *m_panes, this);
}

// Callers set the window busy before they come here. The connection is tested first because a
// command without a procedure opens no dialog, and nothing else would end the busy state. Commands
// that call SetBusy and then open a dialog should go through this method.
void FrmMain::openDialog(CommandId dialog, int arg)
{
    // The dialog's unload makes the window ready again; a dialog not built yet cannot.
    const bool built = m_router.isConnected(dialog);
    m_router.run(dialog, arg);
    if (!built)
        SetReady(true);
}

void FrmMain::InitUserMode() { applyPlan(Enabling::InitUserMode(rightsOf(ctx()))); }

void FrmMain::applyPlan(const VisibilityPlan& plan) { m_actions->apply(plan); }

void FrmMain::InitMainToolbar()
{
    // The toolbar must be filled first: the external-program button takes its place and size from
    // the toolbar's "tbrNotePad" button.
    m_actions->InitMainToolbar(*m_controls->MainToolbar);
    placeExtAppButton();
    RefreshExtAppButton();
}

void FrmMain::placeExtAppButton()
{
    QToolBar* bar = m_controls->MainToolbar;
    QAction* notePad = m_actions ? m_actions->action(u"tbrNotePad"_s) : nullptr;
    QWidget* w = notePad ? bar->widgetForAction(notePad) : nullptr;
    // Without that action, or without a widget for it in the bar, the button stays where it was.
    if (!w)
        return;
    // The toolbar lays out shown and hidden buttons only later; the button follows every move of
    // "tbrNotePad", and the layout runs now so that the place is right at once.
    if (w != m_extAppAnchor) {
        // The filter moves along with the anchor. Left on a former widget it would go on sending
        // move events here that no longer match m_extAppAnchor.
        if (m_extAppAnchor)
            m_extAppAnchor->removeEventFilter(this);
        m_extAppAnchor = w;
        w->installEventFilter(this);
    }
    if (QLayout* layout = bar->layout())
        layout->activate();
    // Toolbar coordinates are shifted by the bar's own position. QRect's right() is the last pixel
    // inside, hence the + 1: an anchor at x 100 with width 24 ends at 123, and the button starts
    // at 124, as large as its neighbour.
    const QRect r = w->geometry();
    m_controls->ExtAppButton->setGeometry(bar->x() + r.right() + 1, bar->y() + r.top(), r.width(), r.height());
    m_controls->ExtAppButton->raise();
}

void FrmMain::RefreshExtAppButton()
{
    const QString commandLine = ctx().settings.ExternalApplication;
    // The icon belongs to the program alone, while the tool tips show the whole command line with
    // its arguments.
    ExtAppIcon = FileIcons::forPath(programOf(commandLine));
    m_controls->ExtAppButton->setIcon(ExtAppIcon);
    m_controls->ExtAppButton->setToolTip(commandLine);
    if (ToolTipsB)
        ToolTipsB->AddControl(m_controls->ExtAppButton, commandLine);
}

// Enabling by selection

int FrmMain::SelectedKind(int view) const
{
    // The panes read the kind from their entry tables' encodings.
    switch (view) {
    case 0: return m_panes->left.GetSelectedKind();
    case 1: return m_panes->right.GetSelectedKind();
    case 2: return m_panes->files.GetSelectedKind();
    default: return 0;
    }
}

int FrmMain::ShiftState() const { return ctx().options.mainWindow->ShiftState; }

VbListView* FrmMain::listOf(int view) const
{
    switch (view) {
    case 0: return m_controls->LMOXView;
    case 1: return m_controls->RMOXView;
    case 2: return m_controls->RFSView;
    default: return nullptr;
    }
}

// Gathers the facts of the left pane (kind, more than one entry selected, user archive, rules
// shown, rights) and lets Enabling turn them into a plan, which is applied to the actions.
// UpdateRightViewToolbar does the same with the right pane's settings, so a new fact belongs in
// both.
void FrmMain::UpdateLeftViewToolbar()
{
    const VbListView& v = *m_controls->LMOXView;
    const int kind = SelectedKind(0);
    applyPlan(Enabling::ArchiveViewMenus(kind, v.selectedPositions().size() > 1, selectedUserArchive(ctx(), v, kind),
                                         ctx().settings.LMOXViewModeRouting == 1, rightsOf(ctx())));
}

void FrmMain::UpdateRightViewToolbar()
{
    const VbListView& v = *m_controls->RMOXView;
    const int kind = SelectedKind(1);
    applyPlan(Enabling::ArchiveViewMenus(kind, v.selectedPositions().size() > 1, selectedUserArchive(ctx(), v, kind),
                                         ctx().settings.RMOXViewModeRouting == 1, rightsOf(ctx())));
}

void FrmMain::UpdateFSViewToolbar()
{
    // The folder being shown decides about the mail archive here, not the selected entry;
    // listMouseDown looks at both.
    const bool mailArc =
        GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ctx().session.FileViewPath)).IsMailArc;
    applyPlan(Enabling::FileViewMenus(SelectedKind(2), mailArc, rightsOf(ctx())));
}

// Selection commands

void FrmMain::SelectAll(int view, bool select)
{
    VbListView* v = listOf(view);
    std::vector<ListLogic::Entry> entries = entriesOf(*v, view == 2);
    ListLogic::SelectAll(entries, select);
    applySelection(*v, entries);
}

void FrmMain::NegSelectAll(int view)
{
    VbListView* v = listOf(view);
    std::vector<ListLogic::Entry> entries = entriesOf(*v, view == 2);
    // Here the logic gets the position of the focused entry, which need not be selected, while the
    // Insert key passes the selected position.
    ListLogic::NegSelectAll(entries, v->currentPosition());
    applySelection(*v, entries);
}

// Keys and mouse of the lists

bool FrmMain::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_extAppAnchor) {
        if (type == QEvent::Move || type == QEvent::Resize)
            placeExtAppButton();
        return false;
    }
    const bool busy = ctx().op.Busy;
    for (int view : {0, 1, 2}) {
        VbListView* v = listOf(view);
        if (watched == v) {
            if (type == QEvent::ShortcutOverride) {
                // Alt and Ctrl combinations belong to the list (the quick search, the commands), not to menus.
                auto* ke = static_cast<QKeyEvent*>(event);
                if (ke->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
                    // An accepted ShortcutOverride makes Qt deliver the combination as an ordinary
                    // key press, which then reaches listKeyDown. Unaccepted, a matching menu
                    // shortcut would take it.
                    event->accept();
                    return true;
                }
            }
            // Busy swallows the key altogether; otherwise listKeyDown decides whether the list
            // still gets it.
            if (type == QEvent::KeyPress)
                return busy || listKeyDown(view, static_cast<QKeyEvent*>(event));
            if (type == QEvent::KeyRelease && !busy)
                listKeyUp(view, static_cast<QKeyEvent*>(event));
            // Focus that reaches the left list without the mouse, while another pane is active, is
            // sent back to that pane. The call waits until the focus change is finished. A mouse
            // click is left out because it makes the left pane active by itself, and nothing is
            // moved while the wait or progress display is up.
            if (type == QEvent::FocusIn && view == 0 && !ctx().op.WaitShown && !ctx().op.ProgressShown
                && m_activeView != 0 && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
                QTimer::singleShot(0, this, [this] { SetActiveView(m_activeView); });
            return false;
        }
        if (watched == v->viewport()) {
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
                if (busy)
                    return true;
                if (type == QEvent::MouseButtonPress) {
                    // The event object is gone by the time the timer fires, so button, position
                    // and hit test are copied now.
                    auto* me = static_cast<QMouseEvent*>(event);
                    const Qt::MouseButton button = me->button();
                    const QPoint global = me->globalPosition().toPoint();
                    const bool onItem = v->indexAt(me->position().toPoint()).isValid();
                    // The view selects the entry under the mouse first; the handler reads that selection.
                    QTimer::singleShot(0, this, [this, view, button, global, onItem] {
                        // Work may have begun between the click and this call, so Busy is tested a
                        // second time.
                        if (ctx().op.Busy)
                            return;
                        // A right click selects like a left one, so the panes show that entry before its menu.
                        if (button == Qt::RightButton && onItem) {
                            listClick(view);
                            listItemClick(view);
                        }
                        listMouseDown(view, button, global);
                    });
                }
            }
            if (type == QEvent::MouseButtonRelease && !busy
                && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                const bool onItem = v->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid();
                // A click on the empty area still activates the pane and refreshes its menus
                // through listClick; only a hit on an entry also writes the count text. Both
                // methods test for idleness themselves.
                QTimer::singleShot(0, this, [this, view, onItem] {
                    listClick(view);
                    if (onItem)
                        listItemClick(view);
                });
            }
            return false;
        }
    }
    const std::array<QTabBar*, 3> strips{m_controls->LMOXTabStrip, m_controls->RMOXTabStrip, m_controls->RFSTabStrip};
    for (int s = 0; s < 3; ++s)
        if (watched == strips[size_t(s)] && type == QEvent::MouseButtonPress) {
            if (!busy) {
                auto* me = static_cast<QMouseEvent*>(event);
                tabMouseDown(s, me->button(), me->position().toPoint());
            }
            // The tab bar never sees the press, busy or not, so it cannot switch on its own;
            // tabMouseDown sets the current tab instead.
            return true;
        }
    const std::array<QLineEdit*, 3> boxes{m_controls->FullPathLMOX, m_controls->FullPathRMOX, m_controls->FullPathFS};
    for (int b = 0; b < 3; ++b)
        if (watched == boxes[size_t(b)] && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
            if (!IsIdle())
                return busy;
            SetActiveView(b);
            if (type == QEvent::MouseButtonDblClick) {
                Settings& st = ctx().settings;
                const bool admin = HasRightBit10(ctx().session);
                if (b == 2) {
                    st.DisplayFolderShareName = !st.DisplayFolderShareName;
                    m_router.trigger(C::ApplyFSPathField);
                } else {
                    bool& full = b == 0 ? st.DisplayLMOXArchiveFullPath : st.DisplayRMOXArchiveFullPath;
                    // Only holders of the right can switch between the two forms. For everyone
                    // else a double click sets the full path, whatever was set before.
                    full = admin ? !full : true;
                    m_router.trigger(b == 0 ? C::ShowLeftArchivePath : C::ShowRightArchivePath);
                }
            }
            return false;
        }
    return QMainWindow::eventFilter(watched, event);
}

// Translates the Qt key to a virtual key, collects the facts, lets KeyTable decide and then
// carries out its answer in a fixed order: pane change, Insert toggle, commands. The result tells
// eventFilter whether the list must not see the key.
bool FrmMain::listKeyDown(int view, QKeyEvent* event)
{
    OpState& op = ctx().op;
    const int key = VirtualKeys::fromQt(event->key(), event->modifiers(), event->nativeScanCode());
    const int shift = VirtualKeys::shiftMask(event->modifiers());
    // Stored before the early return, so the modifier state is right even for keys that are not
    // translated or arrive during a view update.
    ctx().options.mainWindow->ShiftState = qint16(shift);
    if (op.ViewUpdating || key == 0)
        return false;
    VbListView* v = listOf(view);
    const Settings& st = ctx().settings;
    // All facts are taken before anything changes, so the decision rests on the state at the key
    // press, even when the answer then activates another pane.
    KeyTable::KeyFacts f;
    f.view = view == 0 ? KeyTable::View::Left : view == 1 ? KeyTable::View::Right : KeyTable::View::Files;
    f.key = key;
    f.shift = shift;
    f.rights = rightsOf(ctx());
    f.hasSelection = v->selectedPosition() > 0;
    f.viewEmpty = v->listModel()->count() == 0;
    f.selectedKind = SelectedKind(view);
    f.rightShowsFiles = st.ViewMode != 0;
    f.otherShowsProperties = otherShowsProperties(view);
    const KeyTable::KeyResult res = KeyTable::Decode(f);

    BeginViewUpdate();
    if (res.tab) {
        switch (res.activate) {
        case 0: SetActiveViewLeft(); break;
        case 1: SetActiveViewRight(); break;
        case 2: SetActiveViewFS(); break;
        default: break;
        }
        ShowSelectionInfo();
    }
    if (res.insert) {
        std::vector<ListLogic::Entry> entries = entriesOf(*v, view == 2);
        ListLogic::InsertToggle(entries, v->selectedPosition());
        applySelection(*v, entries);
    }
    for (const KeyTable::Invocation& inv : res.commands) {
        // The top menus are switched off before the quick search starts, and only if it has a
        // procedure; with an unconnected command they stay as they are.
        if (res.quickSearch && m_router.isConnected(inv.command))
            for (const char16_t* menu : CommandTable::TopMenus())
                setControlEnabled(QString::fromUtf16(menu), false);
        m_router.trigger(inv.command, inv.arg);
    }
    EndViewUpdate();
    // A key can be kept from the list without any action of its own, through swallow. Keys with
    // none of these answers go on to the list, for instance to move the selection.
    return res.tab || res.insert || res.swallow || !res.commands.empty();
}

// The pane opposite is asked: the left list looks at the right pane's mode, the others at the left
// pane's. Mode 1 means that pane shows properties.
bool FrmMain::otherShowsProperties(int view) const
{
    const Settings& st = ctx().settings;
    return view == 0 ? st.RMOXViewMode == 1 : st.LMOXViewMode == 1;
}

// The list moves its selection on the key press, so what depends on it is brought up to date on
// release: properties opposite, count text, menus and selection info. The file list only needs the
// selection info.
void FrmMain::listKeyUp(int view, QKeyEvent* event)
{
    ctx().options.mainWindow->ShiftState = qint16(VirtualKeys::shiftMask(event->modifiers()));
    if (view == 2) {
        ShowSelectionInfo();
        return;
    }
    if (!IsIdle())
        return;
    if (listOf(view)->selectedPosition() > 0 && otherShowsProperties(view))
        showProperties();
    BeginViewUpdate();
    if (listOf(view)->selectedPosition() > 0)
        writeCountText(view, true);
    if (view == 0)
        UpdateLeftViewToolbar();
    else
        UpdateRightViewToolbar();
    ShowSelectionInfo();
    EndViewUpdate();
}

// Without a selected entry the text stays unchanged. For files the kinds 1, 2, 2, 3 give a parent
// entry, two folders and one file. For archives the kinds 1 and 2 count as archive entries and all
// others as items, so 1, 2, 2, 4 gives three and one.
void FrmMain::writeCountText(int view, bool keyUp)
{
    const VbListView& v = *listOf(view);
    const int k = v.selectedPosition();
    if (k <= 0)
        return;
    const VbListModel& m = *v.listModel();
    if (view == 2) {
        int folders = 0;
        int files = 0;
        bool parent = false;
        for (int i = 1; i <= m.count(); ++i) {
            const int kind = m.item(i)->tag.mid(1, 1).toInt();
            parent = parent || kind == 1;
            folders += kind == 2 ? 1 : 0;
            files += kind == 3 ? 1 : 0;
        }
        m_status->setText(3, ListLogic::FileClickText(k, folders, parent, files));
        return;
    }
    ListLogic::ArchiveCounts c;
    for (int i = 1; i <= m.count(); ++i) {
        const int kind = m.item(i)->key.mid(1, 1).toInt();
        if (kind == 1 || kind == 2)
            ++c.archiveEntries;
        else
            ++c.itemCount;
    }
    const Session& s = ctx().session;
    // The total is never lower than the number of items in the list: with 50 listed and a stored
    // total of 200 it is 200, with a stored total of 0 it is 50.
    c.itemTotal = std::max(c.itemCount, view == 0 ? s.LeftItemTotal : s.RightItemTotal);
    c.sizeCheck = ctx().settings.SizeCheck;
    c.limitActive = view == 0 ? s.LeftLimitActive : s.RightLimitActive;
    // The left pane writes to status panel 2; the right archive list and the file list share panel
    // 3.
    m_status->setText(view == 0 ? 2 : 3, keyUp ? ListLogic::ArchiveKeyUpText(k, c) : ListLogic::ArchiveClickText(k, c));
}

void FrmMain::listClick(int view)
{
    if (!IsIdle())
        return;
    switch (view) {
    case 0:
        UpdateLeftViewToolbar();
        SetActiveViewLeft();
        break;
    case 1:
        UpdateRightViewToolbar();
        SetActiveViewRight();
        break;
    default:
        SetActiveViewFS();
        UpdateFSViewToolbar();
        break;
    }
    if (view != 2 && otherShowsProperties(view))
        showProperties();
    ShowSelectionInfo();
}

void FrmMain::listItemClick(int view)
{
    if (!IsIdle())
        return;
    BeginViewUpdate();
    writeCountText(view, false);
    ShowSelectionInfo();
    EndViewUpdate();
}

void FrmMain::listDoubleClick(int view)
{
    if (!IsIdle())
        return;
    m_router.trigger(view == 0 ? C::OpenLeftItem : view == 1 ? C::OpenRightItem : C::FSOpenItem);
}

// On the file list only the right button does anything. On the archive lists every button
// refreshes the context menu's entries, but only the right one opens it. The plan is applied
// before the popup, so the menu appears with the entries that fit the selection.
void FrmMain::listMouseDown(int view, Qt::MouseButton button, const QPoint& globalPos)
{
    VbListView* v = listOf(view);
    if (view == 2) {
        if (button != Qt::RightButton)
            return;
        SetActiveViewFS();
        const int kind = SelectedKind(2);
        const VbListModel::Item* item = v->listModel()->item(v->selectedPosition());
        const MailArcKind shown =
            GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ctx().session.FileViewPath));
        Enabling::MailArcFacts mail;
        // Coded as 1 for a mail archive folder, 3 for a mail archive and 0 for neither; the folder
        // test comes first and wins if both hold.
        mail.shownKind = shown.IsMailArcFolder ? 1 : shown.IsMailArc ? 3 : 0;
        // Only a folder entry is examined, by its key as path. Otherwise the default value stands,
        // and so the selected kind is 0 unless the default says otherwise.
        const MailArcKind selected =
            item && kind == Enabling::DirEntry
                ? GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, item->key))
                : MailArcKind{};
        mail.selectedKind = selected.IsMailArcFolder ? 1 : selected.IsMailArc ? 3 : 0;
        mail.selectedIsMailArcFolder = selected.IsMailArcFolder;
        const VisibilityPlan plan =
            Enabling::FileContextMenu(v->listModel()->count() == 0, kind, mail, rightsOf(ctx()));
        applyPlan(plan);
        if (plan.showMenu)
            m_actions->menu(u"MnCxFSItem"_s)->popup(globalPos);
        return;
    }
    const int kind = SelectedKind(view);
    const bool userArchive = selectedUserArchive(ctx(), *v, kind);
    const bool rules = (view == 0 ? ctx().settings.LMOXViewModeRouting : ctx().settings.RMOXViewModeRouting) == 1;
    applyPlan(
        Enabling::ArchiveContextMenu(kind, v->selectedPositions().size() > 1, userArchive, rules, rightsOf(ctx())));
    if (button == Qt::RightButton && kind != Enabling::ControlEntry) {
        if (view == 0)
            SetActiveViewLeft();
        else
            SetActiveViewRight();
        m_actions->menu(u"MnCxMOXItem"_s)->popup(globalPos);
    }
}

void FrmMain::tabMouseDown(int strip, Qt::MouseButton button, const QPoint& pos)
{
    QTabBar* bar = strip == 0   ? m_controls->LMOXTabStrip
                   : strip == 1 ? m_controls->RMOXTabStrip
                                : m_controls->RFSTabStrip;
    switch (strip) {
    case 0: SetActiveViewLeft(); break;
    case 1: SetActiveViewRight(); break;
    default: SetActiveViewFS(); break;
    }
    const int tab = ListLogic::TabAt(pos.x(), bar->width(), bar->count());
    // TabAt counts tabs from 1 and QTabBar from 0, so result 3 selects index 2, and 0 changes
    // nothing. The tab is set before the command runs, so its procedure finds the new tab current.
    if (tab > 0)
        bar->setCurrentIndex(tab - 1);
    if (button == Qt::LeftButton) {
        m_router.trigger(strip == 0 ? C::LeftTabClicked : strip == 1 ? C::RightTabClicked : C::FSTabClicked);
        return;
    }
    if (button != Qt::RightButton)
        return;
    const Settings& st = ctx().settings;
    if (strip == 2) {
        m_actions->action(u"MnCxSetTabStd"_s)->setVisible(true);
    } else {
        // A pane in mode 1 shows properties rather than a list of its own, and both entries are
        // hidden for it.
        const bool own = (strip == 0 ? st.LMOXViewMode : st.RMOXViewMode) != 1;
        m_actions->action(u"MnCxSaveViewToTab"_s)->setVisible(own);
        m_actions->action(u"MnCxSetTabStd"_s)->setVisible(own);
    }
    VbListView* list = listOf(strip);
    // The menu opens at the x position of the click but at a fixed height, 10 twips below the top
    // edge of the list, wherever in the strip the click fell. Both points are first mapped to the
    // window, then to the screen.
    const QPoint top(bar->mapTo(this, pos).x(), list->mapTo(this, QPoint(0, 0)).y() + Twips::toPx(10));
    m_actions->menu(u"MnCxTab"_s)->popup(mapToGlobal(top));
}

// Navigation buttons

void FrmMain::archiveBack(bool left)
{
    Session& s = ctx().session;
    BeginViewUpdate();
    // A reference into the session, so the assignments below change the archive the pane will
    // load.
    DvArchive& shown = left ? s.LeftArchive : s.RightArchive;
    if (shown.isNull())
        shown = s.RootArchive;
    // Remembered before the move, since it is needed afterwards to find the entry. At the root, or
    // without a parent, the archive stays and the pane is only reloaded.
    const QString old = shown.ArchiveID().value_or(QString());
    if (old.toUpper() != s.RootArchive.ArchiveID().value_or(QString()).toUpper())
        if (auto parent = shown.Parent(); parent && !parent->isNull())
            shown = *parent;
    if (left)
        UpdateLeftPane();
    else
        UpdateRightPane();
    VbListView* v = left ? m_controls->LMOXView : m_controls->RMOXView;
    v->clearSelection();
    const VbListModel& m = *v->listModel();
    // Archive entries are those of kind 2 in the key, with the archive's ID in the tag. The first
    // match is selected and scrolled into view; without one the selection stays empty.
    for (int i = 1; i <= m.count(); ++i)
        if (m.item(i)->key.mid(1, 1) == u"2"_s && m.item(i)->tag.compare(old, Qt::CaseInsensitive) == 0) {
            v->selectItem(i);
            v->scrollTo(v->viewIndexOf(i));
            break;
        }
    // Comes last because the menus depend on the entry just selected.
    if (left)
        UpdateLeftViewToolbar();
    else
        UpdateRightViewToolbar();
    EndViewUpdate();
}

void FrmMain::ArcBack() { archiveBack(true); }

void FrmMain::DirBack()
{
    Session& s = ctx().session;
    if (ctx().settings.ViewMode == 0) {
        archiveBack(false);
        return;
    }
    BeginViewUpdate();
    const QString old = s.FileViewPath;
    QDir dir(old);
    // At a root, or when the parent folder cannot be entered, the path stays and the list is not
    // reloaded.
    if (!dir.isRoot() && dir.cdUp()) {
        s.FileViewPath = AddBackslash(dir.absolutePath());
        RefreshFSView();
    }
    VbListView* v = m_controls->RFSView;
    v->clearSelection();
    const VbListModel& m = *v->listModel();
    for (int i = 1; i <= m.count(); ++i)
        if (m.item(i)->tag.mid(1, 1) == u"2"_s
            && AddBackslash(m.item(i)->key).compare(AddBackslash(old), Qt::CaseInsensitive) == 0) {
            v->selectItem(i);
            v->scrollTo(v->viewIndexOf(i));
            break;
        }
    EndViewUpdate();
}

void FrmMain::GoToArcRoot()
{
    ctx().session.LeftArchive = ctx().session.RootArchive;
    SetActiveViewLeft();
    UpdateLeftPane();
}

void FrmMain::GoToDirRoot_Click()
{
    if (ctx().settings.ViewMode != 0) {
        // In file mode the root is that of the current drive, not of the archives.
        m_router.trigger(C::GoFSToDriveRoot);
        return;
    }
    ctx().session.RightArchive = ctx().session.RootArchive;
    SetActiveViewRight();
    UpdateRightPane();
}

// Drive bar

void FrmMain::InitDriveBar()
{
    QToolBar* bar = m_controls->DriveBar;
    if (ctx().settings.ViewMode != 1) {
        bar->setVisible(false);
        return;
    }
    bar->setVisible(true);
    // The bar is refilled from scratch, since the volumes may differ from those of the last call;
    // without this each call would append the buttons again.
    bar->clear();
    PB& pb = PB::instance();
    const VolumeTable volumes(MountTable::read());
    QStringList entries;
    for (const Volume& v : volumes.volumes()) {
        QAction* a = bar->addAction(pb.imlToolBarIcons.icon(v.imageKey()), v.caption());
        // The object name carries the volume key back to driveChosen when the button is pressed;
        // caption and tool tip are for display only.
        a->setObjectName(v.key);
        a->setToolTip(v.toolTip());
        entries << v.key;
    }
    QAction* network = bar->addAction(pb.imlToolBarIcons.icon(u"NwNBH"_s), VolumeTable::networkKey());
    network->setObjectName(VolumeTable::networkKey());
    network->setToolTip(u"Netzwerkumgebung"_s);
    entries << VolumeTable::networkKey();

    bool& enabled = ctx().options.mainWindow->DriveChanging;
    enabled = false;
    QComboBox* box = m_controls->DrvBox;
    box->clear();
    for (const QString& e : entries)
        box->addItem(VolumeTable::entryText(e));
    const QString drive = volumes.keyOf(ctx().session.FileViewPath);
    // A drive that is not in the list gives -1 from findText, which leaves the box without a
    // choice.
    box->setCurrentIndex(box->findText(VolumeTable::entryText(drive)));
    // The sizes are probed only for a volume in the table and only when there is a tool tip to
    // show them.
    if (const Volume* v = volumes.find(drive); v && ToolTipsA) {
        VolumeProbe probe;
        ToolTipsA->AddControl(box, DriveInfoText(*v, probe.sizes(*v)));
    }
    enabled = true;
}

// Both the drive bar and the drive box end here. A drive opens at the folder last remembered for
// it, the network key opens a browse dialog. SetBusy and SetReady enclose the work, so no return
// may be added between them.
void FrmMain::driveChosen(const QString& key)
{
    if (!IsIdle())
        return;
    Session& s = ctx().session;
    SetBusy(1);
    if (key == VolumeTable::networkKey()) {
        const QString path = BrowseNetwork(ctx().ui, ctx().settings);
        // An empty answer keeps the present path; the file pane is still activated and refreshed.
        if (!path.isEmpty())
            s.FileViewPath = AddBackslash(path);
    } else {
        s.FileViewPath = AddBackslash(s.LastFolders.lastFolder(key));
    }
    SetActiveViewFS();
    RefreshFSView();
    SetReady(true);
}

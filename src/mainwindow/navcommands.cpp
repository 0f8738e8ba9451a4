// FrmMain: how the user moves through the panes and works in them — finds, pattern selection,
// type-ahead, roots, new folders, synchronisation, properties, list export, renames in place,
// selection size and the view tabs.

#include "mainwindow/navcommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/rights.h"
#include "common/sessionport.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "operations/widgets/archivetreewindows.h"
#include "panes/datafile.h"
#include "panes/fileprops.h"
#include "panes/paneoptions.h"
#include "panes/rename.h"
#include "panes/selectionsize.h"
#include "panes/viewlist.h"
#include "panes/viewtabs.h"
#include "panes/widgets/filepropertiesdialog.h"
#include "panes/widgets/itemsel.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/searchitem.h"
#include "panes/widgets/tabproperties.h"
#include "panes/widgets/viewrows.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/volumes/volumes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>

using namespace Qt::StringLiterals;
using C = CommandId;

namespace {

// Views are numbered 0 for the left archive, 1 for the right archive and 2 for the files; any
// other number also gives the file list.
VbListView* listOf(FrmMain& m, int view)
{
    MainControls& c = *m.controls();
    return view == 0 ? c.LMOXView : view == 1 ? c.RMOXView : c.RFSView;
}

QTabBar* stripOf(FrmMain& m, TabPane pane)
{
    MainControls& c = *m.controls();
    return pane == TabPane::Left ? c.LMOXTabStrip : pane == TabPane::Right ? c.RMOXTabStrip : c.RFSTabStrip;
}

/** The pane a list command works in: the active one, the right archive pane standing for the file pane's side. */
int activeList(FrmMain& m, AppContext& ctx)
{
    const int v = m.GetActiveView();
    if (v == 0)
        return 0;
    // On the right side the view mode decides and not the active number: with view 1 active and a
    // ViewMode other than 0, the result is 2.
    return ctx.settings.ViewMode != 0 ? 2 : 1;
}

/** Base index of an archive row from its key ("T4I16S" → 16). */
int baseOf(const QString& key)
{
    const qsizetype i = key.indexOf(u'I');
    QString digits;
    for (qsizetype k = i + 1; i >= 0 && k < key.size() && key[k].isDigit(); ++k)
        digits += key[k];
    bool ok = false;
    const int base = digits.toInt(&ok);
    // No digits after the I, or a number too large for an int, also give -1.
    return ok ? base : -1;
}

void refreshTabStrips(FrmMain& m)
{
    InitViewTabs(m, *m.controls()->LMOXTabStrip, 0);
    InitViewTabs(m, *m.controls()->RMOXTabStrip, 1);
    InitViewTabs(m, *m.controls()->RFSTabStrip, 2);
}

} // namespace

// The window as the navigation sees it

struct MainNav::Rows
{
    // One adapter per list, kept together so that rows() can hand out references that stay good as
    // long as the MainNav lives.
    ViewRows left;
    ViewRows right;
    ViewRows files;
};

// The callbacks hold the window by reference, so it has to outlive this object. The lists must
// already exist, because the adapters are bound to them here.
MainNav::MainNav(FrmMain& main)
    : m_main(main)
    , m_rows(std::make_unique<Rows>(
          Rows{ViewRows(*main.controls()->LMOXView, false, [&main] { main.UpdateLeftViewToolbar(); }),
               ViewRows(*main.controls()->RMOXView, false, [&main] { main.UpdateRightViewToolbar(); }),
               ViewRows(*main.controls()->RFSView, true)}))
{}

// Defined here because Rows is a complete type only in this file, and destroying it needs the full
// definition.
MainNav::~MainNav() = default;

// The reference points into m_rows and must not be kept beyond this object.
ListRows& MainNav::rows(int view)
{
    return view == 0   ? static_cast<ListRows&>(m_rows->left)
           : view == 1 ? static_cast<ListRows&>(m_rows->right)
                       : static_cast<ListRows&>(m_rows->files);
}

void MainNav::setActiveView(int view)
{
    switch (view) {
    case 0: m_main.SetActiveViewLeft(); break;
    case 1: m_main.SetActiveViewRight(); break;
    default: m_main.SetActiveViewFS(); break;
    }
}

void MainNav::refreshActiveView() { m_main.panes().RefreshActiveView(); }
void MainNav::updateLeftPane() { m_main.UpdateLeftPane(); }
void MainNav::updateFSPane() { m_main.panes().UpdateFSPane(); }
void MainNav::readFSFolder() { m_main.RefreshFSView(); }

void MainNav::applyViewMode()
{
    m_main.ApplyViewMode();
    m_main.Form_Resize();
    m_main.InitViews();
}

// Brings the drive box in line with a drive the program has chosen. With selectEntry false only
// the tool tip changes; a drive without an entry in the box leaves the selection as it is.
void MainNav::showDrive(const QString& drive, bool selectEntry)
{
    AppContext& ctx = m_main.panes().ctx();
    QComboBox* box = m_main.controls()->DrvBox;
    // The flag is held false while the entry changes and then gets its earlier value back, so a
    // caller that had set it finds it unchanged.
    bool& changing = ctx.options.mainWindow->DriveChanging;
    const bool was = changing;
    changing = false;
    if (selectEntry)
        if (const int i = box->findText(VolumeTable::entryText(drive)); i >= 0)
            box->setCurrentIndex(i);
    // The mount table is read afresh on each call, so drives mounted since the last one are known.
    const VolumeTable volumes(MountTable::read());
    const Volume* v = volumes.find(drive);
    // A share name takes the place of the drive in the tip; a drive that is not in the table is
    // shown under the name passed in.
    box->setToolTip(VolumeTable::entryText(v && !v->shareName.isEmpty() ? v->shareName : drive));
    changing = was;
}

QString MainNav::driveOf(const QString& path) const { return VolumeTable(MountTable::read()).keyOf(path); }

// Keeps the selected row marked in the list even while the focus is elsewhere.
void MainNav::keepSelectionShown(int view) { listOf(m_main, view)->setHideSelection(false); }

// Tab strips and path boxes

void InitViewTabs(FrmMain& main, QTabBar& strip, int pane)
{
    AppContext& ctx = main.panes().ctx();
    const TabPane p = TabPane(pane);
    const QStringList captions = TabCaptions(ctx.settings, p);
    // Adding and removing tabs can move the current index, so it is noted first and put back at
    // the end.
    const int keep = strip.currentIndex();
    // Surplus tabs go from the end, so the remaining ones keep their numbers, which are also the
    // numbers of the saved views.
    while (strip.count() > captions.size())
        strip.removeTab(strip.count() - 1);
    // Existing tabs are relabelled in place and only missing ones are added: three tabs and five
    // captions mean three new texts and two new tabs.
    for (int i = 0; i < captions.size(); ++i) {
        if (i >= strip.count())
            strip.addTab(QString());
        strip.setTabText(i, captions[i]);
        strip.setTabToolTip(i, TabToolTip(ctx, p, i));
    }
    // If the former tab is gone, the strip keeps the one it picked itself when the tab was
    // removed.
    if (keep >= 0 && keep < strip.count())
        strip.setCurrentIndex(keep);
}

// Pane 2 shows the folder of the file view, and the other two the archive they have open, each
// with its own setting for the full path.
QString PanePathText(FrmMain& main, int pane)
{
    AppContext& ctx = main.panes().ctx();
    if (pane == 2) {
        const VolumeTable volumes(MountTable::read());
        const QString key = volumes.keyOf(ctx.session.FileViewPath);
        const Volume* v = volumes.find(key);
        // A folder on no known volume passes an empty share name.
        return FSViewPathText(ctx.session.FileViewPath, key, v ? v->shareName : QString(),
                              ctx.settings.DisplayFolderShareName);
    }
    const bool full = pane == 0 ? ctx.settings.DisplayLMOXArchiveFullPath : ctx.settings.DisplayRMOXArchiveFullPath;
    return ArchivePathText(ctx, main.panes().archivePane(pane).archive(), full);
}

// The commands

std::unique_ptr<MainNav> ConnectNavigationCommands(CommandRouter& r, FrmMain& main)
{
    // The handlers below hold a bare pointer to this object, so the caller has to keep the
    // returned MainNav for as long as the router can trigger them.
    auto owned = std::make_unique<MainNav>(main);
    MainNav* nav = owned.get();
    FrmMain* m = &main;
    AppContext* c = &main.panes().ctx();

    // Roots and new folders.
    r.connect(C::GoLeftToArchiveRoot, [c, nav] { GoToArchiveRoot(*c, *nav, true); });
    r.connect(C::GoRightToArchiveRoot, [c, nav] { GoToArchiveRoot(*c, *nav, false); });
    r.connect(C::GoToArcRoot, [c, nav] { GoToArchiveRoot(*c, *nav, true); });
    r.connect(C::GoLeftToUserRoot, [c, nav] { GoToUserRoot(*c, *nav, true); });
    r.connect(C::GoRightToUserRoot, [c, nav] { GoToUserRoot(*c, *nav, false); });
    r.connect(C::GoFSToDriveRoot, [c, nav] { GoFSToDriveRoot(*c, *nav); });
    // The button serves whatever the right side shows at the moment of the click, so the view mode
    // is read inside the handler and not when connecting.
    r.connect(C::GoToDirRoot, [c, nav] {
        if (c->settings.ViewMode != 0)
            GoFSToDriveRoot(*c, *nav);
        else
            GoToArchiveRoot(*c, *nav, false);
    });
    r.connect(C::CreateNewFSFolder, [c, nav] { CreateNewFSFolder(*c, *nav); });

    // Archive and folder in step.
    r.connect(C::SyncFSViewToArchiveDir, [c, nav] { SyncFSViewToArchiveDir(*c, *nav); });
    r.connect(C::ArcDirSync, [c, nav] { SyncFSViewToArchiveDir(*c, *nav); });
    r.connect(C::OpenFSDirAsArchive, [c, nav] { OpenFSDirAsArchive(*c, *nav); });
    r.connect(C::DirArcSync, [c, nav] { OpenFSDirAsArchive(*c, *nav); });
    r.connect(C::ShowPhysicalFileOfEntry, [c, nav] { ShowPhysicalFileOfEntry(*c, *nav); });
    r.connect(C::ShowPhysicalDirOfArchive, [c, nav] { ShowPhysicalDirOfArchive(*c, *nav); });
    r.connect(C::ShowEntryOfFSFile, [c, nav] { ShowEntryOfFSFile(*c, *nav); });

    // Properties of the file or folder behind an entry.
    const FilePropertiesFn show = [m](const QString& path, int kind) {
        return FilePropertiesDialog::showFor(path, kind, m);
    };
    r.connect(C::ShowMOXFileProperties, [c, nav, m, show] {
        // Each active view other than 0 counts as the right archive pane, because this command
        // works only on archive rows.
        const int view = m->GetActiveView() == 0 ? 0 : 1;
        ListRows& rows = nav->rows(view);
        const int row = SelectedRow(rows);
        // Rows count from 1, so a value below 1 means that nothing is selected.
        if (row < 1)
            return;
        const DvArchive& shown = m->panes().archivePane(view).archive();
        const QString tag = rows.tag(row);
        const int kind = rows.entryType(row);
        // Only a message needs its file looked up in the shown archive; other kinds pass an empty
        // path and are judged by kind and tag. Without a target no dialog opens.
        const auto target =
            MOXEntryPropertiesPath(kind, tag, kind == MessageEntry ? GetEntryFilePath(shown, tag) : QString());
        if (target)
            ShowPathProperties(*c, target->first, target->second, show);
    });
    r.connect(C::ShowFSFileProperties, [c, nav, show] {
        ListRows& rows = nav->rows(2);
        const int row = SelectedRow(rows);
        if (row < 1)
            return;
        // An entry's path depends on the folder on view, so FileViewPath goes in along with the
        // row's key.
        if (const auto target = FSEntryPropertiesPath(rows.entryType(row), rows.key(row), c->session.FileViewPath))
            ShowPathProperties(*c, target->first, target->second, show);
    });

    // Pattern selection and type-ahead.
    const auto select = [c, m, nav](int view, int mode) {
        // Both archive panes share one stored pattern, while the file pane has its own. Modes 0
        // and 1 select and deselect in an archive pane, 2 and 3 in the file pane.
        const bool files = view == 2;
        ItemSel dialog(mode, files ? c->options.panes->FSSelectionPattern : c->options.panes->MOXSelectionPattern,
                       nav->rows(view), m);
        dialog.exec();
    };
    r.connect(C::LMOXItemSelection, [select] { select(0, 0); });
    r.connect(C::LMOXItemDeselection, [select] { select(0, 1); });
    r.connect(C::RMOXItemSelection, [select] { select(1, 0); });
    r.connect(C::RMOXItemDeselection, [select] { select(1, 1); });
    r.connect(C::FSItemSelection, [select] { select(2, 2); });
    r.connect(C::FSItemDeselection, [select] { select(2, 3); });
    const auto search = [m, nav](bool files, int keyCode) {
        // The active view is remembered because it is restored after the search, even if that ran
        // in another list.
        const int active = m->GetActiveView();
        const int view = files ? 2 : (active == 0 ? 0 : 1);
        VbListView* list = listOf(*m, view);
        m->setInterchangeTimerEnabled(false);
        // The focus moves to the search window, so without this the row found by typing might not
        // be visibly marked.
        list->setHideSelection(false);
        // The window deletes itself on closing, so it is created on the heap and not touched again
        // after exec.
        QPointer<SearchItem> window(new SearchItem(keyCode, nav->rows(view), m));
        window->setAttribute(Qt::WA_DeleteOnClose);
        const QPoint listTopLeft = list->mapTo(m, QPoint(0, 0));
        const QRect frame = m->frameGeometry();
        // The window lines up with the list's left edge and stands just above the bottom of the
        // main window. With the frame at top 50, a height of 800, a window of 60 and a gap of 7,
        // its top is at 50 + 800 - 60 - 7 = 783.
        window->move(frame.left() + listTopLeft.x(),
                     frame.top() + frame.height() - window->frameGeometry().height() - Twips::toPx(100));
        window->exec();
        // The window unloads itself (ready again); the lists hide their selection again.
        for (int v : {0, 1, 2})
            listOf(*m, v)->setHideSelection(true);
        m->SetActiveView(active);
    };
    r.connect(C::StartArchiveViewSearch, [search](int keyCode) { search(false, keyCode); });
    r.connect(C::StartFSViewSearch, [search](int keyCode) { search(true, keyCode); });

    // The pane as a list file.
    r.connect(C::SaveViewAsList, [c, m, nav] {
        const int view = activeList(*m, *c);
        VbListView* list = listOf(*m, view);
        const VbListModel& model = *list->listModel();
        QStringList captions;
        for (int col = 1; col <= model.columnTotal(); ++col)
            captions << model.columnCaption(col);
        // Only an archive pane in routing mode can tell whether a rule is active; the file pane
        // never gets there.
        const bool rules =
            view != 2 && (view == 0 ? c->settings.LMOXViewModeRouting : c->settings.RMOXViewModeRouting) != 0;
        const ArchivePaneTable* table = view == 2 ? nullptr : &m->panes().archivePane(view).table;
        ListRows& rows = nav->rows(view);
        QList<ViewListRow> out;
        for (int i = 1; i <= rows.count(); ++i) {
            // Rows count from 1 but Qt's model from 0, hence i - 1. positionOf then turns the
            // shown row into the position item() expects, so the file follows the order on screen.
            const VbListModel::Item* item = model.item(list->positionOf(list->model()->index(i - 1, 0)));
            if (!item)
                continue;
            ViewListRow row{item->key, item->tag, item->text, item->subItems, std::nullopt};
            // ruleActive stays without a value for rows that are no routing entry or have no table
            // entry, which keeps "not a rule" apart from "inactive rule".
            if (rules && table && rows.entryType(i) == RoutingEntry) {
                if (const MOXListEntry* e = table->entry(baseOf(item->key)))
                    row.ruleActive = e->Detail6.trimmed() == u"1";
            }
            out << row;
        }
        // The number of captions sets the width of the table.
        SaveViewAsList(*c, captions, ViewListCells(out, int(captions.size())));
    });

    // Renames in place: the label editor opens on the current row; a confirmed text reaches the
    // rename through the router, so rights and the busy state are asked again after the edit.
    m->panes().startLabelEdit = [](VbListView& v) { v.startLabelEdit(); };
    r.connect(C::LMOXLabelEdit, [m] { m->controls()->LMOXView->startLabelEdit(); });
    r.connect(C::RMOXLabelEdit, [m] { m->controls()->RMOXView->startLabelEdit(); });
    r.connect(C::FSLabelEdit, [m] { m->controls()->RFSView->startLabelEdit(); });
    // The router passes on only a number, so the typed text travels beside it in this string,
    // which the list connections and the rename handlers share and keep alive together.
    auto pending = std::make_shared<QString>();
    // The order matches the view numbers, because the view is used as the index.
    const std::array<C, 3> renames{C::RenameLeftViewItem, C::RenameRightViewItem, C::RenameFSViewItem};
    for (int view : {0, 1, 2}) {
        VbListView* list = listOf(main, view);
        // With the window as context, the connection ends when the window is destroyed.
        QObject::connect(list, &VbListView::afterLabelEdit, m,
                         [m, pending, view, renames](int position, const QString& text) {
                             *pending = text;
                             // The edited list becomes active first, so that the rename runs with
                             // its own pane as the active one.
                             m->SetActiveView(view);
                             m->router().trigger(renames[size_t(view)], position);
                             // The text is valid only during the trigger. A rename that ran after
                             // trigger had returned would find it empty.
                             pending->clear();
                         });
    }
    const auto renameArchiveItem = [c, m, nav, pending](bool left, int position) {
        VbListView* list = listOf(*m, left ? 0 : 1);
        const VbListModel::Item* item = list->listModel()->item(position);
        // The position can be out of date by the time the command runs; without an item there is
        // nothing to rename.
        if (!item)
            return;
        // Everything needed from the item is handed over before the pane is refreshed, since a
        // refresh may replace the rows behind the pointer.
        const RenameOutcome out = RenameMOXViewItem(*c, left, item->key, item->tag, item->text, *pending);
        ApplyRenameOutcome(nav->rows(left ? 0 : 1), out, [m, left] {
            if (left)
                m->UpdateLeftPane();
            else
                m->UpdateRightPane();
        });
        // The line below the panes names the renamed entry, not the row the refresh selected first.
        m->ShowSelectionInfo();
    };
    r.connect(C::RenameLeftViewItem, [renameArchiveItem](int position) { renameArchiveItem(true, position); });
    r.connect(C::RenameRightViewItem, [renameArchiveItem](int position) { renameArchiveItem(false, position); });
    r.connect(C::RenameFSViewItem, [c, m, nav, pending](int position) {
        VbListView* list = m->controls()->RFSView;
        const VbListModel::Item* item = list->listModel()->item(position);
        if (!item)
            return;
        const RenameOutcome out = RenameFSViewItem(*c, item->key, item->tag, *pending);
        // With the label kept and no further step due, no refresh would bring the new text into
        // the list, so it is written into column 1 directly.
        if (!out.dropLabel && out.after == RenameOutcome::After::Nothing)
            if (auto* model = dynamic_cast<PaneModel*>(list->listModel()))
                model->setShownText(position, 1, *pending); // the parent row keeps what was typed
        // A renamed folder's row gets its new path from a fresh read.
        if (out.after == RenameOutcome::After::SelectFolder)
            m->RefreshFSView();
        // This comes after the fresh read above, so that a renamed folder is looked for among rows
        // that already carry its new path.
        ApplyRenameOutcome(nav->rows(2), out, [m] { m->RefreshFSView(); });
        m->ShowSelectionInfo();
    });

    // The space bar: counts and size of the selected archive or folder.
    r.connect(C::ShowSelectionSize, [c, m, nav] {
        OpState& op = c->op;
        // Both profiles are cleared whichever pane is active, so no count from an earlier request
        // is left in them.
        op.ReportProfile.Messages = op.ReportProfile.Archives = 0;
        op.FSReportProfile.Files = op.FSReportProfile.Folders = 0;
        m->setStatusText(1, u"Bitte Warten"_s);
        const int view = activeList(*m, *c);
        ListRows& rows = nav->rows(view);
        const int row = SelectedRow(rows);
        // Without a selected row the kind is 0, and the command passes through to the end without
        // counting.
        const int kind = row >= 1 ? rows.entryType(row) : 0;
        QString folder;
        bool archive = false;
        // Only an archive in an archive pane or a folder in the file pane is counted. Each other
        // combination leaves folder empty, which skips the output below.
        if (view != 2 && kind == ArchiveEntry) {
            CountArchiveTree(c->session.DvSession, op.ReportProfile, rows.tag(row), true,
                             quint32(c->settings.DvItemFilter));
            folder = NormalizeUncPath(rows.tag(row));
            archive = true;
        } else if (view == 2 && kind == DirEntry) {
            folder = AddBackslash(c->session.FileViewPath) + rows.text(row);
            CountFolderTree(op.FSReportProfile, folder, true, true);
        }
        if (!folder.isEmpty()) {
            // A size that cannot be determined is shown as 0, and the counts still appear.
            const qint64 bytes = FileSystem::folderSize(folder).value_or(0);
            const auto [counts, size] =
                archive ? SelectionSizeTexts(true, op.ReportProfile.Archives, op.ReportProfile.Messages, bytes)
                        : SelectionSizeTexts(false, op.FSReportProfile.Folders, op.FSReportProfile.Files, bytes);
            VbListView* list = listOf(*m, view);
            // The selected row counts from 1 and is turned into the model's position in the same
            // way as for the list file.
            const int position = list->positionOf(list->model()->index(row - 1, 0));
            if (auto* model = dynamic_cast<PaneModel*>(list->listModel())) {
                // Counts and size take the places of columns 2 and 3 in this row, and only as
                // shown text; the counting itself leaves the other rows alone.
                model->setShownText(position, 2, counts);
                model->setShownText(position, 3, size);
            }
        }
        // There is no early return after the waiting text is set, so each path through the handler
        // ends here and resets it.
        m->setStatusText(1, u"Bereit"_s);
    });
    // Saving needs both a Yes and a session port; any other answer changes nothing.
    r.connect(C::AskSaveSettings, [c] {
        if (c->ui->msgBox(u"Aktuelle Einstellungen speichern ?"_s, VbMsg::YesNo | VbMsg::Question, u"Speichern"_s)
                == VbMsg::Yes
            && c->sessionPort)
            c->sessionPort->SaveSettings(true);
    });

    // View tabs.
    const auto activate = [c, m](TabPane pane, int tab) {
        // An empty strip reports -1 as its current index, which ends here as well as numbers
        // beyond the last possible tab.
        if (tab < 0 || tab >= ViewTab::Count)
            return;
        // The window is rebuilt only if the tab really took effect; otherwise the present view
        // stays as it is.
        if (ActivateTab(*c, pane, tab) != TabActivation::Activated)
            return;
        m->ApplyViewMode();
        m->InitViews();
        m->Form_Resize();
        SetReady(true);
        // The pane comes last, once the views are filled again. The cast works because TabPane has
        // the same numbers as the views.
        m->SetActiveView(int(pane));
    };
    r.connect(C::LeftTabClicked,
              [m, activate] { activate(TabPane::Left, m->controls()->LMOXTabStrip->currentIndex()); });
    r.connect(C::RightTabClicked,
              [m, activate] { activate(TabPane::Right, m->controls()->RMOXTabStrip->currentIndex()); });
    r.connect(C::FSTabClicked, [m, activate] { activate(TabPane::Files, m->controls()->RFSTabStrip->currentIndex()); });
    r.connect(C::GoToTabByNumber, [c, m, activate](int n) {
        const int active = m->GetActiveView();
        // The number applies to the strip on the active side, and on the right the view mode
        // decides between the file strip and the archive strip.
        const TabPane pane = active == 0 ? TabPane::Left : c->settings.ViewMode != 0 ? TabPane::Files : TabPane::Right;
        // n counts from 0. The strip is only marked here, and activate below loads the view; a
        // number outside the strip leaves the mark alone.
        if (QTabBar* strip = stripOf(*m, pane); n >= 0 && n < strip->count())
            strip->setCurrentIndex(n);
        activate(pane, n);
    });
    // Finds the pane and its current tab anew at each call. The tab is -1 for an empty strip,
    // which the handlers that need a tab check for.
    const auto tabOf = [c, m] {
        const TabPane pane = TabPaneOf(m->GetActiveView(), c->settings.ViewMode);
        return std::pair{pane, stripOf(*m, pane)->currentIndex()};
    };
    r.connect(C::SaveViewToTab, [c, m, nav, tabOf](int fromSelection) {
        const auto [pane, tab] = tabOf();
        if (tab < 0)
            return;
        QString selected;
        // With a non-zero argument the selected entry is saved instead of the view itself, so
        // without a selection nothing is stored.
        if (fromSelection != 0) {
            ListRows& rows = nav->rows(int(pane));
            const int row = SelectedRow(rows);
            if (row < 1)
                return;
            // File rows are identified by their key and archive rows by their tag.
            selected = pane == TabPane::Files ? rows.key(row) : rows.tag(row);
        }
        SaveViewToTab(*c, pane, tab, fromSelection != 0, selected);
        refreshTabStrips(*m);
    });
    r.connect(C::DeleteTab, [c, m, tabOf] {
        const auto [pane, tab] = tabOf();
        // The strips are redrawn only when DeleteTab reports success, and then all three together.
        if (tab >= 0 && DeleteTab(*c, pane, tab))
            refreshTabStrips(*m);
    });
    r.connect(C::DeleteAllTabs, [c, m, tabOf] {
        const auto [pane, tab] = tabOf();
        if (!DeleteAllTabs(*c, pane))
            return;
        refreshTabStrips(*m);
        // The old index says nothing about the new set of tabs, so the strip goes back to the
        // first one.
        stripOf(*m, pane)->setCurrentIndex(0);
    });
    r.connect(C::SetStandardTabs, [c, m, tabOf] {
        if (SetStandardTabs(*c, tabOf().first))
            refreshTabStrips(*m);
    });
    r.connect(C::ShowTabProperties, [c, m, tabOf] {
        const auto [pane, tab] = tabOf();
        if (tab < 0)
            return;
        TabProperties::Hooks hooks;
        hooks.pickArchive = [c, m](const QString& start) -> std::optional<QString> {
            // Only the full path is passed on; a cancelled choice becomes an empty optional, which
            // the dialog can tell from a chosen path.
            const auto chosen = PickArchive(*c, start, m);
            return chosen ? std::optional(chosen->fullPath) : std::nullopt;
        };
        // The strips follow changes while the dialog is still open, not only after it has closed.
        hooks.tabsChanged = [m] { refreshTabStrips(*m); };
        SetBusy(2);
        TabProperties dialog(*c, int(pane), tab, hooks, m);
        dialog.exec();
    });

    // Path boxes.
    r.connect(C::ShowLeftArchivePath, [m] { m->controls()->FullPathLMOX->setText(PanePathText(*m, 0)); });
    r.connect(C::ShowRightArchivePath, [m] { m->controls()->FullPathRMOX->setText(PanePathText(*m, 1)); });
    r.connect(C::ApplyFSPathField, [m] { m->controls()->FullPathFS->setText(PanePathText(*m, 2)); });

    // Ownership passes to the caller, and the address the handlers hold stays the same, because
    // only the pointer moves.
    return owned;
}

/*
 * Binds the router's pane commands to the methods of one PaneSet. Most handlers only forward; the
 * others first check the busy state or the kind of the selected entry. The handlers keep a plain
 * pointer to the set, so it must live as long as the router can trigger them.
 */
#include "mainwindow/panecommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "panes/entrytable.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"

void ConnectPaneCommands(CommandRouter& router, PaneSet& panes,
                         std::function<void(int pane, const QStringList& info)> showItemInfo)
{
    PaneSet* p = &panes;
    router.connect(CommandId::CopySelection, [p] { p->CopySelection(); });
    router.connect(CommandId::MoveSelection, [p] { p->MoveSelection(); });
    router.connect(CommandId::DeleteSelection, [p] { p->DeleteSelection(); });
    router.connect(CommandId::RenameSelection, [p] { p->RenameSelection(); });
    router.connect(CommandId::RefreshFromToolbar, [p] { p->RefreshFromToolbar(); });
    router.connect(CommandId::RefreshActiveView, [p] { p->RefreshActiveView(); });
    router.connect(CommandId::RefreshWindow, [p] {
        // A refresh asked for during other work is dropped, not queued, so the SetReady below
        // cannot end a busy state that someone else began.
        if (!IsIdle())
            return;
        SetBusy(1);
        p->RefreshActiveView();
        SetReady(true);
    });
    router.connect(CommandId::SwapMOXViews, [p] { p->SwapMOXViews(); });
    router.connect(CommandId::OpenLeftItem, [p] { p->OpenLeftItem(); });
    router.connect(CommandId::OpenRightItem, [p] { p->OpenRightItem(); });
    // F3 opens only a message entry.
    router.connect(CommandId::OpenLeftMessage, [p] {
        if (p->left.GetSelectedKind() == PaneEntry::MessageEntry)
            p->OpenLeftMessage();
    });
    router.connect(CommandId::OpenRightMessage, [p] {
        if (p->right.GetSelectedKind() == PaneEntry::MessageEntry)
            p->OpenRightMessage();
    });
    // The selection line then names what is selected now (after a folder change, the folder one
    // came from or the first entry), not the entry that was opened.
    router.connect(CommandId::FSOpenItem, [p] {
        // Read once before acting, because opening a folder changes the list and with it the
        // selected kind.
        const int kind = p->files.GetSelectedKind();
        if (kind == PaneEntry::DirBackEntry || kind == PaneEntry::DirEntry) {
            p->files.OpenFSFolderEntry();
        } else if (kind == PaneEntry::FileEntry) {
            // Without a selection text nothing is opened. Folder and name are joined with no
            // separator, so FSListFolder has to end in one: "C:\Data\" and "a.txt" give
            // "C:\Data\a.txt".
            if (const auto name = p->files.SelectionText())
                ShellOpenFile(p->ctx().ui, p->files.table.FSListFolder + *name);
        }
        p->ShowFSSelectionInfo();
    });
    // An empty callback leaves the three info commands unconnected, as calling it would throw.
    if (!showItemInfo)
        return;
    router.connect(CommandId::ShowLeftItemInfo, [p, showItemInfo] { showItemInfo(0, p->left.ItemInfo()); });
    router.connect(CommandId::ShowRightItemInfo, [p, showItemInfo] { showItemInfo(1, p->right.ItemInfo()); });
    router.connect(CommandId::ShowFSItemInfo, [p, showItemInfo] { showItemInfo(2, p->files.ItemInfo()); });
}

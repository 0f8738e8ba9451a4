/*
 * Binds the archive-tree, new-archive, link and structure export and import commands to their
 * dialogs. The dialogs reach the panes through hooks, which ask for the active pane, refresh it or
 * show a newly created archive.
 */
#include "mainwindow/archivetreecommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/mainwindowport.h"
#include "operations/widgets/archivedialogs.h"
#include "operations/widgets/archivetreewindows.h"
#include "panes/widgets/panes.h"

#include <QPointer>

namespace {

ArchivePaneHooks paneHooks(PaneSet* p)
{
    ArchivePaneHooks hooks;
    hooks.activeView = [p] { return p->GetActiveView(); };
    hooks.refreshView = [p] { p->RefreshActiveView(); };
    hooks.showCreated = [p](int view, const QString& archiveId) {
        // View 1 means the right archive pane; any other value, the file pane's 2 included, means
        // the left one.
        ArchivePane& pane = p->archivePane(view == 1 ? 1 : 0);
        // The refresh comes first, because the new archive's row must be in the list before
        // FindItemByTag can look it up by its ID.
        pane.Refresh();
        pane.ResetSelection(false);
        (void)pane.FindItemByTag(archiveId);
        if (MainWindowPort* w = p->window())
            w->updateViewToolbar(pane.pane());
    };
    return hooks;
}

} // namespace

void ConnectArchiveTreeCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    // Turns null if the window is destroyed, so a later command gets no parent instead of a
    // dangling pointer.
    QPointer<QWidget> w(window);
    AppContext& ctx = panes.ctx();

    router.connect(CommandId::ShowArchiveTree, [p, w, &ctx] {
        ArchiveTree::Hooks hooks;
        hooks.activeView = [p] { return p->GetActiveView(); };
        hooks.updatePane = [p](int pane) { pane == 1 ? p->UpdateRightPane() : p->UpdateLeftPane(); };
        ArchiveTree tree(ctx, hooks, w);
        tree.exec();
    });
    router.connect(CommandId::CreateNewArcDialog, [p, w, &ctx] {
        CreateArcDialog dialog(ctx, paneHooks(p), nullptr, w);
        dialog.exec();
    });
    router.connect(CommandId::CreateShortCutDialog, [p, w, &ctx] {
        // Goes ahead only with an archive pane active; from the file pane the command does
        // nothing.
        if (p->GetActiveView() != 0 && p->GetActiveView() != 1)
            return;
        CreateArcShortCut dialog(ctx, paneHooks(p), w);
        dialog.exec();
    });
    router.connect(CommandId::ExpArcTreeDialog, [p, w, &ctx] {
        ExpArcTreeDialog dialog(
            ctx,
            [p] {
                // Collected when the dialog calls this function, not when it opens. With the file
                // pane active the item list stays empty and just the view number is passed.
                ArcTreeExportSource source;
                source.activeView = p->GetActiveView();
                if (source.activeView == 0 || source.activeView == 1)
                    for (const MainWindowPort::PaneItem& item : p->paneItems(source.activeView))
                        source.items.append({item.key, item.tag, item.selected});
                return source;
            },
            w);
        dialog.exec();
    });
    router.connect(CommandId::ImpArcTreeDialog, [p, w, &ctx] {
        ImpArcTreeDialog dialog(ctx, paneHooks(p), w);
        dialog.exec();
    });
}

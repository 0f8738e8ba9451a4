/*
 * Snapshots the active pane's selection into a RepairSelection and wires the archive tree's repair
 * commands to it. The snapshot is taken when a command runs, not when it is connected, so it
 * matches what the user sees. The duplicate and circular commands search first and open a dialog
 * only for a result, handing it a refresh callback to call after changes.
 */
#include "mainwindow/repaircommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "operations/pathrepair.h"
#include "operations/widgets/archivedialogs.h"
#include "operations/widgets/repairdialogs.h"
#include "panes/entrytable.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"

#include <QPointer>

RepairSelection RepairSelectionOf(PaneSet& p)
{
    RepairSelection s;
    s.view = p.GetActiveView();
    if (s.view == 0 || s.view == 1) {
        ArchivePane& pane = p.archivePane(s.view);
        s.paneFolder = pane.archive().ArchiveID().value_or(QString());
        const int position = pane.view().selectedPosition();
        if (const auto* it = pane.model().item(position)) {
            s.hasItem = true;
            s.key = it->key;
            s.tag = it->tag;
            s.text = it->text;
            s.isLink = it->key.endsWith(QLatin1Char('S'));
            s.isArchive = pane.GetItemKind(position) == PaneEntry::ArchiveEntry;
        }
        return s;
    }
    // From here on the file pane is active: tag, paneFolder and the archive flags keep their
    // defaults, and only this branch fills selectedCount.
    s.selectedCount = int(p.files.view().selectedPositions().size());
    const int position = p.files.view().selectedPosition();
    if (const auto* it = p.files.model().item(position)) {
        s.hasItem = true;
        s.key = it->key;
        s.text = it->text;
        s.isFolder = p.files.GetItemKind(position) == PaneEntry::DirEntry;
    }
    return s;
}

void ConnectRepairCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    // Becomes null when the window is destroyed, so no dialog gets a dangling parent. The pane set
    // and context are captured by address and must outlive the router's connections.
    QPointer<QWidget> w(window);
    AppContext& ctx = panes.ctx();
    const auto refresh = [p] { p->RefreshActiveView(); };

    router.connect(CommandId::DeleteArchiveEntry, [p, &ctx] {
        SetBusy(1);
        const bool removed = DeleteArchiveEntry(ctx, RepairSelectionOf(*p));
        // Runs whatever the outcome, because a refusal or a "No" also returns false and would
        // otherwise leave the program busy.
        SetReady(true);
        if (removed)
            p->RefreshActiveView();
    });
    router.connect(CommandId::CheckDoubleArchiveEntries, [p, w, &ctx, refresh] {
        const auto found = CheckDoubleArchiveEntries(ctx, RepairSelectionOf(*p));
        if (!found)
            return;
        DelDblArcEntries dialog(ctx, *found, refresh, w);
        dialog.exec();
    });
    router.connect(CommandId::FindCircularReferences, [p, w, &ctx, refresh] {
        const auto found = FindCircularReferences(ctx, RepairSelectionOf(*p));
        if (!found)
            return;
        DelCircArcEntries dialog(ctx, *found, refresh, w);
        dialog.exec();
    });
    router.connect(CommandId::ExpertTools, [p, w, &ctx] {
        if (p->GetActiveView() != 0 && p->GetActiveView() != 1)
            return;
        // Takes a function instead of a snapshot, so the dialog can read the selection again while
        // it is open.
        ExpertTools dialog(
            ctx, [p] { return RepairSelectionOf(*p); }, w);
        dialog.exec();
    });
    router.connect(CommandId::ActivateOrphanArchive, [p, w, &ctx] {
        ActivateOrphanArchive(ctx, RepairSelectionOf(*p), [p, w, &ctx](OrphanRequest& request) {
            CreateArcDialog dialog(ctx, {}, &request, w);
            dialog.exec();
            // False tells the caller that the dialog ended without integrating the folder; the
            // left pane is then left alone.
            if (!dialog.integrated())
                return false;
            p->UpdateLeftPane();
            return true;
        });
    });
}

/*
 * Binds the bulk commands for cleaning, property changes and trash emptying to their dialogs and
 * worker. Each handler turns the current pane selection into a CopyMoveRequest through selectionOf
 * when the command is triggered, so the work starts from the selection of that moment.
 */
#include "mainwindow/cleaningcommands.h"

#include "addressbook/widgets/userlistwindows.h"
#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/precount.h"
#include "mainwindow/operationdialogs.h"
#include "operations/widgets/cleaningdialogs.h"
#include "panes/widgets/panes.h"

#include <QPointer>

namespace {

/** The active archive pane's selection; an empty one while the file pane is active. */
CopyMoveRequest selectionOf(const PaneSet& panes, int count)
{
    const int view = panes.GetActiveView();
    CopyMoveRequest r;
    if (view == 0 || view == 1)
        r = PaneSelection(panes, view, 0);
    else
        r.activeView = view;
    // Set last, because PaneSelection replaces the whole request. The count comes from the caller
    // and is not derived from the rows here.
    r.selectedItemCount = count;
    return r;
}

} // namespace

void ConnectCleaningCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    AppContext& ctx = panes.ctx();
    QPointer<QWidget> w(window);
    CleanHooks hooks;
    hooks.refreshActiveView = [p] { p->RefreshActiveView(); };

    // The opener has made the window busy and counted the selection (arg).
    router.connect(CommandId::ArcCleanDialog, [p, w, &ctx, hooks](int count) {
        ArcCleanDialog dialog(ctx, selectionOf(*p, count), hooks, {}, w);
        dialog.run();
    });
    router.connect(CommandId::ShowChangeItemProps, [p, w, &ctx, hooks] {
        // MakeReportProfile supplies the item count for the request. ShowChangeItemProps then
        // decides from session, options and request whether the dialog opens at all.
        const CopyMoveRequest request = selectionOf(*p, MakeReportProfile(ctx, true, false));
        if (!ShowChangeItemProps(ctx.session, *ctx.options.maintenance, *ctx.options.panes, request))
            return;
        // Lets the dialog ask for a user without knowing the selection window; a cancelled choice
        // comes back as an empty optional.
        UserPicker picker = [w, &ctx](int caller) -> std::optional<QuickSelResult> {
            if (auto user = PickUser(ctx, caller, w))
                return QuickSelResult{user->name, user->id};
            return std::nullopt;
        };
        ChItemProp dialog(ctx, request, hooks, picker, w);
        dialog.exec();
    });
    router.connect(CommandId::AskCleanTrash, [p, &ctx] {
        // No dialog object holds the busy state here, so the handler takes it and gives it back
        // around the worker call.
        SetBusy(1);
        TrashWorker(WorkerParts::of(ctx), ctx.options.reports).AskCleanTrash(selectionOf(*p, 0));
        SetReady(true);
    });
    router.connect(CommandId::TrashClean, [p, w, &ctx] {
        TrashClean dialog(ctx, selectionOf(*p, 0), {}, w);
        dialog.exec();
    });
}

/*
 * Wires three router commands and one dialog outcome to the import dialogs. Each handler takes a
 * fresh snapshot of the file pane through fileSelection, adds the callbacks from hooksFor and
 * hands both to its dialog. Handlers started by the router store the selected-item count in the
 * pane options before their dialog opens.
 */
#include "mainwindow/importcommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/precount.h"
#include "mailarchive/widgets/importdialogs.h"
#include "operations/widgets/archivetreewindows.h"
#include "panes/paneoptions.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"

using namespace Qt::StringLiterals;

namespace {

ImportSelection fileSelection(const PaneSet& panes)
{
    ImportSelection s;
    // The type is the second character of the tag read as a number; a shorter tag or a non-digit
    // there gives 0.
    for (const MainWindowPort::PaneItem& it : panes.paneItems(2))
        s.items.append({it.tag.mid(1, 1).toInt(), it.key, it.text, it.selected});
    // List positions count from 1 and 0 means no selection, so row 3 becomes index 2 and no
    // selection becomes -1.
    s.current = panes.files.view().selectedPosition() - 1;
    s.folder = panes.ctx().session.FileViewPath;
    return s;
}

ImportDialogHooks hooksFor(PaneSet* p, QWidget* window)
{
    ImportDialogHooks h;
    AppContext* c = &p->ctx();
    h.pickArchive = [c, window](const QString& start) -> std::optional<QString> {
        if (auto chosen = PickArchive(*c, start, window))
            return chosen->fullPath;
        return std::nullopt;
    };
    h.updateLeftPane = [p] { p->UpdateLeftPane(); };
    return h;
}

} // namespace

void ConnectImportCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    router.connect(CommandId::MailArcToMOXCopyDialog, [p, window] {
        AppContext& ctx = p->ctx();
        SetBusy(2);
        // Keeps the selected rows marked while the dialog has the focus; undone once the dialog
        // call returns.
        p->files.view().setHideSelection(false);
        // Only mail-archive folders count as folders here.
        ctx.options.panes->SelectedFSItemCount = MakeFSReportProfile(ctx, false);
        ShowMailArcToMOXDialog(ctx, fileSelection(*p), hooksFor(p, window), window);
        p->files.view().setHideSelection(true);
        SetReady(true);
    });
    router.connect(CommandId::FSToMOXCopyDialogbox, [p, window](int selected) {
        AppContext& ctx = p->ctx();
        ctx.options.panes->SelectedFSItemCount = selected;
        ShowFSToMOXDialog(ctx, fileSelection(*p), hooksFor(p, window), window);
        p->files.view().setHideSelection(true);
        SetReady(true);
    });
    router.connect(CommandId::CreateLinksDialogBox, [p, window](int selected) {
        AppContext& ctx = p->ctx();
        ctx.options.panes->SelectedFSItemCount = selected;
        ShowCreateLinksDialog(ctx, fileSelection(*p), hooksFor(p, window), window);
        SetReady(true);
    });
    // Copied before the member is overwritten, so the new opener can pass other outcomes to the
    // earlier one instead of calling itself.
    auto fallback = panes.openDialog;
    panes.openDialog = [p, fallback, window](DispatchOutcome outcome, int mode) {
        if (outcome != DispatchOutcome::ExtToMOXDialog) {
            if (fallback)
                fallback(outcome, mode);
            return;
        }
        ShowExtToMOXDialog(p->ctx(), mode, fileSelection(*p), hooksFor(p, window), window);
    };
}

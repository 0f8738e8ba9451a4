/*
 * Puts the archive panes' copy, move and delete dialogs behind the opener that PaneSet calls when
 * a command needs one. Each call first turns the pane's list into a request, then picks the dialog
 * by outcome and runs it to its end. The hooks handed to the dialogs call back into the same
 * PaneSet to redraw it, so that object must outlive the installed opener.
 */
#include "mainwindow/operationdialogs.h"

#include "common/appcontext.h"
#include "operations/widgets/delmoxdialog.h"
#include "operations/widgets/moxcopymovedialog.h"
#include "operations/widgets/ruledialogs.h"
#include "panes/paneoptions.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"

#include <QApplication>

CopyMoveRequest PaneSelection(const PaneSet& panes, int pane, int mode)
{
    CopyMoveRequest r;
    r.mode = mode;
    r.activeView = pane;
    // Items are taken whether selected or not, each with its own selected flag; a key ending in S
    // sets the third field.
    for (const MainWindowPort::PaneItem& it : panes.paneItems(pane))
        r.items.append({it.entryType, it.tag, it.key.endsWith(u'S'), it.text, it.selected});
    const ArchivePane& source = pane == 0 ? panes.left : panes.right;
    // View positions count from 1 and request items from 0: position 3 becomes index 2, and
    // position 0 becomes -1.
    r.currentItem = source.view().selectedPosition() - 1;
    r.selectedItemCount = panes.ctx().options.panes->SelectedItemCount;
    return r;
}

void ConnectOperationDialogs(PaneSet& panes, std::function<void(int pane)> showRules)
{
    PaneSet* p = &panes;
    // Copied before the assignment below; reading openDialog later would find this lambda and call
    // it without end.
    auto fallback = panes.openDialog;
    panes.openDialog = [p, fallback, showRules](DispatchOutcome outcome, int mode) {
        const int pane = p->lastDispatch().listView;
        QWidget* owner = QApplication::activeWindow();
        const CopyMoveRequest request = PaneSelection(*p, pane, mode);
        RuleHooks ruleHooks;
        ruleHooks.refreshActiveView = [p] { p->RefreshActiveView(); };
        ruleHooks.showRules = showRules;
        int result = QDialog::Rejected;
        switch (outcome) {
        case DispatchOutcome::MOXCopyMoveDialog: {
            CopyMoveHooks hooks;
            hooks.refreshActiveView = [p] { p->RefreshActiveView(); };
            hooks.updateLeftPane = [p] { p->UpdateLeftPane(); };
            hooks.updateRightPane = [p] { p->UpdateRightPane(); };
            MOXCopyMoveDialogBox dlg(p->ctx(), request, hooks, owner);
            result = dlg.run();
            break;
        }
        case DispatchOutcome::DeleteMOXDialog: {
            DeleteHooks hooks;
            hooks.refreshActiveView = [p] { p->RefreshActiveView(); };
            DelMOXDialogBox dlg(p->ctx(), request, hooks, {}, owner);
            result = dlg.run();
            break;
        }
        case DispatchOutcome::RuleCopyMoveDialog: {
            RoutCopyMoveDialogBox dlg(p->ctx(), request, ruleHooks, owner);
            result = dlg.run();
            break;
        }
        case DispatchOutcome::DeleteRulesDialog: {
            DelRoutDialogBox dlg(p->ctx(), request, ruleHooks, owner);
            result = dlg.run();
            break;
        }
        default:
            // The earlier opener may be empty, and calling an empty std::function throws.
            // Returning here also leaves the active view alone.
            if (fallback)
                fallback(outcome, mode);
            return;
        }
        // The pane the operation started from is the active one again.
        if (result == QDialog::Accepted)
            p->SetActiveView(pane);
    };
}

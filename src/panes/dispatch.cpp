/*
 * Decides from a snapshot of pane state and rights what a selection command leads to, without
 * touching a pane itself. The source list is settled first, rename is handled on its own, then the
 * busy and rights checks run, and only then is the dialog chosen. A refused command keeps the
 * default outcome Nothing.
 */
#include "panes/dispatch.h"

namespace {

constexpr qint32 kMayMoveArchives = 0x1000;
constexpr qint32 kNoRuleEditing = 0x2000;

} // namespace

Dispatch DispatchCommand(PaneCommand command, const DispatchState& s)
{
    Dispatch d;
    const bool fileSide = s.viewMode != 0;
    // While the file pane is shown, the right side is the file pane.
    const int active = s.activeView == 0 ? 0 : (fileSide ? 2 : 1);
    const bool rules = active == 0 ? s.leftRouting != 0 : active == 1 ? s.rightRouting != 0 : false;
    const bool mayEditRules = (s.userRights & kNoRuleEditing) == 0;
    const bool mayMove = (s.userRights & kMayMoveArchives) != 0;
    d.listView = active;

    // Rename is decided before the busy check, so it starts even while busy, and it leaves
    // clearCancel false.
    if (command == PaneCommand::Rename) {
        if (rules && !mayEditRules)
            return d;
        d.outcome = DispatchOutcome::StartLabelEdit;
        return d;
    }
    if (s.busy)
        return d;
    if (command == PaneCommand::Move && !mayMove)
        return d;
    d.clearCancel = true;
    d.mode = command == PaneCommand::Move ? 1 : 0;
    // By now clearCancel and mode are set, so the caller sees them even when the rule right turns
    // the command down.
    if (rules && !mayEditRules)
        return d;

    if (command == PaneCommand::Delete) {
        if (active == 2) {
            d.outcome = DispatchOutcome::DeleteFSDialog;
            d.countTrees = true;
            return d;
        }
        d.outcome = rules ? DispatchOutcome::DeleteRulesDialog : DispatchOutcome::DeleteMOXDialog;
        d.countTrees = mayMove;
        d.followLinks = rules;
        return d;
    }
    d.countTrees = d.mode == 0 || mayMove;
    d.followLinks = true;
    if (active == 2) {
        d.outcome = DispatchOutcome::ExtToMOXDialog;
        return d;
    }
    // With the file pane shown, active is 0 or 2, and 2 has already returned, so the source here
    // is the left pane.
    if (fileSide) {
        d.outcome = rules ? DispatchOutcome::RefuseRulesAsFile : DispatchOutcome::CopyToFolderDialog;
        return d;
    }
    d.outcome = rules ? DispatchOutcome::RuleCopyMoveDialog : DispatchOutcome::MOXCopyMoveDialog;
    return d;
}

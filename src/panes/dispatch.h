#pragma once

#include <QtGlobal>

/** The selection commands of the main window that go to the operation of the active pane. */
enum class PaneCommand
{
    Rename,
    Delete,
    Copy,
    Move,
};

/** What a command leads to; the openers count the selection and show the dialog. */
enum class DispatchOutcome
{
    Nothing,            ///< busy, or a right is missing: nothing happens, nothing is said
    StartLabelEdit,     ///< in-place rename of the selected item of the active list
    MOXCopyMoveDialog,  ///< archives and messages into the other archive pane
    RuleCopyMoveDialog, ///< rules into the other archive pane
    CopyToFolderDialog, ///< archives and messages of the left pane into the file pane's folder
    RefuseRulesAsFile,  ///< "Regeln können nicht als Datei kopiert/verschoben werden"
    ExtToMOXDialog,     ///< files of the file pane into an archive
    DeleteFSDialog,
    DeleteMOXDialog,
    DeleteRulesDialog,
};

/** What the dispatch reads of the panes and the session. */
struct DispatchState
{
    int activeView = 0;  ///< 0 left, 1 right archive pane, 2 file pane
    qint16 viewMode = 0; ///< non-zero: the right side shows the file pane
    qint16 leftRouting = 0;
    qint16 rightRouting = 0;
    bool busy = false;
    qint32 userRights = 0;
};

struct Dispatch
{
    DispatchOutcome outcome = DispatchOutcome::Nothing;
    int listView = 0;         ///< the source list: 0 LMOXView, 1 RMOXView, 2 RFSView
    int mode = 0;             ///< 0 copy, 1 move
    bool clearCancel = false; ///< delete, copy and move clear the cancel request first
    bool countTrees = false;  ///< the first argument of the selection count
    bool followLinks = false; ///< its second; for archive deletes the caller passes CopyLinkedArcs
};

/**
 * Which operation a command opens for the active pane. Moves need right 0x1000; copying, moving,
 * renaming and deleting rules need 0x2000 clear, whatever way the command was reached.
 */
Dispatch DispatchCommand(PaneCommand command, const DispatchState& state);

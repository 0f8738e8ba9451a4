#pragma once

#include "operations/copymove.h"

#include <functional>

class PaneSet;

/** The selection of an archive pane (0 left, 1 right) as the operation workers take it. */
CopyMoveRequest PaneSelection(const PaneSet& panes, int pane, int mode);

/**
 * Lets the panes' copy, move and delete commands open the operation dialogs of the archive
 * panes; the other outcomes keep the opener the panes had. showRules switches a pane (0 left,
 * 1 right) to its rule view and rebuilds it.
 */
void ConnectOperationDialogs(PaneSet& panes, std::function<void(int pane)> showRules);

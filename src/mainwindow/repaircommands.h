#pragma once

#include "operations/archiverepair.h"

class CommandRouter;
class PaneSet;
class QWidget;

/** What the repair commands take of the active pane's selection. */
RepairSelection RepairSelectionOf(PaneSet& panes);

/**
 * Connects the record-level repairs of the archive tree: entry removal, duplicate and circular
 * entries, the expert tools and the integration of an orphaned folder. window parents their dialogs.
 */
void ConnectRepairCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

#pragma once

class CommandRouter;
class PaneSet;
class QWidget;

/**
 * Connects the bulk commands on the archive panes' selection: message cleaning, the bulk
 * property change and the emptying of users' trash archives. window parents their dialogs.
 */
void ConnectCleaningCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

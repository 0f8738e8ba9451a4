#pragma once

class CommandRouter;
class PaneSet;
class QWidget;

/**
 * Connects the archive tree window, new archives, archive links and the archive-structure export
 * and import to their commands. window parents their dialogs.
 */
void ConnectArchiveTreeCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

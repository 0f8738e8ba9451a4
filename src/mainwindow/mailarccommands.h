#pragma once

class CommandRouter;
class PaneSet;
class QWidget;

/**
 * Connects the mail-archive commands of the file pane: marking its folder (Ctrl+M), copying the
 * components of the selected entry page (Ctrl+E), the table-of-contents commands, the descriptor
 * views, finding the source archive; the export and delete dialogs of the copy, move and delete
 * commands towards and in the file pane; and the entry rename and index rebuild the pane calls.
 */
void ConnectMailArcCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

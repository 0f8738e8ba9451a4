#pragma once

class CommandRouter;
class PaneSet;
class QWidget;

/**
 * Connects the mail-archive dialogs of the file pane: marking its folder (Ctrl+M) and copying the
 * components of the selected entry page (Ctrl+E).
 */
void ConnectMailArcCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

#pragma once

class CommandRouter;
class PaneSet;
class QWidget;
struct AppContext;

/**
 * Connects the server information, user information, broadcast lists and folder permissions to
 * the window's command router. The windows live as children of parent.
 */
void ConnectInfoCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent);

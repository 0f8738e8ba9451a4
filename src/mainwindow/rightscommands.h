#pragma once

class CommandRouter;
class PaneSet;
class QWidget;
struct AppContext;

/** Connects the remote-access editing and both notifier windows; administrators only. */
void ConnectRightsCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent);

#pragma once

class CommandRouter;
class PaneSet;
class QWidget;
struct AppContext;

/** Connects the transmission-log dialog ("Ein-/Ausgangs-Protokolle anzeigen"); administrators only. */
void ConnectBatchCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent);

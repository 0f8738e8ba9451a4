#pragma once

class CommandRouter;
class QWidget;
struct AppContext;

/** Connects the statistics commands of the menu "Statistik" to their dialogs. */
void ConnectStatisticsCommands(CommandRouter& router, AppContext& ctx, QWidget* parent);

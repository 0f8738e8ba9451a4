#pragma once

class CommandRouter;
class QWidget;
struct AppContext;

/** Connects the commands of the menu "Dokumentation" to their dialogs. */
void ConnectDocumentationCommands(CommandRouter& router, AppContext& ctx, QWidget* parent);

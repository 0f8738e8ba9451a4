#pragma once

class CommandRouter;
class PaneSet;
class QWidget;

/**
 * Connects the imports of the file pane: mail archives, folder trees and external documents into
 * the archive tree, and link entries for files.
 */
void ConnectImportCommands(CommandRouter& router, PaneSet& panes, QWidget* window);

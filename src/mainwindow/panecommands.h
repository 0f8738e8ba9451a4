#pragma once

#include <QStringList>
#include <functional>

class CommandRouter;
class PaneSet;

/**
 * Connects the pane procedures to the window's command router: the selection commands, refresh,
 * opening entries, swap and inspection. showItemInfo shows the entry inspection window's values
 * (tag, key, list position, table position, then the slots).
 */
void ConnectPaneCommands(CommandRouter& router, PaneSet& panes,
                         std::function<void(int pane, const QStringList& info)> showItemInfo);

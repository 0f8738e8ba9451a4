#pragma once

#include "commands/commandid.h"
#include "commands/enabling.h"

/**
 * @brief The right each command needs, tested by the command whatever route reached it.
 *
 * Menus hide what the rights withhold; keys, context menus and the toolbar reach the same
 * commands, so the router asks this before every command. @p activeView is the active pane
 * (0 left, 1 right archive view, 2 file view) and @p selectedKind the kind of its selected
 * entry: rules need the rule-editing right to be renamed, copied, moved or deleted.
 */
bool CommandAllowed(CommandId id, UserRights rights, int activeView, int selectedKind);

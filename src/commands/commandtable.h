#pragma once

#include "commands/commandid.h"

#include <QString>
#include <optional>
#include <span>

/**
 * @brief The main window's menu tree, its pop-up menus and the main toolbar as data.
 *
 * Items are listed in their order; a submenu precedes its items, which name it as parent.
 * Captions are the program's own, character for character ("&" marks the access letter,
 * some end in a blank). No item has a shortcut and the tree has no separators.
 */
namespace CommandTable {

enum Flags : int
{
    None = 0,
    Submenu = 1,   ///< opens the items that name it as parent
    Popup = 2,     ///< a context menu: hidden in the bar, only shown as a pop-up
    Checkable = 4, ///< carries a check mark at design time
};

struct MenuItem
{
    const char16_t* name;
    const char16_t* caption;
    const char16_t* parent; ///< empty for the nine bar entries and the three pop-ups
    int flags;
    std::optional<CommandId> command; ///< none for submenus
    int arg = 0;                      ///< passed to the command
};

/** Every menu item of the bar and the three pop-ups, in their order. */
std::span<const MenuItem> MenuItems();
const MenuItem* findMenuItem(QStringView name);

/** The nine top-level menus that the busy state and the quick search disable. */
std::span<const char16_t* const> TopMenus();

struct ToolbarEntry
{
    const char16_t* key;   ///< empty for a gap without key
    int placeholderWidth;  ///< twips of a gap; 0 for a button
    const char16_t* image; ///< key in imlToolBarIcons
    const char16_t* toolTip;
    std::optional<CommandId> command;
};

/** The 29 entries of the main toolbar, in their order. */
std::span<const ToolbarEntry> ToolbarEntries();

} // namespace CommandTable

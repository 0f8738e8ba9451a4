#pragma once

#include "commands/commandid.h"
#include "commands/enabling.h"

#include <optional>
#include <span>
#include <vector>

/**
 * @brief The keyboard of the three pane lists as data, and its decoding.
 *
 * Keys are decoded only in the lists (the menus carry no shortcuts). A key runs the table of
 * each modifier bit it holds, in the order no modifier (alone), Shift, Ctrl, Alt, Ctrl+Alt,
 * so Ctrl+Alt+A selects all and then starts the quick search with "a".
 */
namespace KeyTable {

enum class View
{
    Left,
    Right,
    Files,
};

/** Which rows a cell of the table needs before it calls its command. */
enum class Needs
{
    Nothing,
    Admin,          ///< the administrator right (0x10)
    ArcMove,        ///< the right to move archives (0x1000)
    Message,        ///< the selected entry is a message
    ArchivesBeside, ///< the right pane shows archives, not the file view
    PhysicalByKind, ///< a message's file, an archive's folder (administrator)
    QuickSearch,    ///< starts the quick search with the key's character
    Unset,          ///< the key does nothing in that view
};

struct Cell
{
    Needs needs = Needs::Unset;
    CommandId command = CommandId::Count_;
    int arg = 0;
};

struct Row
{
    int shift; ///< 0 no modifier, 1 Shift, 2 Ctrl, 4 Alt, 6 Ctrl+Alt
    int key;   ///< virtual-key code
    Cell left, right, files;
};

/** The rows of the five tables. Keys 33–126 without an Alt row start the quick search. */
std::span<const Row> Rows();

/** What the list and the window know when a key goes down. */
struct KeyFacts
{
    View view = View::Left;
    int key = 0;
    int shift = 0;
    UserRights rights;
    bool hasSelection = false;
    bool viewEmpty = false;
    int selectedKind = 0;
    bool rightShowsFiles = false;      ///< ViewMode set
    bool otherShowsProperties = false; ///< the other archive pane shows its property view (Tab)
};

struct Invocation
{
    CommandId command;
    int arg = 0;
    bool operator==(const Invocation&) const = default;
};

struct KeyResult
{
    std::vector<Invocation> commands;
    /** Tab: the pane to make active (0 left, 1 right, 2 files), or -1. */
    int activate = -1;
    bool tab = false;
    /** Insert: the entry below the selected one changes its selected state. */
    bool insert = false;
    /** The key is swallowed (Alt+F4). */
    bool swallow = false;
    /** The quick search starts: the window disables the nine top menus first. */
    bool quickSearch = false;
};

/**
 * Decodes a key press. Cells the user's rights withhold, and commands the rights withhold for
 * the selected entry (CommandAllowed), produce nothing.
 */
KeyResult Decode(const KeyFacts& facts);

/** The active-pane number of a view (0, 1, 2). */
int PaneOf(View v);

} // namespace KeyTable

#pragma once

#include <QStringList>

/**
 * @brief The tool-tip sets of the list-item diagnostic window, one text per field in the order
 * ITag, IKey, IIndex, AIndex, AP0 … AP7.
 */
namespace ItemPropTips {

enum class Set
{
    None,
    DirBackEntry,
    DirEntry,
    FileEntry,
    ControlEntry,
    ArchiveEntry,
    MessageEntry,
    RoutingEntry,
};

/**
 * The set for the item on display: @p viewMode the right pane shows files, @p activeView 0, 1, 2,
 * @p routing the routing flag of that side, @p entryType the digit after "T" of the item.
 */
Set Choose(int viewMode, int activeView, int routing, int entryType);

/** The twelve texts of a set; empty for None. */
QStringList Texts(Set set);

} // namespace ItemPropTips

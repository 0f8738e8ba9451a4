#pragma once

// The paths the store's parts compare, as TreePath values remembered for the paths asked about last.

#include "platform/fs/treepath.h"

#include <QHash>
#include <QString>

namespace DvStoreKeys {
namespace detail {
/**
 * make(path), remembered for the paths asked about last: a bulk run asks about the same few folders
 * and files for every entry, and finding a path again costs far less than normalising and folding it.
 */
template <TreePath (*make)(const QString&)>
TreePath remembered(const QString& path)
{
    thread_local QHash<QString, TreePath> recent;
    if (auto it = recent.constFind(path); it != recent.constEnd())
        return *it;
    if (recent.size() >= 64)
        recent.clear();
    return *recent.insert(path, make(path));
}
inline TreePath plain(const QString& path) { return TreePath(path); }
} // namespace detail

/** TreePath(path): how the caches, the index and the batch know a folder. */
inline TreePath pathOf(const QString& path) { return detail::remembered<detail::plain>(path); }
/** TreePath::lexical(path): how a path the batch trusts is matched with the paths FileIo changed. */
inline TreePath lexicalPathOf(const QString& path) { return detail::remembered<TreePath::lexical>(path); }
} // namespace DvStoreKeys

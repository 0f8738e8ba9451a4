#pragma once

// The keys the store's parts compare paths under.

#include <QDir>
#include <QHash>
#include <QString>

namespace DvStoreKeys {
// Paths as FileIo and the store may spell the same file: "." and "//" cleaned, case folded (a
// signature dropped for a file of another case is only asked again).
inline QString sigKey(const QString& path) { return QDir::cleanPath(path).toCaseFolded(); }

/**
 * key(path), remembered for the paths asked about last: a bulk run asks about the same few folders
 * and files for every entry, and finding a path again costs far less than cleaning and folding it.
 */
template <QString (*key)(const QString&)>
QString remembered(const QString& path)
{
    thread_local QHash<QString, QString> recent;
    if (auto it = recent.constFind(path); it != recent.constEnd())
        return *it;
    if (recent.size() >= 64)
        recent.clear();
    return *recent.insert(path, key(path));
}
} // namespace DvStoreKeys

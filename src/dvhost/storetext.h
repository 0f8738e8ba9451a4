#pragma once

// The store's messages that more than one of its parts and objects give.

#include <QString>

namespace DvStoreText {
QString archiveNotFound(const QString& key);
QString noAccess(const QString& key);
/** A folder that no longer lies in the tree: moved out, removed, or a link swapped in. */
QString leftTree(const QString& folder);
} // namespace DvStoreText

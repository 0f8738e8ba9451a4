#pragma once

// How an entry's files are named in its archive folder.

#include <QString>

#include <optional>

namespace DvInternal {
/** The name an entry's files share before their extensions: "M" and eight upper-case hex digits. */
QString entryBase(quint32 number);
/** The record number of a file named as an entry's files are (entryBase, then ".000"… or ".$NN"). */
std::optional<quint32> entryNumberOf(const QString& fileName);
} // namespace DvInternal

#pragma once

// An entry's index record in archive.dat as its data file describes it.

#include "dvhost/arcrecord.h"
#include "dvhost/datafile.h"
#include "platform/fs/fileread.h"

#include <QString>

#include <optional>

namespace DvInternal {
/** The archive.dat record of an entry as its data file describes it. */
ArcRecord composeIndex(const EntryData& data, quint32 number, int kind, const QString& tag3, qint64 totalSize);
/**
 * Rebuilds the index record at pos from the entry's data file (in the own folder by base name when
 * tag 3 is unreadable); nullopt when there is no readable data file of that entry.
 */
std::optional<ArcRecord> rebuildIndex(const QString& folder, const ArcRecord& old, const FileIo::TreeRoot& root);
} // namespace DvInternal

#pragma once

// What DvArchive's files share: the archive's checks and its holder's records under the holder's lock.

#include "dvhost/arcrecord.h"
#include "dvhost/store.h"
#include "platform/core/dverror.h"
#include "platform/fs/folderlock.h"

#include <QList>

#include <memory>
#include <optional>

namespace DvArchiveParts {
/**
 * The frame of the folder whose records answer for the archive: its holder's, or its own for the
 * root and an orphan (TreeIndex::answersInOwn); one that found none where the archive holds none.
 */
const FolderAnchors::Frame& recordsFrame(const ArchiveImpl& a);
/** The session is live and the archive's record is still there: that record, as it is now. */
[[nodiscard]] DvResult<std::optional<ArcRecord>> check(const std::shared_ptr<ArchiveImpl>& d);

/** The archive.dir records of the archive's holder, read under the holder's lock. */
struct HolderRecords
{
    std::unique_ptr<FolderLock> lock;
    QList<ArcRecord> records;
};

/** Locks the holder and reads its records; fails when the archive's own record is gone meanwhile. */
[[nodiscard]] DvResult<HolderRecords> lockHolderRecords(DvStore& s, ArchiveImpl& a);
/** Replaces the holder's archive.dir under the holder's lock, which the caller still holds. */
[[nodiscard]] DvResult<void> writeHolderRecords(DvStore& s, const ArchiveRef& ref, const HolderRecords& holder);
} // namespace DvArchiveParts

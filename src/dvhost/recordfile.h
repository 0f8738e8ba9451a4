#pragma once

#include "dvhost/arcrecord.h"
#include "platform/core/dverror.h"
#include "platform/fs/fileio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class DvServer;

/** Result of RecordFile::WriteArcDirRecord; the numbers go into the callers' error-log entries. */
enum class [[nodiscard]] ArcDirWrite : int{
    Written = 0,
    NoArchive = 1,       // archive not reachable or not writable for the session, or writing the record failed
    BadRecordNumber = 2, // not greater than 0
    BackupFailed = 3,    // archivedir.bak not written; nothing changed
    DirNotWritable = 4,  // archive.dir could not be written
    AddNotWritable = 5,  // archive.add could not be written; archive.dir was
};

/** Result of RecordFile::DeleteArcDirRecords. */
enum class [[nodiscard]] ArcDirDelete : int{
    Removed = 0,
    NoArchive = 1,        // archive not reachable or not writable for the session; nothing changed
    BadRecordNumber = 2,  // not greater than 0, or no such record; nothing changed
    BackupFailed = 3,     // backup or temporary file not created; archive.dir unchanged
    RewriteFailed = 4,    // the new archive.dir could not be put in place; the old one stays
    BackupUnreadable = 5, // archive.dir could not be read back; unchanged
};

/**
 * @brief Files of 430-byte records: archive.dir, archive.dat, archive.add, dorvan.rec/.log.
 *
 * Record n lives at (n − 1) × 430; a partial record at the end is ignored and never written.
 * Whole-file rewrites go through a temporary file and rename; single records are written in place.
 * The archive.dir maintenance functions below also keep archivedir.bak, check the session's rights
 * and drop the store's caches after every write.
 */
class FolderLock;

class RecordFile
{
public:
    /** The complete records in bytes. */
    static QList<ArcRecord> parse(QByteArrayView bytes);
    /**
     * All complete records of the file `name` (matched without regard to case, as StorePaths::fileIn
     * matches) in the folder `in` holds, a lock's or an archive's: through its descriptor, no path
     * resolved, never through a link and only a regular file (a link or FIFO there is a failure
     * naming it); a missing file has none. A frame that found no folder reads within its path's
     * folder (a file named directly: a tool, a test); a missing folder holds no records.
     */
    [[nodiscard]] static DvResult<QList<ArcRecord>> readAll(const FolderAnchors::Frame& in, const QString& name);
    /** Record n (1-based) read within root as readAll reads; nullopt when the file holds no complete record n. */
    [[nodiscard]] static DvResult<std::optional<ArcRecord>> read(const FileIo::TreeRoot& root, const QString& path,
                                                                 int n);
    /** Record n of the file open as fd (nothing for -1). */
    static std::optional<ArcRecord> readAt(int fd, int n);
    /**
     * read within the file's own folder, for a file named directly (a tool, a test): the store reads
     * within its tree's root (StorePaths::entryRoot).
     */
    [[nodiscard]] static DvResult<std::optional<ArcRecord>> read(const QString& path, int n);
    [[nodiscard]] static qint64 recordCount(const QString& path);
    /**
     * Writes record n in place (n may be count + 1 to append), never through a link; with `within`
     * set the file's folder must really lie within that folder (FileIo::openForWrite).
     */
    [[nodiscard]] static DvResult<void> write(const QString& path, int n, const ArcRecord& rec,
                                              const QString& within = {});
    /**
     * write of the file `name` (one name, as the disk spells it) in the folder `locked` holds, the
     * caller's lock: opened through the lock's descriptor, so it is the folder locked or nothing.
     */
    [[nodiscard]] static DvResult<void> write(const FolderLock& locked, const QString& name, int n,
                                              const ArcRecord& rec, const QString& within = {});
    /** Writes record n (count + 1 appends) through a file held open, as the other write does. */
    [[nodiscard]] static DvResult<void> write(FileIo::HeldFile& file, int n, const ArcRecord& rec);
    /** Appends behind the last complete record (a torn partial record is overwritten). */
    [[nodiscard]] static DvResult<int> append(const QString& path, const ArcRecord& rec, const QString& within = {});
    /** append to the file `name` in the folder `locked` holds, counted and written through the lock. */
    [[nodiscard]] static DvResult<int> append(const FolderLock& locked, const QString& name, const ArcRecord& rec,
                                              const QString& within = {});
    /** Replaces the whole file atomically (StorePaths::writeFile). */
    [[nodiscard]] static DvResult<void> replace(const QString& path, const QList<ArcRecord>& records,
                                                const QString& tempPath = {}, const QString& within = {});
    /** replace of the file `name` in the folder `locked` holds, through the lock (StorePaths::writeFile). */
    [[nodiscard]] static DvResult<void> replace(const FolderLock& locked, const QString& name,
                                                const QList<ArcRecord>& records, const QString& within = {},
                                                const QString& tempName = {});

    /** File of archive.dir chosen by a folder and the ownFolder flag. */
    static QString arcDirPath(const QString& path, bool ownFolder);

    // archive.dir maintenance, shared by the direct record patchers.
    [[nodiscard]] static bool FindArcDirRecord(DvServer& server, const QString& path, int& recordNumber,
                                               ArcRecord& record, bool ownFolder, const QString& entryFolder = {},
                                               const std::optional<QString>& displayName = std::nullopt,
                                               bool outside = false);
    static ArcDirWrite WriteArcDirRecord(DvServer& server, const QString& path, int recordNumber,
                                         const ArcRecord& record, bool ownFolder, bool alsoArchiveAdd,
                                         bool setLinkFlag);
    static ArcDirDelete DeleteArcDirRecords(DvServer& server, const QString& path, int recordNumber, bool ownFolder);
    /** Removes several records in one rewrite, so archivedir.bak holds the file as it was before all of them. */
    static ArcDirDelete DeleteArcDirRecordSet(DvServer& server, const QString& path, QList<int> recordNumbers,
                                              bool ownFolder);
    /** Replaces the name entry; false (record unchanged) when the result would not fit the string area. */
    [[nodiscard]] static bool SetArcDirRecordName(ArcRecord& record, const QString& name);
    static void CopyArcDirRecordData(const ArcRecord& source, ArcRecord& target);
    /** Renames an entry of parentFolder's archive.dir in place; logs when the record is not found. */
    static bool UpdateArcDirRecord(DvServer& server, const QString& parentFolder, const QString& entryFolder,
                                   const QString& oldName, const QString& newName);
};

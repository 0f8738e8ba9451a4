#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

/** @brief Identity of a file's content as far as stat tells: changes whenever the file is replaced or written. */
struct FileSig
{
    bool exists = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;

    static FileSig of(const QString& path);
    friend bool operator==(const FileSig&, const FileSig&) = default;
};

/**
 * @brief Exclusive lock on a folder for read-modify-write of the files in it.
 *
 * flock on the directory descriptor (no lock files); gives up after the timeout with FolderLocked.
 * The lock returned is on the folder the path names when acquire returns, never on one removed or
 * replaced while it waited; a path that names no folder any more fails like a missing one.
 */
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& o) noexcept
        : m_fd(o.m_fd)
    {
        o.m_fd = -1;
    }

    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const QString& folder, int timeoutMs = 5000);

private:
    int m_fd = -1;
};

/** @brief Plain file helpers: whole reads, atomic replacement, positioned writes. */
namespace FileIo {
/** The failure numbers of these helpers. */
enum Error : qint32
{
    WriteFailed = 1014,
    ReadFailed = 1015,
    FolderLocked = 1024,
};

/**
 * The whole file; ReadFailed when it exists but cannot be read, is no regular file (device, FIFO) or
 * is larger than 1 GiB. nullopt when it does not exist.
 */
[[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const QString& path);
/**
 * readAll into buf, reusing its memory when buf is not shared (a big buffer touched before costs no
 * page faults). False (buf empty) when the file does not exist; buf is empty after a failure too.
 */
[[nodiscard]] DvResult<bool> readAllInto(const QString& path, QByteArray& buf);
/** Up to `size` bytes from the start of a regular file; empty when it does not exist. */
[[nodiscard]] DvResult<QByteArray> readHead(const QString& path, qsizetype size);
/**
 * Opens a regular file for reading: -1 when it does not exist. Devices, FIFOs and folders are refused
 * without blocking (a FIFO would wait for a writer, a device never ends).
 */
[[nodiscard]] DvResult<int> openRegular(const QString& path);
/**
 * Writes a temporary file beside `path` (mode and ACL of the old file), flushes, renames over it.
 * tempPath names the temporary file where other software expects a fixed name. A new file takes
 * mode and ACL from newFileModel when that names a regular file, else it gets newMode.
 * With durable false the file is not flushed to the disk before the rename (files that are
 * copies of data kept elsewhere): a kill still leaves the old file or the new one, never a
 * truncated one; a power loss may leave an empty one.
 */
[[nodiscard]] DvResult<void> writeAtomic(const QString& path, QByteArrayView content, int newMode = 0644,
                                         const QString& tempPath = {}, const QString& newFileModel = {},
                                         bool durable = true);
/** Writes all of data at offset, retrying short writes; `path` names the file in the failure. */
[[nodiscard]] DvResult<void> writeFully(int fd, const char* data, qsizetype size, qint64 offset, const QString& path);
/** Removes a file; a missing file is fine. */
[[nodiscard]] DvResult<void> remove(const QString& path);
QString osText(int err);
/** Test seam: when set, the n-th following atomic write fails after writing half its temp file. */
void failAtomicWriteAfter(int n);
/** Test seam: while set, carrying a file's access list over to its rewrite fails. */
void failAccessListCopy(bool on);
} // namespace FileIo

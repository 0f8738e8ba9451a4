#pragma once

#include "platform/core/chandles.h"
#include "platform/core/dverror.h"
#include "platform/fs/filesig.h"
#include "platform/fs/realpath.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace FolderAnchors {
class Frame;
}
class FolderLock;

namespace FileIo {
/**
 * Opens a folder to write in. With `within` set it must really lie within that folder (links and
 * ".." resolved, checked on the folder opened, so a link swapped in meanwhile is caught). With
 * `listed` (the folder as a lock holds it, FolderLock::id(), or as a walk listed it), any other
 * folder there is FolderReplaced.
 */
[[nodiscard]] DvResult<UniqueFd> openFolderForWrite(const QString& folder, const QString& within = {},
                                                    const std::optional<FileId>& listed = {});
/** openFolderForWrite of the folder of a frame a lock or walk hands down, opened from it. */
[[nodiscard]] DvResult<UniqueFd> openFolderForWrite(const FolderAnchors::Frame& folder, const QString& within = {},
                                                    const std::optional<FileId>& listed = {});
/**
 * Opens path for positioned writes (created with newMode when create is set), never through a link:
 * a link, a folder, a device or a FIFO at path fails, and so does a file with more than one name (a
 * hard link, whose other name may lie outside the tree). With `within` set, path's folder must
 * really lie within it; with `folderListed`, path's folder must be that one (openFolderForWrite).
 * The caller writes through writeInPlace.
 */
[[nodiscard]] DvResult<UniqueFd> openForWrite(const QString& path, bool create, int newMode = 0644,
                                              const QString& within = {},
                                              const std::optional<FileId>& folderListed = {});
/**
 * openForWrite of path, a file in the folder of a frame a lock or walk hands down: the folder is
 * opened from the frame, the file by path's last name in it; path names it for failures and changes.
 */
[[nodiscard]] DvResult<UniqueFd> openForWrite(const FolderAnchors::Frame& folder, const QString& path, bool create,
                                              int newMode = 0644, const QString& within = {},
                                              const std::optional<FileId>& folderListed = {});
/** Writes all of data at offset, retrying short writes; `path` names the file in the failure. */
[[nodiscard]] DvResult<void> writeFully(int fd, const char* data, qsizetype size, qint64 offset, const QString& path);
/**
 * writeFully into a file openForWrite opened: an in-place write, which the fault seam may cut off
 * half-way (Faults::inPlaceWriteFailsAfter).
 */
[[nodiscard]] DvResult<void> writeInPlace(int fd, const char* data, qsizetype size, qint64 offset, const QString& path);

/**
 * @brief A file held open for positioned writes over many calls, such as a record file that a bulk
 * run appends to entry by entry: one write each time instead of opening the folder and the file.
 *
 * Opened as openForWrite opens (never through a link nor a file with a second name, `within` checked
 * on the folder opened). It stays on the file it opened: a caller that keeps it across calls compares
 * dev() and ino() with what the path names now (a stat it makes anyway) and opens anew when another
 * file took the name. Each write counts for changes(), a DeferredSync and the fault seam as a
 * write through writeInPlace does.
 */
class HeldFile
{
public:
    [[nodiscard]] static DvResult<std::unique_ptr<HeldFile>> open(const QString& path, const QString& within = {},
                                                                  const std::optional<FileId>& folderListed = {});
    /** open of path, a file in the folder of a frame a lock or walk hands down, as openForWrite takes it. */
    [[nodiscard]] static DvResult<std::unique_ptr<HeldFile>> open(const FolderAnchors::Frame& folder,
                                                                  const QString& path, const QString& within = {},
                                                                  const std::optional<FileId>& folderListed = {});
    /**
     * The file `name` in the folder lock holds, opened through the lock's own descriptor: the folder
     * was proven under the lock to lie beneath the root (FolderLock::beneath()), so no path is
     * resolved from the root again. path: the file's path, for messages and the batch's bookkeeping.
     */
    [[nodiscard]] static DvResult<std::unique_ptr<HeldFile>> openIn(const FolderLock& lock, const QString& name,
                                                                    const QString& path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    /** Writes all of data at offset. */
    [[nodiscard]] DvResult<void> write(const char* data, qsizetype size, qint64 offset);
    /** The file's signature now (one fstat); not existing when that fails. */
    FileSig sig() const;
    /** Its signature as it was opened (the fstat the open checked it with). */
    const FileSig& sigAtOpen() const { return m_sigAtOpen; }
    quint64 dev() const { return m_dev; }
    quint64 ino() const { return m_ino; }
    const QString& path() const { return m_path; }
    /** The file's folder as opened with it (`within` checked), with its device and inode. */
    int folderFd() const { return m_dirFd.get(); }
    quint64 folderDev() const { return m_dirDev; }
    quint64 folderIno() const { return m_dirIno; }

private:
    /** The file `name` in the folder open as dirFd (opened for writes, `within` checked), as open opens it. */
    static DvResult<std::unique_ptr<HeldFile>> openInFolder(UniqueFd dirFd, const QString& name, const QString& path);
    HeldFile() = default;
    UniqueFd m_fd;
    UniqueFd m_dirFd;
    quint64 m_dev = 0, m_ino = 0, m_dirDev = 0, m_dirIno = 0;
    FileSig m_sigAtOpen;
    QString m_path;
};

/**
 * Removes a file (a link as a link); a missing file is fine. With `within` set, path's folder must
 * really lie within that folder, checked on the folder opened as openFolderForWrite does. With
 * `folderListed`, the identity a walk listed path's folder under, any other folder there is
 * FolderReplaced and nothing goes.
 */
[[nodiscard]] DvResult<void> remove(const QString& path, const QString& within = {},
                                    const std::optional<FileId>& folderListed = {});
/**
 * Removes the file `name` (a link as a link, never a folder) from the folder `in` holds, reached
 * through the frame and no path: a folder put under its name since loses nothing. A missing file is
 * fine; name is one name in the folder. With `within` set, the folder must still lie within that one.
 */
[[nodiscard]] DvResult<void> remove(const FolderAnchors::Frame& in, const QString& name, const QString& within = {});
/**
 * Renames a file to another name in the same folder (a link as a link, never through it). Without
 * `replace` an existing `to` fails the rename. With `within` set the folder must really lie within
 * that folder, checked on the folder opened as openFolderForWrite does. With `folderListed` (the
 * folder as locked or listed), any other folder there is FolderReplaced and nothing is renamed.
 */
[[nodiscard]] DvResult<void> renameIn(const QString& from, const QString& to, bool replace, const QString& within = {},
                                      const std::optional<FileId>& folderListed = {});
/**
 * Makes a folder (mode 0777 less the umask); an existing folder is fine, a link or a file there fails.
 * With `within` set, the new folder's parent must really lie within that folder, checked on the
 * parent opened as openFolderForWrite does, so a parent swapped for a link meanwhile takes nothing.
 * With `parentListed` (the parent as locked or listed), any other parent there is FolderReplaced.
 */
[[nodiscard]] DvResult<void> makeFolder(const QString& path, const QString& within = {},
                                        const std::optional<FileId>& parentListed = {});
/**
 * makeFolder, telling whether the folder was made now (`made`) or was there. With `durable`, a folder
 * made inside a deferred scope reaches the disk, its name in the parent included, with the scope's
 * flush.
 */
[[nodiscard]] DvResult<void> makeFolder(const QString& path, bool& made, bool durable);
/** As above, path a name in the folder of the parent's frame a walk hands down, made from it. */
[[nodiscard]] DvResult<void> makeFolder(const FolderAnchors::Frame& parent, const QString& path, bool& made,
                                        bool durable);
/**
 * Makes a folder and every missing folder above it, each as makeFolder makes it (with `within`, each
 * new folder's parent must really lie within that folder); an existing folder is fine.
 */
[[nodiscard]] DvResult<void> makePath(const QString& path, const QString& within = {});
/** Removes an empty folder; a missing one is fine. */
[[nodiscard]] DvResult<void> removeFolder(const QString& path);
/**
 * Removes the folder path and everything in it, in one walk over folder descriptors from path's own:
 * a link inside is removed, never followed, and a folder is entered only as what it was when listed,
 * so nothing outside path goes whatever is swapped in meanwhile. A link or a file at path itself goes
 * as that name alone. A missing path is fine, and so is a trailing separator. With `within` set,
 * path's folder must really lie within that folder, checked as openFolderForWrite checks. The walk
 * goes on past a failure; the first is returned.
 */
[[nodiscard]] DvResult<void> removeTree(const QString& path, const QString& within = {});
/**
 * Whether a file's name, as the listing gives its bytes, makes it worth a look; asked before anything
 * else is read of it or its name is decoded, since a sweep lists every file of a folder.
 */
using SweepCandidate = std::function<bool(QByteArrayView name)>;
/** Whether a candidate goes, by its name and last write (nanoseconds since the epoch). */
using SweepDoomed = std::function<bool(const QString& name, qint64 mtimeNs)>;
/**
 * Removes every regular file in the folder open as dirFd that candidate and doomed pick; a link or a
 * folder is never removed, whatever its name. Best effort: what cannot be read or removed stays for
 * the next sweep.
 */
void sweepFolderFiles(int dirFd, const SweepCandidate& candidate, const SweepDoomed& doomed);
/**
 * Whether name is a temporary file the safe writer left when its process was killed: named as the
 * writer names them with the id of a process that no longer runs here, and last written long enough
 * before nowMs that no writer on another machine sharing the folder can still be at it.
 */
bool isWriterLitter(const QString& name, qint64 mtimeNs, qint64 nowMs);
/**
 * The safe writer sweeps a folder's litter (isWriterLitter) before its first write there in a
 * process; this forgets which folders it swept, so the next write sweeps again (tests).
 */
void forgetLitterSweeps();

// Files outside the server tree, which the safe writer does not fit. Their failures carry the
// file-system object's numbers (FsError), as their callers report them.

/**
 * Makes path as a new file and opens it for writing (mode less the umask): FsError::FileExists when
 * the name is taken, by a link too. For a file of ours that nobody else reads while it is written:
 * a work copy, a marker, an empty file an editor is to fill.
 */
[[nodiscard]] DvResult<UniqueFd> openNew(const QString& path, int mode = 0666);
/**
 * Opens a file the user named for a stream written as it goes over many calls, such as a report:
 * made or emptied in place (mode 0666 less the umask), reached as the user's own path reaches it.
 * Never for the tree: no temporary file, nothing of an old file kept.
 */
[[nodiscard]] DvResult<UniqueFd> openOutput(const QString& path);
/**
 * Opens a log of ours to append to, made when missing (mode 0666 less the umask), reached as its
 * path reaches it. Each write lands at the end, whoever else appends.
 */
[[nodiscard]] DvResult<UniqueFd> openAppend(const QString& path);
/**
 * Opens a lock file of ours for reading and writing, made when missing (mode 0600), never through a
 * link, nothing of it emptied: the caller takes its lock (flock) and proves with heldAt that the name
 * still names it.
 */
[[nodiscard]] DvResult<UniqueFd> openLock(const QString& path);
/** Whether path names the very file fd holds (the same device and inode), a link not followed. */
bool heldAt(int fd, const QString& path);
/** Removes path while it names the file fd holds, and only then; false when it names another or none. */
bool removeHeld(int fd, const QString& path);
} // namespace FileIo

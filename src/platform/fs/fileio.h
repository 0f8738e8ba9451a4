#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

/**
 * @brief Identity of a file's content as far as stat tells: changes whenever the file is replaced or
 * written, as long as its time stamps move (see settled).
 */
struct FileSig
{
    bool exists = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
    /**
     * The file's time stamps were clearly older than the moment the signature was taken, so any
     * later change of the file gives another signature. Otherwise a later version may carry this
     * one: stamps do not move within their tick (a whole second on ext3, on ext4 with small inodes
     * and on many shares; a tick of the kernel's coarse clock elsewhere), and a file replaced by
     * rename may get the inode of one replaced before it. A missing file is settled: what comes
     * later exists.
     */
    bool settled = true;

    static FileSig of(const QString& path);
    /** The signature of what a stat or fstat gave; takenNs is clockNs() read before that call. */
    static FileSig of(const struct stat& st, qint64 takenNs);
    /** The clock the moment a signature is taken is read from: ns since the epoch. */
    static qint64 clockNs();
    /** The same file, size and stamps; whether either was settled plays no part. */
    friend bool operator==(const FileSig& a, const FileSig& b)
    {
        return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs
               && a.ctimeNs == b.ctimeNs;
    }
    /**
     * What was read while the file had this signature still holds for the file whose signature is
     * `now`: equal, and this one settled when it was taken (Git's rule for "racily clean" entries).
     */
    bool vouchesFor(const FileSig& now) const { return settled && *this == now; }
};

/**
 * @brief Exclusive lock on a folder for read-modify-write of the files in it.
 *
 * flock on the directory descriptor (no lock files); gives up after the timeout with FolderLocked
 * ("Archiv ist gesperrt: " and the folder). The lock returned is on the folder the path names when
 * acquire returns, never on one removed or replaced while it waited; a path that names no folder any
 * more fails like a missing one.
 */
class FolderLock
{
public:
    /**
     * A folder's descriptor kept from one lock of it to the next, for a run that locks the same
     * folder for every entry: the next lock reuses it while the path still names that folder. It
     * must outlive every lock taken on it.
     */
    class Kept
    {
    public:
        Kept() = default;
        ~Kept();
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        Kept(Kept&& o) noexcept;
        Kept& operator=(Kept&& o) noexcept;

    private:
        friend class FolderLock;
        int m_fd = -1;
        quint64 m_dev = 0, m_ino = 0;
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& o) noexcept
        : m_fd(o.m_fd)
        , m_kept(o.m_kept)
        , m_sig(o.m_sig)
    {
        o.m_fd = -1;
    }

    /** timeoutMs below 0: the default, 5 s. */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const QString& folder, int timeoutMs = -1);
    /** acquire on the descriptor kept from the last lock of folder, when the path still names that folder. */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const QString& folder, Kept& kept,
                                                                       int timeoutMs = -1);
    /** Test seam: the default wait of acquire (5000 ms; a negative value restores it). */
    static void setDefaultTimeout(int timeoutMs);
    /** How many locks the process holds now (any thread). */
    static int held();
    /** The folder's signature as the lock was taken. */
    const FileSig& sigAtLock() const { return m_sig; }
    /** The folder's signature now (one fstat of the locked folder). */
    FileSig sigNow() const;
    /**
     * Whether the locked folder holds this name (exactly as spelled; a link counts as what it is).
     * True as well when that cannot be told.
     */
    bool holds(const QByteArray& name) const;

private:
    int m_fd = -1;
    bool m_kept = false; // the descriptor belongs to a Kept
    FileSig m_sig;
};

/** @brief Plain file helpers: whole reads, atomic replacement, positioned writes. */
namespace FileIo {
/**
 * Counts changes made through this namespace in the process (writes, renames, removals, folders
 * made or removed), any thread, before and after each: a cache of file signatures taken while it
 * stayed the same has seen none of our own changes since.
 */
quint64 changes();
/** This process's id, asked of the kernel once (again in a child after fork): temporary names carry it. */
pid_t processId();
/**
 * Counts a change of path (or of two, a rename's) as it starts and as it ends, for changes() and
 * changedSince(): a signature taken while one runs is never trusted afterwards. The helpers here use
 * it; writers of their own too. No path stands for a change of unknown reach.
 */
class Changing
{
public:
    explicit Changing(QString path = {});
    Changing(const QString& from, const QString& to);
    ~Changing();
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;

private:
    QString m_path, m_second;
};
/**
 * Appends to paths the files and folders changed through this namespace since changes() returned
 * `since`. False when that is no longer known (too many changes since, or one of unknown reach):
 * anything may have changed then.
 */
[[nodiscard]] bool changedSince(quint64 since, QStringList& paths);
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
 * @brief A folder that reads must stay within, resolved and opened once: a file below it is read from
 * its own folder opened beneath it (links and ".." resolved, checked on the folder opened, so a link
 * swapped in meanwhile is caught), and the file itself is never opened through a link.
 *
 * For files other accounts may replace, such as an archive entry's: a link planted there would
 * hand us the bytes of whatever it names. The const members may be called from any thread.
 */
class TreeRoot
{
public:
    /** root as named (a link on the way is fine): resolved and opened now. */
    explicit TreeRoot(const QString& root);
    ~TreeRoot();
    TreeRoot(const TreeRoot&) = delete;
    TreeRoot& operator=(const TreeRoot&) = delete;

    /** The root with links resolved; empty when it could not be resolved (every open fails then). */
    const QString& real() const { return m_real; }
    /**
     * Opens a folder below the root (or the root itself) to open files in: -1 when it does not
     * exist, ReadFailed when it lies outside. The caller closes the descriptor.
     */
    [[nodiscard]] DvResult<int> openFolder(const QString& folder) const;
    /**
     * Opens a file below the root for reading, in its folder as openFolder opens it: -1 when it or
     * its folder does not exist. ReadFailed for a link ("ist eine Verknüpfung"), for anything but a
     * regular file (a device or FIFO refused without blocking) and for a folder outside. st, when
     * given, receives the file's stat. The caller closes the descriptor.
     */
    [[nodiscard]] DvResult<int> openFile(const QString& path, struct stat* st = nullptr) const;
    /** name in a folder that openFolder opened, as openFile opens it; path names the file in failures. */
    [[nodiscard]] static DvResult<int> openFileIn(int folder, const QString& name, const QString& path,
                                                  struct stat* st = nullptr);
    /** The whole file as FileIo::readAll reads it, opened as openFile opens it. */
    [[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const QString& path) const;
    /** Up to `size` bytes from its start as FileIo::readHead reads them, opened as openFile opens it. */
    [[nodiscard]] DvResult<QByteArray> readHead(const QString& path, qsizetype size) const;

private:
    QString m_named, m_real;
    int m_fd = -1;
};
/**
 * What a new file made in a folder takes from the folder's model file (see AtomicWrite::newFileModel),
 * read once for many writes there: a run that makes many files in one folder asks the model once.
 * Valid while the model and its folder are unchanged: the caller watches both.
 */
struct NewFileModel
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    /** The model's access list as the kernel keeps it; empty when it has none. */
    QByteArray accessList;
    /** The folder hands new files an access list (a default list), which a model without one drops. */
    bool folderGivesAccessList = true;
    /** Owner and group a file made in the folder gets by itself (the folder's group when set-group-id). */
    uid_t madeUid = 0;
    gid_t madeGid = 0;
    /** The file system of the folder. */
    quint64 dev = 0;
};
/**
 * The model for new files in the model's own folder. nullopt when the model is no regular file or a
 * link (it lends nothing then); an error when its access list cannot be read.
 */
[[nodiscard]] DvResult<std::optional<NewFileModel>> readNewFileModel(const QString& model);

/** How writeAtomic writes a file. */
struct AtomicWrite
{
    /** Mode of a new file that has no model. */
    int newMode = 0644;
    /**
     * A fixed name for the temporary file in the target's folder, where other software expects one
     * (a stale file or link of that name is removed first); empty: an unpredictable name.
     */
    QString tempName;
    /** A regular file whose owner, mode and access list a new file takes. */
    QString newFileModel;
    /**
     * False for files that are copies of data kept elsewhere: not flushed to the disk before the
     * rename. A kill still leaves the old file or the new one; a power loss may leave an empty one.
     */
    bool durable = true;
    /** When set: the folder written must really lie within this folder, links and ".." resolved. */
    QString within;
    /**
     * The model read before for files in the target's folder (readNewFileModel): used in place of
     * newFileModel, without a look at that file. Not owned; must outlive the write.
     */
    const NewFileModel* model = nullptr;
    /**
     * The caller knows that no file has the target's name (it holds the folder's lock and follows its
     * names): the name is not looked at first, and a file found there at the rename after all fails
     * the write and stays as it is.
     */
    bool knownNew = false;
    /**
     * A descriptor of the target's folder that the caller opened as openFolderForWrite opens (with
     * `within` checked) and holds for many writes, while the path still leads to it: used in place
     * of opening the folder again. Not closed here.
     */
    int folder = -1;
};

/**
 * Replaces `path` in one rename by a temporary file made exclusively in the same folder.
 *
 * No name written is ever followed as a link: a link at `path` or at a fixed temporary name fails
 * or is removed, never written through. The old file's owner, group, mode and access list are
 * carried over; what cannot be carried over fails the write and keeps the old file. One exception:
 * a writer that may not give the file to its owner (not root) replaces it under its own name when
 * the owner, a member of the file's group, reaches it through that group as before. A new file takes
 * them from how.newFileModel when that names a regular file (the owner where we may), else how.newMode.
 */
[[nodiscard]] DvResult<void> writeAtomic(const QString& path, QByteArrayView content, const AtomicWrite& how);
/** writeAtomic with the fields of AtomicWrite as arguments; tempPath names a file in path's folder. */
[[nodiscard]] DvResult<void> writeAtomic(const QString& path, QByteArrayView content, int newMode = 0644,
                                         const QString& tempPath = {}, const QString& newFileModel = {},
                                         bool durable = true);
/**
 * Opens path for positioned writes (created with newMode when create is set), never through a link:
 * a link, a folder, a device or a FIFO at path fails, and so does a file with more than one name (a
 * hard link, whose other name may lie outside the tree). With `within` set, path's folder must
 * really lie within it. The caller closes the descriptor.
 */
[[nodiscard]] DvResult<int> openForWrite(const QString& path, bool create, int newMode = 0644,
                                         const QString& within = {});
/**
 * @brief A file held open for positioned writes over many calls, such as a record file that a bulk
 * run appends to entry by entry: one write each time instead of opening the folder and the file.
 *
 * Opened as openForWrite opens (never through a link nor a file with a second name, `within` checked
 * on the folder opened). It stays on the file it opened: a caller that keeps it across calls compares
 * dev() and ino() with what the path names now (a stat it makes anyway) and opens anew when another
 * file took the name. Each write counts for changes(), a DeferredSync and the power-loss seam as a
 * write through openForWrite does.
 */
class HeldFile
{
public:
    [[nodiscard]] static DvResult<std::unique_ptr<HeldFile>> open(const QString& path, const QString& within = {});
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    /** Writes all of data at offset. */
    [[nodiscard]] DvResult<void> write(const char* data, qsizetype size, qint64 offset);
    /** The file's signature now (one fstat); not existing when that fails. */
    FileSig sig() const;
    quint64 dev() const { return m_dev; }
    quint64 ino() const { return m_ino; }
    const QString& path() const { return m_path; }
    /** The file's folder as opened with it (`within` checked), with its device and inode. */
    int folderFd() const { return m_dirFd; }
    quint64 folderDev() const { return m_dirDev; }
    quint64 folderIno() const { return m_dirIno; }

private:
    HeldFile() = default;
    int m_fd = -1;
    int m_dirFd = -1;
    quint64 m_dev = 0, m_ino = 0, m_dirDev = 0, m_dirIno = 0;
    QString m_path;
};
/**
 * Opens a folder to write in. With `within` set it must really lie within that folder (links and
 * ".." resolved, checked on the folder opened, so a link swapped in meanwhile is caught). The caller
 * closes the descriptor.
 */
[[nodiscard]] DvResult<int> openFolderForWrite(const QString& folder, const QString& within = {});
/** Fills the temporary file of writeAtomicWith, from offset 0 on; a failure ends the write. */
using ContentWriter = std::function<DvResult<void>(int fd)>;
/** writeAtomic for content that comes in pieces, such as the copy of a big file. */
[[nodiscard]] DvResult<void> writeAtomicWith(const QString& path, const ContentWriter& write, const AtomicWrite& how);
/**
 * Copies a regular file through writeAtomicWith in pieces, so memory stays small whatever the
 * file's size. ReadFailed when the source is missing, is no regular file or is above the 1 GiB the
 * whole reads take (a file the store could not read back).
 */
[[nodiscard]] DvResult<void> copyAtomic(const QString& from, const QString& to, const AtomicWrite& how);
/**
 * copyAtomic from a regular file already open for reading (TreeRoot::openFile), read from where it
 * stands; `from` names it in failures. The caller closes the descriptor.
 */
[[nodiscard]] DvResult<void> copyAtomicFrom(int fromFd, const QString& from, const QString& to, const AtomicWrite& how);
/** copyAtomic with the fields of AtomicWrite as arguments. */
[[nodiscard]] DvResult<void> copyAtomic(const QString& from, const QString& to, int newMode = 0644,
                                        const QString& newFileModel = {}, bool durable = true);
/** Writes all of data at offset, retrying short writes; `path` names the file in the failure. */
[[nodiscard]] DvResult<void> writeFully(int fd, const char* data, qsizetype size, qint64 offset, const QString& path);
/**
 * Removes a file (a link as a link); a missing file is fine. With `within` set, path's folder must
 * really lie within that folder, checked on the folder opened as openFolderForWrite does.
 */
[[nodiscard]] DvResult<void> remove(const QString& path, const QString& within = {});
/**
 * Renames a file to another name in the same folder (a link as a link, never through it). Without
 * `replace` an existing `to` fails the rename. With `within` set the folder must really lie within
 * that folder, checked on the folder opened as openFolderForWrite does.
 */
[[nodiscard]] DvResult<void> renameIn(const QString& from, const QString& to, bool replace,
                                      const QString& within = {});
/**
 * Makes a folder (mode 0777 less the umask); an existing folder is fine, a link or a file there fails.
 * With `within` set, the new folder's parent must really lie within that folder, checked on the
 * parent opened as openFolderForWrite does, so a parent swapped for a link meanwhile takes nothing.
 */
[[nodiscard]] DvResult<void> makeFolder(const QString& path, const QString& within = {});
/** Removes an empty folder; a missing one is fine. */
[[nodiscard]] DvResult<void> removeFolder(const QString& path);

/** How DeferredSync makes its writes durable. */
enum class SyncMethod
{
    /**
     * One syncfs per file system at each flush, which writes out what the files written since hold
     * (a file that replaces another is still written out and waited for before its rename).
     */
    FileSystem,
    /**
     * Each file written out and waited for as it is written (no cache flush), then one fsync per
     * folder written at each flush: the journal commit that fsync forces carries the renames and
     * flushes the disk's cache once (Git's batch scheme). Relies on a journalling file system
     * (ext4, XFS) committing all pending metadata together.
     */
    WriteOutThenFlush,
};

/**
 * @brief Many writes made durable together instead of one by one.
 *
 * While one exists, writes through this namespace that would be flushed one by one (durable atomic
 * writes) are only written out, and positioned writes are noted too; flush() makes everything
 * written since the last flush durable at once. What a flush has not covered may be lost to a
 * power failure (never to a killed process): callers delete nothing whose copy is not yet flushed.
 * One thread. A second scope made while one exists joins it: both flush the same writes.
 */
class DeferredSync
{
public:
    explicit DeferredSync(SyncMethod method = SyncMethod::FileSystem);
    /** Closes what the scope holds without a flush: the owner decides whether to flush. */
    ~DeferredSync();
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

    /** True while a scope exists. */
    static bool active();
    SyncMethod method() const;
    /** Makes every write since the last flush durable. WriteFailed when the file system reports a failure. */
    [[nodiscard]] DvResult<void> flush();
    /** Writes since the last flush. */
    int pending() const;

    struct State;

private:
    State* m_state;
};

/**
 * Test seam standing in for a power failure: records every write, rename and removal made through
 * this namespace with what it replaced, in logFolder (outside the tree written), and forgets them
 * at each flush of a DeferredSync. restore() then puts back the state of the last flush, except that
 * removals stay done (a journal may commit them before the data around them). While it records, a
 * flush does not wait for the disk. Crossing a fork: the child records and is cut off, the parent
 * restores.
 */
namespace PowerLoss {
void record(const QString& logFolder);
void stop();
/** The process ends (exit code CutExit) just before its n-th recorded event (1-based); 0: never. */
void cutAt(qint64 n);
/** Events recorded since record(): writes, renames, removals, flushes. */
qint64 events();
constexpr int CutExit = 86;
/** Undoes every recorded change in logFolder, newest first. */
[[nodiscard]] DvResult<void> restore(const QString& logFolder);
} // namespace PowerLoss
QString osText(int err);
/** Test seam: when set, the n-th following atomic write fails after writing half its temp file. */
void failAtomicWriteAfter(int n);
/** Test seam: the next DeferredSync flush fails with err, as a disk reporting a lost write does. */
void failNextFlush(int err);
/** Test seam: while set, carrying a file's access list over to its rewrite fails. */
void failAccessListCopy(bool on);
/**
 * Test seam: signatures as a file system keeping whole seconds gives them, their stamps' nanoseconds
 * dropped (what stat itself reports is not changed). Crosses a fork.
 */
void wholeSecondStamps(bool on);
} // namespace FileIo

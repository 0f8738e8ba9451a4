#pragma once

// Shared by the parts of the file layer only; nothing outside platform/fs includes it.

#include "platform/core/chandles.h"
#include "platform/core/forkgate.h"
#include "platform/fs/deferredsync.h"
#include "platform/fs/descriptorbudget.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/nulname.h"
#include "platform/fs/realpath.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <linux/openat2.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace FolderAnchors {
class Frame;
class FrameFolder;
} // namespace FolderAnchors

namespace FileIo::detail {
/**
 * openat2(2) with how. The kernel refuses a ".." it cannot prove stays beneath (EAGAIN) when any
 * rename on the system raced the lookup: asked again, as it asks, a few times before that stands.
 */
int openat2Again(int dirFd, const char* path, const open_how& how);
/** No bytes for a text holding U+0000, which so names nothing: the kernel would stop reading at it. */
inline QByteArray nativePath(const QString& p) { return FileIo::holdsNul(p) ? QByteArray() : QFile::encodeName(p); }

/** "Schreibfehler: path (the system's text)". */
DvError writeError(const QString& path, int err);
/** "Schreibfehler: path (why)". */
DvError writeFault(const QString& path, const QString& why);
/**
 * FolderReplaced for a folder listed that is gone from under its name (moved away, removed), with
 * no other in its place: the same number, since the folder listed is not there for the step either,
 * but no word of a replacement.
 */
DvError goneError(const QString& folder);
/** "Lesefehler: path (why)". */
DvError readError(const QString& path, const QString& why);
/** "Lesefehler: path (the system's text)", carrying err. */
DvError readError(const QString& path, int err);
QString linkText();
QString outsideText(const QString& within);
/** The folder open as fd is the one a listing saw (device and inode); a failed fstat is no proof. */
bool isListed(int fd, quint64 dev, quint64 ino);
/**
 * Before the first write of this process into folder (open as dirFd), removes what killed writers
 * left there (isWriterLitter): litter goes where writes happen, and a run that writes nothing reads
 * no folder for it.
 */
void sweepLitterBeforeWrite(int dirFd, std::optional<FileId> known = std::nullopt);
/** Calls the test seam's beforeStepIn, when one is in force. */
void beforeStepIn(FolderStep step, const QString& folder);

// Bigger than any file read whole here; a larger one is damaged or hostile.
constexpr qint64 kMaxRead = qint64(1) << 30;

/** The folder part and the name of a path; the name is empty for "/" or a trailing separator. */
std::pair<QString, QString> splitPath(const QString& path);
/**
 * The frame of the folder path lies in for a caller that holds none: one that found no folder
 * (Frame::noFolder), so each look or open through it goes by that folder's path.
 */
FolderAnchors::Frame byPathOf(const QString& path);
/** The folder holding a path, open, and the path's name in it. */
struct Holder
{
    UniqueFd dir; ///< -1 where the folder does not exist and the caller allowed that
    QString name;
};
/**
 * The folder holding path, opened as openFolderForWrite opens it, and path's name in it. A path
 * that names no entry ("/", ".", "..", a trailing separator) fails with badName. With
 * absentIsNothing, a folder that does not exist is a Holder without a folder: nothing to remove.
 */
[[nodiscard]] DvResult<Holder> openHolder(const QString& path, const QString& within, int badName,
                                          bool absentIsNothing = false, const std::optional<FileId>& listed = {});
/**
 * openHolder of path, a name in the folder of a frame a lock or walk hands down: that folder is
 * opened from the frame, path's last name is the name in it (path names it in failures).
 */
[[nodiscard]] DvResult<Holder> openHolder(const FolderAnchors::Frame& folder, const QString& path,
                                          const QString& within, int badName, bool absentIsNothing = false,
                                          const std::optional<FileId>& listed = {});
/**
 * Opens the folder `rel` below the open folder root with flags (O_PATH to open files in, O_RDONLY
 * to sync or list it), failing when any step leaves it (a link swapped in). -1 with errno set.
 */
int openBeneath(int root, const QByteArray& rel, int flags);
/**
 * True when rel, a name relative to a folder held, stays in it by its text: not absolute, and no
 * ".." among its names. A look bound to its holder refuses any other (EXDEV).
 */
bool staysBeneath(QStringView rel);
/**
 * openat(2) of rel from the folder open as dirFd, never leaving it: ".." past it, an absolute name
 * and a link leading out fail with EXDEV (with noLinks, any link on the way fails with ELOOP).
 * Kernels without openat2 are served name by name: a link on the way is followed only while its
 * text is relative and holds no "..". An empty rel names nothing. -1 with errno set.
 */
int openUnder(int dirFd, const QByteArray& rel, int flags, bool noLinks = false);
/** How openWithin ended: the folder opened, or why not. */
struct Within
{
    int fd = -1;
    int err = 0;          ///< the system's error when nothing was opened and the folder is not outside
    bool outside = false; ///< the folder lies outside the root, or a step on the way left it
};
/**
 * The one way a folder below a root is opened, for reads and writes alike: folder must really lie
 * within the root open as rootFd (real: its resolved path; named: as configured, may be empty),
 * links and ".." resolved and checked on the folder opened, so a link swapped in meanwhile is
 * caught. flags as openBeneath takes them. The caller closes the descriptor.
 */
Within openWithin(int rootFd, const QString& real, const QString& named, const QString& folder, int flags);
/**
 * openWithin of the folder of a frame a walk or lock hands down: the folder held, opened from the
 * frame while the kernel keeps it beneath the root (outside once it left the tree, nothing past the
 * budget where it is no longer there as it was got), never what its name names now. Only a frame
 * that found no folder, or whose folder was removed, goes by its path.
 */
Within openWithin(int rootFd, const QString& real, const QString& named, const FolderAnchors::Frame& folder, int flags);
/** Where the folder of a frame (FolderAnchors::FrameFolder) lies against a root now. */
enum class HeldAt
{
    Beneath, ///< the folder held lies beneath the root: read it through the frame
    Outside, ///< it left the tree: nothing in it is read or written through the root
    Gone,    ///< none: past the budget not there as it was got, or a lock's folder removed
    ByPath,  ///< removed since it was got: by its path, as without the frame
};
/** Where held lies against the root open as rootFd (real: its resolved path), proved on the folder held. */
HeldAt heldWithin(int rootFd, const QString& real, const FolderAnchors::FrameFolder& held);
/**
 * The path the kernel has for an open descriptor, the one place it is asked (through /proc); empty
 * when it cannot tell in full: a path longer than a path may be, or a file or folder removed.
 */
QString pathOfFd(int fd);
/** pathOfFd as the kernel spells it, byte for byte. */
QByteArray pathBytesOfFd(int fd);
/**
 * True when the file system of the open fd may be changed by another machine without this process
 * being told (NFS, SMB/CIFS, FUSE, 9p, Ceph, AFS and the like, by statfs's type): inotify hears
 * nothing of such a change, the kernel's name of a held folder may be stale (NFS) and a held folder
 * may act by its path (SMB), so where a folder lies is proved by a look from the root.
 */
bool onShare(int fd);
/** onShare of fd whose device the caller knows already (a frame's identity, a stat it made): no fstat. */
bool onShare(int fd, quint64 dev);
/** How a look from the root found a held folder. */
enum class FromRoot
{
    Reached,   ///< the root reaches the folder at its place, and the held descriptor is that folder
    Elsewhere, ///< another folder or nothing there, or the held descriptor answers for another
    Failed,    ///< the look itself failed (no descriptor free): it proves nothing
};
/**
 * The look from the root a share needs: place (an absolute path as the kernel spelt it when the
 * folder was found) is opened from the root open as rootFd, whose real path is real, name by name,
 * no link followed and never leaving it; the folder found there, and the one held as heldFd, must
 * both be `id`.
 */
FromRoot reachedFromRoot(int rootFd, const QByteArray& real, const QByteArray& place, int heldFd, const FileId& id);
/** Renames from to to in the folder dir unless to exists (EEXIST then); errno set on failure. */
bool renameNoReplace(int dir, const QByteArray& from, const QByteArray& to);
/**
 * renameNoReplace by a rename or a link that refuses an existing name in one step; nullopt where the
 * file system has neither (vfat, SMB without Unix extensions), nothing done then.
 */
std::optional<bool> renameRefusing(int dir, const QByteArray& from, const QByteArray& to);

/** A `within` folder resolved once: its real path and a descriptor of it. */
struct Root
{
    QString real;
    int fd = -1;
};
Root resolveRoot(const QString& within);

// --- reads

/** Up to `size` bytes from the start of the file open as fd. */
QByteArray readOpenHead(int fd, qsizetype size);

// --- attributes a rewrite carries over

/**
 * Opens name in the folder dir without following a link, for reading when it is a regular file we
 * may read (O_PATH otherwise); its stat in st, whether it is readable in readable. -1 with errno set.
 */
int openNoFollow(int dir, const QByteArray& name, struct stat& st, bool& readable);
/** The name of the access list among a file's extended attributes. */
constexpr const char* kAccessListName = "system.posix_acl_access";
/** The file system keeps no access lists. */
bool noAccessLists(int err);
/**
 * The raw access list of the file open as fd (an O_PATH descriptor asked through /proc): 0 with it
 * in list, else the errno (ENODATA: the file has none; EACCES: not readable to us, and no /proc).
 */
int rawAccessList(int fd, bool readable, QByteArray& list);
/**
 * Whether the owner of a file with these attributes still reaches its rewrite when another account
 * owns it: a member of the file's group, which has every right the owner had, and no access list
 * that could decide otherwise.
 */
bool ownerReachesThroughGroup(const struct stat& st, int fd, bool readable);

/** Folders by device and inode, as a walk has entered them. */
using FolderIds = std::set<std::pair<dev_t, ino_t>>;
/** The root an erase on a share proves each folder from: its descriptor and real path. */
struct ShareRoot
{
    int fd = -1;
    QByteArray real;
};
/**
 * A folder an erase holds open and empties, and where it must lie while it does: the place the
 * kernel named it at as the erase entered it. A folder deeper than a path can name has no place; it
 * must still be `name` in the folder above (`up`), and that one where it must lie.
 */
struct Placed
{
    int fd = -1;
    FileId id;
    QString place;
    const Placed* up = nullptr;
    QByteArray name;
    /** place as the kernel spells it, byte for byte: each removal compares it, so it is made once. */
    QByteArray placeBytes;
    /**
     * For the folder the erase began in where the kernel names none (no /proc): the folder its ".."
     * chain must reach, the root it must lie beneath.
     */
    std::optional<FileId> beneath;
    /** On a share, the root each proof looks from (see onShare); null on a local disk. */
    const ShareRoot* share = nullptr;
};
/**
 * True when the folder still lies where the erase entered it: one look at what the kernel names it
 * now, at any depth that a path can name. Moved out of the root, or anywhere else, it does not. On
 * a share the kernel's name is not asked: the root must reach the folder at its place, and the
 * folder held must still be the one entered.
 */
bool stillPlaced(const Placed& at);
/** Up from the folder open as fd by "..", as the kernel keeps the folders: true once it reaches `folder`. */
bool reachesUp(int fd, const FileId& folder);
/**
 * Removes everything inside the open folder dirFd in one walk over directory descriptors: a name
 * is never resolved again from the top, a link is removed and never followed, and a folder is
 * entered only as what it was when listed (O_NOFOLLOW). failed hears of each failure (errno and the
 * path shown below `shown`); the walk goes on. With `placed` (dirFd's place), each removal and each
 * folder entered first proves that the folder it acts in still lies where the erase found it; the
 * first that does not stops the whole walk there, named in `left`, and false comes back.
 */
bool emptyFolderAt(int dirFd, const QString& shown, FolderIds& visited,
                   const std::function<void(int err, const QString& path)>& failed, const Placed* placed = nullptr,
                   QString* left = nullptr);

// --- the deferred scope (deferredsync.cpp)

} // namespace FileIo::detail

namespace FileIo::detail {
/**
 * Files without a name (O_TMPFILE) made ahead on a thread of its own, in the one folder a deferred
 * scope writes new files into through a held descriptor. Making a file costs the file system more
 * than filling it (its search for a free inode), and that search then runs while the writer reads
 * and composes the next file. A file is handed out only in the folder it was made in (device and
 * inode looked at on the caller's descriptor when it asks) and only while the process and its
 * owner and group are those it was made by; the writer then sets owner, mode and access list on it
 * as on one it made itself. Files not handed out vanish with their descriptors.
 */
class UnnamedReserve
{
public:
    UnnamedReserve();
    ~UnnamedReserve();
    UnnamedReserve(const UnnamedReserve&) = delete;
    UnnamedReserve& operator=(const UnnamedReserve&) = delete;
    /** A file made ahead in the folder open as dirFd (device dev, inode ino); -1 when none is ready. */
    int take(int dirFd, quint64 dev, quint64 ino);
    /** Names the writer will look up soon in the folder it last took a file for through dirFd. */
    void lookUpSoon(int dirFd, std::vector<QByteArray> names);

private:
    void run();
    void dropReady(); // with m_mutex held

    const ForkGate::Mark m_madeIn; // a forked child has no thread: it takes and wakes nothing
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<UniqueFd> m_dir; // the folder's own descriptor, shared with a make under way
    quint64 m_dev = 0, m_ino = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    quint64 m_generation = 0; // a file made for an earlier folder or owner is dropped
    bool m_failed = false;    // the folder makes no such files: none tried again there
    bool m_stop = false;
    bool m_waiting = false; // the thread sleeps until told
    quint64 m_taken = 0;    // handed out in this folder
    size_t m_ahead = 0;     // how many the thread keeps ready now
    int m_callerFd = -1;    // the writer's descriptor of the folder, as its last take gave it
    std::vector<QByteArray> m_lookUp;
    std::vector<UniqueFd> m_discard; // made for a folder no longer asked for: closed on the thread
    std::deque<UniqueFd> m_ready;
    std::thread* m_thread = nullptr; // not joined in a forked child, where it does not run
};
} // namespace FileIo::detail

struct FileIo::DeferredSync::State
{
    SyncMethod method = SyncMethod::FileSystem;
    int users = 0;
    int pending = 0;
    std::map<quint64, UniqueFd> devices; ///< a folder's descriptor per file system (syncfs)
    /** A folder written since the last flush, kept open for its fsync there, on the descriptor budget. */
    struct HeldFolder
    {
        UniqueFd fd;
        DescriptorBudget::Share share;
    };
    std::map<QPair<quint64, quint64>, HeldFolder> folders; ///< folders written since the last flush (fsync)
    QList<QPair<quint64, quint64>> folderOrder;            ///< oldest first, to bound the descriptors held
    QSet<QString> positioned;                              ///< files written in place since the last flush
    /** A `within` folder resolved once per scope: its real path, and its descriptor the scope holds. */
    struct HeldRoot
    {
        QString real;
        UniqueFd fd;
    };
    std::map<QString, HeldRoot> roots;
    std::optional<DvError> failure;                  ///< a failed sync fails every later flush
    std::unique_ptr<detail::UnnamedReserve> reserve; ///< made at the first new file in a held folder
    /** A flush running behind (flushBehind): its thread, and its failure once it ended. */
    struct Behind
    {
        pid_t pid = 0;
        std::thread* thread = nullptr; // not joined in a forked child, where it does not run
        std::optional<DvError> failure;
    };
    Behind behind;
};

namespace FileIo::detail {
/** The deferred scope in force; null outside one. */
DeferredSync::State* deferred();
/** The root of `within`: resolved once per deferred scope, else for this call (closed by the caller). */
Root rootOf(const QString& within, bool& owned);
/** A write in the folder open as dirFd, whose device and inode are known, for the scope's flush. */
void noteFolderIds(int dirFd, quint64 dev, quint64 ino);
/** A write in the folder open as dirFd, for the scope's flush. */
void noteFolder(int dirFd);
/** A file written in place, for a flush that writes out each file (SyncMethod::WriteOutThenFlush). */
void notePositioned(const QString& path);
/**
 * In place of an fsync inside a deferred scope: the file's write-out as the scope's method wants it,
 * waited for when wait is set. A failed write-out that was waited for fails the scope's next flush.
 */
void writeOut(int fd, bool wait = false);

// --- the fault seam (faultseam.cpp)

/** The faults in force: all off outside a FaultScope. */
Faults& faults();
/** Counts a countdown of the seam down: true when it is reached now (it is off after that). */
bool reached(int& countdown);

/** The power-loss recording (Faults::powerLossLog). */
namespace PowerLog {
bool on();
/** One event; the process ends here when the cut is reached. */
void event();
/** A write of path is about to begin: its bytes as they are, unless keepOld is false (made just now). */
void logFile(const QString& path, bool keepOld = true);
void logFolder(const QString& path, bool made);
void logRemoval(const QString& path);
/** The state of a flush: everything recorded so far is durable. */
void synced();
/** Starts recording into the log folder of the faults in force. */
void start();
/** A file written in place keeps its bytes as they were before its first write since the last sync. */
void snapBeforeWrite(const QString& path);
} // namespace PowerLog
} // namespace FileIo::detail

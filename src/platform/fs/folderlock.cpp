#include "platform/fs/folderlock.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/keptnames_p.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using FileIo::detail::nativePath;

namespace {
constexpr int kDefaultTimeoutMs = 5000;

int timeoutOr(int timeoutMs)
{
    if (timeoutMs >= 0)
        return timeoutMs;
    const int seam = FileIo::detail::faults().lockTimeoutMs;
    return seam >= 0 ? seam : kDefaultTimeoutMs;
}

/** Waits for the exclusive lock on fd; false after the timeout or another failure. */
bool waitForLock(int fd, const QElapsedTimer& t, int timeoutMs)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

DvError lockedError(const QString& folder)
{
    return DvError{FileIo::FolderLocked, QStringLiteral("Archiv ist gesperrt: %1").arg(folder)};
}
} // namespace

FolderLock::~FolderLock()
{
    // Unlocked before m_owned closes the descriptor, if the lock owns it.
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

namespace {
/** The lock taken, when it holds the folder listed; else given up, and the folder named. */
DvResult<std::unique_ptr<FolderLock>> provenListed(DvResult<std::unique_ptr<FolderLock>> lock, const QString& folder,
                                                   const std::optional<FileId>& listed)
{
    if (!listed)
        return lock;
    if (lock && (*lock)->id() != *listed)
        return std::unexpected(FileIo::replacedError(folder));
    // Gone from under its name (moved away, say): the folder listed is not there either, though
    // nothing took its place.
    if (!lock && lock.error().number != FileIo::FolderLocked && !FileId::of(folder))
        return std::unexpected(FileIo::detail::goneError(folder));
    return lock;
}

enum class Reached
{
    Folder,  ///< st holds what the path leads to
    Nothing, ///< nothing there
    Outside, ///< the path leads out of `within`
    Failed,  ///< the look itself failed (no descriptor free, say): it proves nothing; err holds why
};

bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

/**
 * What folder names now, links followed, in st. With `within`, as the root reaches it by that path
 * (FileIo's rule for writes): a folder moved out and reached by a link is Outside. Asked under the
 * lock, so the name is looked up afresh and never answered by a walk's frame.
 */
Reached look(const QString& folder, const QString& within, struct stat& st, int& err)
{
    using namespace FileIo::detail;
    if (within.isEmpty()) {
        if (::stat(nativePath(folder).constData(), &st) == 0)
            return Reached::Folder;
        err = errno;
        return missing(err) ? Reached::Nothing : Reached::Failed;
    }
    bool owned = false;
    const Root root = rootOf(within, owned);
    const UniqueFd ownedFd(owned ? root.fd : -1);
    if (root.real.isEmpty() || root.fd < 0)
        return Reached::Outside;
    const Within opened = openWithin(root.fd, root.real, within, folder, O_PATH);
    if (opened.outside)
        return Reached::Outside;
    const UniqueFd fd(opened.fd);
    if (fd.get() < 0) {
        err = opened.err;
        return missing(err) ? Reached::Nothing : Reached::Failed;
    }
    if (::fstat(fd.get(), &st) == 0)
        return Reached::Folder;
    err = errno;
    return Reached::Failed;
}

Reached reach(const QString& folder, const QString& within, struct stat& st, int& err)
{
    const Reached r = look(folder, within, st, err);
    if (r == Reached::Folder || r == Reached::Failed)
        return r;
    // The root and a path's links are resolved on the way: with no descriptor free, they answer as
    // if nothing or only a place outside were there. A look that could not be made proves nothing.
    const UniqueFd probe(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (probe.get() < 0 && (errno == EMFILE || errno == ENFILE)) {
        err = errno;
        return Reached::Failed;
    }
    return r;
}
} // namespace

namespace {
/** lockHeld's proof on a share: a look from the root at the place the folder was found. */
DvResult<void> provedOnShare(const FolderAnchors::Frame& held, int fd, const QString& within)
{
    using namespace FileIo::detail;
    const QString& folder = held.path();
    bool owned = false;
    const Root root = rootOf(within, owned);
    const UniqueFd ownedFd(owned ? root.fd : -1);
    if (root.real.isEmpty() || root.fd < 0)
        return std::unexpected(FileIo::replacedError(folder));
    const QString& place = held.place().isEmpty() ? folder : held.place();
    switch (reachedFromRoot(root.fd, nativePath(root.real), nativePath(place), fd, held.id())) {
    case FromRoot::Reached: return {};
    case FromRoot::Failed: return std::unexpected(writeError(folder, EMFILE));
    case FromRoot::Elsewhere: break;
    }
    // Another folder under its name, or none: moved out or removed.
    return std::unexpected(FileId::of(folder) ? FileIo::replacedError(folder) : goneError(folder));
}
} // namespace

std::unique_ptr<FolderLock> FolderLock::owning(UniqueFd fd, const struct ::stat& st, qint64 taken,
                                               const QString& folder)
{
    auto lock = std::make_unique<FolderLock>();
    lock->m_fd = fd.get();
    lock->m_owned = std::move(fd);
    lock->m_sig = FileSig::of(st, taken);
    lock->m_frame = std::make_unique<const FolderAnchors::Frame>(lock->m_fd, folder);
    return lock;
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const QString& folder, int timeoutMs,
                                                          const std::optional<FileId>& listed)
{
    if (listed)
        return provenListed(acquire(folder, timeoutMs), folder, listed);
    FileIo::detail::beforeStepIn(FileIo::FolderStep::Lock, folder);
    timeoutMs = timeoutOr(timeoutMs);
    QElapsedTimer t;
    t.start();
    for (;;) {
        UniqueFd fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0)
            return std::unexpected(FileIo::detail::writeError(folder, errno));
        if (!waitForLock(fd.get(), t, timeoutMs))
            return std::unexpected(lockedError(folder));
        // While we waited, the holder may have removed the folder and another one taken its name: a
        // lock on the old one guards nothing of what the name now holds. Held open, the old folder
        // keeps its inode, so device and inode tell them apart.
        struct stat held = {};
        struct stat named = {};
        const qint64 taken = FileSig::clockNs();
        if (::fstat(fd.get(), &held) == 0 && ::stat(nativePath(folder).constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return owning(std::move(fd), named, taken, folder);
        }
        if (t.elapsed() > timeoutMs)
            return std::unexpected(lockedError(folder));
    }
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const QString& folder, Kept& kept, int timeoutMs,
                                                          const std::optional<FileId>& listed, const QString& within)
{
    if (listed)
        return provenListed(acquire(folder, kept, timeoutMs, {}, within), folder, listed);
    FileIo::detail::beforeStepIn(FileIo::FolderStep::Lock, folder);
    timeoutMs = timeoutOr(timeoutMs);
    if (kept.m_fd.get() >= 0) {
        QElapsedTimer t;
        t.start();
        if (!waitForLock(kept.m_fd.get(), t, timeoutMs))
            return std::unexpected(lockedError(folder));
        auto lock = std::make_unique<FolderLock>();
        lock->m_fd = kept.m_fd.get();
        lock->m_frame = std::make_unique<const FolderAnchors::Frame>(lock->m_fd, folder);
        // The same check as a fresh lock makes: the name must still lead to the folder held, and
        // with `within` from the root, as a write there would be opened.
        struct stat named = {};
        const qint64 taken = FileSig::clockNs();
        int err = 0;
        const Reached now = reach(folder, within, named, err);
        if (now == Reached::Folder && quint64(named.st_dev) == kept.m_dev && quint64(named.st_ino) == kept.m_ino) {
            lock->m_sig = FileSig::of(named, taken);
            lock->m_beneath = within;
            return lock;
        }
        lock.reset(); // unlocks
        // Not told whether the name still leads to the folder held: the failed call says why, and
        // the folder stays kept for the next try.
        if (now == Reached::Failed)
            return std::unexpected(FileIo::detail::writeError(folder, err));
        kept = Kept();
        // Moved out of the root and reached through a link: the folder held is no longer the tree's.
        if (now == Reached::Outside)
            return std::unexpected(FileIo::replacedError(folder));
    }
    auto lock = acquire(folder, timeoutMs);
    if (lock && !within.isEmpty()) {
        struct stat named = {};
        int err = 0;
        const Reached now = reach(folder, within, named, err);
        if (now == Reached::Failed)
            return std::unexpected(FileIo::detail::writeError(folder, err));
        if (now != Reached::Folder || quint64(named.st_dev) != (*lock)->m_sig.dev
            || quint64(named.st_ino) != (*lock)->m_sig.ino)
            return std::unexpected(FileIo::replacedError(folder));
        (*lock)->m_beneath = within;
    }
    if (lock) {
        kept.m_fd = std::move((*lock)->m_owned);
        kept.m_dev = (*lock)->m_sig.dev;
        kept.m_ino = (*lock)->m_sig.ino;
    }
    return lock;
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const FolderAnchors::Frame& held, int timeoutMs,
                                                          const std::optional<FileId>& listed, const QString& within)
{
    return lockHeld(held, nullptr, timeoutMs, listed, within);
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const FolderAnchors::Frame& held, Kept& kept, int timeoutMs,
                                                          const std::optional<FileId>& listed, const QString& within)
{
    return lockHeld(held, &kept, timeoutMs, listed, within);
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::lockHeld(const FolderAnchors::Frame& held, Kept* kept, int timeoutMs,
                                                           const std::optional<FileId>& listed, const QString& within)
{
    const QString& folder = held.path();
    // No folder found: locked by its path, as the kernel finds it now.
    if (!held.ok())
        return kept ? acquire(folder, *kept, timeoutMs, listed, within) : acquire(folder, timeoutMs, listed);
    // The handle holds the folder it was opened on: one listed under another identity is not it.
    if (listed && held.id() != *listed)
        return std::unexpected(FileIo::replacedError(folder));
    FileIo::detail::beforeStepIn(FileIo::FolderStep::Lock, folder);
    timeoutMs = timeoutOr(timeoutMs);
    // The descriptor kept from the last lock, where it holds this very folder: the same lock again.
    const bool reuse = kept && kept->m_fd.get() >= 0 && FileId{kept->m_dev, kept->m_ino} == held.id();
    UniqueFd own;
    if (!reuse) {
        own = UniqueFd(FolderAnchors::reopen(held, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A held folder that acts by its path (SMB) opens nothing once its name is gone.
        if (own.get() < 0 && (errno == ENOENT || errno == ESTALE))
            return std::unexpected(FileIo::detail::goneError(folder));
        if (own.get() < 0)
            return std::unexpected(FileIo::detail::writeError(folder, errno));
    }
    const int fd = reuse ? kept->m_fd.get() : own.get();
    QElapsedTimer t;
    t.start();
    if (!waitForLock(fd, t, timeoutMs))
        return std::unexpected(lockedError(folder));
    auto lock = std::make_unique<FolderLock>();
    lock->m_fd = fd; // unlocked by the lock from here on
    lock->m_owned = std::move(own);
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    if (::fstat(fd, &st) != 0)
        return std::unexpected(errno == ENOENT || errno == ESTALE ? FileIo::detail::goneError(folder)
                                                                  : FileIo::detail::writeError(folder, errno));
    lock->m_sig = FileSig::of(st, taken);
    // Removed while we waited: the holder may have put another folder under its name, and what
    // were written into this one nobody would find.
    if (st.st_nlink == 0)
        return std::unexpected(FileId::of(folder) ? FileIo::replacedError(folder) : FileIo::detail::goneError(folder));
    if (listed && lock->id() != *listed)
        return std::unexpected(FileIo::replacedError(folder));
    if (!within.isEmpty()) {
        // Where the kernel keeps the folder now: still where the listing found it, beneath the root.
        // Moved out of the root it is no longer the tree's, whatever link stands in its place; moved
        // within it, another folder may hold its name, and the name is what the records and the
        // other processes go by. One look, at the descriptor locked, and no name resolved; a run that
        // locks the folder per entry has that look answered from the name kept while nothing above
        // moved (kernelNames), not by reading /proc each time.
        const QString& place = held.place();
        if (FileIo::detail::onShare(fd, quint64(st.st_dev))) {
            // On a share neither the kernel's name nor inotify's silence tells of another machine's
            // rename, and a held folder may act by its path: the root must reach, name by name, the
            // folder locked where the listing found it, and that must still be the folder got.
            if (auto proved = provedOnShare(held, fd, within); !proved)
                return std::unexpected(proved.error());
        } else if (!place.isEmpty() && FileIo::detail::kernelNames(fd, st, QFile::encodeName(place))) {
            if (!RealPath::relativeTo(place, within))
                return std::unexpected(FileIo::replacedError(folder));
        } else {
            // Elsewhere now, or deeper than a path can name, or not known where the listing found it:
            // the root must reach it by its name, as a write would.
            struct stat named = {};
            int err = 0;
            const Reached now = reach(folder, within, named, err);
            if (now == Reached::Failed)
                return std::unexpected(FileIo::detail::writeError(folder, err));
            // Nothing of the tree's under its name: moved out or removed, not replaced.
            if (now != Reached::Folder)
                return std::unexpected(FileIo::detail::goneError(folder));
            if (named.st_dev != st.st_dev || named.st_ino != st.st_ino)
                return std::unexpected(FileIo::replacedError(folder));
        }
        lock->m_beneath = within;
    }
    lock->m_frame = std::make_unique<const FolderAnchors::Frame>(fd, folder, lock->id(), held.place());
    if (kept && !reuse) {
        kept->m_fd = std::move(lock->m_owned);
        kept->m_dev = lock->m_sig.dev;
        kept->m_ino = lock->m_sig.ino;
    }
    return lock;
}

FileSig FolderLock::sigNow() const
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? FileSig::of(st, taken) : FileSig();
}

bool FolderLock::holds(const QByteArray& name) const
{
    struct stat st = {};
    return m_fd < 0 || ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

QList<QByteArray> FolderLock::names() const
{
    QList<QByteArray> out;
    if (m_fd < 0)
        return out;
    // A descriptor of its own: the listing's position must not be the lock's.
    UniqueFd fd(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return out;
    const DirPtr dir(::fdopendir(fd.get()));
    if (!dir)
        return out;
    fd.release(); // the listing owns it now
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            out.append(name);
    }
    return out;
}

FileSig FolderLock::sigOf(const QByteArray& name) const
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    if (m_fd < 0 || ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FileSig();
    return FileSig::of(st, taken);
}

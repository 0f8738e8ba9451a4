#include "platform/fs/filewrite.h"

#include "platform/core/chandles.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {
using FolderAnchors::Frame;

/** The folder at holds (by its path where it found none) opened for writes; folder names it in failures. */
DvResult<UniqueFd> folderForWrite(const QString& folder, const QString& within, const std::optional<FileId>& listed,
                                  const Frame& at)
{
    // A write under a lock, or in a folder a walk listed, goes into that folder or nowhere: another
    // one put under its name since (a link, an exchange) is not the one the lock or listing proved.
    const auto proven = [&](UniqueFd fd) -> DvResult<UniqueFd> {
        if (listed && !isListed(fd.get(), listed->dev, listed->ino))
            return std::unexpected(FileIo::replacedError(folder));
        return fd;
    };
    if (within.isEmpty()) {
        // From the frame handed down, where it answers for the folder: the folder the walk holds.
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        UniqueFd fd(FolderAnchors::open(at, {}, kFlags));
        if (fd.get() < 0)
            return std::unexpected(writeError(folder, errno));
        return proven(std::move(fd));
    }
    bool owned = false;
    const Root root = rootOf(within, owned);
    const UniqueFd ownedFd(owned ? root.fd : -1);
    if (root.real.isEmpty())
        return std::unexpected(writeFault(folder, outsideText(within)));
    if (root.fd < 0)
        return std::unexpected(writeError(folder, errno));
    const Within opened = openWithin(root.fd, root.real, within, at, O_RDONLY);
    if (opened.outside)
        return std::unexpected(writeFault(folder, outsideText(within)));
    if (opened.fd < 0)
        return std::unexpected(writeError(folder, opened.err));
    return proven(UniqueFd(opened.fd));
}

/** The folder path lies in, opened from at, its frame (by its path where it found none), and path's name in it. */
DvResult<Holder> holderOf(const QString& path, const QString& within, int badName, bool absentIsNothing,
                          const std::optional<FileId>& listed, const Frame& at)
{
    auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, badName));
    auto opened = folderForWrite(folder, within, listed, at);
    if (!opened) {
        struct stat st = {};
        if (absentIsNothing && ::lstat(nativePath(folder).constData(), &st) != 0 && errno == ENOENT)
            return Holder{UniqueFd(), std::move(name)};
        return std::unexpected(opened.error());
    }
    return Holder{std::move(*opened), std::move(name)};
}
} // namespace

DvResult<UniqueFd> FileIo::openFolderForWrite(const QString& folder, const QString& within,
                                              const std::optional<FileId>& listed)
{
    // No frame handed down: the folder by its text, from "/".
    return folderForWrite(folder, within, listed, Frame(Frame::noFolder, folder));
}

DvResult<UniqueFd> FileIo::openFolderForWrite(const FolderAnchors::Frame& folder, const QString& within,
                                              const std::optional<FileId>& listed)
{
    return folderForWrite(folder.path(), within, listed, folder);
}

DvResult<Holder> FileIo::detail::openHolder(const QString& path, const QString& within, int badName,
                                            bool absentIsNothing, const std::optional<FileId>& listed)
{
    return holderOf(path, within, badName, absentIsNothing, listed, byPathOf(path));
}

DvResult<Holder> FileIo::detail::openHolder(const FolderAnchors::Frame& folder, const QString& path,
                                            const QString& within, int badName, bool absentIsNothing,
                                            const std::optional<FileId>& listed)
{
    // path's last name in the frame's folder: the folder is the frame's, whatever path's text says.
    // A path that names no entry names none there either: the folder's own name is not taken for it.
    const QString name = splitPath(path).second;
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, badName));
    return holderOf(joinPath(folder.path(), name), within, badName, absentIsNothing, listed, folder);
}

DvResult<void> FileIo::writeFully(int fd, const char* data, qsizetype size, qint64 offset, const QString& path)
{
    const Changing changing(path);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(writeError(path, errno));
        }
        done += n;
    }
    return {};
}

DvResult<void> FileIo::writeInPlace(int fd, const char* data, qsizetype size, qint64 offset, const QString& path)
{
    if (reached(faults().inPlaceWriteFailsAfter)) {
        // A write cut off half-way, as by a crash.
        (void)writeFully(fd, data, size / 2, offset, path);
        return std::unexpected(writeError(path, EIO));
    }
    return writeFully(fd, data, size, offset, path);
}

namespace {
/** name in the folder dirFd for writing: never through a link, only a plain file. */
DvResult<UniqueFd> openPlainFileIn(int dirFd, const QString& path, const QString& name, bool create, int newMode,
                                   struct stat& st)
{
    // The safe writer's own in-place open: record files are rewritten in place, as the server does,
    // in the folder opened beneath the root, never through a link.
    // Without O_NONBLOCK a FIFO planted here would wait for a reader forever.
    UniqueFd fd(::openat(dirFd, nativePath(name).constData(),
                         O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0),
                         mode_t(newMode)));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            return std::unexpected(writeFault(path, linkText()));
        return std::unexpected(writeError(path, errno));
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(writeFault(path, QStringLiteral("keine gewöhnliche Datei")));
    // Written in place, a file with a second name (a hard link) would change under that name too,
    // which may lie anywhere on the file system: only a rewrite by rename breaks such a link off.
    if (st.st_nlink > 1)
        return std::unexpected(writeFault(path, QStringLiteral("hat weitere harte Verknüpfungen")));
    // O_NONBLOCK stays: a regular file ignores it (as the reads keep it), and clearing it is a
    // system call of its own on every record file a run keeps open.
    return fd;
}
} // namespace

namespace {
/** path, a file in folder's folder (by its path where it found none), opened for writes. */
DvResult<UniqueFd> forWrite(const Frame& folder, const QString& path, bool create, int newMode, const QString& within,
                            const std::optional<FileId>& folderListed)
{
    const FileIo::Changing changing(path);
    auto holder = openHolder(folder, path, within, EISDIR, false, folderListed);
    if (!holder)
        return std::unexpected(holder.error());
    const UniqueFd& dirFd = holder->dir;
    PowerLog::snapBeforeWrite(path);
    struct stat st = {};
    auto opened = openPlainFileIn(dirFd.get(), path, holder->name, create, newMode, st);
    if (!opened)
        return std::unexpected(opened.error());
    if (deferred()) {
        noteFolder(dirFd.get());
        notePositioned(path);
    }
    return opened;
}
} // namespace

DvResult<UniqueFd> FileIo::openForWrite(const QString& path, bool create, int newMode, const QString& within,
                                        const std::optional<FileId>& folderListed)
{
    return forWrite(byPathOf(path), path, create, newMode, within, folderListed);
}

DvResult<UniqueFd> FileIo::openForWrite(const FolderAnchors::Frame& folder, const QString& path, bool create,
                                        int newMode, const QString& within, const std::optional<FileId>& folderListed)
{
    return forWrite(folder, path, create, newMode, within, folderListed);
}

DvResult<std::unique_ptr<FileIo::HeldFile>> FileIo::HeldFile::open(const QString& path, const QString& within,
                                                                   const std::optional<FileId>& folderListed)
{
    auto holder = openHolder(path, within, EISDIR, false, folderListed);
    if (!holder)
        return std::unexpected(holder.error());
    return openInFolder(std::move(holder->dir), holder->name, path);
}

DvResult<std::unique_ptr<FileIo::HeldFile>> FileIo::HeldFile::open(const FolderAnchors::Frame& folder,
                                                                   const QString& path, const QString& within,
                                                                   const std::optional<FileId>& folderListed)
{
    auto holder = openHolder(folder, path, within, EISDIR, false, folderListed);
    if (!holder)
        return std::unexpected(holder.error());
    return openInFolder(std::move(holder->dir), holder->name, path);
}

DvResult<std::unique_ptr<FileIo::HeldFile>> FileIo::HeldFile::openInFolder(UniqueFd dirFd, const QString& name,
                                                                           const QString& path)
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    auto opened = openPlainFileIn(dirFd.get(), path, name, false, 0, st);
    if (!opened)
        return std::unexpected(opened.error());
    struct stat d = {};
    if (::fstat(dirFd.get(), &d) != 0)
        return std::unexpected(writeError(splitPath(path).first, errno));
    std::unique_ptr<HeldFile> h(new HeldFile);
    h->m_path = path;
    h->m_dev = quint64(st.st_dev);
    h->m_ino = quint64(st.st_ino);
    h->m_dirDev = quint64(d.st_dev);
    h->m_dirIno = quint64(d.st_ino);
    h->m_sigAtOpen = FileSig::of(st, taken);
    h->m_fd = std::move(*opened);
    h->m_dirFd = std::move(dirFd);
    return h;
}

DvResult<std::unique_ptr<FileIo::HeldFile>> FileIo::HeldFile::openIn(const FolderLock& lock, const QString& name,
                                                                     const QString& path)
{
    if (!lock.frame().ok() || name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::unexpected(writeError(path, EISDIR));
    // Its own descriptor of the folder: the file is written and flushed through it after the lock is gone.
    UniqueFd dirFd(FolderAnchors::reopen(lock.frame(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0)
        return std::unexpected(writeError(splitPath(path).first, errno));
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    auto opened = openPlainFileIn(dirFd.get(), path, name, false, 0, st);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<HeldFile> h(new HeldFile);
    h->m_sigAtOpen = FileSig::of(st, taken);
    h->m_path = path;
    h->m_dev = quint64(st.st_dev);
    h->m_ino = quint64(st.st_ino);
    h->m_dirDev = lock.id().dev;
    h->m_dirIno = lock.id().ino;
    h->m_fd = std::move(*opened);
    h->m_dirFd = std::move(dirFd);
    return h;
}

DvResult<void> FileIo::HeldFile::write(const char* data, qsizetype size, qint64 offset)
{
    PowerLog::snapBeforeWrite(m_path);
    if (deferred()) {
        noteFolderIds(m_dirFd.get(), m_dirDev, m_dirIno);
        notePositioned(m_path);
    }
    return writeInPlace(m_fd.get(), data, size, offset, m_path);
}

FileSig FileIo::HeldFile::sig() const
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    return ::fstat(m_fd.get(), &st) == 0 ? FileSig::of(st, taken) : FileSig();
}

namespace {
/** Removes the file a holder names in its folder: none there (or no folder) is no failure. */
DvResult<void> unlinkHeld(const DvResult<Holder>& holder, const QString& path)
{
    if (!holder)
        return std::unexpected(holder.error());
    if (holder->dir.get() < 0)
        return {}; // no folder, no file
    if (::unlinkat(holder->dir.get(), nativePath(holder->name).constData(), 0) != 0) {
        if (errno != ENOENT)
            return std::unexpected(writeError(path, errno));
        return {};
    }
    // A name gone is a change of the folder: the next flush of a bulk run makes it durable too.
    noteFolder(holder->dir.get());
    return {};
}
} // namespace

DvResult<void> FileIo::remove(const QString& path, const QString& within, const std::optional<FileId>& folderListed)
{
    beforeStepIn(FolderStep::Removal, splitPath(path).first);
    const Changing changing(path);
    if (PowerLog::on()) {
        PowerLog::event();
        PowerLog::logRemoval(path);
    }
    if (within.isEmpty()) {
        if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
            return std::unexpected(writeError(path, errno));
        return {};
    }
    return unlinkHeld(openHolder(path, within, EISDIR, true, folderListed), path);
}

DvResult<void> FileIo::remove(const FolderAnchors::Frame& in, const QString& name, const QString& within)
{
    const QString path = joinPath(in.path(), name);
    // One name in the folder held: anything else would name a file elsewhere.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::unexpected(writeError(path, EINVAL));
    beforeStepIn(FolderStep::Removal, in.path());
    const Changing changing(path);
    if (PowerLog::on()) {
        PowerLog::event();
        PowerLog::logRemoval(path);
    }
    return unlinkHeld(openHolder(in, path, within, EISDIR, false, {}), path);
}

DvResult<void> FileIo::renameIn(const QString& from, const QString& to, bool replace, const QString& within,
                                const std::optional<FileId>& folderListed)
{
    const Changing changing(from, to);
    const auto [folder, fromName] = splitPath(from);
    const auto [toFolder, toName] = splitPath(to);
    for (const QString& n : {fromName, toName})
        if (n.isEmpty() || n == u"." || n == u"..")
            return std::unexpected(writeError(n == fromName ? from : to, EISDIR));
    if (toFolder != folder)
        return std::unexpected(writeFault(to, QStringLiteral("anderer Ordner")));
    const auto dir = openFolderForWrite(folder, within, folderListed);
    if (!dir)
        return std::unexpected(dir.error());
    const QByteArray src = nativePath(fromName), dst = nativePath(toName);
    if (replace ? ::renameat(dir->get(), src.constData(), dir->get(), dst.constData()) == 0
                : renameNoReplace(dir->get(), src, dst))
        return {};
    return std::unexpected(writeError(errno == ENOENT ? from : to, errno));
}

namespace {
/** The folder path names, made in parent's folder (by its path where it found none). */
DvResult<void> makeFolderIn(const QString& path, const QString& within, const std::optional<FileId>& parentListed,
                            const Frame& parent, bool& made, bool durable)
{
    made = false;
    const FileIo::Changing changing(path);
    const auto holder = openHolder(parent, path, within, EEXIST, false, parentListed);
    if (!holder)
        return std::unexpected(holder.error());
    const UniqueFd& dir = holder->dir;
    if (const int e = std::exchange(faults().makeFolderFailsWith, 0); e != 0)
        return std::unexpected(writeError(path, e));
    if (PowerLog::on())
        PowerLog::event();
    const QByteArray n = nativePath(holder->name);
    if (::mkdirat(dir.get(), n.constData(), 0777) == 0) {
        made = true;
        if (PowerLog::on())
            PowerLog::logFolder(path, true);
        // The new name is a change of the parent: a bulk run's flush makes it durable with the files,
        // where the caller needs it so (a copy's folders do not, and would cost the flush a syncfs).
        if (durable)
            noteFolder(dir.get());
        return {};
    }
    const int err = errno;
    struct stat st = {};
    if (err == EEXIST && ::fstatat(dir.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return {};
    return std::unexpected(writeError(path, err == EEXIST ? ENOTDIR : err));
}
} // namespace

DvResult<void> FileIo::makeFolder(const QString& path, const QString& within, const std::optional<FileId>& parentListed)
{
    bool made = false;
    return makeFolderIn(path, within, parentListed, byPathOf(path), made, false);
}

DvResult<void> FileIo::makeFolder(const QString& path, bool& made, bool durable)
{
    return makeFolderIn(path, {}, {}, byPathOf(path), made, durable);
}

DvResult<void> FileIo::makeFolder(const FolderAnchors::Frame& parent, const QString& path, bool& made, bool durable)
{
    return makeFolderIn(path, {}, {}, parent, made, durable);
}

DvResult<void> FileIo::makePath(const QString& path, const QString& within)
{
    QString p = TreePath::withoutTrailingSlashes(path);
    // The missing folders from the deepest one that exists down, each made as makeFolder makes it.
    QStringList missing;
    struct stat st = {};
    while (p.size() > 1 && ::stat(nativePath(p).constData(), &st) != 0) {
        if (errno != ENOENT)
            return std::unexpected(writeError(p, errno));
        missing.prepend(p);
        p = splitPath(p).first;
    }
    if (missing.isEmpty() && p.size() > 1 && !S_ISDIR(st.st_mode))
        return std::unexpected(writeError(p, ENOTDIR));
    for (const QString& folder : std::as_const(missing))
        if (auto made = makeFolder(folder, within); !made)
            return made;
    return {};
}

DvResult<void> FileIo::removeFolder(const QString& path)
{
    const Changing changing(path);
    if (PowerLog::on())
        PowerLog::event();
    if (::rmdir(nativePath(path).constData()) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(writeError(path, errno));
    }
    if (PowerLog::on())
        PowerLog::logFolder(path, false);
    return {};
}

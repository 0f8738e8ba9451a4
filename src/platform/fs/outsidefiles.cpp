// Files outside the server tree that the safe writer does not fit: made new for ourselves, or
// written as a stream where the user named them.

#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/fserror.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {

/** path opened with flags (made with mode where they say O_CREAT); the failure names path. */
DvResult<UniqueFd> openOutside(const QString& path, int flags, mode_t mode)
{
    const FileIo::Changing changing(path);
    UniqueFd fd(path.isEmpty() ? -1 : ::open(nativePath(path).constData(), flags | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return std::unexpected(FsError::fromErrno(path.isEmpty() ? ENOENT : errno, path));
    return fd;
}

/** The folder of path, held, and path's name in it: every later look and removal goes through it. */
struct InFolder
{
    UniqueFd folder;
    QByteArray name;
};

std::optional<InFolder> inFolder(const QString& path)
{
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty())
        return std::nullopt;
    UniqueFd dir(::open(nativePath(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return std::nullopt;
    return InFolder{std::move(dir), nativePath(name)};
}

bool sameFile(int fd, const InFolder& at)
{
    struct ::stat held = {}, named = {};
    return fd >= 0 && ::fstat(fd, &held) == 0
           && ::fstatat(at.folder.get(), at.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

DvResult<UniqueFd> FileIo::openNew(const QString& path, int mode)
{
    // For files outside the server tree only (exports, logs, the user's own folders).
    // O_EXCL fails on any name there, a link included, so nothing is ever written through one.
    return openOutside(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode_t(mode));
}

DvResult<UniqueFd> FileIo::openAppend(const QString& path)
{
    // Logs outside the server tree: appended to, never replaced.
    return openOutside(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
}

DvResult<UniqueFd> FileIo::openOutput(const QString& path)
{
    // A report the user named, outside the server tree, written as it grows over a whole run: the
    // safe writer replaces a file whole in one call.
    return openOutside(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

DvResult<UniqueFd> FileIo::openLock(const QString& path)
{
    // Our own lock in our own runtime folder, outside the server tree. Not the safe writer: a file
    // replaced by a rename would be another inode, and a lock taken on the old one would lock nothing.
    // Made once, opened as it is by every later start, never through a link.
    return openOutside(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

bool FileIo::heldAt(int fd, const QString& path)
{
    const auto at = inFolder(path);
    return at && sameFile(fd, *at);
}

bool FileIo::removeHeld(int fd, const QString& path)
{
    // Looked at and removed through the one folder handle. Proved while the caller still holds its
    // lock on the file: no other holder can have taken the name meanwhile.
    const auto at = inFolder(path);
    if (!at || !sameFile(fd, *at))
        return false;
    const FileIo::Changing changing(path);
    return ::unlinkat(at->folder.get(), at->name.constData(), 0) == 0;
}

// Files outside the server tree that the safe writer does not fit: made new for ourselves, or
// written as a stream where the user named them.

#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/fserror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo::detail;

DvResult<UniqueFd> FileIo::openNew(const QString& path, int mode)
{
    const Changing changing(path);
    // For files outside the server tree only (exports, logs, the user's own folders).
    // O_EXCL fails on any name there, a link included, so nothing is ever written through one.
    UniqueFd fd(path.isEmpty() ? -1
                               : ::open(nativePath(path).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode)));
    if (fd.get() < 0)
        return std::unexpected(FsError::fromErrno(path.isEmpty() ? ENOENT : errno, path));
    return fd;
}

DvResult<UniqueFd> FileIo::openAppend(const QString& path)
{
    // Logs outside the server tree: appended to, never replaced.
    const Changing changing(path);
    UniqueFd fd(path.isEmpty() ? -1
                               : ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return std::unexpected(FsError::fromErrno(path.isEmpty() ? ENOENT : errno, path));
    return fd;
}

DvResult<UniqueFd> FileIo::openOutput(const QString& path)
{
    // A report the user named, outside the server tree, written as it grows over a whole run: the
    // safe writer replaces a file whole in one call.
    const Changing changing(path);
    UniqueFd fd(path.isEmpty() ? -1
                               : ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return std::unexpected(FsError::fromErrno(path.isEmpty() ? ENOENT : errno, path));
    return fd;
}

DvResult<UniqueFd> FileIo::openLock(const QString& path)
{
    // Our own lock in our own folder: made once, kept as it is by every later open.
    const Changing changing(path);
    UniqueFd fd(path.isEmpty() ? -1
                               : ::open(nativePath(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::unexpected(FsError::fromErrno(path.isEmpty() ? ENOENT : errno, path));
    return fd;
}

bool FileIo::heldAt(int fd, const QString& path)
{
    struct ::stat held
    {
    }, named{};
    return fd >= 0 && !path.isEmpty() && ::fstat(fd, &held) == 0 && ::lstat(nativePath(path).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool FileIo::removeHeld(int fd, const QString& path)
{
    // Proved while the caller still holds its lock on the file: no other holder can have taken the name.
    if (!heldAt(fd, path))
        return false;
    const Changing changing(path);
    return ::unlink(nativePath(path).constData()) == 0;
}

// Files outside the server tree that the safe writer does not fit: made new for ourselves, or
// written as a stream where the user named them.

#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/fserror.h"

#include <cerrno>
#include <fcntl.h>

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

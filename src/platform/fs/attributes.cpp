/*
 * Translates between POSIX mode bits and attribute flags, asking the file system afresh on each
 * call. Reading reports a link as such, while setting goes through it to the target.
 */
#include "platform/fs/attributes.h"

#include "platform/fs/folderanchors.h"
#include "platform/fs/fserror.h"

#include <cerrno>
#include <sys/stat.h>

namespace Attributes {

DvResult<int> get(const QString& path)
{
    const QByteArray native = path.toUtf8();
    struct stat st
    {};
    if (::lstat(native.constData(), &st) != 0)
        return std::unexpected(FsError::fromErrno(errno, path));
    int attrs = 0;
    if (S_ISLNK(st.st_mode)) {
        attrs |= Alias;
        struct stat target
        {};
        // A dangling link keeps its own mode, so get still succeeds with Alias set.
        if (::stat(native.constData(), &target) == 0)
            st = target;
    }
    if (S_ISDIR(st.st_mode))
        attrs |= Directory;
    if (!(st.st_mode & S_IWUSR))
        attrs |= ReadOnly;
    return attrs;
}

DvResult<void> set(const QString& path, int attributes)
{
    const QByteArray native = path.toUtf8();
    struct stat st
    {};
    if (::stat(native.constData(), &st) != 0)
        return std::unexpected(FsError::fromErrno(errno, path));
    // Setting ReadOnly turns 0664 into 0444; clearing it then gives 0644, as the group's write bit
    // is not restored.
    mode_t mode = st.st_mode & 07777;
    if (attributes & ReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // An unchanged mode skips chmod, which would fail for a caller who doesn't own the file.
    if (mode != (st.st_mode & 07777) && ::chmod(native.constData(), mode) != 0)
        return std::unexpected(FsError::fromErrno(errno, path));
    return {};
}

bool isReadOnly(const QString& path)
{
    const auto a = get(path);
    // A failed get counts as not read-only.
    return a && (*a & ReadOnly) && !(*a & Alias);
}

bool isReadOnly(const FolderAnchors::Frame& in, const QString& name)
{
    struct stat st
    {};
    // A link is never read-only, as above.
    return FolderAnchors::stat(in, name, st, false) && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
}

} // namespace Attributes

/*
 * Lists one folder's entries by wildcard, either gathered in a list or handed one by one to a
 * callback that can stop early. The public functions open the folder by path or from a frame and
 * give the descriptor to the callback form of listed, which does the reading; the list form wraps
 * it. folderListed turns an entry into a frame for going deeper, using the identity recorded while
 * listing.
 */
#include "platform/fs/dirscan.h"

#include "platform/core/chandles.h"
#include "platform/fs/attributes.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/fserror.h"
#include "platform/fs/winwildcard.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace DirScan {

namespace {
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

/** The entries of the folder open as fd (taken over), each handed to take until it returns false; folder names it in the failure. */
DvResult<void> listed(UniqueFd fd, const QString& folder, const QString& pattern, int options,
                      const std::function<bool(DirEntry&&)>& take)
{
    // A failed open arrives here as a negative fd, so nothing may disturb errno between that open
    // and its reading below. When fdopendir fails, fd still owns the descriptor and closes it.
    const DirPtr dir(fd.get() >= 0 ? ::fdopendir(fd.get()) : nullptr);
    if (!dir) {
        const int err = errno;
        DvError failed = FsError::fromErrno(err, folder);
        // A plain file in the folder's place counts as a missing folder too.
        if (err == ENOENT || err == ENOTDIR)
            failed = DvError{FsError::PathNotFound, FsError::text(FsError::PathNotFound), err};
        return std::unexpected(std::move(failed));
    }
    fd.release(); // the listing closes it now
    const WinWildcard wildcard(pattern, options);
    const int dfd = ::dirfd(dir.get());
    while (const dirent* de = ::readdir(dir.get())) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
            continue;
        // The decoded name serves the match and the entry; the looks below use the raw bytes, so a
        // name that decodes badly is still found.
        const QString name = QFile::decodeName(de->d_name);
        if (!wildcard.matches(name))
            continue;
        struct stat st
        {};
        if (::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished meanwhile
        DirEntry e;
        e.name = name;
        // Taken before st may become the target's, so a link keeps its own identity.
        e.id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
        if (S_ISLNK(st.st_mode)) {
            e.attributes |= Attributes::Alias;
            struct stat target
            {};
            // A dangling link keeps its own stat: Alias without Directory, with the link's own
            // size.
            if (::fstatat(dfd, de->d_name, &target, 0) == 0)
                st = target;
        }
        if (S_ISDIR(st.st_mode))
            e.attributes |= Attributes::Directory;
        else
            e.size = qint64(st.st_size);
        // The owner's bit alone decides: mode 0464 gives ReadOnly although the group may write.
        if (!(st.st_mode & S_IWUSR))
            e.attributes |= Attributes::ReadOnly;
        e.lastWriteUtc = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec), Qt::UTC);
        // Stopping early still returns success.
        if (!take(std::move(e)))
            break;
    }
    return {};
}

DvResult<QList<DirEntry>> listed(UniqueFd fd, const QString& folder, const QString& pattern, int options)
{
    QList<DirEntry> entries;
    auto r = listed(std::move(fd), folder, pattern, options, [&entries](DirEntry&& e) {
        entries.append(std::move(e));
        return true;
    });
    if (!r)
        return std::unexpected(r.error());
    return entries;
}
} // namespace

DvResult<QList<DirEntry>> scan(const QString& folder, const QString& pattern, int options)
{
    return listed(UniqueFd(FolderAnchors::open(folder, kListFlags)), folder, pattern, options);
}

DvResult<QList<DirEntry>> scan(const FolderAnchors::Frame& in, const QString& name, const QString& pattern, int options)
{
    // From the folder's frame: the same cost at any depth.
    const QString folder = name.isEmpty() ? in.path() : joinPath(in.path(), name);
    // folder only names the place in a failure; the open goes by in and name.
    return listed(UniqueFd(FolderAnchors::open(in, name, kListFlags)), folder, pattern, options);
}

DvResult<void> each(const QString& folder, const QString& pattern, int options,
                    const std::function<bool(const DirEntry&)>& each)
{
    // The entry lives for this one call: the callback must copy what it keeps.
    return listed(UniqueFd(FolderAnchors::open(folder, kListFlags)), folder, pattern, options,
                  [&each](DirEntry&& e) { return each(e); });
}

DvResult<void> each(const FolderAnchors::Frame& in, const QString& pattern, int options,
                    const std::function<bool(const DirEntry&)>& each)
{
    return listed(UniqueFd(FolderAnchors::open(in, QString(), kListFlags)), in.path(), pattern, options,
                  [&each](DirEntry&& e) { return each(e); });
}

// For a link to a folder isDir() holds, yet e.id is the link's own identity, not the target's.
FolderAnchors::SharedFrame folderListed(const FolderAnchors::SharedFrame& holder, const DirEntry& e)
{
    return FolderAnchors::SharedFrame(
        std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *holder, e.name, e.id));
}

} // namespace DirScan

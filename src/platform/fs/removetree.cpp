#include "platform/core/chandles.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace FileIo::detail;

namespace {
QString below(const QString& shown, const QByteArray& name) { return joinPath(shown, QFile::decodeName(name)); }
} // namespace

bool FileIo::detail::stillPlaced(const Placed& at)
{
    if (at.share) {
        // The kernel's name proves nothing on a share: the root reaches the folder at its place,
        // and the folder held (which may act by its path) is still the one entered.
        if (!at.placeBytes.isEmpty())
            return reachedFromRoot(at.share->fd, at.share->real, at.placeBytes, at.fd, at.id) == FromRoot::Reached;
        struct stat held = {};
        if (::fstat(at.fd, &held) != 0 || FileId{quint64(held.st_dev), quint64(held.st_ino)} != at.id)
            return false;
    } else {
        // Compared as the kernel spells it: no text is decoded before each removal of an erase.
        const QByteArray now = pathBytesOfFd(at.fd);
        if (!now.isEmpty() && !at.placeBytes.isEmpty())
            return now == at.placeBytes;
    }
    // No path names it (or it was removed): it must still be its name in the folder above, and the
    // folder the erase began in still beneath the root.
    if (!at.up)
        return at.beneath && reachesUp(at.fd, *at.beneath);
    struct stat st = {};
    return ::fstatat(at.up->fd, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && FileId{quint64(st.st_dev), quint64(st.st_ino)} == at.id && stillPlaced(*at.up);
}

bool FileIo::detail::reachesUp(int fd, const FileId& folder)
{
    struct stat st = {};
    std::optional<FileId> last;
    UniqueFd up(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (up.get() >= 0 && ::fstat(up.get(), &st) == 0) {
        const FileId at{quint64(st.st_dev), quint64(st.st_ino)};
        if (at == folder)
            return true;
        if (last && at == *last) // "/": its ".." is itself
            return false;
        last = at;
        up = UniqueFd(::openat(up.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return false;
}

bool FileIo::detail::emptyFolderAt(int dirFd, const QString& shown, FolderIds& visited,
                                   const std::function<void(int err, const QString& path)>& failed,
                                   const Placed* placed, QString* left)
{
    struct Child
    {
        QByteArray name;
        bool dir;
    };
    std::vector<Child> children;
    {
        UniqueFd listFd(::dup(dirFd));
        DirPtr dir(listFd.get() >= 0 ? ::fdopendir(listFd.get()) : nullptr);
        if (!dir) {
            failed(errno, shown);
            return true;
        }
        listFd.release(); // the listing closes it now
        // Read in one go, so removing does not disturb the listing.
        while (const dirent* de = ::readdir(dir.get())) {
            if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
                continue;
            bool isDir = de->d_type == DT_DIR;
            if (de->d_type == DT_UNKNOWN) {
                struct stat st = {};
                isDir = ::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            children.push_back({QByteArray(de->d_name), isDir});
        }
    }
    // Every removal is proved first, as a write there would be: a folder moved out of the root,
    // though held open, is no longer ours to change. One look each, far less than the removal costs
    // the disk; so at most the removal in flight as it moves lands outside.
    const auto stays = [&](const Placed* at, const QString& where) {
        if (!at)
            return true;
        beforeStepIn(FolderStep::Removal, where);
        if (stillPlaced(*at))
            return true;
        if (left)
            *left = where;
        return false;
    };
    for (const Child& c : children) {
        if (!stays(placed, shown))
            return false;
        if (!c.dir) {
            if (::unlinkat(dirFd, c.name.constData(), 0) != 0 && errno != ENOENT)
                failed(errno, below(shown, c.name));
            continue;
        }
        struct stat st = {};
        if (::fstatat(dirFd, c.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                failed(errno, below(shown, c.name));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) { // replaced meanwhile: the name alone goes
            if (::unlinkat(dirFd, c.name.constData(), 0) != 0 && errno != ENOENT)
                failed(errno, below(shown, c.name));
            continue;
        }
        if (!visited.insert({st.st_dev, st.st_ino}).second) {
            failed(ELOOP, below(shown, c.name)); // a bind mount loop: stop rather than recurse
            continue;
        }
        if ((st.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat(dirFd, c.name.constData(), (st.st_mode & 07777) | S_IRWXU, 0);
        const UniqueFd sub(::openat(dirFd, c.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) {
            failed(errno, below(shown, c.name));
            continue;
        }
        const QString subShown = below(shown, c.name);
        if (!placed) {
            emptyFolderAt(sub.get(), subShown, visited, failed);
        } else {
            struct stat opened = {};
            if (::fstat(sub.get(), &opened) != 0) {
                failed(errno, subShown);
                continue;
            }
            // Entered where the folder above lies: the name there, as the kernel names it now.
            const bool named = !placed->placeBytes.isEmpty();
            const Placed in{sub.get(),
                            FileId{quint64(opened.st_dev), quint64(opened.st_ino)},
                            named ? joinPath(placed->place, QFile::decodeName(c.name)) : QString(),
                            placed,
                            c.name,
                            named ? placed->placeBytes + (placed->placeBytes.endsWith('/') ? "" : "/") + c.name
                                  : QByteArray(),
                            std::nullopt,
                            placed->share};
            if (!stays(&in, subShown) || !emptyFolderAt(sub.get(), subShown, visited, failed, &in, left))
                return false;
            if (!stays(placed, shown))
                return false;
        }
        if (::unlinkat(dirFd, c.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            failed(errno, below(shown, c.name));
    }
    return true;
}

DvResult<void> FileIo::removeTree(const QString& named, const QString& within)
{
    const QString path = TreePath::withoutTrailingSlashes(named);
    const Changing changing(path);
    const auto holder = openHolder(path, within, EISDIR, true);
    if (!holder)
        return std::unexpected(holder.error());
    if (holder->dir.get() < 0)
        return {}; // no folder, nothing in it
    const UniqueFd& parent = holder->dir;
    if (PowerLog::on()) {
        PowerLog::event();
        PowerLog::logRemoval(path);
    }
    const QByteArray n = nativePath(holder->name);
    const UniqueFd top(::openat(parent.get(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0) {
        if (errno == ENOENT)
            return {};
        // A link or a file where the folder was: the name alone goes, nothing it leads to.
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(parent.get(), n.constData(), 0) == 0)
            return {};
        return std::unexpected(writeError(path, errno));
    }
    std::optional<DvError> first;
    const auto failed = [&](int err, const QString& at) {
        if (!first)
            first = writeError(at, err);
    };
    struct stat st = {};
    FolderIds visited;
    if (::fstat(top.get(), &st) == 0)
        visited.insert({st.st_dev, st.st_ino});
    emptyFolderAt(top.get(), path, visited, failed);
    if (::unlinkat(parent.get(), n.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failed(errno, path);
    if (first)
        return std::unexpected(*first);
    return {};
}

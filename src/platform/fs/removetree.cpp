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

void FileIo::detail::emptyFolderAt(int dirFd, const QString& shown, FolderIds& visited,
                                   const std::function<void(int err, const QString& path)>& failed)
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
            return;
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
    for (const Child& c : children) {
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
        emptyFolderAt(sub.get(), below(shown, c.name), visited, failed);
        if (::unlinkat(dirFd, c.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            failed(errno, below(shown, c.name));
    }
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

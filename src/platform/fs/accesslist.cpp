// What a rewrite carries over from the file it replaces, or a new file takes from its model: owner,
// group, mode and the access list as the kernel keeps it.

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/safewriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <acl/libacl.h>
#include <sys/acl.h>

using namespace FileIo::detail;

int FileIo::detail::openNoFollow(int dir, const QByteArray& name, struct stat& st, bool& readable)
{
    readable = false;
    // O_PATH first: opening a device or FIFO planted here for reading could block or act.
    UniqueFd fd(::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    if (::fstat(fd.get(), &st) != 0) {
        const int e = errno;
        fd.close();
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return fd.release();
    UniqueFd rd(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat again = {};
    if (rd.get() >= 0 && ::fstat(rd.get(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
        readable = true;
        return rd.release();
    }
    return fd.release();
}

namespace {
/**
 * After a look through /proc at an O_PATH descriptor failed with ENOENT: the descriptor is open, so
 * /proc is what is missing (a mount namespace without it), and the file, not readable to us, has
 * no other way to be asked. Said as that, never as a file not found.
 */
void noProcMeansNoAccess(int fd)
{
    if (errno == ENOENT && ::fcntl(fd, F_GETFD) >= 0)
        errno = EACCES;
}

/** The access list of the file open as fd; nullptr with errno set. */
acl_t accessListOf(int fd, bool readable)
{
    if (readable)
        return acl_get_fd(fd);
    // Through /proc the O_PATH descriptor's own file is asked, never what its name points to by now.
    const QByteArray viaProc = "/proc/self/fd/" + QByteArray::number(fd);
    acl_t acl = acl_get_file(viaProc.constData(), ACL_TYPE_ACCESS);
    if (!acl)
        noProcMeansNoAccess(fd);
    return acl;
}
} // namespace

bool FileIo::detail::noAccessLists(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

int FileIo::detail::rawAccessList(int fd, bool readable, QByteArray& list)
{
    const QByteArray viaProc = readable ? QByteArray() : "/proc/self/fd/" + QByteArray::number(fd);
    auto get = [&](char* buf, size_t size) {
        return readable ? ::fgetxattr(fd, kAccessListName, buf, size)
                        : ::getxattr(viaProc.constData(), kAccessListName, buf, size);
    };
    list.resize(256);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t n = get(list.data(), size_t(list.size()));
        if (n >= 0) {
            list.truncate(n);
            return 0;
        }
        if (!readable)
            noProcMeansNoAccess(fd);
        if (errno != ERANGE)
            return errno;
        const ssize_t need = get(nullptr, 0);
        if (need < 0 && !readable)
            noProcMeansNoAccess(fd);
        if (need < 0)
            return errno;
        list.resize(qsizetype(need));
    }
    return ERANGE;
}

bool FileIo::detail::ownerReachesThroughGroup(const struct stat& st, int fd, bool readable)
{
    const mode_t owner = (st.st_mode >> 6) & 7;
    if ((((st.st_mode >> 3) & 7) & owner) != owner)
        return false;
    if (acl_t acl = accessListOf(fd, readable)) {
        const int extended = acl_equiv_mode(acl, nullptr);
        acl_free(acl);
        if (extended != 0)
            return false;
    }
    struct passwd pw = {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    if (pw.pw_gid == st.st_gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    return std::find(groups.begin(), groups.begin() + count, st.st_gid) != groups.begin() + count;
}

DvResult<std::optional<FileIo::NewFileModel>> FileIo::readNewFileModel(const QString& model)
{
    // As the writer reads a model: never through a link, its access list from the file we read, or
    // through /proc where we may not read it.
    struct stat m = {};
    bool readable = false;
    const UniqueFd fd(openNoFollow(AT_FDCWD, nativePath(model), m, readable));
    if (fd.get() < 0 || !S_ISREG(m.st_mode))
        return std::optional<NewFileModel>{};
    NewFileModel out;
    out.uid = m.st_uid;
    out.gid = m.st_gid;
    out.mode = m.st_mode & 07777;
    out.dev = quint64(m.st_dev);
    if (faults().accessListCopyFails)
        return std::unexpected(writeError(model, EPERM));
    if (const int e = rawAccessList(fd.get(), readable, out.accessList); e != 0) {
        out.accessList.clear();
        if (e != ENODATA && !noAccessLists(e))
            return std::unexpected(writeError(model, e));
    }
    const QByteArray folder = nativePath(splitPath(model).first);
    struct stat d = {};
    if (::stat(folder.constData(), &d) != 0 || !S_ISDIR(d.st_mode))
        return std::unexpected(writeError(splitPath(model).first, errno ? errno : ENOTDIR));
    out.madeUid = ::geteuid();
    out.madeGid = (d.st_mode & S_ISGID) ? d.st_gid : ::getegid();
    // Only ENODATA and a file system without lists tell for sure that the folder hands out none.
    if (::getxattr(folder.constData(), "system.posix_acl_default", nullptr, 0) < 0
        && (errno == ENODATA || noAccessLists(errno)))
        out.folderGivesAccessList = false;
    return std::optional<NewFileModel>(std::move(out));
}

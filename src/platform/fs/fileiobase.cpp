#include "platform/fs/fileiobase.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/realpath.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

DvError FileIo::writeFailure(const QString& path, int err) { return detail::writeError(path, err); }

DvError FileIo::replacedError(const QString& folder)
{
    return DvError{FolderReplaced,
                   QStringLiteral("Archivordner wurde während der Bearbeitung ersetzt: %1").arg(folder)};
}

QString FileIo::causeOf(const DvError& error)
{
    const QString& t = error.text;
    if (!t.endsWith(u')'))
        return t;
    // From the end: a path before the cause may hold brackets of its own.
    int depth = 0;
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        if (t.at(i) == u')')
            ++depth;
        else if (t.at(i) == u'(' && --depth == 0)
            return t.mid(i + 1, t.size() - i - 2);
    }
    return t;
}

namespace FileIo::detail {

int openat2Again(int dirFd, const char* path, const open_how& how)
{
    // Renames elsewhere on the system are the usual cause; a lookup that loses every time is rare.
    constexpr int kTries = 64;
    int fd = -1;
    for (int i = 0; i < kTries; ++i) {
        fd = int(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN)
            break;
    }
    return fd;
}
DvError goneError(const QString& folder)
{
    return DvError{
        FolderReplaced,
        QStringLiteral("Archivordner wurde während der Bearbeitung entfernt oder verschoben: %1").arg(folder)};
}

DvError writeError(const QString& path, int err)
{
    return DvError{WriteFailed, QStringLiteral("Schreibfehler: %1 (%2)").arg(path, osText(err)), err};
}

DvError writeFault(const QString& path, const QString& why)
{
    return DvError{WriteFailed, QStringLiteral("Schreibfehler: %1 (%2)").arg(path, why)};
}

DvError readError(const QString& path, const QString& why)
{
    return DvError{ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, why)};
}

DvError readError(const QString& path, int err)
{
    DvError e = readError(path, osText(err));
    e.osError = err;
    return e;
}

QString linkText() { return QStringLiteral("ist eine Verknüpfung"); }

QString outsideText(const QString& within) { return QStringLiteral("liegt außerhalb von %1").arg(within); }

bool isListed(int fd, quint64 dev, quint64 ino)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && quint64(st.st_dev) == dev && quint64(st.st_ino) == ino;
}

void beforeStepIn(FolderStep step, const QString& folder)
{
    if (const auto& seam = faults().beforeStepIn)
        seam(step, folder);
}

std::pair<QString, QString> splitPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {QStringLiteral("."), path};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

FolderAnchors::Frame byPathOf(const QString& path)
{
    return FolderAnchors::Frame(FolderAnchors::Frame::noFolder, splitPath(path).first);
}

int openBeneath(int root, const QByteArray& rel, int flags)
{
    open_how how = {};
    how.flags = quint64(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return openat2Again(root, rel.isEmpty() ? "." : rel.constData(), how);
}

bool staysBeneath(QStringView rel)
{
    if (rel.startsWith(u'/'))
        return false;
    for (const QStringView part : rel.tokenize(u'/'))
        if (part == u"..")
            return false;
    return true;
}

namespace {
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

/** openUnder for kernels without openat2: name by name from dirFd, each step checked. */
int openUnderByName(int dirFd, const QByteArray& rel, int flags, bool noLinks, int& links)
{
    if (rel.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    if (rel.startsWith('/')) {
        errno = EXDEV;
        return -1;
    }
    const QList<QByteArray> parts = rel.split('/');
    UniqueFd owned;
    int at = dirFd;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        const bool last = i + 1 == parts.size();
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if ((part.isEmpty() || part == ".") && !last)
            continue;
        const QByteArray name = part.isEmpty() ? QByteArray(".") : part;
        const int stepFlags = last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC;
        struct stat st = {};
        if (::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        int fd = -1;
        if (!S_ISLNK(st.st_mode) || (last && (flags & O_NOFOLLOW))) {
            fd = ::openat(at, name.constData(), stepFlags | O_NOFOLLOW);
        } else {
            char text[PATH_MAX];
            const ssize_t len = ::readlinkat(at, name.constData(), text, sizeof text);
            if (len < 0)
                return -1;
            if (noLinks || ++links > kMaxLinks) {
                errno = ELOOP;
                return -1;
            }
            const QByteArray target(text, int(len));
            if (len == ssize_t(sizeof text) || !staysBeneath(QFile::decodeName(target))) {
                errno = EXDEV;
                return -1;
            }
            // Relative, without "..": it leads below the folder it lies in.
            fd = openUnderByName(at, target, stepFlags, noLinks, links);
        }
        if (fd < 0)
            return -1;
        owned = UniqueFd(fd);
        at = fd;
    }
    if (owned.get() < 0) {
        errno = ENOENT;
        return -1;
    }
    return owned.release();
}
} // namespace

int openUnder(int dirFd, const QByteArray& rel, int flags, bool noLinks)
{
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed) && !faults().withoutOpenat2) {
        open_how how = {};
        how.flags = quint64(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (noLinks ? RESOLVE_NO_SYMLINKS : 0);
        const int fd = openat2Again(dirFd, rel.constData(), how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
        missing.store(true, std::memory_order_relaxed);
    }
    int links = 0;
    return openUnderByName(dirFd, rel, flags, noLinks, links);
}

Within openWithin(int rootFd, const QString& real, const QString& named, const QString& folder, int flags)
{
    const auto failed = [](int err) { return Within{-1, err, false}; };
    const Within outside{-1, 0, true};
    // Named below the root as it is, resolved or as configured: the kernel keeps the walk beneath
    // it, so no resolving in user space is needed. Anything else (another spelling, an absolute
    // link that stays inside, no openat2) takes the full way below.
    for (const QString* root : {&real, &named}) {
        if (root->isEmpty() || !folder.startsWith(*root)
            || (folder.size() != root->size() && folder.at(root->size()) != u'/'))
            continue;
        const int fd = openBeneath(rootFd, nativePath(folder.mid(root->size() + 1)), flags);
        if (fd >= 0)
            return {fd, 0, false};
        break;
    }
    const auto resolved = RealPath::resolve(folder);
    const auto rel = resolved ? RealPath::relativeTo(*resolved, real) : std::nullopt;
    if (!rel)
        return outside;
    // The resolved path holds no link, so a step that leaves the root is one swapped in since.
    int fd = openBeneath(rootFd, nativePath(*rel), flags);
    if (fd >= 0)
        return {fd, 0, false};
    if (errno == EXDEV || errno == ELOOP)
        return outside;
    if (errno != ENOSYS && errno != EPERM)
        return failed(errno);
    // Kernels without openat2: the folder opened is checked where it really is.
    UniqueFd checked(::open(nativePath(*resolved).constData(), flags | O_DIRECTORY | O_CLOEXEC));
    if (checked.get() < 0)
        return failed(errno);
    const QString opened = pathOfFd(checked.get());
    if (!opened.isEmpty() && !RealPath::relativeTo(opened, real))
        return outside;
    return {checked.release(), 0, false};
}

FromRoot reachedFromRoot(int rootFd, const QByteArray& real, const QByteArray& place, int heldFd, const FileId& id)
{
    struct stat st = {};
    // A held folder that acts by its path (SMB) answers for what that path names now.
    if (::fstat(heldFd, &st) != 0)
        return errno == EMFILE || errno == ENFILE ? FromRoot::Failed : FromRoot::Elsewhere;
    if (FileId{quint64(st.st_dev), quint64(st.st_ino)} != id || st.st_nlink == 0)
        return FromRoot::Elsewhere;
    if (real.isEmpty() || place.isEmpty() || !place.startsWith(real)
        || (place.size() != real.size() && real != "/" && place.at(real.size()) != '/'))
        return FromRoot::Elsewhere;
    QByteArray rel = place.mid(real.size());
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    // Name by name from the root, each asked of the share afresh: no link, no "..", never out of it.
    open_how how = {};
    how.flags = quint64(O_PATH | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const UniqueFd found(openat2Again(rootFd, rel.isEmpty() ? "." : rel.constData(), how));
    if (found.get() < 0)
        return errno == EMFILE || errno == ENFILE || errno == ENOSYS ? FromRoot::Failed : FromRoot::Elsewhere;
    if (::fstat(found.get(), &st) != 0)
        return FromRoot::Failed;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)} == id ? FromRoot::Reached : FromRoot::Elsewhere;
}

HeldAt heldWithin(int rootFd, const QString& real, const FolderAnchors::FrameFolder& held)
{
    if (!held)
        return HeldAt::Gone;
    if (held.onShare()) {
        // The kernel's name of the folder held proves nothing there: the root must reach it where
        // it was found, and it must still be the folder got.
        switch (reachedFromRoot(rootFd, nativePath(real), nativePath(held.place()), held.fd(), held.id())) {
        case FromRoot::Reached: return HeldAt::Beneath;
        case FromRoot::Elsewhere: return HeldAt::Outside;
        case FromRoot::Failed: return HeldAt::Gone;
        }
    }
    // Where the kernel keeps the folder now: the folder held, whatever its name names by now.
    if (const QString place = pathOfFd(held.fd()); !place.isEmpty())
        return RealPath::relativeTo(place, real) ? HeldAt::Beneath : HeldAt::Outside;
    if (held.removed())
        return HeldAt::ByPath;
    // No path names it (deeper than a path may be, or no /proc): up by "..", as the kernel keeps
    // the folders, until the root or "/". A lock's folder removed since has no ".." to go up by.
    struct stat st = {};
    if (::fstat(rootFd, &st) != 0)
        return HeldAt::Outside;
    const FileId root{quint64(st.st_dev), quint64(st.st_ino)};
    std::optional<FileId> last;
    UniqueFd up(::openat(held.fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (up.get() >= 0 && ::fstat(up.get(), &st) == 0) {
        const FileId at{quint64(st.st_dev), quint64(st.st_ino)};
        if (at == root)
            return HeldAt::Beneath;
        if (last && at == *last) // "/": its ".." is itself
            return HeldAt::Outside;
        last = at;
        up = UniqueFd(::openat(up.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return errno == ENOENT ? HeldAt::Gone : HeldAt::Outside;
}

Within openWithin(int rootFd, const QString& real, const QString& named, const FolderAnchors::Frame& folder, int flags)
{
    // A frame that found no folder goes by its path, as the looks do.
    if (!folder.ok())
        return openWithin(rootFd, real, named, folder.path(), flags);
    const FolderAnchors::FrameFolder held(folder);
    switch (heldWithin(rootFd, real, held)) {
    case HeldAt::Beneath: {
        // From the folder held, not from the root by its name: the folder the walk or lock got, and
        // a folder 2,000 levels down costs the kernel no depth.
        const int fd = ::openat(held.fd(), ".", flags | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 ? Within{fd, 0, false} : Within{-1, errno, false};
    }
    case HeldAt::Outside: return {-1, 0, true};
    case HeldAt::Gone: return {-1, ENOENT, false};
    case HeldAt::ByPath: break;
    }
    // Removed since it was got: by its path, as without the frame.
    return openWithin(rootFd, real, named, folder.path(), flags);
}

QByteArray pathBytesOfFd(int fd)
{
    char link[40];
    char buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    // Only a whole absolute path names the place: a longer one comes cut, one removed marked so.
    if (n <= 0 || n >= ssize_t(sizeof buf) || buf[0] != '/')
        return {};
    const QByteArrayView path(buf, n);
    return path.endsWith(" (deleted)") ? QByteArray() : path.toByteArray();
}

QString pathOfFd(int fd) { return QFile::decodeName(pathBytesOfFd(fd)); }

std::optional<bool> renameRefusing(int dir, const QByteArray& from, const QByteArray& to)
{
    const bool neither = faults().noReplaceRenameNorLinks;
    if (neither)
        errno = EINVAL;
    else if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without RENAME_NOREPLACE: a link refuses an existing name just as well, then
    // the temporary name goes.
    if (neither)
        errno = EPERM;
    else if (::linkat(dir, from.constData(), dir, to.constData(), 0) == 0) {
        ::unlinkat(dir, from.constData(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    return std::nullopt;
}

bool renameNoReplace(int dir, const QByteArray& from, const QByteArray& to)
{
    if (const auto done = renameRefusing(dir, from, to))
        return *done;
    // Nor links: the check and the rename are two steps there; only a folder lock the caller holds
    // keeps our own writers out between them. A write that must never replace what another put
    // there does not come here (the safe writer's noReplace).
    struct stat st = {};
    if (::fstatat(dir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dir, from.constData(), dir, to.constData()) == 0;
}

Root resolveRoot(const QString& within)
{
    Root r;
    const auto real = RealPath::resolve(within);
    if (!real)
        return r;
    r.real = *real;
    r.fd = ::open(nativePath(r.real).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return r;
}
} // namespace FileIo::detail

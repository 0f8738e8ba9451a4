#include "platform/fs/fileread.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace FileIo::detail;

FileIo::TreeRoot::TreeRoot(const QString& root)
    : m_named(TreePath::withoutTrailingSlashes(root))
{
    if (const auto real = RealPath::resolve(m_named)) {
        m_real = *real;
        m_fd = UniqueFd(::open(nativePath(m_real).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
}

namespace {
bool missing(int err) { return err == ENOENT || err == ENOTDIR; }
} // namespace

namespace FileIo {
/**
 * TreeRoot's opens and reads with the frame of the folder, where the two public forms of each meet,
 * kept out of the header. A frame that found no folder goes by the folder's path: the public forms
 * without a frame hand one (byPathOf), or nowhere() where the folder's text comes with it.
 */
struct TreeRootAccess
{
    static DvResult<UniqueFd> openAny(const TreeRoot& r, const QString& folder, const FolderAnchors::Frame& at);
    static DvResult<UniqueFd> openFolderAnywhereAt(const TreeRoot& r, const QString& folder,
                                                   const FolderAnchors::Frame& at);
    static DvResult<UniqueFd> openFolderAt(const TreeRoot& r, const QString& folder,
                                           const std::optional<FileId>& listed, const FolderAnchors::Frame& at);
    static DvResult<UniqueFd> openFileAt(const TreeRoot& r, const QString& path, struct stat* st,
                                         const std::optional<FileId>& listed, const FolderAnchors::Frame& at);
    static DvResult<UniqueFd> openFileAnywhereAt(const TreeRoot& r, const QString& path, struct stat* st,
                                                 std::optional<FileId>* folderId, const FolderAnchors::Frame& at);
    static std::optional<DvResult<UniqueFd>> openFileHeldAt(const QString& path, struct stat* st,
                                                            std::optional<FileId>* folderId,
                                                            const FolderAnchors::Frame& at);
    static DvResult<std::optional<QByteArray>> readAllAt(const TreeRoot& r, const QString& path,
                                                         const std::optional<FileId>& listed,
                                                         const FolderAnchors::Frame& at);
};
} // namespace FileIo

using FolderAnchors::Frame;

DvResult<UniqueFd> FileIo::TreeRoot::openFolder(const QString& folder, const std::optional<FileId>& listed) const
{
    return TreeRootAccess::openFolderAt(*this, folder, listed, Frame(Frame::noFolder, folder));
}

DvResult<UniqueFd> FileIo::TreeRoot::openFolder(const FolderAnchors::Frame& folder,
                                                const std::optional<FileId>& listed) const
{
    return TreeRootAccess::openFolderAt(*this, folder.path(), listed, folder);
}

DvResult<UniqueFd> FileIo::TreeRootAccess::openFolderAt(const TreeRoot& r, const QString& folder,
                                                        const std::optional<FileId>& listed,
                                                        const FolderAnchors::Frame& at)
{
    beforeStepIn(FolderStep::Read, folder);
    auto fd = openAny(r, folder, at);
    if (listed && fd && fd->get() >= 0 && !isListed(fd->get(), listed->dev, listed->ino))
        return std::unexpected(FileIo::replacedError(folder));
    return fd;
}

DvResult<UniqueFd> FileIo::TreeRootAccess::openAny(const TreeRoot& r, const QString& folder,
                                                   const FolderAnchors::Frame& at)
{
    if (r.m_fd.get() < 0)
        return std::unexpected(readError(folder, outsideText(r.m_named)));
    const Within opened = openWithin(r.m_fd.get(), r.m_real, r.m_named, at, O_PATH);
    if (opened.fd >= 0)
        return UniqueFd(opened.fd);
    if (opened.outside)
        return std::unexpected(readError(folder, outsideText(r.m_named)));
    if (missing(opened.err))
        return UniqueFd();
    return std::unexpected(readError(folder, opened.err));
}

std::optional<DvResult<UniqueFd>> FileIo::TreeRoot::openFileHeld(const FolderAnchors::Frame& folder,
                                                                 const QString& path, struct stat* st,
                                                                 std::optional<FileId>* folderId)
{
    return TreeRootAccess::openFileHeldAt(path, st, folderId, folder);
}

std::optional<DvResult<UniqueFd>> FileIo::TreeRootAccess::openFileHeldAt(const QString& path, struct stat* st,
                                                                         std::optional<FileId>* folderId,
                                                                         const FolderAnchors::Frame& at)
{
    if (!at.ok())
        return std::nullopt; // no folder found: by its path
    const auto [folder, name] = splitPath(path);
    // Past the budget no longer there as it was got: no file of its, whatever its name holds now.
    const FolderAnchors::FrameFolder held(at);
    if (!held)
        return UniqueFd();
    // Straight from the frame's descriptor: no second open of the folder, its identity known.
    auto file = TreeRoot::openFileIn(held.fd(), name, path, st);
    if (file && file->get() < 0 && held.removed())
        return std::nullopt;
    if (folderId)
        *folderId = at.id();
    return file;
}

DvResult<UniqueFd> FileIo::TreeRoot::openFileIn(int folder, const QString& name, const QString& path, struct stat* st)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    if (const auto& seen = faults().onTreeFileOpened)
        seen(path);
    // O_NOFOLLOW: a link fails (ELOOP). O_NONBLOCK: a FIFO planted here would wait for a writer.
    UniqueFd fd(
        ::openat(folder, nativePath(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (missing(errno))
            return UniqueFd();
        if (errno == ELOOP)
            return std::unexpected(readError(path, linkText()));
        return std::unexpected(readError(path, errno));
    }
    struct stat own = {};
    struct stat& s = st ? *st : own;
    if (::fstat(fd.get(), &s) != 0 || !S_ISREG(s.st_mode))
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    return fd;
}

DvResult<UniqueFd> FileIo::TreeRoot::openFile(const QString& path, struct stat* st,
                                              const std::optional<FileId>& listed) const
{
    return TreeRootAccess::openFileAt(*this, path, st, listed, byPathOf(path));
}

DvResult<UniqueFd> FileIo::TreeRoot::openFile(const FolderAnchors::Frame& folder, const QString& path, struct stat* st,
                                              const std::optional<FileId>& listed) const
{
    return TreeRootAccess::openFileAt(*this, path, st, listed, folder);
}

DvResult<UniqueFd> FileIo::TreeRootAccess::openFileAt(const TreeRoot& r, const QString& path, struct stat* st,
                                                      const std::optional<FileId>& listed,
                                                      const FolderAnchors::Frame& at)
{
    const auto [folder, name] = splitPath(path);
    if (at.ok() && r.m_fd.get() >= 0) {
        // The folder held, read through the frame's own descriptor, never what its name names now,
        // and not opened a second time.
        beforeStepIn(FolderStep::Read, folder);
        const FolderAnchors::FrameFolder held(at);
        switch (heldWithin(r.m_fd.get(), r.m_real, held)) {
        case HeldAt::Beneath:
            if (listed && at.id() != *listed)
                return std::unexpected(FileIo::replacedError(folder));
            return TreeRoot::openFileIn(held.fd(), name, path, st);
        case HeldAt::Outside: return std::unexpected(readError(folder, outsideText(r.m_named)));
        case HeldAt::Gone: return UniqueFd();
        case HeldAt::ByPath: break;
        }
        // Removed since it was got: by its path, as without the frame.
        auto dir = openAny(r, folder, Frame(Frame::noFolder, folder));
        if (dir && dir->get() >= 0 && listed && !isListed(dir->get(), listed->dev, listed->ino))
            return std::unexpected(FileIo::replacedError(folder));
        if (!dir || dir->get() < 0)
            return dir;
        return TreeRoot::openFileIn(dir->get(), name, path, st);
    }
    const auto dir = openFolderAt(r, folder, listed, at);
    if (!dir)
        return std::unexpected(dir.error());
    if (dir->get() < 0)
        return UniqueFd();
    return TreeRoot::openFileIn(dir->get(), name, path, st);
}

namespace {
/** name's bytes when all of it is ASCII, else empty. */
QByteArray asciiOnly(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() >= 0x80)
            return {};
    return name.toLatin1();
}

/**
 * An entry that cannot match an ASCII name under the rule of caseMatch: one of ASCII alone, of another
 * length or other letters. Only entries with other bytes (which may fold to ASCII) are decoded and
 * weighed by the rule itself, so a folder of many files costs no text for each.
 */
bool asciiMismatch(const char* entry, const QByteArray& ascii)
{
    const auto n = qsizetype(std::strlen(entry));
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(entry[i]) >= 0x80)
            return false;
    return n != ascii.size() || qstrnicmp(entry, ascii.constData(), size_t(n)) != 0;
}
} // namespace

std::optional<QString> FileIo::TreeRoot::caseMatchIn(int folder, const QString& name)
{
    // Listed through the folder already open, with no look at each entry.
    const QByteArray ascii = asciiOnly(name);
    QStringList names;
    {
        UniqueFd list(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (list.get() < 0)
            return std::nullopt;
        alignas(8) char buf[32768];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, list.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (long off = 0; off < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
                off += e->d_reclen;
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                if (ascii.isEmpty() || !asciiMismatch(e->d_name, ascii))
                    names.append(QFile::decodeName(e->d_name));
            }
        }
    }
    return RealPath::caseMatch(names, name);
}

DvResult<UniqueFd> FileIo::TreeRoot::openFileInAnyCase(int folder, const QString& folderPath, QString& name,
                                                       struct stat* st)
{
    auto file = openFileIn(folder, name, joinPath(folderPath, name), st);
    if (!file || file->get() >= 0)
        return file;
    // Not there as spelt: the one entry that matches in another case.
    if (const auto& seen = faults().onFolderListed)
        seen(folderPath);
    const auto match = caseMatchIn(folder, name);
    if (!match)
        return UniqueFd();
    struct stat own = {};
    struct stat& s = st ? *st : own;
    auto other = openFileIn(folder, *match, joinPath(folderPath, *match), &s);
    // A folder of that name, or a link to one, is no file of the name.
    if (!other && ::fstatat(folder, nativePath(*match).constData(), &s, 0) == 0 && S_ISDIR(s.st_mode))
        return UniqueFd();
    name = *match;
    return other;
}

DvResult<UniqueFd> FileIo::TreeRoot::openFolderAnywhere(const QString& folder) const
{
    return TreeRootAccess::openFolderAnywhereAt(*this, folder, FolderAnchors::nowhere());
}

DvResult<UniqueFd> FileIo::TreeRoot::openFolderAnywhere(const FolderAnchors::Frame& folder) const
{
    return TreeRootAccess::openFolderAnywhereAt(*this, folder.path(), folder);
}

DvResult<UniqueFd> FileIo::TreeRootAccess::openFolderAnywhereAt(const TreeRoot& r, const QString& folder,
                                                                const FolderAnchors::Frame& at)
{
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (at.ok()) {
        // The folder got, wherever it lies now; past the budget opened again and proved, or none:
        // what its name holds now is not it. Removed since it was got: as without the frame.
        const FolderAnchors::FrameFolder held(at);
        if (!held)
            return UniqueFd();
        if (!held.removed())
            if (UniqueFd fd(::openat(held.fd(), ".", kFlags)); fd.get() >= 0)
                return fd;
    }
    // No folder found, or removed: by its path.
    Within opened =
        r.m_fd.get() < 0 ? Within{-1, 0, true} : openWithin(r.m_fd.get(), r.m_real, r.m_named, folder, O_PATH);
    if (opened.outside) {
        // As a walk reaches it: a folder a record names elsewhere, or one deeper than a path can name.
        opened.fd = FolderAnchors::open(folder, kFlags);
        opened.err = errno;
    }
    if (opened.fd < 0) {
        if (missing(opened.err))
            return UniqueFd();
        return std::unexpected(readError(folder, opened.err));
    }
    return UniqueFd(opened.fd);
}

DvResult<UniqueFd> FileIo::TreeRoot::openFileAnywhere(const QString& path, struct stat* st,
                                                      std::optional<FileId>* folderId) const
{
    return TreeRootAccess::openFileAnywhereAt(*this, path, st, folderId, FolderAnchors::nowhere());
}

DvResult<UniqueFd> FileIo::TreeRoot::openFileAnywhere(const FolderAnchors::Frame& folder, const QString& path,
                                                      struct stat* st, std::optional<FileId>* folderId) const
{
    return TreeRootAccess::openFileAnywhereAt(*this, path, st, folderId, folder);
}

DvResult<UniqueFd> FileIo::TreeRootAccess::openFileAnywhereAt(const TreeRoot& r, const QString& path, struct stat* st,
                                                              std::optional<FileId>* folderId,
                                                              const FolderAnchors::Frame& at)
{
    const auto [folder, name] = splitPath(path);
    // A folder whose frame the walk hands down is read from it, wherever it lies now: it is the folder
    // the walk listed, and a folder outside the root is read here anyway. Asking the kernel whether
    // it still lies beneath the root would cost the folder's depth at every read. A lock's frame is
    // the folder locked: what is read under a lock to be rewritten is handed that one.
    if (auto held = openFileHeldAt(path, st, folderId, at))
        return std::move(*held);
    // No folder found, or removed since it was got: by its path, as without the frame.
    auto opened = openFolderAnywhereAt(r, folder, FolderAnchors::nowhere());
    if (!opened || opened->get() < 0)
        return opened;
    const UniqueFd& dirFd = *opened;
    if (folderId) {
        struct stat dir = {};
        if (::fstat(dirFd.get(), &dir) == 0)
            *folderId = FileId{quint64(dir.st_dev), quint64(dir.st_ino)};
    }
    return TreeRoot::openFileIn(dirFd.get(), name, path, st);
}

DvResult<std::optional<QByteArray>> FileIo::TreeRoot::readAll(const QString& path,
                                                              const std::optional<FileId>& listed) const
{
    return TreeRootAccess::readAllAt(*this, path, listed, byPathOf(path));
}

DvResult<std::optional<QByteArray>> FileIo::TreeRoot::readAll(const FolderAnchors::Frame& folder, const QString& path,
                                                              const std::optional<FileId>& listed) const
{
    return TreeRootAccess::readAllAt(*this, path, listed, folder);
}

DvResult<std::optional<QByteArray>> FileIo::TreeRootAccess::readAllAt(const TreeRoot& r, const QString& path,
                                                                      const std::optional<FileId>& listed,
                                                                      const FolderAnchors::Frame& at)
{
    struct stat st = {};
    auto opened = openFileAt(r, path, &st, listed, at);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0)
        return std::optional<QByteArray>{};
    QByteArray buf;
    if (auto read = readOpened(opened->get(), st.st_size, path, buf); !read)
        return std::unexpected(read.error());
    return std::optional<QByteArray>(std::move(buf));
}

DvResult<QByteArray> FileIo::TreeRoot::readHead(const QString& path, qsizetype size,
                                                const std::optional<FileId>& listed) const
{
    auto opened = openFile(path, nullptr, listed);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0)
        return QByteArray();
    return readOpenHead(opened->get(), size);
}

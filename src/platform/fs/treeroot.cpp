#include "platform/fs/fileread.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/realpath.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace FileIo::detail;

FileIo::TreeRoot::TreeRoot(const QString& root)
    : m_named(root)
{
    while (m_named.size() > 1 && m_named.endsWith(u'/'))
        m_named.chop(1);
    if (const auto real = RealPath::resolve(m_named)) {
        m_real = *real;
        m_fd = ::open(nativePath(m_real).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
}

FileIo::TreeRoot::~TreeRoot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {
/** Opens the folder rel beneath the open folder root to open files in: -1 with errno set. */
int openFolderBeneath(int root, const QString& rel)
{
    open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const QByteArray r = rel.isEmpty() ? QByteArray(".") : nativePath(rel);
    return int(::syscall(SYS_openat2, root, r.constData(), &how, sizeof how));
}

bool missing(int err) { return err == ENOENT || err == ENOTDIR; }
} // namespace

DvResult<int> FileIo::TreeRoot::openFolder(const QString& folder, const std::optional<FileId>& listed) const
{
    beforeStepIn(FolderStep::Read, folder);
    auto fd = openAny(folder);
    if (!listed)
        return fd;
    if (fd && *fd >= 0 && !isListed(*fd, listed->dev, listed->ino)) {
        ::close(*fd);
        return std::unexpected(FileIo::replacedError(folder));
    }
    return fd;
}

DvResult<int> FileIo::TreeRoot::openAny(const QString& folder) const
{
    if (m_fd < 0)
        return std::unexpected(readError(folder, outsideText(m_named)));
    // Named below the root as it is, resolved or as configured: the kernel keeps the walk beneath
    // it. Anything else (another spelling, an absolute link that stays inside, no openat2) takes
    // the full way below.
    for (const QString* root : {&m_real, &m_named}) {
        if (!folder.startsWith(*root) || (folder.size() != root->size() && folder.at(root->size()) != u'/'))
            continue;
        const int fd = openFolderBeneath(m_fd, folder.mid(root->size() + 1));
        if (fd >= 0)
            return fd;
        break;
    }
    const auto real = RealPath::resolve(folder);
    const auto rel = real ? RealPath::relativeTo(*real, m_real) : std::nullopt;
    if (!rel)
        return std::unexpected(readError(folder, outsideText(m_named)));
    // The resolved path holds no link, so a step that leaves the root is one swapped in since.
    int fd = openFolderBeneath(m_fd, *rel);
    if (fd >= 0)
        return fd;
    if (missing(errno))
        return -1;
    if (errno == EXDEV || errno == ELOOP)
        return std::unexpected(readError(folder, outsideText(m_named)));
    if (errno != ENOSYS && errno != EPERM)
        return std::unexpected(readError(folder, osText(errno)));
    // Kernels without openat2: the folder opened is checked where it really is.
    fd = ::open(nativePath(*real).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (missing(errno))
            return -1;
        return std::unexpected(readError(folder, osText(errno)));
    }
    const QString opened = pathOfFd(fd);
    if (!opened.isEmpty() && !RealPath::relativeTo(opened, m_real)) {
        ::close(fd);
        return std::unexpected(readError(folder, outsideText(m_named)));
    }
    return fd;
}

DvResult<int> FileIo::TreeRoot::openFileIn(int folder, const QString& name, const QString& path, struct stat* st)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    // O_NOFOLLOW: a link fails (ELOOP). O_NONBLOCK: a FIFO planted here would wait for a writer.
    const int fd =
        ::openat(folder, nativePath(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (missing(errno))
            return -1;
        if (errno == ELOOP)
            return std::unexpected(readError(path, linkText()));
        return std::unexpected(readError(path, osText(errno)));
    }
    struct stat own = {};
    struct stat& s = st ? *st : own;
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    }
    return fd;
}

DvResult<int> FileIo::TreeRoot::openFile(const QString& path, struct stat* st,
                                         const std::optional<FileId>& listed) const
{
    const auto [folder, name] = splitPath(path);
    auto dir = openFolder(folder, listed);
    if (!dir || *dir < 0)
        return dir;
    const UniqueFd dirFd(*dir);
    return openFileIn(dirFd.get(), name, path, st);
}

DvResult<std::optional<QByteArray>> FileIo::TreeRoot::readAll(const QString& path,
                                                              const std::optional<FileId>& listed) const
{
    struct stat st = {};
    auto opened = openFile(path, &st, listed);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return std::optional<QByteArray>{};
    if (st.st_size > kMaxRead) {
        ::close(*opened);
        return std::unexpected(readError(path, QStringLiteral("Datei größer als 1 GiB")));
    }
    QByteArray buf;
    if (auto r = readOpenInto(*opened, st.st_size, path, buf); !r)
        return std::unexpected(r.error());
    return std::optional<QByteArray>(std::move(buf));
}

DvResult<QByteArray> FileIo::TreeRoot::readHead(const QString& path, qsizetype size,
                                                const std::optional<FileId>& listed) const
{
    auto opened = openFile(path, nullptr, listed);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return QByteArray();
    return readOpenHead(*opened, size);
}

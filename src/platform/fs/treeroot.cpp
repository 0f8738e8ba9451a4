#include "platform/fs/fileread.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    const Within opened = openWithin(m_fd, m_real, m_named, folder, O_PATH);
    if (opened.fd >= 0)
        return opened.fd;
    if (opened.outside)
        return std::unexpected(readError(folder, outsideText(m_named)));
    if (missing(opened.err))
        return -1;
    return std::unexpected(readError(folder, osText(opened.err)));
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

DvResult<int> FileIo::TreeRoot::openFileAnywhere(const QString& path, struct stat* st,
                                                 std::optional<FileId>* folderId) const
{
    const auto [folder, name] = splitPath(path);
    Within opened = m_fd < 0 ? Within{-1, 0, true} : openWithin(m_fd, m_real, m_named, folder, O_PATH);
    if (opened.outside) {
        // As a walk reaches it: a folder a record names elsewhere, or one deeper than a path can name.
        opened.fd = FolderAnchors::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        opened.err = errno;
    }
    if (opened.fd < 0) {
        if (missing(opened.err))
            return -1;
        return std::unexpected(readError(folder, osText(opened.err)));
    }
    const UniqueFd dirFd(opened.fd);
    if (folderId) {
        struct stat dir = {};
        if (::fstat(dirFd.get(), &dir) == 0)
            *folderId = FileId{quint64(dir.st_dev), quint64(dir.st_ino)};
    }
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

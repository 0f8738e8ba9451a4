#include "platform/fs/fileio.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray nativePath(const QString& p) { return QFile::encodeName(p); }

int g_failAfter = -1;
bool g_failAcl = false;

DvError writeError(const QString& path, int err)
{
    return DvError{FileIo::WriteFailed, QStringLiteral("Schreibfehler: %1 (%2)").arg(path, FileIo::osText(err))};
}

DvError readError(const QString& path, const QString& why)
{
    return DvError{FileIo::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, why)};
}

// Bigger than any file read whole here; a larger one is damaged or hostile.
constexpr qint64 kMaxRead = qint64(1) << 30;
} // namespace

DvResult<void> FileIo::writeFully(int fd, const char* data, qsizetype size, qint64 offset, const QString& path)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(writeError(path, errno));
        }
        done += n;
    }
    return {};
}

FileSig FileSig::of(const QString& path)
{
    FileSig s;
    struct stat st = {};
    if (::stat(nativePath(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = quint64(st.st_dev);
    s.ino = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const QString& folder, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(writeError(folder, errno));
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || t.elapsed() > timeoutMs) {
                ::close(fd);
                return fail(FileIo::FolderLocked, QStringLiteral("Archiv ist gesperrt: %1").arg(folder));
            }
            QThread::msleep(20);
        }
        // While we waited, the holder may have removed the folder and another one taken its name: a
        // lock on the old one guards nothing of what the name now holds. Held open, the old folder
        // keeps its inode, so device and inode tell them apart.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(nativePath(folder).constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            auto lock = std::make_unique<FolderLock>();
            lock->m_fd = fd;
            return lock;
        }
        ::close(fd);
        if (t.elapsed() > timeoutMs)
            return fail(FileIo::FolderLocked, QStringLiteral("Archiv ist gesperrt: %1").arg(folder));
    }
}

QString FileIo::osText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void FileIo::failAtomicWriteAfter(int n) { g_failAfter = n; }

void FileIo::failAccessListCopy(bool on) { g_failAcl = on; }

DvResult<int> FileIo::openRegular(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        return std::unexpected(readError(path, osText(errno)));
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRead) {
        ::close(fd);
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // only needed to open a FIFO without waiting
    return fd;
}

DvResult<std::optional<QByteArray>> FileIo::readAll(const QString& path)
{
    QByteArray buf;
    auto found = readAllInto(path, buf);
    if (!found)
        return std::unexpected(found.error());
    if (!*found)
        return std::optional<QByteArray>{};
    return std::optional<QByteArray>(std::move(buf));
}

DvResult<bool> FileIo::readAllInto(const QString& path, QByteArray& buf)
{
    auto opened = openRegular(path);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = *opened;
    buf.resize(0); // keeps the memory of an unshared buffer
    if (fd < 0)
        return false;
    struct stat st = {};
    ::fstat(fd, &st);
    buf.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    // The number of bytes read into data, 0 at the end, -1 on an error.
    auto readInto = [&](char* data, qsizetype size) -> ssize_t {
        for (;;) {
            const ssize_t n = ::read(fd, data, size_t(size));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
    auto failed = [&](const QString& why) {
        ::close(fd);
        buf.clear();
        return std::unexpected(readError(path, why));
    };
    while (done < buf.size()) {
        const ssize_t n = readInto(buf.data() + done, buf.size() - done);
        if (n < 0)
            return failed(osText(errno));
        if (n == 0)
            break;
        done += n;
    }
    buf.truncate(done);
    // A file that grew since fstat: the rest is appended (never reallocating the whole buffer up front).
    if (done == qsizetype(st.st_size)) {
        char more[65536];
        for (;;) {
            const ssize_t n = readInto(more, sizeof more);
            if (n < 0)
                return failed(osText(errno));
            if (n == 0)
                break;
            if (buf.size() + n > kMaxRead)
                return failed(QStringLiteral("Datei zu groß"));
            buf.append(more, n);
        }
    }
    ::close(fd);
    return true;
}

DvResult<QByteArray> FileIo::readHead(const QString& path, qsizetype size)
{
    auto opened = openRegular(path);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return QByteArray();
    QByteArray buf(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(*opened, buf.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(*opened);
    buf.truncate(done);
    return buf;
}

DvResult<void> FileIo::writeAtomic(const QString& path, QByteArrayView content, int newMode, const QString& tempPath,
                                   const QString& newFileModel, bool durable)
{
    const QFileInfo fi(path);
    const QString tmp = !tempPath.isEmpty()
                            ? tempPath
                            : fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.')
                                  + QString::number(::getpid()) + QStringLiteral(".tmp");
    const QByteArray ntmp = nativePath(tmp);
    const QByteArray npath = nativePath(path);
    struct stat old = {};
    const bool hadOld = ::stat(npath.constData(), &old) == 0;
    QByteArray model = npath;
    if (!hadOld) {
        const QByteArray nmodel = newFileModel.isEmpty() ? QByteArray() : nativePath(newFileModel);
        model =
            !nmodel.isEmpty() && ::stat(nmodel.constData(), &old) == 0 && S_ISREG(old.st_mode) ? nmodel : QByteArray();
    }
    const mode_t mode = !model.isEmpty() ? (old.st_mode & 07777) : mode_t(newMode);
    const int fd = ::open(ntmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(writeError(path, errno));
    auto bail = [&](int e) -> DvResult<void> {
        ::close(fd);
        ::unlink(ntmp.constData());
        return std::unexpected(writeError(path, e));
    };
    qsizetype size = content.size();
    bool injected = false;
    if (g_failAfter >= 0) {
        if (g_failAfter == 0) {
            size /= 2;
            injected = true;
            g_failAfter = -1;
        } else {
            --g_failAfter;
        }
    }
    if (auto r = writeFully(fd, content.data(), size, 0, path); !r)
        return bail(EIO);
    if (injected)
        return bail(EIO);
    if (::fchmod(fd, mode) != 0)
        return bail(errno);
    if (!model.isEmpty()) {
        // Keep an access list the administrator gave the file; a rewrite that cannot is no rewrite.
        acl_t acl = acl_get_file(model.constData(), ACL_TYPE_ACCESS);
        if (!acl) {
            if (errno != ENOTSUP && errno != ENOSYS)
                return bail(errno);
        } else {
            const bool set = !g_failAcl && acl_set_fd(fd, acl) == 0;
            const int e = g_failAcl ? EPERM : errno;
            acl_free(acl);
            if (!set)
                return bail(e);
        }
    }
    if (durable && ::fsync(fd) != 0)
        return bail(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(ntmp.constData());
        return std::unexpected(writeError(path, e));
    }
    if (::rename(ntmp.constData(), npath.constData()) != 0) {
        const int e = errno;
        ::unlink(ntmp.constData());
        return std::unexpected(writeError(path, e));
    }
    return {};
}

DvResult<void> FileIo::remove(const QString& path)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(writeError(path, errno));
    return {};
}

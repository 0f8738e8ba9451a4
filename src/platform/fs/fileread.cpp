#include "platform/fs/fileread.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filesig.h"
#include "platform/fs/folderanchors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {
/**
 * openRegular with the file's size. A whole read keeps O_NONBLOCK: a regular file ignores it, and
 * the two calls to clear it are two of the few a small file's read costs.
 */
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

/** The regular file opened as held (-1 and errno where it was not), with its size; path names it in failures. */
DvResult<UniqueFd> regularSized(UniqueFd held, const QString& path, qint64& size, bool clearNonBlock,
                                FileSig* as = nullptr)
{
    const int fd = held.get();
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return UniqueFd();
        return std::unexpected(readError(path, errno));
    }
    struct stat st = {};
    const qint64 taken = as ? FileSig::clockNs() : 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    if (st.st_size > kMaxRead)
        return std::unexpected(readError(path, QStringLiteral("Datei größer als 1 GiB")));
    size = st.st_size;
    if (as)
        *as = FileSig::of(st, taken);
    if (clearNonBlock)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // only needed to open a FIFO without waiting
    return held;
}

DvResult<UniqueFd> openRegularSized(const QString& path, qint64& size, bool clearNonBlock)
{
    return regularSized(UniqueFd(FolderAnchors::open(path, kReadFlags)), path, size, clearNonBlock);
}

/** The whole file opened as held into buf, as readAllInto reads it; as, where given, what it read. */
DvResult<bool> readInto(UniqueFd held, const QString& path, QByteArray& buf, FileSig* as = nullptr)
{
    qint64 size = 0;
    auto opened = regularSized(std::move(held), path, size, false, as);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0) {
        buf.resize(0);
        return false;
    }
    if (auto r = FileIo::readOpened(opened->get(), size, path, buf); !r)
        return std::unexpected(r.error());
    return true;
}

DvResult<std::optional<QByteArray>> wholeOf(DvResult<bool> found, QByteArray& buf)
{
    if (!found)
        return std::unexpected(found.error());
    if (!*found)
        return std::optional<QByteArray>{};
    return std::optional<QByteArray>(std::move(buf));
}
} // namespace

DvResult<UniqueFd> FileIo::openRegular(const QString& path)
{
    qint64 size = 0;
    return openRegularSized(path, size, true);
}

DvResult<std::optional<QByteArray>> FileIo::readAll(const QString& path)
{
    QByteArray buf;
    return wholeOf(readAllInto(path, buf), buf);
}

DvResult<std::optional<QByteArray>> FileIo::readAll(const QString& path, FileSig& as)
{
    QByteArray buf;
    as = FileSig();
    return wholeOf(readInto(UniqueFd(FolderAnchors::open(path, kReadFlags)), path, buf, &as), buf);
}

DvResult<std::optional<QByteArray>> FileIo::readAll(const FolderAnchors::Frame& in, const QString& name)
{
    QByteArray buf;
    return wholeOf(readAllInto(in, name, buf), buf);
}

DvResult<void> FileIo::readOpened(int fd, qint64 size, const QString& path, QByteArray& buf)
{
    if (size > kMaxRead) {
        buf.clear();
        return std::unexpected(readError(path, QStringLiteral("Datei größer als 1 GiB")));
    }
    buf.resize(0); // keeps the memory of an unshared buffer
    buf.resize(qsizetype(size));
    qsizetype done = 0;
    // The number of bytes read into data, 0 at the end, -1 on an error.
    auto readInto = [&](char* data, qsizetype want) -> ssize_t {
        for (;;) {
            const ssize_t n = ::read(fd, data, size_t(want));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
    auto failed = [&](DvError e) {
        buf.clear();
        return std::unexpected(std::move(e));
    };
    while (done < buf.size()) {
        const ssize_t n = readInto(buf.data() + done, buf.size() - done);
        if (n < 0)
            return failed(readError(path, errno));
        if (n == 0)
            break;
        done += n;
    }
    buf.truncate(done);
    // A file that grew since fstat: the rest is appended (never reallocating the whole buffer up front).
    if (done == qsizetype(size)) {
        char more[65536];
        for (;;) {
            const ssize_t n = readInto(more, sizeof more);
            if (n < 0)
                return failed(readError(path, errno));
            if (n == 0)
                break;
            if (buf.size() + n > kMaxRead)
                return failed(readError(path, QStringLiteral("Datei zu groß")));
            buf.append(more, n);
        }
    }
    return {};
}

QByteArray FileIo::detail::readOpenHead(int fd, qsizetype size)
{
    QByteArray buf(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    buf.truncate(done);
    return buf;
}

DvResult<bool> FileIo::readAllInto(const QString& path, QByteArray& buf)
{
    return readInto(UniqueFd(FolderAnchors::open(path, kReadFlags)), path, buf);
}

DvResult<bool> FileIo::readAllInto(const FolderAnchors::Frame& in, const QString& name, QByteArray& buf)
{
    // From the folder's frame: the same cost at any depth.
    return readInto(UniqueFd(FolderAnchors::open(in, name, kReadFlags)), joinPath(in.path(), name), buf);
}

DvResult<QByteArray> FileIo::readOpenedHead(int fd, qsizetype size, const QString& path)
{
    errno = 0;
    QByteArray bytes = readOpenHead(fd, size);
    if (bytes.size() < size)
        return std::unexpected(readError(path, errno != 0 ? errno : EIO));
    return bytes;
}

DvResult<QByteArray> FileIo::readHead(const QString& path, qsizetype size)
{
    auto opened = openRegular(path);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0)
        return QByteArray();
    return readOpenHead(opened->get(), size);
}

#include "platform/fs/fileio.h"

#include "platform/core/chandles.h"
#include "platform/fs/realpath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <utility>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <vector>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <array>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
QByteArray nativePath(const QString& p) { return QFile::encodeName(p); }

int g_failAfter = -1;
int g_failFlush = 0; // test seam: the errno the next DeferredSync flush fails with
bool g_failAcl = false;
bool g_wholeSeconds = false; // test seam: stamps as a file system keeping whole seconds has them
int g_lockTimeoutMs = 5000;
std::atomic<quint64> g_changes{0};
std::atomic<int> g_locksHeld{0};

// The paths of the last changes, each logged as it starts and as it ends, with the count it made:
// a change that was running when a caller read the count still shows as one since then.
struct ChangeLog
{
    static constexpr int Size = 256;
    std::mutex mutex;
    std::array<std::pair<quint64, QString>, Size> ring; // (count after the step, path)
    int next = 0;
    quint64 unknownUpTo = 0; // no path known for the changes up to this count
};
ChangeLog& changeLog()
{
    static ChangeLog* log = new ChangeLog; // never destroyed: writes may run at exit
    return *log;
}

void logChange(const QString& path)
{
    ChangeLog& log = changeLog();
    const std::lock_guard lock(log.mutex);
    const quint64 count = ++g_changes;
    auto& slot = log.ring[size_t(log.next)];
    // A path pushed out of the ring is no longer known for the counts up to its own.
    if (slot.first != 0)
        log.unknownUpTo = qMax(log.unknownUpTo, slot.first);
    if (path.isEmpty())
        log.unknownUpTo = count;
    slot = {count, path};
    log.next = (log.next + 1) % ChangeLog::Size;
}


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
    const FileIo::Changing changing(path);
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

pid_t FileIo::processId()
{
    static std::atomic<pid_t> cached{0};
    static const bool hooked = [] { return ::pthread_atfork(nullptr, nullptr, [] { cached = 0; }) == 0; }();
    pid_t pid = cached.load();
    if (pid == 0 || !hooked) {
        pid = ::getpid();
        cached = pid;
    }
    return pid;
}

quint64 FileIo::changes() { return g_changes.load(); }

FileIo::Changing::Changing(QString path)
    : m_path(std::move(path))
{
    logChange(m_path);
}

FileIo::Changing::Changing(const QString& from, const QString& to)
    : m_path(from)
    , m_second(to)
{
    logChange(from);
    logChange(to);
}

FileIo::Changing::~Changing()
{
    logChange(m_path);
    if (!m_second.isNull())
        logChange(m_second);
}

bool FileIo::changedSince(quint64 since, QStringList& paths)
{
    ChangeLog& log = changeLog();
    const std::lock_guard lock(log.mutex);
    if (log.unknownUpTo > since)
        return false;
    // Newest first, back to the first one known: the counts fall from one slot to the one before.
    for (int i = 0, slot = log.next; i < ChangeLog::Size; ++i) {
        slot = (slot + ChangeLog::Size - 1) % ChangeLog::Size;
        const auto& [count, path] = log.ring[size_t(slot)];
        if (count <= since)
            break;
        // A change is logged as it starts and as it ends, in nested steps too: once is enough here.
        if (paths.isEmpty() || paths.constLast() != path)
            paths.append(path);
    }
    return true;
}

int FolderLock::held() { return g_locksHeld.load(); }

namespace {
// How far before the moment a signature is taken its stamps must lie for a later change to show: a
// tick of the kernel's coarse clock, which stamps may lag the real one by, and where stamps come in
// whole seconds (no nanoseconds; hundredths taken for the same), two of them, as FAT keeps them.
constexpr qint64 kTickNs = 20'000'000;
constexpr qint64 kCoarseNs = 2'000'000'000;

bool coarseStamp(qint64 ns) { return ns % 10'000'000 == 0; }

qint64 wholeSecond(qint64 ns) { return ns - ((ns % 1'000'000'000) + 1'000'000'000) % 1'000'000'000; }
} // namespace

qint64 FileSig::clockNs()
{
    timespec ts = {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

FileSig FileSig::of(const struct stat& st, qint64 takenNs)
{
    FileSig s;
    s.exists = true;
    s.dev = quint64(st.st_dev);
    s.ino = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (g_wholeSeconds) {
        s.mtimeNs = wholeSecond(s.mtimeNs);
        s.ctimeNs = wholeSecond(s.ctimeNs);
    }
    // The change time moves with every change, however the modification time was set.
    const qint64 margin = kTickNs + (coarseStamp(s.mtimeNs) || coarseStamp(s.ctimeNs) ? kCoarseNs : 0);
    s.settled = qMax(s.mtimeNs, s.ctimeNs) + margin < takenNs;
    return s;
}

FileSig FileSig::of(const QString& path)
{
    struct stat st = {};
    const qint64 taken = clockNs();
    return ::stat(nativePath(path).constData(), &st) == 0 ? of(st, taken) : FileSig();
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        if (!m_kept)
            ::close(m_fd);
        --g_locksHeld;
    }
}

FolderLock::Kept::~Kept()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderLock::Kept::Kept(Kept&& o) noexcept
    : m_fd(std::exchange(o.m_fd, -1))
    , m_dev(o.m_dev)
    , m_ino(o.m_ino)
{}

FolderLock::Kept& FolderLock::Kept::operator=(Kept&& o) noexcept
{
    std::swap(m_fd, o.m_fd);
    m_dev = o.m_dev;
    m_ino = o.m_ino;
    return *this;
}

void FolderLock::setDefaultTimeout(int timeoutMs) { g_lockTimeoutMs = timeoutMs < 0 ? 5000 : timeoutMs; }

namespace {
/** Waits for the exclusive lock on fd; false after the timeout or another failure. */
bool waitForLock(int fd, const QElapsedTimer& t, int timeoutMs)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

DvError lockedError(const QString& folder)
{
    return DvError{FileIo::FolderLocked, QStringLiteral("Archiv ist gesperrt: %1").arg(folder)};
}
} // namespace

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const QString& folder, int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = g_lockTimeoutMs;
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(writeError(folder, errno));
        if (!waitForLock(fd, t, timeoutMs)) {
            ::close(fd);
            return std::unexpected(lockedError(folder));
        }
        // While we waited, the holder may have removed the folder and another one taken its name: a
        // lock on the old one guards nothing of what the name now holds. Held open, the old folder
        // keeps its inode, so device and inode tell them apart.
        struct stat held = {};
        struct stat named = {};
        const qint64 taken = FileSig::clockNs();
        if (::fstat(fd, &held) == 0 && ::stat(nativePath(folder).constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            auto lock = std::make_unique<FolderLock>();
            lock->m_fd = fd;
            lock->m_sig = FileSig::of(named, taken);
            ++g_locksHeld;
            return lock;
        }
        ::close(fd);
        if (t.elapsed() > timeoutMs)
            return std::unexpected(lockedError(folder));
    }
}

DvResult<std::unique_ptr<FolderLock>> FolderLock::acquire(const QString& folder, Kept& kept, int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = g_lockTimeoutMs;
    if (kept.m_fd >= 0) {
        QElapsedTimer t;
        t.start();
        if (!waitForLock(kept.m_fd, t, timeoutMs))
            return std::unexpected(lockedError(folder));
        // The same check as a fresh lock makes: the name must still lead to the folder held.
        struct stat named = {};
        const qint64 taken = FileSig::clockNs();
        if (::stat(nativePath(folder).constData(), &named) == 0 && quint64(named.st_dev) == kept.m_dev
            && quint64(named.st_ino) == kept.m_ino) {
            auto lock = std::make_unique<FolderLock>();
            lock->m_fd = kept.m_fd;
            lock->m_kept = true;
            lock->m_sig = FileSig::of(named, taken);
            ++g_locksHeld;
            return lock;
        }
        ::flock(kept.m_fd, LOCK_UN);
        kept = Kept();
    }
    auto lock = acquire(folder, timeoutMs);
    if (lock) {
        kept.m_fd = (*lock)->m_fd;
        kept.m_dev = (*lock)->m_sig.dev;
        kept.m_ino = (*lock)->m_sig.ino;
        (*lock)->m_kept = true;
    }
    return lock;
}

FileSig FolderLock::sigNow() const
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? FileSig::of(st, taken) : FileSig();
}

bool FolderLock::holds(const QByteArray& name) const
{
    struct stat st = {};
    return m_fd < 0 || ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

QString FileIo::osText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void FileIo::failAtomicWriteAfter(int n) { g_failAfter = n; }

void FileIo::failNextFlush(int err) { g_failFlush = err; }

void FileIo::failAccessListCopy(bool on) { g_failAcl = on; }

void FileIo::wholeSecondStamps(bool on) { g_wholeSeconds = on; }

namespace {
/**
 * openRegular with the file's size. A whole read keeps O_NONBLOCK: a regular file ignores it, and
 * the two calls to clear it are two of the few a small file's read costs.
 */
DvResult<int> openRegularSized(const QString& path, qint64& size, bool clearNonBlock)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        return std::unexpected(readError(path, FileIo::osText(errno)));
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(readError(path, QStringLiteral("keine gewöhnliche Datei")));
    }
    if (st.st_size > kMaxRead) {
        ::close(fd);
        return std::unexpected(readError(path, QStringLiteral("Datei größer als 1 GiB")));
    }
    size = st.st_size;
    if (clearNonBlock)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // only needed to open a FIFO without waiting
    return fd;
}
} // namespace

DvResult<int> FileIo::openRegular(const QString& path)
{
    qint64 size = 0;
    return openRegularSized(path, size, true);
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

namespace {
/** Reads the regular file open as fd, `size` bytes by its fstat, into buf and closes fd. */
DvResult<void> readOpenInto(int fd, qint64 size, const QString& path, QByteArray& buf)
{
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
    auto failed = [&](const QString& why) {
        ::close(fd);
        buf.clear();
        return std::unexpected(readError(path, why));
    };
    while (done < buf.size()) {
        const ssize_t n = readInto(buf.data() + done, buf.size() - done);
        if (n < 0)
            return failed(FileIo::osText(errno));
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
                return failed(FileIo::osText(errno));
            if (n == 0)
                break;
            if (buf.size() + n > kMaxRead)
                return failed(QStringLiteral("Datei zu groß"));
            buf.append(more, n);
        }
    }
    ::close(fd);
    return {};
}

/** Up to `size` bytes from the start of the file open as fd; closes fd. */
QByteArray readOpenHead(int fd, qsizetype size)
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
    ::close(fd);
    buf.truncate(done);
    return buf;
}
} // namespace

DvResult<bool> FileIo::readAllInto(const QString& path, QByteArray& buf)
{
    qint64 size = 0;
    auto opened = openRegularSized(path, size, false);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0) {
        buf.resize(0);
        return false;
    }
    if (auto r = readOpenInto(*opened, size, path, buf); !r)
        return std::unexpected(r.error());
    return true;
}

DvResult<QByteArray> FileIo::readHead(const QString& path, qsizetype size)
{
    auto opened = openRegular(path);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return QByteArray();
    return readOpenHead(*opened, size);
}

namespace {
DvError writeFault(const QString& path, const QString& why)
{
    return DvError{FileIo::WriteFailed, QStringLiteral("Schreibfehler: %1 (%2)").arg(path, why)};
}

QString linkText() { return QStringLiteral("ist eine Verknüpfung"); }

QString outsideText(const QString& within)
{
    return QStringLiteral("liegt außerhalb von %1").arg(within);
}

/** The folder part and the name of a path; the name is empty for "/" or a trailing separator. */
std::pair<QString, QString> splitPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {QStringLiteral("."), path};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

/** Opens `rel` below the open folder root, failing when any step leaves it (a link swapped in). */
int openBeneath(int root, const QByteArray& rel)
{
    open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, root, rel.isEmpty() ? "." : rel.constData(), &how, sizeof how));
}

/** The path the kernel has for an open descriptor; empty when /proc cannot tell. */
QString pathOfFd(int fd)
{
    char buf[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, PATH_MAX);
    return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

/**
 * Opens name in the folder dir without following a link, for reading when it is a regular file we
 * may read (O_PATH otherwise); its stat in st, whether it is readable in readable. -1 with errno set.
 */
int openNoFollow(int dir, const QByteArray& name, struct stat& st, bool& readable)
{
    readable = false;
    // O_PATH first: opening a device or FIFO planted here for reading could block or act.
    const int fd = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return fd;
    const int rd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat again = {};
    if (rd >= 0 && ::fstat(rd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
        ::close(fd);
        readable = true;
        return rd;
    }
    if (rd >= 0)
        ::close(rd);
    return fd;
}

/** The access list of the file open as fd; nullptr with errno set. */
acl_t accessListOf(int fd, bool readable)
{
    if (readable)
        return acl_get_fd(fd);
    // Through /proc the O_PATH descriptor's own file is asked, never what its name points to by now.
    const QByteArray viaProc = "/proc/self/fd/" + QByteArray::number(fd);
    return acl_get_file(viaProc.constData(), ACL_TYPE_ACCESS);
}

constexpr const char* kAccessListName = "system.posix_acl_access";

/** The file system keeps no access lists. */
bool noAccessLists(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

/**
 * The raw access list of the file open as fd (an O_PATH descriptor asked through /proc, as
 * accessListOf does): 0 with it in list, else the errno (ENODATA: the file has none).
 */
int rawAccessList(int fd, bool readable, QByteArray& list)
{
    const QByteArray viaProc = readable ? QByteArray() : "/proc/self/fd/" + QByteArray::number(fd);
    auto get = [&](char* buf, size_t size) {
        return readable ? ::fgetxattr(fd, kAccessListName, buf, size) : ::getxattr(viaProc.constData(), kAccessListName, buf, size);
    };
    list.resize(256);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t n = get(list.data(), size_t(list.size()));
        if (n >= 0) {
            list.truncate(n);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
        const ssize_t need = get(nullptr, 0);
        if (need < 0)
            return errno;
        list.resize(qsizetype(need));
    }
    return ERANGE;
}

/**
 * Whether the owner of a file with these attributes still reaches its rewrite when another account
 * owns it: a member of the file's group, which has every right the owner had, and no access list
 * that could decide otherwise.
 */
bool ownerReachesThroughGroup(const struct stat& st, int fd, bool readable)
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

QByteArray randomSuffix()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr quint32 kBase = sizeof digits - 1;
    // The system's source in blocks: asking it per name cost more than the rest of the name's
    // making. Per thread, and drawn anew in a child after fork, so no two writers share a block.
    struct Block
    {
        std::array<quint32, 256> words{};
        size_t next = 256;
        pid_t pid = 0;
    };
    thread_local Block b;
    if (b.next + 2 > b.words.size() || b.pid != FileIo::processId()) {
        QRandomGenerator::system()->fillRange(b.words.data(), b.words.size());
        b.next = 0;
        b.pid = FileIo::processId();
    }
    // 64 bits per name, 10 digits of 36 (about 52 bits) taken from them.
    quint64 v = (quint64(b.words[b.next]) << 32) | b.words[b.next + 1];
    b.words[b.next] = b.words[b.next + 1] = 0; // a value is never handed out twice
    b.next += 2;
    QByteArray out(10, '0');
    for (char& c : out) {
        c = digits[v % kBase];
        v /= kBase;
    }
    return out;
}
} // namespace

namespace {
/** A `within` folder resolved once: its real path and a descriptor of it. */
struct Root
{
    QString real;
    int fd = -1;
};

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
} // namespace

struct FileIo::DeferredSync::State
{
    SyncMethod method = SyncMethod::FileSystem;
    int users = 0;
    int pending = 0;
    QHash<quint64, int> devices;                   ///< a folder's descriptor per file system (syncfs)
    QHash<QPair<quint64, quint64>, int> folders;   ///< folders written since the last flush (fsync)
    QList<QPair<quint64, quint64>> folderOrder;    ///< oldest first, to bound the descriptors held
    QSet<QString> positioned;                      ///< files written in place since the last flush
    QHash<QString, Root> roots;                    ///< `within` folders resolved once per scope
    std::optional<DvError> failure;                ///< a failed sync fails every later flush
};

namespace {
FileIo::DeferredSync::State* g_deferred = nullptr;
// Folders a write-out scope keeps open until its flush; beyond that the oldest is flushed early.
constexpr int kMaxHeldFolders = 128;

namespace PL {
QString g_log;
qint64 g_events = 0;
qint64 g_cut = 0;
QSet<QString> g_snapped; // files written in place whose old state is logged since the last flush
void event();
void logFile(const QString& path, bool keepOld = true);
void logFolder(const QString& path, bool made);
void logRemoval(const QString& path);
void synced();
bool on() { return !g_log.isEmpty(); }
} // namespace PL

/** The root of `within`: resolved once per deferred scope, else for this call (closed by the caller). */
Root rootOf(const QString& within, bool& owned)
{
    owned = g_deferred == nullptr;
    if (!g_deferred)
        return resolveRoot(within);
    auto it = g_deferred->roots.find(within);
    if (it == g_deferred->roots.end())
        it = g_deferred->roots.insert(within, resolveRoot(within));
    return *it;
}

/** A write in the folder open as dirFd, whose device and inode are known, for the scope's flush. */
void noteFolderIds(int dirFd, quint64 dev, quint64 ino)
{
    FileIo::DeferredSync::State* st = g_deferred;
    if (!st)
        return;
    ++st->pending;
    if (st->method == FileIo::SyncMethod::FileSystem) {
        if (!st->devices.contains(dev))
            st->devices.insert(dev, ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        return;
    }
    const QPair<quint64, quint64> key(dev, ino);
    if (st->folders.contains(key))
        return;
    if (st->folderOrder.size() >= kMaxHeldFolders) {
        // Its files were written out as they were written: an fsync now makes them durable early.
        const auto oldest = st->folderOrder.takeFirst();
        const int fd = st->folders.take(oldest);
        if (::fsync(fd) != 0 && !st->failure)
            st->failure = writeError(QStringLiteral("fsync"), errno);
        ::close(fd);
    }
    st->folders.insert(key, ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    st->folderOrder.append(key);
}

void noteFolder(int dirFd)
{
    if (!g_deferred)
        return;
    struct stat d = {};
    if (::fstat(dirFd, &d) == 0)
        noteFolderIds(dirFd, quint64(d.st_dev), quint64(d.st_ino));
}

/**
 * In place of an fsync inside a deferred scope: the file's write-out as the scope's method wants it,
 * waited for when wait is set. A failed write-out that was waited for fails the scope's next flush.
 */
void writeOut(int fd, bool wait = false)
{
    FileIo::DeferredSync::State* st = g_deferred;
    if (!st)
        return;
    if (st->method == FileIo::SyncMethod::FileSystem && !wait) {
        // syncfs at the flush writes it out and reports its failure. A write-out started here
        // would cost a system call and a page walk per file and win nothing (measured).
        return;
    }
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0
        && !st->failure)
        st->failure = writeError(pathOfFd(fd), errno);
}
} // namespace

DvResult<int> FileIo::openFolderForWrite(const QString& folder, const QString& within)
{
    if (within.isEmpty()) {
        const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(writeError(folder, errno));
        return fd;
    }
    bool owned = false;
    const Root root = rootOf(within, owned);
    const UniqueFd ownedFd(owned ? root.fd : -1);
    if (root.real.isEmpty())
        return std::unexpected(writeFault(folder, outsideText(within)));
    if (root.fd < 0)
        return std::unexpected(writeError(folder, errno));
    // A folder named below the resolved root as it is: the kernel keeps the walk beneath it, so no
    // resolving in user space is needed. Anything else (another spelling, an absolute link that
    // stays inside, no openat2) takes the full way below.
    if (folder.startsWith(root.real) && (folder.size() == root.real.size() || folder.at(root.real.size()) == u'/')) {
        const int fd = openBeneath(root.fd, nativePath(folder.mid(root.real.size() + 1)));
        if (fd >= 0)
            return fd;
    }
    const auto real = RealPath::resolve(folder);
    const auto rel = real ? RealPath::relativeTo(*real, root.real) : std::nullopt;
    if (!rel)
        return std::unexpected(writeFault(folder, outsideText(within)));
    // The resolved path holds no link, so a step that leaves the root is one swapped in since.
    int fd = openBeneath(root.fd, nativePath(*rel));
    if (fd >= 0)
        return fd;
    if (errno == EXDEV || errno == ELOOP)
        return std::unexpected(writeFault(folder, outsideText(within)));
    if (errno != ENOSYS && errno != EPERM)
        return std::unexpected(writeError(folder, errno));
    // Kernels without openat2: the folder opened is checked where it really is.
    fd = ::open(nativePath(*real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(writeError(folder, errno));
    const QString opened = pathOfFd(fd);
    if (!opened.isEmpty() && !RealPath::relativeTo(opened, root.real)) {
        ::close(fd);
        return std::unexpected(writeFault(folder, outsideText(within)));
    }
    return fd;
}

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

DvResult<int> FileIo::TreeRoot::openFolder(const QString& folder) const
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

DvResult<int> FileIo::TreeRoot::openFile(const QString& path, struct stat* st) const
{
    const auto [folder, name] = splitPath(path);
    auto dir = openFolder(folder);
    if (!dir || *dir < 0)
        return dir;
    const UniqueFd dirFd(*dir);
    return openFileIn(dirFd.get(), name, path, st);
}

DvResult<std::optional<QByteArray>> FileIo::TreeRoot::readAll(const QString& path) const
{
    struct stat st = {};
    auto opened = openFile(path, &st);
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

DvResult<QByteArray> FileIo::TreeRoot::readHead(const QString& path, qsizetype size) const
{
    auto opened = openFile(path);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return QByteArray();
    return readOpenHead(*opened, size);
}

namespace {
/** The power-loss seam keeps a file's bytes as they were before its first write since the last sync. */
void snapBeforeWrite(const QString& path)
{
    if (PL::on() && !PL::g_snapped.contains(path)) {
        PL::event();
        PL::logFile(path);
        PL::g_snapped.insert(path);
    }
}

/** name in the folder dirFd for writing: never through a link, only a plain file. */
DvResult<int> openPlainFileIn(int dirFd, const QString& path, const QString& name, bool create, int newMode,
                              struct stat& st)
{
    // Without O_NONBLOCK a FIFO planted here would wait for a reader forever.
    const int fd = ::openat(dirFd, nativePath(name).constData(),
                            O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0),
                            mode_t(newMode));
    if (fd < 0) {
        if (errno == ELOOP)
            return std::unexpected(writeFault(path, linkText()));
        return std::unexpected(writeError(path, errno));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(writeFault(path, QStringLiteral("keine gewöhnliche Datei")));
    }
    // Written in place, a file with a second name (a hard link) would change under that name too,
    // which may lie anywhere on the file system: only a rewrite by rename breaks such a link off.
    if (st.st_nlink > 1) {
        ::close(fd);
        return std::unexpected(writeFault(path, QStringLiteral("hat weitere harte Verknüpfungen")));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
} // namespace

DvResult<int> FileIo::openForWrite(const QString& path, bool create, int newMode, const QString& within)
{
    const FileIo::Changing changing(path);
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EISDIR));
    auto dir = openFolderForWrite(folder, within);
    if (!dir)
        return std::unexpected(dir.error());
    const UniqueFd dirFd(*dir);
    snapBeforeWrite(path);
    struct stat st = {};
    auto opened = openPlainFileIn(dirFd.get(), path, name, create, newMode, st);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = *opened;
    if (g_deferred) {
        noteFolder(dirFd.get());
        if (g_deferred->method == SyncMethod::WriteOutThenFlush)
            g_deferred->positioned.insert(path);
    }
    return fd;
}

DvResult<std::unique_ptr<FileIo::HeldFile>> FileIo::HeldFile::open(const QString& path, const QString& within)
{
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EISDIR));
    auto dir = openFolderForWrite(folder, within);
    if (!dir)
        return std::unexpected(dir.error());
    UniqueFd dirFd(*dir);
    struct stat st = {};
    auto opened = openPlainFileIn(dirFd.get(), path, name, false, 0, st);
    if (!opened)
        return std::unexpected(opened.error());
    UniqueFd fd(*opened);
    struct stat d = {};
    if (::fstat(dirFd.get(), &d) != 0)
        return std::unexpected(writeError(folder, errno));
    std::unique_ptr<HeldFile> h(new HeldFile);
    h->m_path = path;
    h->m_dev = quint64(st.st_dev);
    h->m_ino = quint64(st.st_ino);
    h->m_dirDev = quint64(d.st_dev);
    h->m_dirIno = quint64(d.st_ino);
    h->m_fd = fd.release();
    h->m_dirFd = dirFd.release();
    return h;
}

FileIo::HeldFile::~HeldFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

DvResult<void> FileIo::HeldFile::write(const char* data, qsizetype size, qint64 offset)
{
    snapBeforeWrite(m_path);
    if (g_deferred) {
        noteFolderIds(m_dirFd, m_dirDev, m_dirIno);
        if (g_deferred->method == SyncMethod::WriteOutThenFlush)
            g_deferred->positioned.insert(m_path);
    }
    return writeFully(m_fd, data, size, offset, m_path);
}

FileSig FileIo::HeldFile::sig() const
{
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    return ::fstat(m_fd, &st) == 0 ? FileSig::of(st, taken) : FileSig();
}

DvResult<void> FileIo::writeAtomic(const QString& path, QByteArrayView content, int newMode, const QString& tempPath,
                                   const QString& newFileModel, bool durable)
{
    AtomicWrite how;
    how.newMode = newMode;
    how.newFileModel = newFileModel;
    how.durable = durable;
    if (!tempPath.isEmpty()) {
        // A fixed temporary name only ever lives beside its target.
        if (splitPath(tempPath).first != splitPath(path).first)
            return std::unexpected(writeFault(path, QStringLiteral("Hilfsdatei in anderem Ordner")));
        how.tempName = splitPath(tempPath).second;
    }
    return writeAtomic(path, content, how);
}

DvResult<void> FileIo::writeAtomic(const QString& path, QByteArrayView content, const AtomicWrite& how)
{
    return writeAtomicWith(
        path,
        [&](int fd) -> DvResult<void> {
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
            if (auto r = writeFully(fd, content.data(), size, 0, path); !r || injected)
                return std::unexpected(writeError(path, EIO));
            return {};
        },
        how);
}

DvResult<void> FileIo::copyAtomic(const QString& from, const QString& to, int newMode, const QString& newFileModel,
                                  bool durable)
{
    AtomicWrite how;
    how.newMode = newMode;
    how.newFileModel = newFileModel;
    how.durable = durable;
    return copyAtomic(from, to, how);
}

DvResult<void> FileIo::copyAtomic(const QString& from, const QString& to, const AtomicWrite& how)
{
    auto opened = openRegular(from);
    if (!opened)
        return std::unexpected(opened.error());
    if (*opened < 0)
        return std::unexpected(readError(from, QStringLiteral("Datei fehlt")));
    const UniqueFd in(*opened);
    return copyAtomicFrom(in.get(), from, to, how);
}

DvResult<void> FileIo::copyAtomicFrom(int fromFd, const QString& from, const QString& to, const AtomicWrite& how)
{
    // Pieces of 1 MiB: a document of any size takes no more memory than that.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    return writeAtomicWith(
        to,
        [&](int fd) -> DvResult<void> {
            const std::unique_ptr<char[]> piece(new char[kPiece]);
            qint64 offset = 0;
            for (;;) {
                const ssize_t n = ::read(fromFd, piece.get(), size_t(kPiece));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return std::unexpected(readError(from, osText(errno)));
                if (n == 0)
                    return {};
                if (offset + n > kMaxRead)
                    return std::unexpected(readError(from, QStringLiteral("Datei größer als 1 GiB")));
                if (auto w = writeFully(fd, piece.get(), n, offset, to); !w)
                    return w;
                offset += n;
            }
        },
        how);
}

namespace {
/**
 * The safe writer's own temporary file, and the only file it opens for writing in the tree: made
 * exclusively (O_EXCL), never through a link (O_NOFOLLOW), in the folder it checked within the root
 * and holds open. Owner, mode and access list are set on it before it takes the target's name.
 */
int openOwnTemporary(int dirFd, const QByteArray& name)
{
    return ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

/** As openOwnTemporary, without a name at all until linkat gives it the target's (-1 where unsupported). */
int openOwnUnnamed(int dirFd) { return ::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600); }

/** Whether linkat(AT_EMPTY_PATH) names a file here: 0 not known yet, 1 yes, -1 no (not allowed). */
std::atomic<int> g_linkByDescriptor{0};

/** Whether a file without a name can be given one: linkat through /proc/self/fd. */
bool procFdsReachable()
{
    static const bool reachable = ::access("/proc/self/fd", X_OK) == 0;
    return reachable;
}

/** Renames from to to in the folder dir unless to exists (EEXIST then); errno set on failure. */
bool renameNoReplace(int dir, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without RENAME_NOREPLACE: the check and the rename are two steps there; only a
    // folder lock the caller holds keeps our own writers out between them.
    struct stat st = {};
    if (::fstatat(dir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dir, from.constData(), dir, to.constData()) == 0;
}
} // namespace

DvResult<std::optional<FileIo::NewFileModel>> FileIo::readNewFileModel(const QString& model)
{
    // As the writer reads a model: never through a link, its access list through /proc.
    const UniqueFd fd(::open(nativePath(model).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat m = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &m) != 0 || !S_ISREG(m.st_mode))
        return std::optional<NewFileModel>{};
    NewFileModel out;
    out.uid = m.st_uid;
    out.gid = m.st_gid;
    out.mode = m.st_mode & 07777;
    out.dev = quint64(m.st_dev);
    if (g_failAcl)
        return std::unexpected(writeError(model, EPERM));
    if (const int e = rawAccessList(fd.get(), false, out.accessList); e != 0) {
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

DvResult<void> FileIo::writeAtomicWith(const QString& path, const ContentWriter& write, const AtomicWrite& how)
{
    const FileIo::Changing changing(path);
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EISDIR));
    // The caller's descriptor of the folder, checked as openFolderForWrite checks, or one opened now.
    UniqueFd ownedDir;
    int dirFd = how.folder;
    if (dirFd < 0) {
        auto opened = openFolderForWrite(folder, how.within);
        if (!opened)
            return std::unexpected(opened.error());
        ownedDir = UniqueFd(*opened);
        dirFd = ownedDir.get();
    }
    const QByteArray nname = nativePath(name);

    // What is there now: a link or anything but a regular file is never replaced.
    struct stat old = {};
    bool oldReadable = false;
    UniqueFd oldFd(how.knownNew ? -1 : openNoFollow(dirFd, nname, old, oldReadable));
    if (oldFd.get() < 0 && !how.knownNew && errno != ENOENT)
        return std::unexpected(writeError(path, errno));
    const bool hadOld = oldFd.get() >= 0;
    if (hadOld && S_ISLNK(old.st_mode))
        return std::unexpected(writeFault(path, linkText()));
    if (hadOld && !S_ISREG(old.st_mode))
        return std::unexpected(writeFault(path, QStringLiteral("keine gewöhnliche Datei")));
    // A model read before: its attributes as they were read, nothing opened now.
    const NewFileModel* given = hadOld ? nullptr : how.model;
    UniqueFd modelFd;
    if (!hadOld && !given && !how.newFileModel.isEmpty()) {
        // Only the model's attributes are read: a descriptor without access will do, its access
        // list asked through /proc. Never a link: that would lend a new file another file's rights.
        struct stat m = {};
        UniqueFd candidate(::open(nativePath(how.newFileModel).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (candidate.get() >= 0 && ::fstat(candidate.get(), &m) == 0 && S_ISREG(m.st_mode)) {
            old = m;
            modelFd = UniqueFd(candidate.release());
        }
    }
    const int source = hadOld ? oldFd.get() : modelFd.get();
    const mode_t mode = given ? given->mode : source >= 0 ? (old.st_mode & 07777) : mode_t(how.newMode);

    // The temporary file is ours alone (openOwnTemporary, openOwnUnnamed).
    QByteArray tmp;
    if (PL::on())
        PL::event(); // a cut here leaves no temp file the log does not know
    int fd = -1;
    // A name known to be free gets a file without a name until it is whole: nothing to clean up after
    // a kill, and one folder entry made instead of two made and one removed. Where the file system
    // has none, or /proc is missing, a named temporary file as below.
    bool unnamed = false;
    if (how.knownNew && how.tempName.isEmpty() && procFdsReachable())
        unnamed = (fd = openOwnUnnamed(dirFd)) >= 0;
    if (!unnamed && !how.tempName.isEmpty()) {
        tmp = nativePath(how.tempName);
        if (::unlinkat(dirFd, tmp.constData(), 0) != 0 && errno != ENOENT)
            return std::unexpected(writeError(path, errno));
        fd = openOwnTemporary(dirFd, tmp);
    } else if (!unnamed) {
        // Long names leave no room for the suffix within the file system's 255 bytes. The process
        // id lets a later logon tell the litter of a killed writer from a running one's file.
        const QByteArray stem = (nname.size() > 200 ? QByteArray("mox") : nname) + "." + QByteArray::number(FileIo::processId());
        for (int attempt = 0; attempt < 100; ++attempt) {
            tmp = "." + stem + "." + randomSuffix() + ".tmp";
            fd = openOwnTemporary(dirFd, tmp); // a name taken already is tried anew
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return std::unexpected(writeError(path, errno));
    const QByteArray tmpName = tmp;
    if (PL::on() && !unnamed)
        PL::logFile(folder + u'/' + QFile::decodeName(tmpName), false); // made just now: undone by removing it
    auto bailWith = [&](const DvError& e) -> DvResult<void> {
        ::close(fd);
        if (!unnamed)
            ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(e);
    };
    auto bail = [&](int e) { return bailWith(writeError(path, e)); };
    if (auto r = write(fd); !r)
        return bailWith(r.error());
    struct stat mine = {}; // filled when there is a source
    if (source >= 0) {
        if (::fstat(fd, &mine) != 0)
            return bail(errno);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // A replaced file keeps its owner or is not replaced: the server's account must still
            // own what it owned. Only root may give a file away; an administrator working in the
            // server's group keeps the group, and may replace the file when the owner reaches it
            // through that group as before. A new file takes what we may give it.
            const bool notOurs = errno == EPERM;
            if (hadOld
                && !(notOurs && ::fchown(fd, uid_t(-1), old.st_gid) == 0
                     && ownerReachesThroughGroup(old, source, oldReadable)))
                return bailWith(writeFault(path, QStringLiteral("Besitzer %1:%2 nicht übertragbar")
                                                     .arg(old.st_uid)
                                                     .arg(old.st_gid)));
            if (!hadOld)
                (void)::fchown(fd, uid_t(-1), old.st_gid);
        }
    }
    if (given && (given->madeUid != given->uid || given->madeGid != given->gid)
        && ::fchown(fd, given->uid, given->gid) != 0)
        (void)::fchown(fd, uid_t(-1), given->gid); // a new file takes what we may give it, as above
    // After fchown, which clears the set-id bits.
    if (::fchmod(fd, mode) != 0)
        return bail(errno);
    if (given) {
        // As below, from the list read before. A file made in a folder without a default list has
        // no list of its own to drop.
        if (g_failAcl)
            return bail(EPERM);
        if (!given->accessList.isEmpty()) {
            if (::fsetxattr(fd, kAccessListName, given->accessList.constData(), size_t(given->accessList.size()), 0)
                != 0)
                return bail(errno);
        } else if (given->folderGivesAccessList && ::fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA
                   && !noAccessLists(errno)) {
            return bail(errno);
        }
    }
    if (source >= 0) {
        // Keep an access list the administrator gave the file; a rewrite that cannot is no rewrite.
        // The list is carried over as the kernel keeps it. A file without one has its mode alone
        // (set above): the new file then drops any list its folder's default gave it.
        if (g_failAcl)
            return bail(EPERM);
        QByteArray list;
        if (const int e = rawAccessList(source, hadOld && oldReadable, list); e == 0) {
            if (::fsetxattr(fd, kAccessListName, list.constData(), size_t(list.size()), 0) != 0)
                return bail(errno);
        } else if (e == ENODATA) {
            if (::fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA && !noAccessLists(errno))
                return bail(errno);
        } else if (!noAccessLists(e)) {
            return bail(e);
        }
    }
    // Inside a deferred scope the flush makes it durable, together with the others. A file that
    // replaces one is on the disk before its name is: a crash may lose the new one, never both.
    if (how.durable && g_deferred)
        writeOut(fd, hadOld);
    else if (how.durable && ::fsync(fd) != 0)
        return bail(errno);
    if (!unnamed && ::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(writeError(path, e));
    }
    if (PL::on()) {
        PL::event();
        PL::logFile(path);
    }
    if (unnamed) {
        // The new name is never followed, and a file found there after all fails the write and stays
        // as it is. The descriptor itself names the file where that is allowed (CAP_DAC_READ_SEARCH),
        // else the link through /proc to our own descriptor does.
        int linked = -1;
        bool throughProc = true;
        if (g_linkByDescriptor.load(std::memory_order_relaxed) >= 0) {
            linked = ::linkat(fd, "", dirFd, nname.constData(), AT_EMPTY_PATH);
            throughProc = linked != 0 && errno == ENOENT; // not allowed, or the folder is gone
            if (!throughProc)
                g_linkByDescriptor.store(1, std::memory_order_relaxed);
            else if (g_linkByDescriptor.load(std::memory_order_relaxed) == 0)
                g_linkByDescriptor.store(-1, std::memory_order_relaxed);
        }
        if (throughProc) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            linked = ::linkat(AT_FDCWD, self.constData(), dirFd, nname.constData(), AT_SYMLINK_FOLLOW);
        }
        const int e = errno;
        ::close(fd); // the file is whole and named, or gone with its descriptor
        if (linked != 0)
            return std::unexpected(writeError(path, e));
    } else if (how.knownNew ? !renameNoReplace(dirFd, tmpName, nname)
                            : ::renameat(dirFd, tmpName.constData(), dirFd, nname.constData()) != 0) {
        // rename replaces whatever the name holds by then, a link included, and never writes through
        // it. A name known to be free is never taken from a file that came after all: that file stays.
        const int e = errno;
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(writeError(path, e));
    }
    // The file's device is the folder's: known from the look at the file, a look at the folder spared.
    if (how.durable && given && g_deferred && g_deferred->method == SyncMethod::FileSystem)
        noteFolderIds(dirFd, given->dev, 0);
    else if (how.durable && source >= 0 && g_deferred && g_deferred->method == SyncMethod::FileSystem)
        noteFolderIds(dirFd, quint64(mine.st_dev), 0);
    else if (how.durable)
        noteFolder(dirFd);
    return {};
}

DvResult<void> FileIo::remove(const QString& path, const QString& within)
{
    const FileIo::Changing changing(path);
    if (PL::on()) {
        PL::event();
        PL::logRemoval(path);
    }
    if (within.isEmpty()) {
        if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
            return std::unexpected(writeError(path, errno));
        return {};
    }
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EISDIR));
    auto opened = openFolderForWrite(folder, within);
    if (!opened) {
        struct stat st = {};
        if (::lstat(nativePath(folder).constData(), &st) != 0 && errno == ENOENT)
            return {}; // no folder, no file
        return std::unexpected(opened.error());
    }
    const UniqueFd dir(*opened);
    if (::unlinkat(dir.get(), nativePath(name).constData(), 0) != 0 && errno != ENOENT)
        return std::unexpected(writeError(path, errno));
    return {};
}

DvResult<void> FileIo::renameIn(const QString& from, const QString& to, bool replace, const QString& within)
{
    const FileIo::Changing changing(from, to);
    const auto [folder, fromName] = splitPath(from);
    const auto [toFolder, toName] = splitPath(to);
    for (const QString& n : {fromName, toName})
        if (n.isEmpty() || n == u"." || n == u"..")
            return std::unexpected(writeError(n == fromName ? from : to, EISDIR));
    if (toFolder != folder)
        return std::unexpected(writeFault(to, QStringLiteral("anderer Ordner")));
    auto opened = openFolderForWrite(folder, within);
    if (!opened)
        return std::unexpected(opened.error());
    const UniqueFd dir(*opened);
    const QByteArray src = nativePath(fromName), dst = nativePath(toName);
    if (replace ? ::renameat(dir.get(), src.constData(), dir.get(), dst.constData()) == 0
                : renameNoReplace(dir.get(), src, dst))
        return {};
    return std::unexpected(writeError(errno == ENOENT ? from : to, errno));
}

DvResult<void> FileIo::makeFolder(const QString& path, const QString& within)
{
    const FileIo::Changing changing(path);
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EEXIST));
    auto opened = openFolderForWrite(folder, within);
    if (!opened)
        return std::unexpected(opened.error());
    const UniqueFd dir(*opened);
    if (PL::on())
        PL::event();
    const QByteArray n = nativePath(name);
    if (::mkdirat(dir.get(), n.constData(), 0777) == 0) {
        if (PL::on())
            PL::logFolder(path, true);
        return {};
    }
    const int err = errno;
    struct stat st = {};
    if (err == EEXIST && ::fstatat(dir.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return {};
    return std::unexpected(writeError(path, err == EEXIST ? ENOTDIR : err));
}

DvResult<void> FileIo::removeFolder(const QString& path)
{
    const FileIo::Changing changing(path);
    if (PL::on())
        PL::event();
    if (::rmdir(nativePath(path).constData()) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(writeError(path, errno));
    }
    if (PL::on())
        PL::logFolder(path, false);
    return {};
}

// --- DeferredSync

FileIo::DeferredSync::DeferredSync(SyncMethod method)
    : m_state(g_deferred)
{
    if (!m_state) {
        m_state = new State;
        m_state->method = method;
        g_deferred = m_state;
    }
    ++m_state->users;
}

FileIo::DeferredSync::~DeferredSync()
{
    if (--m_state->users > 0)
        return;
    for (int fd : std::as_const(m_state->devices))
        ::close(fd);
    for (int fd : std::as_const(m_state->folders))
        ::close(fd);
    for (const Root& r : std::as_const(m_state->roots))
        if (r.fd >= 0)
            ::close(r.fd);
    if (g_deferred == m_state)
        g_deferred = nullptr;
    delete m_state;
}

bool FileIo::DeferredSync::active() { return g_deferred != nullptr; }

FileIo::SyncMethod FileIo::DeferredSync::method() const { return m_state->method; }

int FileIo::DeferredSync::pending() const { return m_state->pending; }

DvResult<void> FileIo::DeferredSync::flush()
{
    State& st = *m_state;
    if (PL::on())
        PL::event();
    if (st.failure)
        return std::unexpected(*st.failure);
    auto failed = [&](const QString& what, int err) {
        st.failure = writeError(what, err);
        return std::unexpected(*st.failure);
    };
    if (const int e = std::exchange(g_failFlush, 0); e != 0)
        return failed(QStringLiteral("syncfs"), e);
    if (PL::on()) {
        // The recording stands in for the disk: what it dropped at a cut is what the flush covers.
        PL::synced();
        st.pending = 0;
        return {};
    }
    if (st.method == SyncMethod::FileSystem) {
        for (auto it = st.devices.cbegin(); it != st.devices.cend(); ++it)
            if (st.pending > 0 && ::syncfs(it.value()) != 0)
                return failed(pathOfFd(it.value()), errno);
    } else {
        for (const QString& path : std::as_const(st.positioned)) {
            const UniqueFd fd(::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (fd.get() >= 0
                && ::sync_file_range(fd.get(), 0, 0,
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
                       != 0)
                return failed(path, errno);
        }
        for (const auto& key : std::as_const(st.folderOrder)) {
            const int fd = st.folders.value(key, -1);
            if (fd >= 0 && ::fsync(fd) != 0)
                return failed(pathOfFd(fd), errno);
        }
        for (int fd : std::as_const(st.folders))
            ::close(fd);
        st.folders.clear();
        st.folderOrder.clear();
        st.positioned.clear();
    }
    st.pending = 0;
    if (PL::on())
        PL::synced();
    return {};
}

// --- power-loss seam
// Test only. Its log lives in the test's own folder outside any server tree, and restore() stands
// in for the disk losing what was not flushed: both write plainly, not through the safe writer,
// since the writer is what they record and undo.

namespace {
namespace PL {
qint64 g_logged = 0;

QString entry(qint64 n, const char* ext) { return g_log + QStringLiteral("/%1.").arg(n, 10, 10, QLatin1Char('0')) + QLatin1String(ext); }

void event()
{
    ++g_events;
    if (g_cut > 0 && g_events >= g_cut)
        ::_exit(FileIo::PowerLoss::CutExit);
}

void writeLog(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("power-loss log not writable: %s", qPrintable(file));
}

void logFile(const QString& path, bool keepOld)
{
    const qint64 n = ++g_logged;
    writeLog(entry(n, "file"), path.toUtf8());
    if (!keepOld)
        return;
    QFile old(path);
    struct stat st = {};
    if (::lstat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && old.open(QIODevice::ReadOnly))
        writeLog(entry(n, "data"), old.readAll());
}

// A removal is a change of names only: the journal may commit it before the data written around it,
// so a crash keeps it (the harshest case for a reader).
void logRemoval(const QString& path) { writeLog(entry(++g_logged, "kept"), path.toUtf8()); }

void logFolder(const QString& path, bool made)
{
    writeLog(entry(++g_logged, made ? "made" : "gone"), path.toUtf8());
}

void synced()
{
    for (const QString& name : QDir(g_log).entryList(QDir::Files))
        QFile::remove(g_log + u'/' + name);
    g_snapped.clear();
}
} // namespace PL
} // namespace

void FileIo::PowerLoss::record(const QString& logFolder)
{
    QDir().mkpath(logFolder);
    PL::g_log = logFolder;
    PL::synced();
    PL::g_events = 0;
    PL::g_cut = 0;
}

void FileIo::PowerLoss::stop()
{
    PL::g_log.clear();
    PL::g_snapped.clear();
    PL::g_cut = 0;
}

void FileIo::PowerLoss::cutAt(qint64 n) { PL::g_cut = n; }

qint64 FileIo::PowerLoss::events() { return PL::g_events; }

DvResult<void> FileIo::PowerLoss::restore(const QString& logFolder)
{
    QStringList names = QDir(logFolder).entryList({QStringLiteral("*.file"), QStringLiteral("*.made"),
                                                   QStringLiteral("*.gone"), QStringLiteral("*.kept")},
                                                  QDir::Files, QDir::Name);
    std::reverse(names.begin(), names.end());
    QSet<QString> removed; // by a removal the crash keeps: no earlier write of the name comes back
    for (const QString& name : std::as_const(names)) {
        QFile pf(logFolder + u'/' + name);
        if (!pf.open(QIODevice::ReadOnly))
            return std::unexpected(readError(pf.fileName(), QStringLiteral("Protokoll")));
        const QString path = QString::fromUtf8(pf.readAll());
        const QByteArray native = nativePath(path);
        if (name.endsWith(u".kept")) {
            removed.insert(path);
            continue;
        }
        if (name.endsWith(u".made")) {
            if (::rmdir(native.constData()) != 0 && errno != ENOENT)
                return std::unexpected(writeError(path, errno));
            continue;
        }
        if (name.endsWith(u".gone")) {
            if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
                return std::unexpected(writeError(path, errno));
            continue;
        }
        const QString data = logFolder + u'/' + name.chopped(4) + u"data";
        ::unlink(native.constData());
        if (QFile::exists(data) && !removed.contains(path) && !QFile::copy(data, path))
            return std::unexpected(writeError(path, EIO));
    }
    return {};
}

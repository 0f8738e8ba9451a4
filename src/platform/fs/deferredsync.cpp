#include "platform/fs/deferredsync.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace FileIo::detail;

namespace {
FileIo::DeferredSync::State* g_deferred = nullptr;
// Folders a write-out scope keeps open until its flush; beyond that the oldest is flushed early.
constexpr int kMaxHeldFolders = 128;
} // namespace

FileIo::DeferredSync::State* FileIo::detail::deferred() { return g_deferred; }

namespace {
void cutAfterFlush()
{
    int& n = faults().cutAfterFlush;
    if (n > 0 && --n == 0)
        ::_exit(FileIo::PowerLoss::CutExit);
}
} // namespace

Root FileIo::detail::rootOf(const QString& within, bool& owned)
{
    owned = g_deferred == nullptr;
    if (!g_deferred)
        return resolveRoot(within);
    auto it = g_deferred->roots.find(within);
    if (it == g_deferred->roots.end()) {
        Root r = resolveRoot(within);
        it = g_deferred->roots.emplace(within, DeferredSync::State::HeldRoot{std::move(r.real), UniqueFd(r.fd)}).first;
    }
    return Root{it->second.real, it->second.fd.get()};
}

void FileIo::detail::noteFolderIds(int dirFd, quint64 dev, quint64 ino)
{
    DeferredSync::State* st = g_deferred;
    if (!st)
        return;
    ++st->pending;
    if (st->method == SyncMethod::FileSystem) {
        if (!st->devices.contains(dev))
            st->devices.emplace(dev, UniqueFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)));
        return;
    }
    const QPair<quint64, quint64> key(dev, ino);
    if (st->folders.contains(key))
        return;
    const auto syncOldest = [st] {
        // Its files were written out as they were written: an fsync now makes them durable early.
        const auto oldest = st->folders.extract(st->folderOrder.takeFirst());
        if (oldest && ::fsync(oldest.mapped().fd.get()) != 0 && !st->failure)
            st->failure = writeError(QStringLiteral("fsync"), errno);
    };
    if (st->folderOrder.size() >= kMaxHeldFolders)
        syncOldest();
    // Kept on the budget the walk's frames draw from too, so that a deep walk's own opens find room:
    // where none is left, the oldest goes early, and without one this folder is made durable now.
    auto share = DescriptorBudget::Share::take(1);
    if (!share && !st->folderOrder.isEmpty()) {
        syncOldest();
        share = DescriptorBudget::Share::take(1);
    }
    UniqueFd kept(share ? ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0) : -1);
    if (kept.get() < 0) {
        if (::fsync(dirFd) != 0 && !st->failure)
            st->failure = writeError(QStringLiteral("fsync"), errno);
        return;
    }
    st->folders.emplace(key, DeferredSync::State::HeldFolder{std::move(kept), std::move(share)});
    st->folderOrder.append(key);
}

void FileIo::detail::noteFolder(int dirFd)
{
    if (!g_deferred)
        return;
    struct stat d = {};
    if (::fstat(dirFd, &d) == 0)
        noteFolderIds(dirFd, quint64(d.st_dev), quint64(d.st_ino));
}

void FileIo::detail::notePositioned(const QString& path)
{
    if (g_deferred && g_deferred->method == SyncMethod::WriteOutThenFlush)
        g_deferred->positioned.insert(path);
}

void FileIo::detail::writeOut(int fd, bool wait)
{
    DeferredSync::State* st = g_deferred;
    if (!st)
        return;
    if (st->method == SyncMethod::FileSystem && !wait) {
        // syncfs at the flush writes it out and reports its failure. A write-out started here
        // would cost a system call and a page walk per file and win nothing (measured).
        return;
    }
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0
        && !st->failure)
        st->failure = writeError(pathOfFd(fd), errno);
}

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

namespace {
/** Waits for the flush running behind, if any; its failure becomes the scope's. */
void waitBehind(FileIo::DeferredSync::State& st)
{
    auto& b = st.behind;
    if (!b.thread || b.pid != ForkGate::processId())
        return;
    b.thread->join();
    delete std::exchange(b.thread, nullptr);
    if (b.failure && !st.failure)
        st.failure = std::exchange(b.failure, std::nullopt);
}
} // namespace

FileIo::DeferredSync::~DeferredSync()
{
    if (--m_state->users > 0)
        return;
    waitBehind(*m_state);
    if (g_deferred == m_state)
        g_deferred = nullptr;
    delete m_state;
}

bool FileIo::DeferredSync::active() { return g_deferred != nullptr; }

void FileIo::lookUpSoon(int dirFd, std::vector<QByteArray> names)
{
    // Where no file was made ahead yet, nothing is held to look through either.
    if (g_deferred && g_deferred->reserve && !PowerLog::on())
        g_deferred->reserve->lookUpSoon(dirFd, std::move(names));
}

FileIo::SyncMethod FileIo::DeferredSync::method() const { return m_state->method; }

int FileIo::DeferredSync::pending() const { return m_state->pending; }

DvResult<void> FileIo::DeferredSync::flushBehind()
{
    State& st = *m_state;
    waitBehind(st);
    if (st.method != SyncMethod::FileSystem || PowerLog::on() || faults().flushFailsWith != 0
        || faults().cutAfterFlush > 0)
        return flush();
    if (st.failure)
        return std::unexpected(*st.failure);
    if (st.pending == 0)
        return {};
    // Its own descriptors: the scope adds file systems meanwhile.
    std::vector<UniqueFd> devices;
    for (const auto& [dev, fd] : st.devices)
        devices.emplace_back(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    st.pending = 0;
    st.behind.pid = ForkGate::processId();
    const int injected = std::exchange(faults().flushBehindFailsWith, 0);
    st.behind.thread = new std::thread([devices = std::move(devices), injected, &failure = st.behind.failure] {
        if (injected != 0) {
            failure = writeError(QStringLiteral("syncfs"), injected);
            return;
        }
        for (const UniqueFd& fd : devices)
            if (fd.get() < 0 || ::syncfs(fd.get()) != 0) {
                failure = writeError(fd.get() < 0 ? QStringLiteral("syncfs") : pathOfFd(fd.get()), errno);
                return;
            }
    });
    return {};
}

DvResult<void> FileIo::DeferredSync::flush()
{
    State& st = *m_state;
    waitBehind(st);
    if (PowerLog::on())
        PowerLog::event();
    if (st.failure)
        return std::unexpected(*st.failure);
    auto failed = [&](const QString& what, int err) {
        st.failure = writeError(what, err);
        return std::unexpected(*st.failure);
    };
    if (const int e = std::exchange(faults().flushFailsWith, 0); e != 0)
        return failed(QStringLiteral("syncfs"), e);
    if (PowerLog::on()) {
        // The recording stands in for the disk: what it dropped at a cut is what the flush covers.
        PowerLog::synced();
        st.pending = 0;
        cutAfterFlush();
        return {};
    }
    if (st.method == SyncMethod::FileSystem) {
        for (const auto& [dev, fd] : st.devices)
            if (st.pending > 0 && ::syncfs(fd.get()) != 0)
                return failed(pathOfFd(fd.get()), errno);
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
            const auto it = st.folders.find(key);
            const int fd = it == st.folders.end() ? -1 : it->second.fd.get();
            if (fd >= 0 && ::fsync(fd) != 0)
                return failed(pathOfFd(fd), errno);
        }
        st.folders.clear();
        st.folderOrder.clear();
        st.positioned.clear();
    }
    st.pending = 0;
    if (PowerLog::on())
        PowerLog::synced();
    cutAfterFlush();
    return {};
}

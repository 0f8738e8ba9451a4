#include "platform/fs/fileio_p.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace FileIo::detail;

namespace {
// A few at first, and more the longer a run keeps taking them in one folder, up to enough to ride
// out a stretch where the thread gets no processor: a save that finds none ready makes its own, and
// two searches for a free inode in one folder at once cost each more than one alone. Each is a
// descriptor held, and one not taken at the end is a file made and dropped for nothing.
constexpr size_t kFirstAhead = 4;
constexpr size_t kMostAhead = 32;

// Names to look up ahead: a few saves' worth.
constexpr size_t kMostLookUps = 64;

size_t aheadAfter(quint64 taken) { return std::min<size_t>(kMostAhead, kFirstAhead + size_t(taken / 8)); }
} // namespace

UnnamedReserve::UnnamedReserve()
    : m_madeIn(ForkGate::mark())
    , m_uid(::geteuid())
    , m_gid(::getegid())
{}

UnnamedReserve::~UnnamedReserve()
{
    if (ForkGate::forkedSince(m_madeIn)) {
        // A forked child: the thread did not come along and the lock may be held by it; the child's
        // copies of the descriptors go with the child.
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        dropReady();
    }
    m_wake.notify_all();
    if (m_thread) {
        m_thread->join();
        delete m_thread;
    }
}

void UnnamedReserve::dropReady()
{
    m_ready.clear();
    ++m_generation;
}

int UnnamedReserve::take(int dirFd, quint64 dev, quint64 ino)
{
    if (ForkGate::forkedSince(m_madeIn))
        return -1;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int fd = -1;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_dir || m_dev != dev || m_ino != ino || m_uid != uid || m_gid != gid) {
            // Another folder or another owner: what was made goes, the new folder is held from now on.
            // Dropped on the thread: the last close of each file frees its inode, which the saving
            // thread need not wait for.
            for (UniqueFd& f : m_ready)
                m_discard.push_back(std::move(f));
            dropReady();
            UniqueFd dup(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
            m_dir = dup.get() >= 0 ? std::make_shared<UniqueFd>(std::move(dup)) : nullptr;
            m_dev = dev;
            m_ino = ino;
            m_uid = uid;
            m_gid = gid;
            m_failed = false;
            m_taken = 0;
            m_ahead = kFirstAhead;
            m_lookUp.clear();
            wake = true;
        } else {
            if (!m_ready.empty()) {
                fd = m_ready.front().release();
                m_ready.pop_front();
            }
            m_ahead = aheadAfter(++m_taken); // asked for, made ahead or not
        }
        m_callerFd = dirFd;
        if (!m_thread && m_dir)
            m_thread = new std::thread([this] { run(); });
        // Woken when half are gone, not at each take: one wake-up per stretch of saves, and the
        // thread makes the rest in one go. A thread at work sees what changed when it takes the
        // lock again.
        wake = m_waiting && (wake || m_ready.size() <= m_ahead / 2);
    }
    if (wake)
        m_wake.notify_one();
    return fd;
}

void UnnamedReserve::lookUpSoon(int dirFd, std::vector<QByteArray> names)
{
    if (ForkGate::forkedSince(m_madeIn))
        return;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        // Only in the folder files are made in, as the caller's descriptor of it was last seen. A
        // descriptor number used since for another folder costs a few useless looks, nothing more:
        // the looks go through the folder held here and change nothing.
        if (!m_dir || dirFd != m_callerFd)
            return;
        if (m_lookUp.size() + names.size() > kMostLookUps)
            m_lookUp.clear(); // the thread is behind: the newest are the ones asked for next
        for (QByteArray& n : names)
            m_lookUp.push_back(std::move(n));
        wake = m_waiting;
    }
    if (wake)
        m_wake.notify_one();
}

void UnnamedReserve::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_waiting = true;
        m_wake.wait(lock, [this] {
            return m_stop || !m_discard.empty()
                   || (m_dir && ((!m_failed && m_ready.size() < m_ahead) || !m_lookUp.empty()));
        });
        m_waiting = false;
        if (m_stop)
            return;
        if (!m_discard.empty()) {
            std::vector<UniqueFd> discard = std::exchange(m_discard, {});
            lock.unlock();
            discard.clear();
            lock.lock();
            continue;
        }
        if (!m_lookUp.empty()) {
            // First, as the writer asks for them soonest. Only looks, never following a link: the
            // kernel keeps what it found (a name or its absence) in memory for the writer's own look.
            const std::shared_ptr<UniqueFd> dir = m_dir;
            std::vector<QByteArray> names = std::exchange(m_lookUp, {});
            lock.unlock();
            for (const QByteArray& n : names) {
                struct stat st = {};
                (void)::fstatat(dir->get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW);
            }
            lock.lock();
            continue;
        }
        const std::shared_ptr<UniqueFd> dir = m_dir;
        const quint64 generation = m_generation;
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        lock.unlock();
        // As the writer makes its own (openOwnUnnamed), under the owner and group it will be handed to.
        const bool same = ::geteuid() == uid && ::getegid() == gid;
        UniqueFd made(same ? ::openat(dir->get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600) : -1);
        const bool stillSame = ::geteuid() == uid && ::getegid() == gid;
        lock.lock();
        if (generation != m_generation || m_stop)
            continue; // made for a folder or owner no longer asked for: it goes with its descriptor
        if (made.get() < 0 || !stillSame) {
            // None made here, or under another owner: the writer makes its own from now on, until a
            // take for another folder or owner starts anew.
            m_failed = true;
            if (made.get() >= 0)
                dropReady();
            continue;
        }
        m_ready.push_back(std::move(made));
    }
}

#include "platform/fs/fileio_p.h"

#include <fcntl.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {
// Enough to cover a parse and a few saves in between; each is a descriptor held.
constexpr size_t kAhead = 4;
} // namespace

UnnamedReserve::UnnamedReserve()
    : m_pid(FileIo::processId())
    , m_uid(::geteuid())
    , m_gid(::getegid())
{}

UnnamedReserve::~UnnamedReserve()
{
    if (FileIo::processId() != m_pid) {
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
    if (FileIo::processId() != m_pid)
        return -1;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int fd = -1;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_dir || m_dev != dev || m_ino != ino || m_uid != uid || m_gid != gid) {
            // Another folder or another owner: what was made goes, the new folder is held from now on.
            dropReady();
            UniqueFd dup(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
            m_dir = dup.get() >= 0 ? std::make_shared<UniqueFd>(std::move(dup)) : nullptr;
            m_dev = dev;
            m_ino = ino;
            m_uid = uid;
            m_gid = gid;
            m_failed = false;
        } else if (!m_ready.empty()) {
            fd = m_ready.front().release();
            m_ready.pop_front();
        }
        if (!m_thread && m_dir)
            m_thread = new std::thread([this] { run(); });
        wake = m_waiting; // a thread at work sees what changed when it takes the lock again
    }
    if (wake)
        m_wake.notify_one();
    return fd;
}

void UnnamedReserve::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_waiting = true;
        m_wake.wait(lock, [this] { return m_stop || (m_dir && !m_failed && m_ready.size() < kAhead); });
        m_waiting = false;
        if (m_stop)
            return;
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

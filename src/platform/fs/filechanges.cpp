#include "platform/fs/filechanges.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace {
std::atomic<quint64> g_changes{0};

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
} // namespace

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

FileIo::TrustWindow::Drop FileIo::TrustWindow::refresh(QStringList& changed)
{
    const quint64 now = changes();
    Drop drop = Drop::Nothing;
    if (!stillTrusted(m_age)) {
        m_age.start();
        drop = Drop::All;
    } else if (now != m_changes) {
        QStringList paths;
        if (!changedSince(m_changes, paths)) {
            drop = Drop::All;
        } else if (!paths.isEmpty()) {
            // A change is logged as it starts and as it ends.
            paths.removeDuplicates();
            changed << paths;
            drop = Drop::Changed;
        }
    }
    m_changes = now;
    return drop;
}

bool FileIo::TrustWindow::keepable() const { return changes() == m_changes; }

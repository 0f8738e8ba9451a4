#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace FolderAnchors {
class Frame;
}

/**
 * @brief A folder one run at a time writes, whoever runs it: a lock file in the folder itself, seen
 * by every process, account and machine that reaches the folder, a share included.
 *
 * A lock in the runtime folder, or flock, is seen by the one session or the one machine only. The
 * file is made without replacing another's (the safe writer's noReplace: a rename or link that
 * refuses an existing name, else an exclusive create at the name) and taken only once it reads back
 * as ours, by its random token. A lock another run holds is waited for, then the take is refused.
 *
 * A lock whose run is gone is taken over:
 * - made on this machine (machine id and host name alike): when its process is gone, that is its
 *   pid runs no more, runs another process since (its start time differs), or the machine was
 *   booted since;
 * - made on another machine: when its heartbeat, the file's time its holder renews every minute,
 *   is older than staleAfterSecs by the folder's own clock (compared with a file made there just
 *   now), so clocks apart between the machines do not count. A run that hangs without its heartbeat
 *   dying keeps its lock.
 * Take-overs go one at a time, under a second lock file of the same kind, and remove a stale lock
 * by moving it aside under a name of our own: only when what was moved is the very file judged
 * stale (device, inode and bytes) is it removed; anything else goes back. The lock goes with the
 * object, again only while the name still holds our own file.
 */
class RunLock
{
public:
    /** Who holds a lock, as its file says. */
    struct Holder
    {
        QString host;    ///< the host name
        QString machine; ///< /etc/machine-id
        QString boot;    ///< the kernel's boot id
        qint64 pid = 0;
        qint64 pidStart = 0; ///< the process's start in clock ticks since boot (/proc/<pid>/stat)
        QString token;       ///< random, this lock's own
        QDateTime start;     ///< UTC
    };
    struct Options
    {
        /** How long a lock another run holds is waited for; negative: Faults::lockTimeoutMs, else 10 s. */
        int waitMs = -1;
        /** A lock of another machine whose heartbeat is older than this is a killed run's. */
        qint64 staleAfterSecs = 600;
        /** How often the holder renews its heartbeat. */
        int beatMs = 60'000;
        /** The heartbeat thread: off in a holder that must not renew (a test of a hung run). */
        bool beat = true;
    };

    /**
     * Takes the lock file `name` in folder. A lock held by another run that is not given up within
     * the wait fails with FileIo::FolderLocked and osError EBUSY, its holder in heldBy; any other
     * failure (the folder cannot be written) as the write failed.
     */
    [[nodiscard]] static DvResult<std::unique_ptr<RunLock>>
    acquire(const FolderAnchors::Frame& folder, const QString& name, const Options& options, Holder* heldBy = nullptr);
    /** Stops the heartbeat and removes the lock file while it is ours. */
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    const Holder& holder() const;
    /**
     * Makes sure the folder still holds our lock: one removed meanwhile (a run that empties its
     * folder first) is made again, never over another's; FolderLocked when another took it since.
     */
    [[nodiscard]] DvResult<void> renew();
    /** The text of a lock file for holder. */
    static QByteArray textOf(const Holder& holder);
    /** A lock file's text read back; nullopt for anything else (a file still being filled). */
    static std::optional<Holder> parse(QByteArrayView text);
    /** Who this process is, with a new token. */
    static Holder self();

    struct State;

private:
    explicit RunLock(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

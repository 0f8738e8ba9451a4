#pragma once

#include "platform/core/chandles.h"

#include <QString>

/**
 * @brief Tells the running instance from a second start: the first process to take
 * "moxdesk.lock" in the runtime folder holds it until it ends.
 *
 * The lock is the file's advisory lock (flock), which the system lets go with the process: a file
 * left by a process that no longer runs is taken over. Nothing in it needs to last a crash, so it is
 * never flushed to the disk; it names the process that holds it, for a reader.
 */
class InstanceLock
{
public:
    /** folder: the runtime folder; empty uses ProgramFolders::runtimeFolder(). */
    explicit InstanceLock(QString folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /** Takes the lock unless another process holds it; true when this process holds it now. */
    bool tryLock();
    bool isLocked() const;
    /** True when another living process holds the lock (the previous-instance test). */
    bool anotherInstanceRuns();
    void unlock();

    QString folder() const { return m_folder; }

private:
    QString m_folder;
    UniqueFd m_fd;
    bool m_heldElsewhere = false; ///< the last try found the lock held by another process
};

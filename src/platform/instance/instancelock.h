#pragma once

#include <QString>
#include <memory>

class QLockFile;

/**
 * @brief Tells the running instance from a second start: the first process to take
 * "moxdesk.lock" in the runtime folder holds it until it ends.
 *
 * A lock left by a process that no longer runs is taken over.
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
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
};

#include "platform/instance/instancelock.h"

#include "platform/core/programfolders.h"

#include <QLockFile>

InstanceLock::InstanceLock(QString folder)
    : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = ProgramFolders::runtimeFolder().value_or(QString());
    if (!m_folder.isEmpty()) {
        m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/moxdesk.lock"));
        m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    }
}

InstanceLock::~InstanceLock() { unlock(); }

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    m_locked = m_lock && m_lock->tryLock(0);
    return m_locked;
}

bool InstanceLock::isLocked() const { return m_locked; }

bool InstanceLock::anotherInstanceRuns()
{
    if (m_locked || !m_lock)
        return false;
    if (tryLock())
        return false;
    return m_lock->error() == QLockFile::LockFailedError;
}

void InstanceLock::unlock()
{
    if (m_locked && m_lock)
        m_lock->unlock();
    m_locked = false;
}

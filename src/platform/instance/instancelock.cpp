#include "platform/instance/instancelock.h"

#include "platform/core/programfolders.h"
#include "platform/fs/filewrite.h"

#include <QByteArray>
#include <QSysInfo>

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(QString folder)
    : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = ProgramFolders::runtimeFolder().value_or(QString());
}

InstanceLock::~InstanceLock() { unlock(); }

bool InstanceLock::tryLock()
{
    m_heldElsewhere = false;
    if (m_fd.get() >= 0)
        return true;
    if (m_folder.isEmpty())
        return false;
    const QString path = m_folder + QStringLiteral("/moxdesk.lock");
    // A holder that ends removes the file after its lock went: the lock taken counts only on the
    // file that is still there under the name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto fd = FileIo::openLock(path);
        if (!fd)
            return false;
        if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
            m_heldElsewhere = errno == EWOULDBLOCK;
            return false;
        }
        if (!FileIo::heldAt(fd->get(), path))
            continue;
        const QByteArray who =
            QByteArray::number(::getpid()) + "\nmoxdesk\n" + QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd->get(), 0) == 0)
            // Who holds it, for a person reading the file: the lock is the flock, not these bytes.
            (void)::pwrite(fd->get(), who.constData(), size_t(who.size()), 0);
        m_fd = std::move(*fd);
        return true;
    }
    return false;
}

bool InstanceLock::isLocked() const { return m_fd.get() >= 0; }

bool InstanceLock::anotherInstanceRuns()
{
    if (isLocked())
        return false;
    return !tryLock() && m_heldElsewhere;
}

void InstanceLock::unlock()
{
    if (m_fd.get() < 0)
        return;
    // Removed while held, and only while the name still names the file this process holds.
    // A file left behind (another removed it, or a new holder's stands there) is no lock: the
    // next start takes it over by its flock.
    (void)FileIo::removeHeld(m_fd.get(), m_folder + QStringLiteral("/moxdesk.lock"));
    m_fd = UniqueFd();
}

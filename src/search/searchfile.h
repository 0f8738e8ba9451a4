#pragma once

#include "platform/core/chandles.h"
#include "platform/core/dverror.h"

#include <QString>

#include <atomic>

#include <sys/types.h>

/** @brief The index file's private place: its folder, the file itself, the lock of its runs, its set-aside. */
namespace SearchFile {

/**
 * Makes the folder with rights 700 where none is, telling whether it was made now: a second run never
 * sees it with the umask's rights.
 */
[[nodiscard]] DvResult<bool> makePrivateFolder(const QString& folder);
/** The folder must be ours alone: a directory (no link), owned by us, no rights for group or others. */
[[nodiscard]] DvResult<void> checkPrivateFolder(const QString& folder, bool made);
/** An existing index file must be a plain file of ours without rights for others. */
[[nodiscard]] DvResult<void> checkPrivateFile(const QString& file, bool mayTighten);
/**
 * Makes the file with rights 600 where none is (never through a link): a second run never sees it
 * with the umask's rights, as it would when SQLite made it.
 */
[[nodiscard]] DvResult<void> createPrivateFile(const QString& file);

/** The file's identity now (device, inode); {0, 0} when there is none. */
struct Identity
{
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};
Identity identityOf(const QString& file);

/**
 * Sets the file aside as "<file>.alt" (with its log and shared-memory files), replacing an earlier
 * one, when it is still the file `was`: a second run that set it aside first leaves the new one be.
 * Returns the name it now has, empty when nothing was set aside.
 */
QString setAside(const QString& file, const Identity& was);

/**
 * @brief One run at a time builds or changes the index, across the user's processes and sessions: an
 * exclusive lock (flock) of "<file>.lock" beside it, let go with the object or by unlock.
 */
class RunLock
{
public:
    /** Opens the lock file (600, never through a link). */
    [[nodiscard]] static DvResult<RunLock> open(const QString& file);
    /** Waits for the other runs, while cancel is not set (then SearchErr::Cancelled). */
    [[nodiscard]] DvResult<void> lock(const std::atomic_bool* cancel = nullptr);
    void unlock();

private:
    UniqueFd m_fd;
    QString m_name;
};

} // namespace SearchFile

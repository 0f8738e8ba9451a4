#pragma once

#include "platform/fs/filechanges.h"
#include "platform/fs/filesig.h"

#include <QString>
#include <QStringList>

#include <optional>

struct stat;

/**
 * @brief Folders a walk goes through, held open, so that a look at a file in one costs the same
 * however deep the folder lies.
 *
 * The kernel resolves a path from "/", name by name and link by link: in a folder 2,000 levels down
 * each stat walks 2,000 names. While a Scope lives, the calls here reach a path from a descriptor of
 * its folder, opened the first time the folder is asked for (by its path, as given), or of the
 * folder itself. What is held is trusted as FileIo::TrustWindow says: what the process changes
 * through FileIo drops the folders at and below the paths it changed, under every spelling they are
 * held by (a link's too: each is known by where the kernel found it); everything else is held for
 * at most kTrustMs, so a folder another process replaces shows within that time. Nothing held is used while a folder lock is held: what is read under a
 * lock to be rewritten is looked up from "/", or from the locked folder's own descriptor (in or out
 * of a scope). Outside a scope every other call is the plain call on the path.
 * One thread, like the store.
 */
namespace FolderAnchors {

/** How long a held folder is trusted to be what its path names: the file layer's one trust rule. */
inline constexpr int kTrustMs = FileIo::TrustWindow::kTrustMs;

/** Holds folders while it lives; nested scopes join the outermost. */
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

/** The signature of what path names, links followed (FileSig::of). */
FileSig sig(const QString& path);
/** True when path names a folder, links followed; the folder is held from then on. */
bool isFolder(const QString& path);
/** True when path names anything, links followed. */
bool exists(const QString& path);
/** stat(2) of path, or lstat(2) without follow; false and errno as they set them. */
bool stat(const QString& path, struct ::stat& st, bool follow = true);
/** open(2) of path with flags; -1 and errno as open sets them. */
int open(const QString& path, int flags);
/** The names in folder, "." and ".." left out; nullopt when it cannot be listed. */
std::optional<QStringList> names(const QString& folder);

/**
 * open(2) of path with flags from a folder held now, the folder itself or the one it lies in, even
 * while a lock is held; -1 when none is held. Only a hint: what it opens may be stale, so the caller
 * checks it against the path (FolderLock does).
 */
int openHeld(const QString& path, int flags);
/**
 * open(2) of the folder path names from its own descriptor held now; -1 when it is not held. Only a
 * hint, as for openHeld: the caller checks where it lies.
 */
int openHeldFolder(const QString& path, int flags);
/**
 * FolderLock's: this thread locked folder (as the path was given) through fd, until unlocked(fd).
 * Under a lock the calls here reach that folder and the names in it from fd, everything else from "/".
 */
void locked(const QString& folder, int fd);
void unlocked(int fd);
/** The descriptor of this thread's lock on folder (as the path was locked); -1 when it holds none. */
int lockedHere(const QString& folder);

/** Folders held now (for tests). */
int heldCount();

} // namespace FolderAnchors

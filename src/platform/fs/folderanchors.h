#pragma once

#include "platform/core/chandles.h"
#include "platform/fs/descriptorbudget.h"
#include "platform/fs/filesig.h"
#include "platform/fs/realpath.h"

#include <QString>
#include <QStringList>

#include <optional>

struct stat;

/**
 * @brief The folders a walk stands in, each held open by the walk as a Frame, so that a look at a
 * file in one costs the same however deep the folder lies, and reaches the very folder the walk
 * listed.
 *
 * The kernel resolves a path from "/", name by name and link by link: in a folder 2,000 levels down
 * each stat walks 2,000 names. A walk that enters a folder opens a Frame of it (its O_PATH
 * descriptor, its identity, the path the walk knows it by and the place the kernel found it at) and
 * keeps it as long as it works there, handing it down with the archive it stands for. While a
 * walk's Scope lives, the calls here reach a path from the frame of that path or of the folder it
 * lies in; a frame's folder is opened from the frame of the folder above, and a link whose text
 * names the place of the frame handed down with the call (the level above) is followed from that
 * frame. A place is never looked up: the folder found there may have left it. Nothing else is kept: no frame
 * outlives its owner, and no frame answers once its walk's Scope ended or its folder was removed. A
 * folder another process puts under a frame's name is not the one the walk listed, and is not
 * reached through it. Nothing framed is used while a folder lock is held: what is read under a
 * lock to be rewritten is looked up from "/", or from the locked folder's own descriptor (in or out
 * of a scope). Outside a scope every other call is the plain call on the path. One thread, like the
 * store.
 */
namespace FolderAnchors {

/** While it lives, the frames opened in it answer for their folders; nested scopes join the outermost. */
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

/** A folder a walk stands in, held open until the frame goes. */
class Frame
{
public:
    /**
     * Opens the folder path names (links followed), from the frames held now where it can. With
     * `expected` given, any other folder there is not taken (ok() false). With `holder`, the frame
     * of the level above that the walk hands down, a link whose text names a folder in the holder's
     * (as it was found) is followed from there. Outside a Scope it opens nothing.
     */
    explicit Frame(const QString& path, const std::optional<FileId>& expected = std::nullopt,
                   const Frame* holder = nullptr);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ok() const { return m_fd.get() >= 0; }
    FileId id() const { return m_id; }
    /** The path the walk knows the folder by, without trailing "/". */
    const QString& path() const { return m_key; }

private:
    friend struct FrameAccess;
    DescriptorBudget::Share m_share; ///< m_fd's part of the descriptor budget
    UniqueFd m_fd;
    FileId m_id;
    QString m_key;
    QString m_place; ///< where the kernel found it when opened; empty when not known
    quint64 m_scope = 0;
};

/**
 * The signature of what path names, links followed (FileSig::of). A link into the folder of
 * `holder` (a frame the walk hands down) is followed from there.
 */
FileSig sig(const QString& path, const Frame* holder = nullptr);
/** True when path names a folder, links followed. */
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
 * open(2) of path with flags from a frame held now, the folder's own or the one it lies in, even
 * while a lock is held; -1 when there is none. Only a hint: the folder a walk listed may no longer
 * be the one its path names, so the caller checks it against the path (FolderLock does).
 */
int openHeld(const QString& path, int flags);
/**
 * open(2) of the folder path names from its own frame held now; -1 when there is none. Only a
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

/**
 * Raises the soft limit of open descriptors towards the hard one (to 65,536 at most), once at the
 * start: a walk holds a frame for each level it stands in, and frames past the descriptor budget
 * (half the limit, shared with what a batch keeps open) hold nothing.
 */
void raiseDescriptorLimit();

/** Frames that answer now (for tests). */
int heldCount();

} // namespace FolderAnchors

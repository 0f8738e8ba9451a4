#pragma once

#include "platform/core/chandles.h"
#include "platform/fs/descriptorbudget.h"
#include "platform/fs/filesig.h"
#include "platform/fs/realpath.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

struct stat;

/**
 * @brief The folders an archive or a walk stands in, each held open as a Frame, so that a look at a
 * file in one costs the same however deep the folder lies, and reaches the very folder that was got.
 *
 * The kernel resolves a path from "/", name by name and link by link: in a folder 2,000 levels down
 * each stat walks 2,000 names. A walk that enters a folder opens a Frame of it (its O_PATH
 * descriptor, its identity, the path the walk knows it by and the place the kernel found it at) and
 * hands it down with the archive it stands for. The looks here take the frame handed down and a
 * name relative to it, resolved from its descriptor; a link whose text names its place, or a folder
 * in it, is followed from there; a folder's frame is opened from the frame of the level above.
 * Nothing is found by its text: there is no table of frames, and a caller that holds no frame names
 * the path in full.
 *
 * A frame answers as long as it lives, while its folder is not removed. What is read under a lock to
 * be rewritten is read through the lock's own frame (FolderLock::frame()), handed down the same way:
 * the caller that holds the lock says so, nothing else does. A folder another process puts under a
 * frame's name is not the one that was got, and is not reached through it; one renamed away is still
 * reached through it. Where a look through a frame finds nothing, and only there, it is asked whether
 * its folder was removed: then the look finds nothing, whatever the name holds now.
 *
 * A frame past the descriptor budget keeps its folder's identity and its holder instead of a
 * descriptor: each look opens it again from the holder (or, got without one, from its path) and
 * proves the identity before it looks; another folder put under its name since is not it, and the
 * look finds nothing there, as in a folder that left. Far below the nearest frame held, its path is
 * tried first, the identity deciding whether that reached it.
 */
namespace FolderAnchors {

/** A folder an archive or a walk stands in, held open until the frame goes; or a folder lock's own folder. */
class Frame : public std::enable_shared_from_this<Frame>
{
public:
    /** Names at the call how a frame is made from another: a child's name in it, or a text followed from it. */
    struct ChildTag
    {
        explicit ChildTag() = default;
    };
    struct FollowTag
    {
        explicit FollowTag() = default;
    };
    /** Names at the call a frame that stands for a path and holds no folder. */
    struct NoFolderTag
    {
        explicit NoFolderTag() = default;
    };
    static constexpr ChildTag child{};
    static constexpr FollowTag followed{};
    static constexpr NoFolderTag noFolder{};

    /**
     * Opens the folder path names (links followed), from "/" as the kernel does. With `expected`
     * given, any other folder there is not taken (ok() false).
     */
    explicit Frame(const QString& path, const std::optional<FileId>& expected = std::nullopt);
    /**
     * Opens the folder `name` names in `holder`'s, the frame of the level above that the walk hands
     * down: one name, resolved from the holder's descriptor ("" or "." is the holder's folder
     * itself; a name with "/" in it, or "..", finds none). A link there is followed as a walk follows
     * links (one whose text leads into the holder's folder from the holder); one leading out gives
     * the folder it reaches, which relation() tells lies elsewhere. Its path() is the
     * holder's with the name in it. From that path, from "/", where the holder's folder was removed.
     * `expected` as above. Past the descriptor budget, a holder owned by a shared_ptr is kept to open
     * the folder again from, by the same name.
     */
    Frame(ChildTag, const Frame& holder, const QString& name, const std::optional<FileId>& expected = std::nullopt);
    /**
     * Opens the folder path names (a record's text), from "/" as Frame(path) does, while a walk
     * stands in `linksInto`, the level above: a link at its end whose text leads into the folder
     * linksInto holds is followed from there, when the kernel names that folder as the text does,
     * or when what it reaches is `expected`. A chain of links to folders nested deep, each into the
     * one before, would otherwise cost the kernel the whole depth at every level. Past the
     * descriptor budget it is opened again the same way.
     */
    Frame(FollowTag, const QString& path, const Frame& linksInto, const std::optional<FileId>& expected = std::nullopt);
    /**
     * A frame for path whose folder was not found (or not looked for): nothing is opened, ok() is
     * false, and every look through it goes by path the kernel's way, as a look by the path would.
     */
    Frame(NoFolderTag, const QString& path);
    /** The folder a lock holds through fd (not owned): it answers under that lock, as long as it lives. */
    Frame(int lockedFd, const QString& path);
    /** As above, with the folder's identity known already, and where it was found (empty: not known). */
    Frame(int lockedFd, const QString& path, FileId id, const QString& place = {});
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    /** The folder was found (and is the one expected): held, or let go past the descriptor budget. */
    bool ok() const { return m_fd >= 0 || m_letGo; }
    /** The frame holds its folder's descriptor now; a frame past the budget opens it again for each look. */
    bool held() const { return m_fd >= 0; }
    FileId id() const { return m_id; }
    /** The path the walk knows the folder by, without trailing "/". */
    const QString& path() const { return m_key; }
    /** A lock's frame, not a walk's. */
    bool ofLock() const { return m_lock; }
    /** Where the kernel found the folder when the frame was opened; empty when not known. */
    const QString& place() const { return m_place; }
    /** The folder lies on a share another machine changes unheard (FileIo's onShare); asked once. */
    bool onShare() const;

private:
    friend struct FrameAccess;
    Frame() = default;

    DescriptorBudget::Share m_share; ///< m_owned's part of the descriptor budget
    UniqueFd m_owned;
    int m_fd = -1;
    FileId m_id;
    QString m_key;
    QString m_place; ///< where the kernel found it when opened; empty when not known
    /** Past the budget: the frame it was opened from, to open it again from (none: from its path). */
    std::shared_ptr<const Frame> m_holder;
    /** Its name in the holder's folder, where it was got by one; else got by its path. */
    std::optional<QString> m_name;
    bool m_lock = false;
    bool m_letGo = false;                           ///< found, and let go past the descriptor budget
    mutable std::atomic<signed char> m_onShare{-1}; ///< onShare(): -1 not asked yet
};

/**
 * A frame shared by the objects that stand in its folder, never empty: where no folder was found it
 * holds one that found none (Frame::noFolder), whose looks go by its path.
 */
class SharedFrame
{
public:
    /** A frame that found no folder and is named by no path: what stands in nothing yet. */
    SharedFrame();
    /** f must not be null. */
    SharedFrame(std::shared_ptr<const Frame> f);
    /** A frame that found no folder and stands for path (Frame::noFolder): nothing is looked at. */
    static SharedFrame byPath(const QString& path);
    const Frame& operator*() const { return *m_f; }
    const Frame* operator->() const { return m_f.get(); }
    const std::shared_ptr<const Frame>& shared() const { return m_f; }

private:
    std::shared_ptr<const Frame> m_f;
};

/** A frame that found no folder and is named by no path: the holder where no level above is handed down. */
const Frame& nowhere();

/** The identity of the frame's folder; for a frame that found none, of what its path names now. */
std::optional<FileId> idNow(const Frame& f);

/** The frame's folder as the key of a table of what a run keeps of it: its identity where it was found, else its path. */
QString identityKey(const Frame& f);

/**
 * The looks below come in two forms. One takes the folder's frame and a name relative to it (`in`,
 * `name`; "" or "." is the folder itself, a name may hold "/" for deeper ones): the name is resolved
 * from the frame's descriptor and never leaves its folder. An absolute name or ".." among its names
 * fails with EXDEV, and so does a link on the way that leads out; a link whose absolute text leads
 * into the frame's own folder or below it is followed from the frame, as a walk follows it. A frame past the
 * descriptor budget is opened again for the look, its identity proved; where that is not its folder
 * any more, the look finds nothing. A frame whose folder was removed finds nothing; one that found no
 * folder answers by its path with the name in it, the kernel's way. The other takes
 * a path that came in at a boundary (a record, a key, a dialog) and resolves it as the kernel does,
 * from "/".
 */

/** The signature of what path names, links followed (FileSig::of). */
FileSig sig(const QString& path);
/** The signature of name in the frame's folder, links followed. */
FileSig sig(const Frame& in, const QString& name);
/**
 * sig(path) for a path that came in at a boundary (a record's text) while a walk stands in `holder`,
 * the level above: a link at its end whose text leads into the holder's folder is followed from the
 * holder, while the kernel names that folder as the text does. A chain of links to folders nested
 * deep, each into the one before, would otherwise cost the kernel the whole depth at every level.
 * A holder that holds no folder now (nowhere(), or one let go past the budget) answers as sig(path).
 */
FileSig sigFollowingInto(const Frame& holder, const QString& path);
/** True when path names a folder, links followed. */
bool isFolder(const QString& path);
bool isFolder(const Frame& in, const QString& name);
/** True when the frame's folder is there and this process may read it, as access(2) tells for R_OK. */
bool readableFolder(const Frame& in);
/** True when path names anything, links followed. */
bool exists(const QString& path);
bool exists(const Frame& in, const QString& name);
/** stat(2) of path, or lstat(2) without follow; false and errno as they set them. */
bool stat(const QString& path, struct ::stat& st, bool follow = true);
bool stat(const Frame& in, const QString& name, struct ::stat& st, bool follow = true);
/** open(2) of path with flags; -1 and errno as open sets them. */
int open(const QString& path, int flags);
int open(const Frame& in, const QString& name, int flags);
/** The names in folder, "." and ".." left out; nullopt when it cannot be listed. */
std::optional<QStringList> names(const QString& folder);
std::optional<QStringList> names(const Frame& in, const QString& name = {});

/**
 * True when both frames answer now and child's folder lies directly in parent's (its ".." is
 * parent's folder, and it is not parent's folder itself).
 */
bool isChildOf(const Frame& child, const Frame& parent);

/** Where a folder a walk holds lies against another it holds. */
enum class Relation
{
    Below,     ///< in it, or in a folder below it: reached down from it through folders, never a link
    Elsewhere, ///< not below it: the folder itself, one beside or above it, or one a link led to
    Unknown,   ///< a frame does not answer now
};
/**
 * Where folder's frame lies against holder's, told by identity: up from the folder by "..", as the
 * kernel keeps the folders, so whatever text or link led to it, it is below only as it lies there.
 * A child costs one look; a folder elsewhere as many as it lies deep.
 */
Relation relation(const Frame& folder, const Frame& holder);

/**
 * True when the frame answers now and its folder no longer lies beneath realRoot (a resolved path)
 * as the kernel names it: moved out of the root since the walk found it, even with a link leading
 * there in its place. Where no path can name it (deeper than a path may be), it has left when it no
 * longer lies in `holder`'s folder, the frame of the level above the walk hands down (one that found
 * no folder, or nowhere(): then it has not). A frame that does not answer has not: nothing is
 * reached through it.
 */
bool hasLeft(const Frame& f, const QString& realRoot, const Frame& holder);

/**
 * open(2) of the folder the frame holds, whatever its name names now: no name is looked up. -1 when
 * the frame found none. Past the budget it is opened again from its holder and proved the same
 * folder (-1, ENOENT, when it is not). A folder removed since is opened all the same; the caller
 * tells by its link count.
 */
int reopen(const Frame& f, int flags);

/**
 * The folder of a frame, open for as long as this lives, for a caller that reads in it through the
 * descriptor itself: the frame's own descriptor while it holds one; past the descriptor budget, the
 * folder opened again and proved as the looks above prove it, closed when this goes. None (fd() -1)
 * when the frame found no folder, or past the budget when the folder got is no longer there as it
 * was got: another folder put under its name since is not it, and the caller finds nothing, as the
 * looks do, never what the name names now. A frame that found no folder (!ok()) is the caller's to
 * read by its path, told apart at the call.
 */
class FrameFolder
{
public:
    explicit FrameFolder(const Frame& in);
    ~FrameFolder();
    FrameFolder(const FrameFolder&) = delete;
    FrameFolder& operator=(const FrameFolder&) = delete;

    /** The folder's descriptor (borrowed: this or the frame keeps it); -1 when there is none. */
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    /**
     * True when the folder, not a lock's, was removed: a look through it finds nothing, as the looks
     * find. Asked only where a look in it found nothing.
     */
    bool removed() const;
    /** The identity of the folder got. */
    FileId id() const { return m_id; }
    /** Where the folder was found (the frame's place, else the path it is known by). */
    const QString& place() const { return m_place; }
    /** The folder lies on a share another machine changes unheard (FileIo's onShare). */
    bool onShare() const { return m_share; }
    /**
     * Where the kernel keeps the folder now, whatever a name leads to by now; empty when it cannot
     * tell in full (a path longer than a path may be, no /proc, or the folder removed).
     */
    QString placeNow() const;

private:
    std::unique_ptr<const Frame> m_again; ///< past the budget: the folder opened again for this scope
    int m_fd = -1;
    bool m_lock = false;
    FileId m_id;
    QString m_place;
    bool m_share = false;
};

/**
 * Raises the soft limit of open descriptors towards the hard one (to 65,536 at most), once at the
 * start: a walk holds a frame for each level it stands in, and frames past the descriptor budget
 * (half the limit, shared with what a batch keeps open) open their folder again for each look.
 */
void raiseDescriptorLimit();

} // namespace FolderAnchors

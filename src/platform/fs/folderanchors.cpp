#include "platform/fs/folderanchors.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/treepath.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FolderAnchors {
/** The frame's parts the look-ups here use. */
struct FrameAccess
{
    static int fd(const Frame& f) { return f.m_fd.get(); }
    static const QString& place(const Frame& f) { return f.m_place; }
};
} // namespace FolderAnchors

namespace {

using FolderAnchors::Frame;
using FolderAnchors::FrameAccess;

/**
 * A path as a key of the frames. Hashed by its length and its last names only: the paths a deep
 * walk asks for are thousands of characters long and differ at their end, and a look-up should
 * not cost more the deeper the folder lies. Equal only when the whole text is. A key in the table
 * owns its text; one looked up borrows the caller's, so that asking for the folder a path lies in
 * copies nothing.
 */
struct PathKey
{
    QString text;
    QStringView borrowed;
    QStringView view() const { return text.isNull() ? borrowed : QStringView(text); }
    friend bool operator==(const PathKey& a, const PathKey& b) { return a.view() == b.view(); }
};

size_t qHash(const PathKey& k, size_t seed = 0)
{
    constexpr qsizetype kTail = 96;
    const QStringView v = k.view();
    return qHashMulti(seed, v.size(), v.right(kTail));
}

using FrameTable = QHash<PathKey, QList<const Frame*>>;

struct State
{
    int scopes = 0;
    /** Counts the outermost scopes begun: a frame answers only in the one it was opened in. */
    quint64 scope = 0;
    /**
     * The frames of the running scope, by the path the walk knows each by; the one opened last
     * answers. Each frame puts itself in and takes itself out: the
     * table holds nothing but the frames that live.
     */
    FrameTable frames;
    /** Folders this thread holds locked: path as locked, without trailing "/" → the lock's descriptor. */
    QList<std::pair<QString, int>> locked;
};

thread_local State t;

QByteArray native(const QString& p) { return QFile::encodeName(p); }
QByteArray native(QStringView p) { return QFile::encodeName(p.toString()); }

// As the kernel spells it: a backslash is a letter of a name here.
QString keyOf(const QString& path) { return TreePath::withoutTrailingSlashes(path); }

/** False when no frame may answer now: outside a scope, or while a folder lock is held. */
bool active() { return t.scopes > 0 && FolderLock::held() == 0; }

/**
 * The frame of the folder key names, by the walk's path, the last one opened; nullptr
 * when none does. A folder removed since (by this process too) answers no more: its name may hold
 * another now.
 */
const Frame* frameAt(QStringView key)
{
    const auto it = t.frames.constFind(PathKey{QString(), key});
    if (it == t.frames.constEnd())
        return nullptr;
    const Frame* f = it->last();
    struct stat st = {};
    if (::fstat(FrameAccess::fd(*f), &st) != 0 || st.st_nlink == 0)
        return nullptr;
    return f;
}

/** A folder reached for one look: borrowed from a frame, or opened here and closed when it goes. */
struct Folder
{
    int fd = -1;
    UniqueFd owned;
    /** Where the kernel found it; empty when not known. */
    QString place;
};

/** The descriptor and name to hand the *at calls for a path; owned keeps the folder's open while needed. */
struct At
{
    int fd = AT_FDCWD;
    QByteArray name;
    UniqueFd owned;
};

/** The place of name in a folder at dirPlace; empty when that is not known. */
QString placeIn(const QString& dirPlace, const QByteArray& name)
{
    if (dirPlace.isEmpty())
        return {};
    return (dirPlace == u"/" ? dirPlace : dirPlace + u'/') + QFile::decodeName(name);
}

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As many links as the kernel follows in one path; past them it follows them itself, and fails.
constexpr int kMaxLinks = 40;

int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, QString* place, int links = 0,
               const Frame* holder = nullptr);

/**
 * True when a link's absolute text names what it spells: no empty name, no "." or "..", no trailing
 * "/". Only such a text may be compared with a place. One pass over the bytes: the texts of a deep
 * chain are thousands long, and are looked at at every level.
 */
bool plainText(const char* text, ssize_t len)
{
    if (len < 2 || text[len - 1] == '/')
        return false;
    for (ssize_t i = 0; i < len; ++i) {
        if (text[i] != '/')
            continue;
        // The name after this "/": empty, "." or "..".
        ssize_t end = i + 1;
        while (end < len && text[end] != '/')
            ++end;
        const ssize_t n = end - i - 1;
        if (n == 0 || (n == 1 && text[i + 1] == '.') || (n == 2 && text[i + 1] == '.' && text[i + 2] == '.'))
            return false;
        i = end - 1;
    }
    return true;
}

/**
 * The folder the link `name` in dirFd leads to, opened O_PATH; -1 with errno ENOTDIR when name is
 * no link. A link whose text is a plain absolute path to the place of `holder` (the level above,
 * handed down with the call), or into it, is followed from that frame instead of from "/": a chain
 * of links to folders nested deep, each into the one before, would otherwise cost the kernel the
 * whole depth at every level. Anything else (a relative or unusual text, no holder, a step that
 * fails) the kernel follows. A link's text is never looked up among the frames.
 */
int followLink(int dirFd, const QByteArray& name, QString* place, int links, const Frame* holder)
{
    char buf[PATH_MAX];
    const ssize_t len = ::readlinkat(dirFd, name.constData(), buf, sizeof buf);
    if (len < 0) {
        if (errno == EINVAL)
            errno = ENOTDIR;
        return -1;
    }
    QString target;
    if (len < ssize_t(sizeof buf) && buf[0] == '/' && links < kMaxLinks && plainText(buf, len))
        target = QFile::decodeName(QByteArray(buf, len));
    int fd = -1;
    QString there;
    // The level above, handed down by the walk: a link into the folder it stands in is followed
    // from there, whatever else has come to stand where that folder was found.
    if (!target.isEmpty() && holder && holder->ok() && !FrameAccess::place(*holder).isEmpty()) {
        const QString& at = FrameAccess::place(*holder);
        const qsizetype slash = target.lastIndexOf(u'/');
        if (target == at) {
            fd = ::openat(FrameAccess::fd(*holder), ".", kFolderFlags);
            there = at;
        } else if (slash > 0 && QStringView(target).left(slash) == at) {
            fd = openFolder(FrameAccess::fd(*holder), native(QStringView(target).mid(slash + 1)), at,
                            place ? &there : nullptr, links + 1);
        }
    }
    if (fd < 0) {
        fd = ::openat(dirFd, name.constData(), kFolderFlags);
        there.clear();
    }
    if (fd >= 0 && place)
        *place = there;
    return fd;
}

/** openat(dirFd, name) of a folder, O_PATH, a link followed as followLink does; -1 and errno as openat sets them. */
int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, QString* place, int links,
               const Frame* holder)
{
    const int fd = ::openat(dirFd, name.constData(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0 && place)
        *place = placeIn(dirPlace, name);
    if (fd >= 0 || errno != ENOTDIR)
        return fd;
    return followLink(dirFd, name, place, links, holder);
}

/**
 * The folder an absolute key names, opened from "/". Reached through no link, it lies where its text
 * says, and the kernel need not be asked for its place; else as openFolder does.
 */
int openFromRoot(const QString& key, QString* place, const Frame* holder)
{
    const QByteArray path = native(key);
    if (path.startsWith('/') && plainText(path.constData(), path.size())) {
        open_how how = {};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_NO_SYMLINKS;
        if (const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how)); fd >= 0) {
            if (place)
                *place = key;
            return fd;
        }
        if (errno != ELOOP && errno != ENOSYS && errno != EPERM)
            return -1;
    }
    return openFolder(AT_FDCWD, path, {}, place, 0, holder);
}

/**
 * The folder key names: its frame's, else opened from the frame of the folder it lies in, else
 * opened from "/" (a link at its end followed from a frame where it leads to one). fd -1 when
 * there is none. Its place only withPlace: the text of a folder deep down is thousands long, and
 * only a new frame keeps it.
 */
Folder folderOf(const QString& key, bool withPlace = false, const Frame* holder = nullptr)
{
    if (const Frame* f = frameAt(key))
        return {FrameAccess::fd(*f), UniqueFd(), FrameAccess::place(*f)};
    Folder out;
    const qsizetype slash = key.lastIndexOf(u'/');
    const Frame* up = slash > 0 && slash + 1 < key.size() ? frameAt(QStringView(key).left(slash)) : nullptr;
    // What the frame above does not hold is not there for the walk.
    QString* place = withPlace ? &out.place : nullptr;
    const int fd = up ? openFolder(FrameAccess::fd(*up), native(QStringView(key).mid(slash + 1)),
                                   FrameAccess::place(*up), place, 0, holder)
                      : openFromRoot(key, place, holder);
    out.owned = UniqueFd(fd);
    out.fd = fd;
    return out;
}

/**
 * Where nothing framed may be used: the folder this thread locked, or a name in it, from the lock's
 * descriptor (what is read there to be rewritten comes from the very folder the lock holds);
 * anything else as the plain call on the path.
 */
At unheld(const QString& path)
{
    if (t.locked.isEmpty())
        return {AT_FDCWD, native(path), UniqueFd()};
    const QString key = keyOf(path);
    for (const auto& [folder, fd] : std::as_const(t.locked))
        if (folder == key)
            return {fd, QByteArrayLiteral("."), UniqueFd()};
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash >= 0 && slash + 1 < key.size()) {
        const QString up = slash == 0 ? QStringLiteral("/") : key.left(slash);
        for (const auto& [folder, fd] : std::as_const(t.locked))
            if (folder == up)
                return {fd, native(key.mid(slash + 1)), UniqueFd()};
    }
    return {AT_FDCWD, native(path), UniqueFd()};
}

/** The folder key lies in, reached as folderOf does, and key's last name; "/" as the kernel's. */
At at(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 == key.size())
        return {AT_FDCWD, native(key), UniqueFd()};
    const QStringView upKey = slash == 0 ? QStringView(u"/") : QStringView(key).left(slash);
    if (const Frame* f = frameAt(upKey))
        return {FrameAccess::fd(*f), native(QStringView(key).mid(slash + 1)), UniqueFd()};
    // The folder is opened for the look only where a frame saves the kernel its path: it lies in
    // one (a folder a walk has just made in the one it stands in). Else the kernel's way, in one call.
    const qsizetype upSlash = upKey.lastIndexOf(u'/');
    const Frame* grand = upSlash > 0 ? frameAt(upKey.left(upSlash)) : nullptr;
    At out{-1, {}, UniqueFd()};
    if (grand)
        out.owned = UniqueFd(
            openFolder(FrameAccess::fd(*grand), native(upKey.mid(upSlash + 1)), FrameAccess::place(*grand), nullptr));
    if (out.owned.get() < 0)
        return {AT_FDCWD, native(key), UniqueFd()};
    out.fd = out.owned.get();
    out.name = native(QStringView(key).mid(slash + 1));
    return out;
}

/**
 * stat of key, links followed. A link is followed from a frame where its text leads to one: the
 * names of a holder's sub-archives are often links to folders far down.
 */
bool statFollowing(const QString& key, struct stat& st, const Frame* holder = nullptr)
{
    if (const Frame* f = frameAt(key))
        return ::fstat(FrameAccess::fd(*f), &st) == 0;
    const At a = at(key);
    if (::fstatat(a.fd, a.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    if (const UniqueFd fd(followLink(a.fd, a.name, nullptr, 0, holder)); fd.get() >= 0)
        return ::fstat(fd.get(), &st) == 0;
    return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0;
}

void enlist(const QString& key, const Frame* f)
{
    if (!key.isEmpty())
        t.frames[PathKey{key, {}}].append(f);
}

void delist(const QString& key, const Frame* f)
{
    const auto it = t.frames.find(PathKey{QString(), key});
    if (it == t.frames.end())
        return;
    it->removeOne(f);
    if (it->isEmpty())
        t.frames.erase(it);
}

} // namespace

namespace FolderAnchors {

Scope::Scope()
{
    if (t.scopes++ == 0)
        ++t.scope;
}

Scope::~Scope()
{
    // Frames that outlive the walk (an archive kept by a pane, say) answer for nothing after it.
    if (--t.scopes == 0) {
        t.frames.clear();
    }
}

Frame::Frame(const QString& path, const std::optional<FileId>& expected, const Frame* holder)
    : m_key(keyOf(path))
{
    if (t.scopes == 0)
        return;
    // Past the descriptor budget a frame holds nothing: the look-ups in its folder go the kernel's
    // way, slower but alike, and the walk's own opens still find room.
    DescriptorBudget::Share share = DescriptorBudget::Share::take(1);
    if (!share)
        return;
    // Opened as the look-ups would reach it now; under a lock, from "/" like them.
    Folder f;
    if (active()) {
        f = folderOf(m_key, true, holder);
    } else {
        const At a = unheld(m_key);
        f.owned = UniqueFd(::openat(a.fd, a.name.constData(), kFolderFlags));
        f.fd = f.owned.get();
    }
    if (f.fd < 0)
        return;
    UniqueFd fd(f.owned.get() >= 0 ? f.owned.release() : ::openat(f.fd, ".", kFolderFlags));
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    m_id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    if (expected && *expected != m_id)
        return;
    // Worked out from the frame it was reached from; the kernel is asked (at a cost that grows with
    // the depth) only for a folder reached another way.
    m_place = f.place.isEmpty() ? FileIo::detail::pathOfFd(fd.get()) : f.place;
    if (m_place == m_key)
        m_place = m_key; // one text, not two as long as the depth

    m_fd = std::move(fd);
    m_share = std::move(share);
    m_scope = t.scope;
    // Filed under the walk's path only, not under its place: a folder may leave the place it was
    // found at, and another take it, while the walk holds it.
    enlist(m_key, this);
}

Frame::~Frame()
{
    if (!ok() || t.scopes == 0 || m_scope != t.scope)
        return;
    delist(m_key, this);
}

FileSig sig(const QString& path, const Frame* holder)
{
    const qint64 taken = FileSig::clockNs();
    struct stat st = {};
    if (!active()) {
        const At a = unheld(path);
        return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0 ? FileSig::of(st, taken) : FileSig();
    }
    return statFollowing(keyOf(path), st, holder) ? FileSig::of(st, taken) : FileSig();
}

bool isFolder(const QString& path)
{
    struct stat st = {};
    return stat(path, st, true) && S_ISDIR(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st = {};
    return stat(path, st, true);
}

bool stat(const QString& path, struct ::stat& st, bool follow)
{
    if (!active()) {
        const At a = unheld(path);
        return ::fstatat(a.fd, a.name.constData(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }
    const QString key = keyOf(path);
    if (follow)
        return statFollowing(key, st);
    const At a = at(key);
    return ::fstatat(a.fd, a.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int open(const QString& path, int flags)
{
    if (!active()) {
        const At a = unheld(path);
        return ::openat(a.fd, a.name.constData(), flags);
    }
    const QString key = keyOf(path);
    if (const Frame* f = frameAt(key))
        return ::openat(FrameAccess::fd(*f), ".", flags);
    // A folder's last name may be a link into a frame: followed from there.
    if (flags & O_DIRECTORY) {
        const Folder d = folderOf(key);
        return d.fd < 0 ? -1 : ::openat(d.fd, ".", flags);
    }
    const At a = at(key);
    return ::openat(a.fd, a.name.constData(), flags);
}

std::optional<QStringList> names(const QString& folder)
{
    UniqueFd fd(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    const DirPtr dir(::fdopendir(fd.get()));
    if (!dir)
        return std::nullopt;
    fd.release(); // the listing owns it now
    QStringList out;
    while (const dirent* de = ::readdir(dir.get()))
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
            out << QFile::decodeName(de->d_name);
    return out;
}

int openHeld(const QString& path, int flags)
{
    // Also under a lock: the caller's look at the path decides.
    if (t.scopes == 0)
        return -1;
    const QString key = keyOf(path);
    if (const Frame* f = frameAt(key))
        return ::openat(FrameAccess::fd(*f), ".", flags);
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash > 0 && slash + 1 < key.size())
        if (const Frame* up = frameAt(QStringView(key).left(slash)))
            return ::openat(FrameAccess::fd(*up), native(QStringView(key).mid(slash + 1)).constData(), flags);
    return -1;
}

int openHeldFolder(const QString& path, int flags)
{
    if (t.scopes == 0)
        return -1;
    const Frame* f = frameAt(keyOf(path));
    return f ? ::openat(FrameAccess::fd(*f), ".", flags) : -1;
}

void locked(const QString& folder, int fd) { t.locked.append({keyOf(folder), fd}); }

void unlocked(int fd)
{
    for (qsizetype i = t.locked.size() - 1; i >= 0; --i)
        if (t.locked.at(i).second == fd) {
            t.locked.removeAt(i);
            return;
        }
}

int lockedHere(const QString& folder)
{
    if (t.locked.isEmpty())
        return -1;
    const QString key = keyOf(folder);
    for (const auto& [held, fd] : std::as_const(t.locked))
        if (held == key)
            return fd;
    return -1;
}

void raiseDescriptorLimit()
{
    struct rlimit r = {};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max)
        return;
    constexpr rlim_t kEnough = 1 << 16;
    const rlim_t want = std::min(r.rlim_max, std::max(r.rlim_cur, kEnough));
    if (want > r.rlim_cur) {
        r.rlim_cur = want;
        // Not raised: less is kept open and steps go slower; no step fails for it.
        (void)::setrlimit(RLIMIT_NOFILE, &r);
    }
}

int heldCount()
{
    int n = 0;
    for (const auto& frames : std::as_const(t.frames))
        n += int(frames.size());
    return n;
}

} // namespace FolderAnchors

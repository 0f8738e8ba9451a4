#include "platform/fs/folderanchors.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/keptnames_p.h"
#include "platform/fs/nulname.h"
#include "platform/fs/treepath.h"

#include <QFile>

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
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace FolderAnchors {
/** The frame's parts the look-ups here use. */
struct FrameAccess
{
    static int fd(const Frame& f) { return f.m_fd; }
    static const QString& place(const Frame& f) { return f.m_place; }
    /** f's name in its holder's folder, where it was got by one. */
    static const std::optional<QString>& name(const Frame& f) { return f.m_name; }
    /** Opens f's folder as its constructors say, from holder where that answers (nowhere(): none). */
    static void open(Frame& f, const std::optional<FileId>& expected, const Frame& holder);
    /**
     * f's folder opened again, held for one look: f let go past the budget, reached from its nearest
     * held holder down through the ones let go, each proved by its identity; nullptr with errno
     * ENOENT where one of them is not there as it was got.
     */
    static std::unique_ptr<const Frame> again(const Frame& f);
    /** f's folder opened from holder (from "/" where it holds none), nullptr where it is not f's. */
    static std::unique_ptr<const Frame> openAgain(const Frame& f, const Frame& holder);
};
} // namespace FolderAnchors

namespace {

using FolderAnchors::Frame;
using FolderAnchors::FrameAccess;

// A text holding U+0000 gives no bytes, which name nothing: the kernel would stop reading at it.
QByteArray native(const QString& p) { return FileIo::holdsNul(p) ? QByteArray() : QFile::encodeName(p); }
QByteArray native(QStringView p) { return FileIo::holdsNul(p) ? QByteArray() : QFile::encodeName(p.toString()); }

// As the kernel spells it: a backslash is a letter of a name here.
QString keyOf(const QString& path) { return TreePath::withoutTrailingSlashes(path); }

/**
 * The frame to look through now: the one handed down while it holds its folder; past the budget, its
 * folder opened again for this look (FrameAccess::again), identity proved. A lock's answers as long
 * as the lock lives; what is read under a lock to be rewritten is handed the lock's frame by the
 * caller that holds it, nothing else decides it. Whether a frame's folder was removed is asked only
 * where a look through it finds nothing (removedHeld): a look that finds something found it in a
 * folder that is there.
 */
class Answering
{
public:
    explicit Answering(const Frame& f)
        : m_at(f.held() ? &f : nullptr)
    {
        if (!f.held() && f.ok()) {
            m_again = FrameAccess::again(f);
            m_at = m_again.get();
        }
    }
    /** The frame that answers, holding its descriptor; nowhere() where none does. */
    const Frame& operator*() const { return m_at ? *m_at : FolderAnchors::nowhere(); }
    explicit operator bool() const { return m_at != nullptr; }

private:
    const Frame* m_at;
    std::unique_ptr<const Frame> m_again;
};

/**
 * True when the folder of f, not a lock's, was removed (by this process too: its name may hold
 * another now). Then it answers for nothing: a look through it finds nothing, whatever the name holds now.
 */
bool removedHeld(const Frame& f)
{
    struct stat st = {};
    return f.held() && !f.ofLock() && (::fstat(FrameAccess::fd(f), &st) != 0 || st.st_nlink == 0);
}

/** fstat of the frame's own folder; fails with ENOENT when it was removed (a lock's never does). */
bool statHeld(const Frame& f, struct stat& st)
{
    if (::fstat(FrameAccess::fd(f), &st) != 0)
        return false;
    if (st.st_nlink == 0 && !f.ofLock()) {
        errno = ENOENT;
        return false;
    }
    return true;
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

/**
 * Where a look bound to its holder must stay: the holder's folder open as fd, and the name looked up
 * from there. A link the look follows the kernel's way is followed beneath it (openUnder) or not at all.
 */
struct Bound
{
    int fd;
    QByteArray rel;
};

// The base a name is resolved from is dirFd, always. holder is no base: only the frame an absolute
// link's text may be followed from (followLink proves it); one that holds no folder (nowhere())
// where no level above is held.
int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, QString* place, int links,
               const Frame& holder, const std::optional<FileId>& expected, const Bound* bound = nullptr);

/** The identity of the folder open as fd; nullopt when fstat fails. */
std::optional<FileId> idOfFd(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

/**
 * True when a link's absolute text names what it spells: no empty name, no "." or "..", no trailing
 * "/". Only such a text may be compared with a place. The texts of a deep chain are thousands long
 * and looked at at every level: "//" is searched for as the C library searches, and only the rare
 * dots are looked at one by one.
 */
bool plainText(const char* text, ssize_t len)
{
    if (len < 2 || text[len - 1] == '/')
        return false;
    if (::memmem(text, size_t(len), "//", 2))
        return false;
    for (const char* dot = static_cast<const char*>(std::memchr(text, '.', size_t(len))); dot;
         dot = static_cast<const char*>(std::memchr(dot + 1, '.', size_t(text + len - dot - 1)))) {
        if (dot == text || dot[-1] != '/')
            continue;
        // A name after "/" that starts with a dot: "." or ".." alone is not plain.
        const char* end = dot + 1;
        if (end < text + len && *end == '.')
            ++end;
        if (end == text + len || *end == '/')
            return false;
    }
    return true;
}

/**
 * True when the bytes of a link's text spell the place `found`: compared as they stand where they
 * are ASCII (the usual case, no text decoded), else decoded as the file layer decodes names.
 */
bool spells(const QString& found, QByteArrayView bytes)
{
    if (QtPrivate::isAscii(QLatin1StringView(bytes.data(), bytes.size())))
        return found.size() == bytes.size() && QStringView(found) == QLatin1StringView(bytes.data(), bytes.size());
    return found == QFile::decodeName(bytes.toByteArray());
}

/**
 * The folder the link `name` in dirFd leads to, opened O_PATH; -1 with errno ENOTDIR when name is
 * no link. A link whose text is a plain absolute path to where the kernel finds the folder of
 * `holder` (the frame handed down with the call) now, or into it, is followed from that frame
 * instead of from "/": a chain of links to folders nested deep, each into the one before, would
 * otherwise cost the kernel the whole depth at every level. Where the frame was found is only a
 * quick filter: a held folder moved away is not where the text leads any more, and the kernel's
 * present name of it says so. Anything else (a relative or unusual text, no holder, a step that
 * fails) the kernel follows; so it does where holder holds no folder.
 *
 * With `expected`, the identity a listing proved the link's path to lead to when it looked, the
 * folder reached from the holder is taken when it is that very folder: it is the one the listing
 * saw, and no second look at the kernel's name (a cost as long as the depth) is needed to take it.
 * Any other folder there is asked about as above.
 */
int followLink(int dirFd, const QByteArray& name, QString* place, int links, const Frame& holder,
               const std::optional<FileId>& expected = std::nullopt, const Bound* bound = nullptr)
{
    char buf[PATH_MAX];
    const ssize_t len = ::readlinkat(dirFd, name.constData(), buf, sizeof buf);
    if (len < 0) {
        if (errno == EINVAL)
            errno = ENOTDIR;
        return -1;
    }
    const QByteArrayView text(buf, len > 0 ? len : 0);
    const bool plain = len < ssize_t(sizeof buf) && buf[0] == '/' && links < kMaxLinks && plainText(buf, len);
    UniqueFd fd;
    QString there;
    // The level above, handed down by the walk: a link into the folder it stands in is followed
    // from there while the kernel names that folder as the link's text does. Found elsewhere than
    // the text says, the frame is not asked the kernel's name (a look that costs the depth's text).
    if (plain && holder.held() && !FrameAccess::place(holder).isEmpty()) {
        const QString& found = FrameAccess::place(holder);
        const qsizetype slash = text.lastIndexOf('/');
        const bool into = slash > 0 && spells(found, text.first(slash));
        const bool same = !into && spells(found, text);
        const auto fromHolder = [&] {
            if (!into) {
                there = found;
                return ::openat(FrameAccess::fd(holder), ".", kFolderFlags);
            }
            const QByteArray last = text.sliced(slash + 1).toByteArray();
            const Bound inHolder{FrameAccess::fd(holder), last};
            return openFolder(FrameAccess::fd(holder), last, found, place ? &there : nullptr, links + 1,
                              FolderAnchors::nowhere(), std::nullopt, bound ? &inHolder : nullptr);
        };
        if ((same || into) && expected) {
            fd = UniqueFd(fromHolder());
            if (fd.get() >= 0 && idOfFd(fd.get()) != expected)
                fd = UniqueFd();
        }
        // Where the kernel finds the held folder now, byte for byte as the link's text spells it:
        // renamed away, it is not where the link leads.
        if (fd.get() < 0 && (same || into)
            && FileIo::detail::kernelNames(FrameAccess::fd(holder), into ? text.first(slash) : text))
            fd = UniqueFd(fromHolder());
        // A look bound to the holder follows an absolute text deeper below it from there too: the
        // kernel would refuse it beneath the holder, however inside it leads.
        if (fd.get() < 0 && bound && !into && !same) {
            const QByteArray prefix = QFile::encodeName(found) + '/';
            if (text.size() > prefix.size() && text.startsWith(prefix)
                && FileIo::detail::kernelNames(FrameAccess::fd(holder), text.first(prefix.size() - 1)))
                fd = UniqueFd(FileIo::detail::openUnder(FrameAccess::fd(holder),
                                                        text.sliced(prefix.size()).toByteArray(), kFolderFlags));
        }
    }
    if (fd.get() < 0) {
        fd = UniqueFd(bound ? FileIo::detail::openUnder(bound->fd, bound->rel, kFolderFlags)
                            : ::openat(dirFd, name.constData(), kFolderFlags));
        there.clear();
    }
    if (fd.get() >= 0 && place)
        *place = there;
    return fd.release();
}

/**
 * open(2) of rel beneath the frame's folder, a link on the way followed only while it stays there; a
 * link as rel's last name whose absolute text leads below the frame's folder, as the kernel names it
 * now, is followed from the frame. -1 and errno (EXDEV for a way out) otherwise.
 */
int openFollowing(const Frame& at, const At& a, const QByteArray& rel, int flags)
{
    const int fd = FileIo::detail::openUnder(FrameAccess::fd(at), rel, flags);
    if (fd >= 0 || errno != EXDEV || FrameAccess::place(at).isEmpty() || a.fd < 0)
        return fd;
    char buf[PATH_MAX];
    const ssize_t len = ::readlinkat(a.fd, a.name.constData(), buf, sizeof buf);
    const QByteArray prefix = QFile::encodeName(FrameAccess::place(at)) + '/';
    if (len <= prefix.size() || len >= ssize_t(sizeof buf) || !plainText(buf, len)
        || !QByteArrayView(buf, len).startsWith(prefix)
        || !FileIo::detail::kernelNames(FrameAccess::fd(at), QByteArrayView(buf, prefix.size() - 1))) {
        errno = EXDEV;
        return -1;
    }
    return FileIo::detail::openUnder(FrameAccess::fd(at), QByteArray(buf + prefix.size(), len - prefix.size()), flags);
}

/** openat(dirFd, name) of a folder, O_PATH, a link followed as followLink does; -1 and errno as openat sets them. */
int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, QString* place, int links,
               const Frame& holder, const std::optional<FileId>& expected, const Bound* bound)
{
    const int fd = ::openat(dirFd, name.constData(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0 && place)
        *place = placeIn(dirPlace, name);
    if (fd >= 0 || errno != ENOTDIR)
        return fd;
    return followLink(dirFd, name, place, links, holder, expected, bound);
}

/**
 * The folder an absolute key names, opened from "/". Reached through no link, it lies where its text
 * says, and the kernel need not be asked for its place; else as openFolder does.
 */
int openFromRoot(const QString& key, QString* place, const Frame& holder, const std::optional<FileId>& expected)
{
    const QByteArray path = native(key);
    if (path.startsWith('/') && plainText(path.constData(), path.size())) {
        open_how how = {};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_NO_SYMLINKS;
        if (const int fd = FileIo::detail::openat2Again(AT_FDCWD, path.constData(), how); fd >= 0) {
            if (place)
                *place = key;
            return fd;
        }
        if (errno != ELOOP && errno != ENOSYS && errno != EPERM)
            return -1;
    }
    return openFolder(AT_FDCWD, path, {}, place, 0, holder, expected);
}

/**
 * The folder `name` names in holder's folder ("" the holder's own), opened from holder's descriptor,
 * a link there followed as openFolder follows it. fd -1 when there is none. Its place only
 * withPlace: the text of a folder deep down is thousands long, and only a new frame keeps it.
 */
Folder folderIn(const Frame& holder, const QString& name, bool withPlace = false,
                const std::optional<FileId>& expected = std::nullopt)
{
    if (name.isEmpty())
        return {FrameAccess::fd(holder), UniqueFd(), FrameAccess::place(holder)};
    Folder out;
    // A link there is followed where it leads, even out of the holder: the walk then holds the folder
    // it reached and tells by identity that it lies elsewhere (relation). Refused here, the frame
    // would find none and answer by its path, the kernel's way, which the bound cannot hold.
    const int fd = openFolder(FrameAccess::fd(holder), native(name), FrameAccess::place(holder),
                              withPlace ? &out.place : nullptr, 0, holder, expected);
    out.owned = UniqueFd(fd);
    out.fd = fd;
    return out;
}

/**
 * The folder an absolute key names, opened from "/"; a link at its end followed from `linksInto`,
 * the level above a walk stands in, where it holds its folder and the link's text leads there (followLink).
 * fd -1 when there is none; its place only withPlace, as folderIn.
 */
Folder folderAt(const QString& key, const Frame& linksInto, bool withPlace = false,
                const std::optional<FileId>& expected = std::nullopt)
{
    Folder out;
    const int fd = openFromRoot(key, withPlace ? &out.place : nullptr, linksInto, expected);
    out.owned = UniqueFd(fd);
    out.fd = fd;
    return out;
}

/**
 * f's folder reached by the route it was got by, from `holder` (the frame it was got from, or one
 * opened again as that one): by its name in holder's folder, or by its path with a link at its end
 * followed from holder. Where holder holds no folder (nowhere()), by its path from "/".
 */
Folder reach(const Frame& f, const Frame& holder, bool withPlace = false,
             const std::optional<FileId>& expected = std::nullopt)
{
    if (const auto& name = FrameAccess::name(f); holder.held() && name)
        return folderIn(holder, *name, withPlace, expected);
    return folderAt(f.path(), holder, withPlace, expected);
}

/** stat of key, links followed, as the kernel follows them from "/". */
bool statFollowing(const QString& key, struct stat& st)
{
    return ::fstatat(AT_FDCWD, native(key).constData(), &st, 0) == 0;
}

/** A name relative to a folder as the looks take it: no trailing "/", and "" for the folder itself. */
QString relativeName(const QString& name)
{
    QString rel = keyOf(name);
    while (rel.startsWith(u"./"))
        rel.remove(0, 2);
    return rel == u"." ? QString() : rel;
}

/**
 * The folder rel's last name lies in, reached from the frame's descriptor (a deeper one opened from
 * it as the kernel resolves it from there), and that last name. fd -1 when it is not reached.
 */
At atIn(const Frame& in, const QString& rel)
{
    const qsizetype slash = rel.lastIndexOf(u'/');
    if (slash < 0)
        return {FrameAccess::fd(in), native(rel), UniqueFd()};
    At out{-1, native(QStringView(rel).mid(slash + 1)), UniqueFd()};
    const QByteArray up = slash == 0 ? QByteArray("/") : native(QStringView(rel).left(slash));
    out.owned = UniqueFd(FileIo::detail::openUnder(FrameAccess::fd(in), up, kFolderFlags));
    out.fd = out.owned.get();
    return out;
}

/**
 * look(frame) through the frame (past the budget, its folder opened again and proved); by plain(path)
 * the kernel's way where the frame found no folder: the path the frame stands for, with rel in it. A
 * look in a folder removed meanwhile finds nothing (ENOENT). look fails with false or a negative
 * descriptor.
 */
template <class Look, class Plain>
auto inFrame(const Frame& in, const QString& rel, Look look, Plain plain)
{
    const auto path = [&] {
        if (rel.isEmpty() || rel.startsWith(u'/'))
            return rel.isEmpty() ? in.path() : rel;
        return in.path() == u"/" ? QString(u'/' + rel) : QString(in.path() + u'/' + rel);
    };
    if (!in.ok())
        return plain(path());
    using Result = decltype(look(in));
    const Answering at(in);
    if (!at) {
        // Past the budget and no longer there as it was got: nothing of what is there now is its.
        errno = ENOENT;
        if constexpr (std::is_same_v<Result, bool>)
            return false;
        else
            return Result(-1);
    }
    Result r = look(*at);
    bool failed = false;
    if constexpr (std::is_same_v<Result, bool>)
        failed = !r;
    else
        failed = r < 0;
    // A held folder removed since answers that it is gone: what its name names now is not its.
    if (failed && (errno == ENOENT || errno == ENOTDIR) && removedHeld(*at))
        errno = ENOENT;
    return r;
}

/** The names in the folder open as fd (taken over), "." and ".." left out; nullopt when it cannot be listed. */
std::optional<QStringList> namesOf(UniqueFd fd)
{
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

} // namespace

namespace FolderAnchors {

Frame::Frame(const QString& path, const std::optional<FileId>& expected)
    : m_key(keyOf(path))
{
    if (!FileIo::holdsNul(path))
        FrameAccess::open(*this, expected, nowhere());
}

namespace {
/** The path of name in the folder path names; the folder itself for "". */
QString pathIn(const QString& path, const QString& name)
{
    if (name.isEmpty())
        return path;
    return path == u"/" ? QString(path + name) : QString(path + u'/' + name);
}
} // namespace

Frame::Frame(ChildTag, const Frame& holder, const QString& name, const std::optional<FileId>& expected)
    : m_key(pathIn(holder.path(), name == u"." ? QString() : name))
    , m_name(name == u"." ? QString() : name)
{
    // One name in the holder's folder, or the folder itself: anything else is no name there, and a
    // holder known by no path gives its folder none to be found by from "/".
    if (m_name->contains(u'/') || *m_name == u".." || FileIo::holdsNul(*m_name) || holder.path().isEmpty())
        return;
    FrameAccess::open(*this, expected, holder);
}

Frame::Frame(FollowTag, const QString& path, const Frame& linksInto, const std::optional<FileId>& expected)
    : m_key(keyOf(path))
{
    if (!FileIo::holdsNul(path))
        FrameAccess::open(*this, expected, linksInto);
}

Frame::Frame(NoFolderTag, const QString& path)
    : m_key(keyOf(path))
{}

void FrameAccess::open(Frame& f, const std::optional<FileId>& expected, const Frame& holder)
{
    const QString& key = f.m_key;
    // Past the descriptor budget a frame keeps no descriptor: it is opened here with one borrowed for
    // the moment, to learn which folder it is, and again for each look (again()). The walk's own
    // opens still find room.
    DescriptorBudget::Share share = DescriptorBudget::Share::take(1);
    // Opened as the look-ups would reach it now: from the holder's frame, by the route the
    // constructor names (a name in it, or a path whose last link may lead into it); by its path from
    // "/" where the holder's folder was removed.
    const Answering from(holder);
    bool viaHolder = bool(from);
    Folder at = reach(f, *from, true, expected);
    UniqueFd fd(at.fd < 0 ? -1 : at.owned.get() >= 0 ? at.owned.release() : ::openat(at.fd, ".", kFolderFlags));
    struct stat st = {};
    bool found = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0;
    if (!found && viaHolder && removedHeld(*from)) {
        viaHolder = false;
        at = reach(f, nowhere(), true);
        fd = UniqueFd(at.fd < 0 ? -1 : at.owned.release());
        found = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0;
    }
    if (!found || !S_ISDIR(st.st_mode))
        return;
    f.m_id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    if (expected && *expected != f.m_id)
        return;
    // Worked out from the frame it was reached from; the kernel is asked (at a cost that grows with
    // the depth) only for a folder reached another way.
    f.m_place = at.place.isEmpty() ? FileIo::detail::pathOfFd(fd.get()) : at.place;
    if (f.m_place == key)
        f.m_place = key; // one text, not two as long as the depth
    if (!share) {
        // Reached from the holder, it is reached from there again: kept alive while this one lives.
        // A holder no shared_ptr owns cannot be kept: the folder is opened again from its path.
        if (viaHolder)
            f.m_holder = holder.weak_from_this().lock();
        f.m_letGo = true;
        return;
    }
    f.m_owned = std::move(fd);
    f.m_fd = f.m_owned.get();
    f.m_share = std::move(share);
}

std::unique_ptr<const Frame> FrameAccess::openAgain(const Frame& f, const Frame& holder)
{
    // By the route it was got by: from the holder, or from "/" for a frame got without one.
    Folder at = reach(f, holder);
    UniqueFd fd(at.fd < 0 ? -1 : at.owned.get() >= 0 ? at.owned.release() : ::openat(at.fd, ".", kFolderFlags));
    struct stat st = {};
    // Only the folder that was got: another put under its name since is not it.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_nlink == 0 || !S_ISDIR(st.st_mode)
        || FileId{quint64(st.st_dev), quint64(st.st_ino)} != f.m_id)
        return nullptr;
    std::unique_ptr<Frame> out(new Frame());
    out->m_key = f.m_key;
    out->m_place = f.m_place;
    out->m_id = f.m_id;
    out->m_owned = std::move(fd);
    out->m_fd = out->m_owned.get();
    return out;
}

std::unique_ptr<const Frame> FrameAccess::again(const Frame& f)
{
    // Up to the nearest frame that holds its folder, or to one got without a holder.
    std::vector<const Frame*> chain{&f};
    while (!chain.back()->held() && chain.back()->m_holder)
        chain.push_back(chain.back()->m_holder.get());
    // Far below the nearest folder held, a step per level costs more than the kernel's one call from
    // its path; the identity proves that one the same. Only where it is not does the chain decide.
    constexpr size_t kFewLevels = 4;
    if (chain.size() > kFewLevels)
        if (auto direct = openAgain(f, nowhere()))
            return direct;
    const Frame* from = &nowhere();
    if (chain.back()->held()) {
        from = chain.back();
        chain.pop_back();
    }
    // Then down, each opened from the one above (the first from its path where none holds), the
    // one above closed as soon as the next is open: two descriptors at most, however long the chain.
    std::unique_ptr<const Frame> cur;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto next = openAgain(**it, *from);
        if (!next) {
            errno = ENOENT;
            return nullptr;
        }
        cur = std::move(next);
        from = cur.get();
    }
    return cur;
}

Frame::Frame(int lockedFd, const QString& path)
    : m_fd(lockedFd)
    , m_key(keyOf(path))
    , m_lock(true)
{
    struct stat st = {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

Frame::Frame(int lockedFd, const QString& path, FileId id, const QString& place)
    : m_fd(lockedFd)
    , m_id(id)
    , m_key(keyOf(path))
    , m_place(place)
    , m_lock(true)
{}

Frame::~Frame() = default;

namespace {
const std::shared_ptr<const Frame>& nowhereShared()
{
    static const auto none = std::make_shared<const Frame>(Frame::noFolder, QString());
    return none;
}
} // namespace

const Frame& nowhere() { return *nowhereShared(); }

SharedFrame::SharedFrame()
    : m_f(nowhereShared())
{}

SharedFrame::SharedFrame(std::shared_ptr<const Frame> f)
    : m_f(std::move(f))
{
    Q_ASSERT(m_f);
}

SharedFrame SharedFrame::byPath(const QString& path)
{
    return SharedFrame(std::make_shared<const Frame>(Frame::noFolder, path));
}

std::optional<FileId> idNow(const Frame& f) { return f.ok() ? std::optional<FileId>(f.id()) : FileId::of(f.path()); }

QString identityKey(const Frame& f)
{
    // A path begins with "/": no identity reads as one.
    return f.ok() ? QStringLiteral("#%1:%2").arg(f.id().dev).arg(f.id().ino) : f.path();
}

FileSig sig(const QString& path)
{
    const qint64 taken = FileSig::clockNs();
    struct stat st = {};
    return statFollowing(keyOf(path), st) ? FileSig::of(st, taken) : FileSig();
}

FileSig sigFollowingInto(const Frame& holder, const QString& path)
{
    // No level above held: nothing to follow a link from, and the kernel follows it in one look.
    if (!holder.held())
        return sig(path);
    const qint64 taken = FileSig::clockNs();
    const QByteArray key = native(keyOf(path));
    struct stat st = {};
    if (::fstatat(AT_FDCWD, key.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FileSig();
    if (S_ISLNK(st.st_mode)) {
        // followLink proves the holder's place before it follows from there; else the kernel follows.
        const UniqueFd fd(followLink(AT_FDCWD, key, nullptr, 0, holder));
        if (fd.get() >= 0 ? ::fstat(fd.get(), &st) != 0 : ::fstatat(AT_FDCWD, key.constData(), &st, 0) != 0)
            return FileSig(); // a link to a file, or to nothing, as the kernel follows it
    }
    return FileSig::of(st, taken);
}

FileSig sig(const Frame& in, const QString& name)
{
    const qint64 taken = FileSig::clockNs();
    struct stat st = {};
    return stat(in, name, st, true) ? FileSig::of(st, taken) : FileSig();
}

bool isFolder(const QString& path)
{
    struct stat st = {};
    return stat(path, st, true) && S_ISDIR(st.st_mode);
}

bool isFolder(const Frame& in, const QString& name)
{
    struct stat st = {};
    return stat(in, name, st, true) && S_ISDIR(st.st_mode);
}

bool readableFolder(const Frame& in)
{
    return inFrame(
        in, {},
        [](const Frame& at) {
            struct stat st = {};
            if (!statHeld(at, st) || !S_ISDIR(st.st_mode))
                return false;
            // The folder held itself, not a name in it: the kernel asks the descriptor.
            const int fd = FrameAccess::fd(at);
            if (::faccessat(fd, "", R_OK, AT_EMPTY_PATH) == 0)
                return true;
            // A kernel that cannot ask a descriptor so is asked for "." from it.
            return (errno == EINVAL || errno == ENOSYS) && ::faccessat(fd, ".", R_OK, 0) == 0;
        },
        [](const QString& path) { return isFolder(path) && ::access(native(keyOf(path)).constData(), R_OK) == 0; });
}

bool exists(const QString& path)
{
    struct stat st = {};
    return stat(path, st, true);
}

bool exists(const Frame& in, const QString& name)
{
    struct stat st = {};
    return stat(in, name, st, true);
}

bool stat(const QString& path, struct ::stat& st, bool follow)
{
    const QString key = keyOf(path);
    if (follow)
        return statFollowing(key, st);
    return ::fstatat(AT_FDCWD, native(key).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool stat(const Frame& in, const QString& name, struct ::stat& st, bool follow)
{
    const QString rel = relativeName(name);
    if (!FileIo::detail::staysBeneath(rel)) {
        errno = EXDEV;
        return false;
    }
    return inFrame(
        in, rel,
        [&](const Frame& at) {
            if (rel.isEmpty())
                return statHeld(at, st);
            const At a = atIn(at, rel);
            if (a.fd < 0)
                return false;
            if (::fstatat(a.fd, a.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            if (!follow || !S_ISLNK(st.st_mode))
                return true;
            // A link into the frame's own folder is followed from there, as a walk follows it; any
            // other beneath the frame's folder, never out of it.
            const Bound bound{FrameAccess::fd(at), native(rel)};
            if (const UniqueFd fd(followLink(a.fd, a.name, nullptr, 0, at, std::nullopt, &bound)); fd.get() >= 0)
                return ::fstat(fd.get(), &st) == 0;
            if (errno != ENOTDIR && errno != EXDEV)
                return false;
            const UniqueFd file(openFollowing(at, a, bound.rel, O_PATH | O_CLOEXEC));
            return file.get() >= 0 && ::fstat(file.get(), &st) == 0;
        },
        [&](const QString& path) { return stat(path, st, follow); });
}

int open(const QString& path, int flags) { return ::openat(AT_FDCWD, native(keyOf(path)).constData(), flags); }

int open(const Frame& in, const QString& name, int flags)
{
    const QString rel = relativeName(name);
    if (!FileIo::detail::staysBeneath(rel)) {
        errno = EXDEV;
        return -1;
    }
    return inFrame(
        in, rel,
        [&](const Frame& at) {
            if (rel.isEmpty()) {
                struct stat st = {};
                return statHeld(at, st) ? ::openat(FrameAccess::fd(at), ".", flags) : -1;
            }
            const Bound bound{FrameAccess::fd(at), native(rel)};
            const At a = atIn(at, rel);
            if (a.fd < 0)
                return -1;
            if (!(flags & O_DIRECTORY))
                return (flags & O_NOFOLLOW) ? ::openat(a.fd, a.name.constData(), flags)
                                            : openFollowing(at, a, bound.rel, flags);
            // A folder's last name may be a link into the frame: followed from there.
            const UniqueFd d(openFolder(a.fd, a.name, FrameAccess::place(at), nullptr, 0, at, std::nullopt, &bound));
            return d.get() < 0 ? -1 : ::openat(d.get(), ".", flags);
        },
        [&](const QString& path) { return open(path, flags); });
}

std::optional<QStringList> names(const QString& folder)
{
    return namesOf(UniqueFd(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

std::optional<QStringList> names(const Frame& in, const QString& name)
{
    return namesOf(UniqueFd(open(in, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

bool isChildOf(const Frame& child, const Frame& parent)
{
    if (!child.ok() || !parent.ok() || child.id() == parent.id())
        return false;
    // The parent's identity is known without its descriptor; only the child is opened again.
    const Answering c(child);
    struct stat up = {};
    return c && ::fstatat(FrameAccess::fd(*c), "..", &up, 0) == 0
           && FileId{quint64(up.st_dev), quint64(up.st_ino)} == parent.id();
}

Relation relation(const Frame& folder, const Frame& holder)
{
    if (!folder.ok() || !holder.ok())
        return Relation::Unknown;
    if (folder.id() == holder.id())
        return Relation::Elsewhere;
    const Answering from(folder);
    if (!from)
        return Relation::Unknown;
    // Each step up is the folder the kernel keeps the one below in: no name is looked up, so no link
    // planted on the way can make a folder elsewhere look as if it lay below.
    UniqueFd up(::openat(FrameAccess::fd(*from), "..", kFolderFlags));
    FileId last = folder.id();
    while (up.get() >= 0) {
        struct stat st = {};
        if (::fstat(up.get(), &st) != 0)
            return Relation::Unknown;
        const FileId at{quint64(st.st_dev), quint64(st.st_ino)};
        if (at == holder.id())
            return Relation::Below;
        if (at == last) // "/": its ".." is itself
            return Relation::Elsewhere;
        last = at;
        up = UniqueFd(::openat(up.get(), "..", kFolderFlags));
    }
    return Relation::Unknown;
}

namespace {
bool leftRoot(const Frame& frame, const QString& realRoot, const Frame& holder)
{
    const Answering f(frame);
    if (!f || realRoot.isEmpty() || removedHeld(*f))
        return false;
    if (FileIo::detail::onShare(FrameAccess::fd(*f), frame.id().dev)) {
        // The kernel's name of it proves nothing there: the root must reach it where it was found.
        const UniqueFd root(::open(QFile::encodeName(realRoot).constData(), kFolderFlags));
        const QString& at = frame.place().isEmpty() ? frame.path() : frame.place();
        return root.get() >= 0
               && FileIo::detail::reachedFromRoot(root.get(), QFile::encodeName(realRoot), QFile::encodeName(at),
                                                  FrameAccess::fd(*f), frame.id())
                      == FileIo::detail::FromRoot::Elsewhere;
    }
    const QString place = FileIo::detail::pathOfFd(FrameAccess::fd(*f));
    if (!place.isEmpty())
        return !RealPath::relativeTo(place, realRoot);
    // Deeper than a path can name: it lies where the level above is, as long as it lies in that.
    return holder.ok() && !isChildOf(*f, holder);
}
} // namespace

bool hasLeft(const Frame& f, const QString& realRoot, const Frame& holder) { return leftRoot(f, realRoot, holder); }

int reopen(const Frame& f, int flags)
{
    if (!f.ok()) {
        errno = EBADF;
        return -1;
    }
    const Answering at(f);
    return at ? ::openat(FrameAccess::fd(*at), ".", flags) : -1;
}

FrameFolder::FrameFolder(const Frame& in)
    : m_lock(in.ofLock())
    , m_id(in.id())
    , m_place(in.place().isEmpty() ? in.path() : in.place())
{
    if (in.held()) {
        m_fd = FrameAccess::fd(in);
    } else if (in.ok()) {
        m_again = FrameAccess::again(in);
        m_fd = m_again ? FrameAccess::fd(*m_again) : -1;
    }
    // On a share a held folder may act by its path (SMB): once that names another folder, or
    // none, the descriptor answers for what is there now, and nothing of it is the folder got.
    m_share = m_fd >= 0 && (m_again ? m_again->onShare() : in.onShare());
    if (m_share) {
        struct stat st = {};
        if (::fstat(m_fd, &st) != 0 || FileId{quint64(st.st_dev), quint64(st.st_ino)} != m_id) {
            m_fd = -1;
            m_again.reset();
        }
    }
}

FrameFolder::~FrameFolder() = default;

QString FrameFolder::placeNow() const { return m_fd >= 0 ? FileIo::detail::pathOfFd(m_fd) : QString(); }

bool Frame::onShare() const
{
    signed char known = m_onShare.load(std::memory_order_relaxed);
    if (known < 0 && m_fd >= 0) {
        // The device is the frame's own: asked of the kinds known without another fstat.
        known = (ok() ? FileIo::detail::onShare(m_fd, m_id.dev) : FileIo::detail::onShare(m_fd)) ? 1 : 0;
        m_onShare.store(known, std::memory_order_relaxed);
    }
    return known > 0;
}

bool FrameFolder::removed() const
{
    struct stat st = {};
    return m_fd >= 0 && !m_lock && (::fstat(m_fd, &st) != 0 || st.st_nlink == 0);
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
        DescriptorBudget::limitChanged();
    }
}

} // namespace FolderAnchors

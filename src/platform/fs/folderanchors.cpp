#include "platform/fs/folderanchors.h"

#include "platform/core/chandles.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/treepath.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for the folders of the few levels a walk works in at a time; the oldest goes first.
constexpr int kMaxHeld = 128;

/**
 * The folders held, by path as asked without trailing "/": each O_PATH descriptor is owned here and
 * closed when its entry goes. Plain descriptors in a QHash, as cheap to look up as can be: a deep
 * walk looks one up at every step.
 */
class HeldFolders
{
public:
    HeldFolders() = default;
    ~HeldFolders() { clear(); }
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    /** The descriptor held for key; -1 when none is. */
    int fd(const QString& key) const { return m_fds.value(key, -1); }
    void insert(const QString& key, UniqueFd fd)
    {
        remove(key);
        m_fds.insert(key, fd.release());
    }
    /** False when key was not held. */
    bool remove(const QString& key)
    {
        const auto it = m_fds.constFind(key);
        if (it == m_fds.constEnd())
            return false;
        const UniqueFd closing(*it);
        m_fds.erase(it);
        return true;
    }
    void clear()
    {
        for (const int fd : std::as_const(m_fds)) {
            const UniqueFd closing(fd);
        }
        m_fds.clear();
    }
    QStringList keys() const { return m_fds.keys(); }
    qsizetype size() const { return m_fds.size(); }

private:
    QHash<QString, int> m_fds;
};

struct State
{
    int scopes = 0;
    HeldFolders held;
    /**
     * The kernel's path of each held folder as it was held (empty: not known, beyond a path's
     * length, say): a change of ours there drops it under whatever spelling it is held, a link's too.
     */
    QHash<QString, QString> real;
    QStringList order; ///< the keys of held, oldest first
    FileIo::TrustWindow trust;
    /** Folders this thread holds locked: path as locked, without trailing "/" → the lock's descriptor. */
    QList<std::pair<QString, int>> locked;
};

thread_local State t;

QByteArray native(const QString& p) { return QFile::encodeName(p); }

// As the kernel spells it: a backslash is a letter of a name here.
QString keyOf(const QString& path) { return TreePath::withoutTrailingSlashes(path); }

void drop(const QString& key)
{
    if (t.held.remove(key)) {
        t.real.remove(key);
        t.order.removeOne(key);
    }
}

void dropAll()
{
    t.held.clear();
    t.real.clear();
    t.order.clear();
}

/** Where the kernel finds the folder open as fd now; empty when it cannot tell in full. */
QString kernelPath(int fd)
{
    char buf[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf) || buf[0] != '/')
        return {};
    const QString path = QFile::decodeName(QByteArray(buf, n));
    return path.endsWith(u" (deleted)") ? QString() : path;
}

/** True when `key` is `changed` or lies below it, compared as the tree compares: without regard to case. */
bool atOrBelow(const QString& key, const QString& changed)
{
    return key.startsWith(changed, Qt::CaseInsensitive)
           && (key.size() == changed.size() || key.at(changed.size()) == u'/' || changed == u"/");
}

/** False when nothing may be held now (no scope, or a folder lock held); else forgets what may be stale. */
bool active()
{
    if (t.scopes == 0 || FolderLock::held() > 0)
        return false;
    QStringList changed;
    switch (t.trust.refresh(changed)) {
    case FileIo::TrustWindow::Drop::Nothing: break;
    case FileIo::TrustWindow::Drop::All: dropAll(); break;
    case FileIo::TrustWindow::Drop::Changed: {
        // A folder made, removed or renamed at or above a held one, under the spelling it is held
        // by or where the kernel found it (a link's target): its path may name another now, or
        // none. One whose place is not known goes at any change.
        QStringList changedKeys;
        changedKeys.reserve(changed.size());
        for (const QString& c : std::as_const(changed))
            changedKeys << keyOf(c);
        QStringList dropped;
        for (auto it = t.real.cbegin(); it != t.real.cend(); ++it) {
            const QString &key = it.key(), &where = it.value();
            for (const QString& ck : std::as_const(changedKeys))
                if (where.isEmpty() || atOrBelow(key, ck) || atOrBelow(where, ck)) {
                    dropped << key;
                    break;
                }
        }
        // And whatever was reached through one of them, spelled below it.
        QStringList below;
        if (!dropped.isEmpty())
            for (auto it = t.real.cbegin(); it != t.real.cend(); ++it)
                for (const QString& d : std::as_const(dropped))
                    if (atOrBelow(it.key(), d)) {
                        below << it.key();
                        break;
                    }
        for (const QString& key : std::as_const(dropped) + below)
            drop(key);
        break;
    }
    }
    return true;
}

int heldFd(const QString& key) { return t.held.fd(key); }

/** The descriptor of this thread's lock on the folder key names; -1 when it holds none. */
int lockedFd(const QString& key)
{
    for (const auto& [folder, fd] : std::as_const(t.locked))
        if (folder == key)
            return fd;
    return -1;
}

int hold(const QString& key, int fd, const QString& where)
{
    if (t.held.size() >= kMaxHeld)
        drop(t.order.first());
    t.held.insert(key, UniqueFd(fd));
    t.real.insert(key, where);
    t.order.append(key);
    return fd;
}

/** The descriptor and name to hand the *at calls for key: from its folder's, held from now on. */
struct At
{
    int fd = AT_FDCWD;
    QByteArray name;
    /** Where the kernel found the folder of fd when it was held; empty when not known. */
    QString place;
};

/** The place of name in a folder at dirPlace; empty when that is not known. */
QString placeIn(const QString& dirPlace, const QByteArray& name)
{
    if (dirPlace.isEmpty())
        return {};
    return (dirPlace == u"/" ? dirPlace : dirPlace + u'/') + QFile::decodeName(name);
}

int folderFd(const QString& key);

/**
 * Where nothing held may be used: the folder this thread locked, or a name in it, from the lock's
 * descriptor (what is read there to be rewritten comes from the very folder the lock holds);
 * anything else as the plain call on the path.
 */
At unheld(const QString& path)
{
    if (t.locked.isEmpty())
        return {AT_FDCWD, native(path)};
    const QString key = keyOf(path);
    if (const int fd = lockedFd(key); fd >= 0)
        return {fd, QByteArrayLiteral(".")};
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash >= 0 && slash + 1 < key.size())
        if (const int fd = lockedFd(slash == 0 ? QStringLiteral("/") : key.left(slash)); fd >= 0)
            return {fd, native(key.mid(slash + 1))};
    return {AT_FDCWD, native(path)};
}

At at(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 == key.size())
        return {AT_FDCWD, native(key)};
    const QString up = slash == 0 ? QStringLiteral("/") : key.left(slash);
    const int fd = folderFd(up);
    if (fd < 0)
        return {AT_FDCWD, native(key)};
    return {fd, native(key.mid(slash + 1)), t.real.value(up)};
}

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As many links as the kernel follows in one path; past them it follows them itself, and fails.
constexpr int kMaxLinks = 40;

/** Where a folder was reached: the text of the link it was reached through, and its place when known. */
struct Reached
{
    QString alias;
    QString place;
};

int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, Reached* how, int links = 0);

/**
 * The folder the link `name` in dirFd leads to, opened O_PATH; -1 with errno ENOTDIR when name is
 * no link. A link whose text is a plain absolute path into a folder held now is followed from that
 * folder instead of from "/": a chain of links to folders nested deep, each into the one before,
 * would otherwise cost the kernel the whole depth at every level. The text goes to alias, for the
 * caller to hold the folder under it too once it is done with dirFd, so the next link into it is
 * followed from there. Anything else (a relative or unusual text, a holder not held, a step that
 * fails) the kernel follows.
 */
int followLink(int dirFd, const QByteArray& name, Reached* how, int links)
{
    char buf[PATH_MAX];
    const ssize_t len = ::readlinkat(dirFd, name.constData(), buf, sizeof buf);
    if (len < 0) {
        if (errno == EINVAL)
            errno = ENOTDIR;
        return -1;
    }
    QString target;
    if (len < ssize_t(sizeof buf) && buf[0] == '/' && links < kMaxLinks) {
        target = QFile::decodeName(QByteArray(buf, len));
        // Only a text that names what it spells may serve as a key of what is held.
        if (target.size() < 2 || target.endsWith(u'/') || target.contains(u"//") || target.contains(u"/./")
            || target.contains(u"/../") || target.endsWith(u"/.") || target.endsWith(u"/.."))
            target.clear();
    }
    int fd = -1;
    Reached there;
    if (!target.isEmpty()) {
        if (const int held = heldFd(target); held >= 0) {
            fd = ::openat(held, ".", kFolderFlags);
            there.place = t.real.value(target);
        } else {
            const qsizetype slash = target.lastIndexOf(u'/');
            const QString up = slash == 0 ? QStringLiteral("/") : target.left(slash);
            if (const int upFd = heldFd(up); upFd >= 0)
                fd = openFolder(upFd, native(target.mid(slash + 1)), t.real.value(up), &there, links + 1);
        }
    }
    if (fd < 0) {
        fd = ::openat(dirFd, name.constData(), kFolderFlags);
        there.place.clear();
    }
    if (fd >= 0 && how) {
        how->place = there.place;
        if (!target.isEmpty())
            how->alias = target;
    }
    return fd;
}

/** openat(dirFd, name) of a folder, O_PATH, a link followed as followLink does; -1 and errno as openat sets them. */
int openFolder(int dirFd, const QByteArray& name, const QString& dirPlace, Reached* how, int links)
{
    const int fd = ::openat(dirFd, name.constData(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0 && how)
        how->place = placeIn(dirPlace, name);
    if (fd >= 0 || errno != ENOTDIR)
        return fd;
    return followLink(dirFd, name, how, links);
}

/**
 * Holds fd under key, and a second descriptor of it under the text of the link it was reached
 * through. Its place is the one it was reached at, found from a held folder's place; the kernel is
 * asked only where that is not known, at a cost that grows with the depth.
 */
int holdReached(const QString& key, int fd, const Reached& how)
{
    const QString where = how.place.isEmpty() ? kernelPath(fd) : how.place;
    const QString& alias = how.alias;
    hold(key, fd, where);
    if (!alias.isEmpty() && alias != key && heldFd(alias) < 0)
        if (const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); again >= 0)
            hold(alias, again, where);
    return fd;
}

/** A held descriptor of the folder key names, opened now where needed; -1 when it names none. */
int folderFd(const QString& key)
{
    if (const int fd = heldFd(key); fd >= 0)
        return fd;
    // From the folder above when that one is held: a walk goes down one level at a time.
    const qsizetype slash = key.lastIndexOf(u'/');
    At where{AT_FDCWD, native(key)};
    if (slash > 0)
        if (const int above = heldFd(key.left(slash)); above >= 0)
            where = {above, native(key.mid(slash + 1)), t.real.value(key.left(slash))};
    Reached how;
    const int fd = openFolder(where.fd, where.name, where.place, &how);
    return fd < 0 ? -1 : holdReached(key, fd, how);
}

} // namespace

namespace FolderAnchors {

Scope::Scope() { ++t.scopes; }

Scope::~Scope()
{
    if (--t.scopes == 0) {
        dropAll();
        t.trust.reset();
    }
}

FileSig sig(const QString& path)
{
    const qint64 taken = FileSig::clockNs();
    if (!active()) {
        const At a = unheld(path);
        struct stat st = {};
        return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0 ? FileSig::of(st, taken) : FileSig();
    }
    const QString key = keyOf(path);
    struct stat st = {};
    if (const int fd = heldFd(key); fd >= 0)
        return ::fstat(fd, &st) == 0 ? FileSig::of(st, taken) : FileSig();
    const At a = at(key);
    return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0 ? FileSig::of(st, taken) : FileSig();
}

bool isFolder(const QString& path)
{
    if (!active()) {
        const At a = unheld(path);
        struct stat st = {};
        return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    const QString key = keyOf(path);
    if (heldFd(key) >= 0)
        return true;
    const At a = at(key);
    Reached how;
    const int fd = openFolder(a.fd, a.name, a.place, &how);
    if (fd < 0)
        return false;
    holdReached(key, fd, how);
    return true;
}

bool exists(const QString& path)
{
    if (!active()) {
        const At a = unheld(path);
        struct stat st = {};
        return ::fstatat(a.fd, a.name.constData(), &st, 0) == 0;
    }
    const QString key = keyOf(path);
    if (heldFd(key) >= 0)
        return true;
    // A folder is held at once: the look that found it is the one the next looks into it need.
    const At a = at(key);
    if (const int fd = ::openat(a.fd, a.name.constData(), kFolderFlags | O_NOFOLLOW); fd >= 0) {
        holdReached(key, fd, {{}, placeIn(a.place, a.name)});
        return true;
    }
    if (errno != ENOTDIR)
        return false;
    // A file costs no more than it did: only a link is looked into.
    struct stat st = {};
    if (::fstatat(a.fd, a.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    Reached how;
    if (const int fd = followLink(a.fd, a.name, &how, 0); fd >= 0) {
        holdReached(key, fd, how);
        return true;
    }
    return errno == ENOTDIR && ::fstatat(a.fd, a.name.constData(), &st, 0) == 0;
}

bool stat(const QString& path, struct ::stat& st, bool follow)
{
    const int how = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (!active()) {
        const At a = unheld(path);
        return ::fstatat(a.fd, a.name.constData(), &st, how) == 0;
    }
    const QString key = keyOf(path);
    if (const int fd = heldFd(key); fd >= 0 && follow)
        return ::fstat(fd, &st) == 0;
    const At a = at(key);
    return ::fstatat(a.fd, a.name.constData(), &st, how) == 0;
}

int open(const QString& path, int flags)
{
    if (!active()) {
        const At a = unheld(path);
        return ::openat(a.fd, a.name.constData(), flags);
    }
    const QString key = keyOf(path);
    // A folder is held itself, so the folders below it are reached from it in turn.
    if (flags & (O_DIRECTORY | O_PATH))
        if (const int fd = (flags & O_DIRECTORY) ? folderFd(key) : heldFd(key); fd >= 0)
            return ::openat(fd, ".", flags);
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
    // Under a lock the folders held are not refreshed: the caller's look at the path decides.
    if (t.scopes == 0 || (FolderLock::held() == 0 && !active()))
        return -1;
    const QString key = keyOf(path);
    if (const int fd = heldFd(key); fd >= 0)
        return ::openat(fd, ".", flags);
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash > 0)
        if (const int up = heldFd(key.left(slash)); up >= 0)
            return ::openat(up, native(key.mid(slash + 1)).constData(), flags);
    return -1;
}

int openHeldFolder(const QString& path, int flags)
{
    if (t.scopes == 0 || (FolderLock::held() == 0 && !active()))
        return -1;
    const QString key = keyOf(path);
    const int fd = heldFd(key);
    if (fd < 0)
        return -1;
    return ::openat(fd, ".", flags);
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

int lockedHere(const QString& folder) { return t.locked.isEmpty() ? -1 : lockedFd(keyOf(folder)); }

int heldCount() { return int(t.held.size()); }

} // namespace FolderAnchors

#include "platform/fs/realpath.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/nulname.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A text holding U+0000 gives no bytes, which name nothing: the kernel would stop reading at it.
QByteArray native(const QString& p) { return FileIo::holdsNul(p) ? QByteArray() : QFile::encodeName(p); }

QStringList components(const QString& resolved) { return resolved.split(u'/', Qt::SkipEmptyParts); }

/**
 * What the kernel reaches at an existing path, links and all, named as it names it; nullopt when
 * the path does not exist as spelled or the kernel has no whole name for it (one longer than a path
 * may be, or a folder removed meanwhile). The name is read off the object itself, not looked up
 * again from "/": that would cost the folder's whole depth, at every level of a walk. A rename after
 * it is a race any resolution has; what is written proves its folder beneath the root as it opens it.
 */
std::optional<QString> kernelName(const QString& path)
{
    const UniqueFd held(FolderAnchors::open(path, O_PATH | O_CLOEXEC));
    if (held.get() < 0)
        return std::nullopt;
    const QString named = FileIo::detail::pathOfFd(held.get());
    if (named.isEmpty())
        return std::nullopt;
    return named;
}

/** True when the first n components of a and b name the same object (case-blind text, identity where both exist). */
bool samePrefix(const QStringList& a, const QStringList& b, qsizetype n)
{
    bool exact = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
        exact = exact && a[i] == b[i];
    }
    if (exact)
        return true;
    const QString pa = u'/' + a.first(n).join(u'/');
    const QString pb = u'/' + b.first(n).join(u'/');
    const auto ia = FileId::of(pa), ib = FileId::of(pb);
    if (ia && ib)
        return *ia == *ib;
    // Resolution matched every existing spelling, so a missing side is another name than an existing one.
    return !ia && !ib;
}
} // namespace

std::optional<QStringList> RealPath::lexicalParts(const QString& text)
{
    // The kernel would read such a text only up to its U+0000: it names nothing.
    if (FileIo::holdsNul(text))
        return std::nullopt;
    QString path = text;
    // The tree's keys accept "\" as a separator too; the store opens them with "/".
    path.replace(u'\\', u'/');
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QStringList out;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (out.isEmpty())
                return std::nullopt;
            out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out;
}

std::optional<FileId> FileId::of(const QString& path)
{
    struct stat st = {};
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<FileId> FileId::ofLink(const QString& path)
{
    struct stat st = {};
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<QString> RealPath::caseMatch(const QString& folder, const QString& name)
{
    const auto names = FolderAnchors::names(folder);
    if (!names)
        return std::nullopt;
    return caseMatch(*names, name);
}

std::optional<QString> RealPath::caseMatch(const QStringList& names, const QString& name)
{
    std::optional<QString> match;
    for (const QString& n : names) {
        if (n.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (match)
            return std::nullopt;
        match = n;
    }
    return match;
}

namespace RealPath {
namespace {
/**
 * True when text is "/" joined with its lexicalParts already: absolute, "/" its only separator, no
 * empty, "." or ".." name, no U+0000. Records name their folders so; taking such a text apart and
 * joining it again gives the text itself.
 */
bool alreadyPlain(QStringView text)
{
    if (text.size() < 2 || text.front() != u'/' || text.back() == u'/')
        return false;
    qsizetype start = 1;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(u'/');
        if (c == u'\\' || c.unicode() == 0)
            return false;
        if (c != u'/')
            continue;
        const QStringView name = text.sliced(start, i - start);
        if (name.isEmpty() || name == u"." || name == u"..")
            return false;
        start = i + 1;
    }
    return true;
}

/**
 * resolve, a link into the folder of `holder` (the level above a walk stands in) followed from there;
 * one that found no folder (FolderAnchors::nowhere() where none is) has none to follow one into.
 */
std::optional<QString> resolveFrom(const QString& path, Chase how, FileSig* asWritten,
                                   const FolderAnchors::Frame& holder)
{
    if (asWritten)
        *asWritten = FileSig();
    // Taken apart only where the text needs it or the names are looked at one by one.
    std::optional<QStringList> parts;
    QString plain;
    if (alreadyPlain(path)) {
        plain = path;
    } else {
        parts = RealPath::lexicalParts(path);
        if (!parts)
            return std::nullopt;
        plain = u'/' + parts->join(u'/');
    }
    const bool keepLinks = how == Chase::Spelling;
    // The usual case in a few system calls instead of one per name, however deep the path leads.
    if (keepLinks) {
        // A walk asks for the signature of what it lists next: one look for both.
        const FileSig found = FolderAnchors::sigFollowingInto(holder, plain);
        if (asWritten)
            *asWritten = found;
        if (found.exists)
            return plain;
    } else if ((parts ? parts->size() : plain.count(u'/')) > 3) { // a plain text has a name after each "/"
        // The kernel reaches it as spelled and names what it reached.
        if (auto real = kernelName(plain))
            return real;
    }
    if (!parts)
        parts = RealPath::lexicalParts(path);
    QString cur = QStringLiteral("/");
    bool existing = true;
    for (const QString& part : *parts) {
        if (!existing) {
            cur = joinPath(cur, part);
            continue;
        }
        QString next = joinPath(cur, part);
        struct stat st = {};
        if (!FolderAnchors::stat(next, st, false)) {
            const auto match = errno == ENOENT ? caseMatch(cur, part) : std::nullopt;
            if (!match || !FolderAnchors::stat(joinPath(cur, *match), st, false)) {
                if (keepLinks)
                    return std::nullopt;
                existing = false;
                cur = next;
                continue;
            }
            next = joinPath(cur, *match);
        }
        if (!keepLinks && S_ISLNK(st.st_mode)) {
            if (auto real = kernelName(next)) {
                cur = *real;
                continue;
            }
            // A dangling link leads nowhere that exists; what follows stays text below it.
            existing = false;
        }
        cur = next;
    }
    return cur;
}
} // namespace
} // namespace RealPath

std::optional<QString> RealPath::resolve(const QString& path, Chase how, FileSig* asWritten)
{
    return resolveFrom(path, how, asWritten, FolderAnchors::nowhere());
}

std::optional<QString> RealPath::resolve(const FolderAnchors::Frame& holder, const QString& path, Chase how,
                                         FileSig* asWritten)
{
    return resolveFrom(path, how, asWritten, holder);
}

std::optional<QString> RealPath::relativeTo(const QString& resolvedPath, const QString& resolvedBase)
{
    // The usual answer without taking the paths apart: the base as spelled, then a separator.
    QStringView base(resolvedBase);
    while (base.endsWith(u'/'))
        base.chop(1);
    if (resolvedPath.startsWith(base) && !resolvedPath.contains(u"//")) {
        QStringView rest = QStringView(resolvedPath).sliced(base.size());
        if (rest.isEmpty() || rest == u"/")
            return QString();
        if (rest.startsWith(u'/'))
            return (rest.endsWith(u'/') ? rest.sliced(1).chopped(1) : rest.sliced(1)).toString();
    }
    const QStringList p = components(resolvedPath), b = components(resolvedBase);
    if (p.size() < b.size() || !samePrefix(p, b, b.size()))
        return std::nullopt;
    return p.sliced(b.size()).join(u'/');
}

RealPath::Place RealPath::place(const QString& path, const QString& base)
{
    // A folder in its holder's own folder, the usual case of a walk: told by identity, however deep
    // the two lie (deeper than any path can name them, even).
    if (isChildOf(path, base))
        return Place::Below;
    const auto p = resolve(path), b = resolve(base);
    if (!p || !b)
        return Place::Unresolved;
    const auto rel = relativeTo(*p, *b);
    if (!rel)
        return Place::Outside;
    return rel->isEmpty() ? Place::Same : Place::Below;
}

bool RealPath::isWithin(const QString& path, const QString& base)
{
    const Place at = place(path, base);
    return at == Place::Same || at == Place::Below;
}

bool RealPath::isBelow(const QString& path, const QString& base) { return place(path, base) == Place::Below; }

bool RealPath::isChildOf(const QString& path, const QString& base)
{
    const auto p = lexicalParts(path), b = lexicalParts(base);
    if (!p || !b)
        return false;
    const UniqueFd held(FolderAnchors::open(u'/' + p->join(u'/'), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int fd = held.get();
    if (fd < 0)
        return false;
    struct stat self = {}, parent = {};
    const FileSig named = FolderAnchors::sig(u'/' + b->join(u'/'));
    const bool child = named.exists && ::fstat(fd, &self) == 0 && ::fstatat(fd, "..", &parent, 0) == 0
                       && quint64(parent.st_dev) == named.dev && quint64(parent.st_ino) == named.ino
                       && !(quint64(self.st_dev) == named.dev && quint64(self.st_ino) == named.ino);
    return child;
}

bool RealPath::isSame(const QString& a, const QString& b) { return place(a, b) == Place::Same; }

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    qsizetype from = 0;
    while (from < name.size() && name.at(from) == u'/')
        ++from;
    const QStringView n = QStringView(name).sliced(from);
    return folder.endsWith(u'/') ? QString(folder + n) : QString(folder + u'/' + n);
}

namespace {
/**
 * A folder a walk is told of, opened as spelled or, failing that, as resolved (names ignoring case):
 * the one `at` holds, or one named by a text (a frame that found none) by its path.
 */
int openFolderAsNamed(const FolderAnchors::Frame& at)
{
    const QString& folder = at.path();
    if (!folder.startsWith(u'/'))
        return -1;
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    const int fd = FolderAnchors::open(at, {}, kFlags);
    if (fd >= 0)
        return fd;
    const auto real = RealPath::resolve(folder);
    return real ? FolderAnchors::open(*real, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
}
} // namespace

bool PathFolders::enter(const QString& folder)
{
    return enterFolder(openFolderAsNamed(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)));
}

bool PathFolders::enter(const FolderAnchors::Frame& folder) { return enterFolder(openFolderAsNamed(folder)); }

bool PathFolders::enterFolder(int fd)
{
    QList<FileId> added;
    UniqueFd held(fd);
    const bool found = fd >= 0;
    // Up from the folder until a folder already known: a folder below the one entered before
    // costs one step, a link's target as many as lie between it and what is known.
    while (fd >= 0) {
        struct stat st = {};
        if (::fstat(fd, &st) != 0)
            break;
        const FileId id{quint64(st.st_dev), quint64(st.st_ino)};
        if (m_known.contains(id))
            break;
        m_known.insert(id);
        added.append(id);
        held = UniqueFd(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        fd = held.get();
        struct stat above = {};
        if (fd >= 0 && ::fstat(fd, &above) == 0 && above.st_dev == st.st_dev && above.st_ino == st.st_ino)
            break; // "/"
    }
    m_entered.append(added);
    return found;
}

void PathFolders::leave()
{
    if (m_entered.isEmpty())
        return;
    for (const FileId& id : m_entered.takeLast())
        m_known.remove(id);
}

bool PathFolders::reaches(const QString& folder) const
{
    return reachesFolder(
        m_entered.isEmpty() ? -1 : openFolderAsNamed(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)));
}

bool PathFolders::reaches(const FolderAnchors::Frame& folder) const
{
    return reachesFolder(m_entered.isEmpty() ? -1 : openFolderAsNamed(folder));
}

bool PathFolders::reachesFolder(int folderFd) const
{
    const UniqueFd fd(folderFd);
    if (m_entered.isEmpty())
        return false;
    struct stat st = {};
    const bool known = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
    return !known || m_known.contains(FileId{quint64(st.st_dev), quint64(st.st_ino)});
}

void PathFolders::clear()
{
    m_known.clear();
    m_entered.clear();
}

/*
 * Answers questions about files and folders and creates, copies, moves and deletes them, reporting
 * failures as DvResult errors built from an FsError number or from errno. A source is first split
 * by splitWild: a wildcard in its last part is expanded into sorted names, and the per-item
 * helpers then run on one item at a time, stopping at the first failure. Tree walks carry a set of
 * device and inode pairs, so a folder reached twice is not walked again. CreateFolder and the
 * methods from CopyFile to DeleteFolder hold a FileIo::Changing while they work, with the path
 * when a single name is affected and without one when the reach is unknown. DeleteFolderContents
 * works from an open descriptor instead and proves where that folder lies before it empties it.
 */
#include "platform/fs/filesystem.h"

#include "platform/core/chandles.h"
#include "platform/fs/attributes.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filetimes.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/fserror.h"
#include "platform/fs/nulname.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"
#include "platform/fs/winwildcard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Error = std::unexpected<DvError>;

// A text holding U+0000 gives no bytes, which name nothing: the kernel would stop reading at it.
QByteArray native(const QString& path) { return FileIo::holdsNul(path) ? QByteArray() : QFile::encodeName(path); }

// The unexpected value converts to a DvResult of whatever type the caller returns, so one helper
// serves them all.
Error fail(qint32 number) { return Error(FsError::make(number)); }

Error failErrno(int err, const QString& path) { return Error(FsError::fromErrno(err, path)); }

// Looks at the entry itself, so a link shows up as S_ISLNK. Callers build their error from errno
// after a false, so nothing that may change errno belongs between the two.
bool lstatPath(const QString& path, struct stat& st) { return FolderAnchors::stat(path, st, false); }

// Looks at what a link leads to, so a dangling link gives false. Code that must know whether a
// name is taken asks lstatPath as well.
bool statPath(const QString& path, struct stat& st) { return FolderAnchors::stat(path, st, true); }

// False for a link to a folder; CopyFolder uses this to tell a real tree from a link it copies as
// a link.
bool isDirNoFollow(const QString& path)
{
    struct stat st
    {};
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

// Names that differ only in case fall back to the plain comparison, so "A" sorts before "a" and
// the order does not depend on how the folder listed them.
bool compareNames(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

/** Splits "folder/pattern" when the last component holds wildcards. */
struct WildSource
{
    // folder and pattern are filled only when this is true; otherwise callers go on with the
    // source text itself.
    bool wild = false;
    QString folder;
    QString pattern;
};

WildSource splitWild(const QString& source)
{
    WildSource w;
    const QString s = TreePath::withoutTrailingSlashes(source);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    const QString last = s.mid(slash + 1);
    if (!WinWildcard::hasWildcards(last))
        return w;
    w.wild = true;
    w.folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : s.left(slash);
    w.pattern = last;
    return w;
}

/** The names in a folder, without "." and "..", read in one go so the walk may change the folder. */
[[nodiscard]] DvResult<QStringList> childNames(const QString& folder, UniqueFd fd)
{
    // A negative fd skips fdopendir, so errno still tells why the open before it failed. If
    // fdopendir itself fails, fd keeps the descriptor and closes it on return.
    const DirPtr dir(fd.get() >= 0 ? ::fdopendir(fd.get()) : nullptr);
    if (!dir)
        return failErrno(errno, folder);
    fd.release(); // the listing owns it now
    QStringList names;
    while (const dirent* de = ::readdir(dir.get())) {
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
            names << QFile::decodeName(de->d_name);
    }
    return names;
}

// O_DIRECTORY makes the open fail for anything but a folder; the failure is reported by the
// overload above from the errno this leaves.
[[nodiscard]] DvResult<QStringList> childNames(const QString& folder)
{
    return childNames(folder, UniqueFd(FolderAnchors::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

/** A folder the finders look in by its path. */
struct LookByPath
{
    // Only a reference: the folder's text must outlive this object, as it does when the object is
    // made within the finder's call.
    const QString& folder;

    bool lstat(const QString& name, struct stat& st) const { return lstatPath(joinPath(folder, name), st); }
    DvResult<QStringList> names() const { return childNames(folder); }
};

/**
 * A folder the finders look in through the frame a walk hands down: a file in a folder nested deep
 * costs no more than one near the root.
 */
struct LookThrough
{
    const FolderAnchors::Frame& in;

    // The name is looked up from the frame, so no path from the root is built or walked.
    bool lstat(const QString& name, struct stat& st) const { return FolderAnchors::stat(in, name, st, false); }
    DvResult<QStringList> names() const
    {
        // The empty name stands for the frame's own folder; in.path() serves only to name it in a
        // failure.
        return childNames(in.path(), UniqueFd(FolderAnchors::open(in, {}, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    }
};

// Tries the name as spelt with a single lstat and lists the folder only when that misses, which is
// the costly part. A dangling link counts as found since links are not followed. A folder that
// cannot be listed gives nullopt, just like a name without a match.
template <typename Where>
std::optional<QString> findIn(const Where& where, const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    struct stat st
    {};
    if (where.lstat(name, st))
        return name;
    const auto names = where.names();
    if (!names)
        return std::nullopt;
    return RealPath::caseMatch(*names, name);
}

// Looks up many names with at most one listing of the folder. The result runs parallel to names,
// with an empty string where nothing was found. For "A.txt" and "b.txt" in a folder holding
// "a.txt" and "b.txt", the first pass fills only index 1 and sets missing; the second lists the
// folder and puts "a.txt" at index 0.
template <typename Where>
QStringList findEachIn(const Where& where, const QStringList& names)
{
    QStringList found(names.size());
    bool missing = false;
    struct stat st
    {};
    for (qsizetype i = 0; i < names.size(); ++i) {
        // An empty name must not set missing, or it would cost a listing that cannot find it.
        if (names.at(i).isEmpty())
            continue;
        if (where.lstat(names.at(i), st))
            found[i] = names.at(i);
        else
            missing = true;
    }
    if (!missing)
        return found;
    const auto entries = where.names();
    if (!entries)
        return found;
    // An empty slot means either not found yet or an empty name asked for; the second test keeps
    // the latter out of the matching.
    for (qsizetype i = 0; i < names.size(); ++i)
        if (found.at(i).isEmpty() && !names.at(i).isEmpty())
            found[i] = RealPath::caseMatch(*entries, names.at(i)).value_or(QString());
    return found;
}

// ---- copying ---------------------------------------------------------------

[[nodiscard]] DvResult<void> writeAll(int fd, const char* data, size_t size, const QString& path)
{
    // write may take fewer bytes than offered: of 1000 bytes with 600 taken, the next round offers
    // the 400 from data + 600.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal came before anything was written; the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return failErrno(errno, path);
        }
        data += n;
        size -= size_t(n);
    }
    return {};
}

/** Copies one file's content, mode and times into dst through a temporary file beside it. */
[[nodiscard]] DvResult<void> copyOneFile(const QString& src, const QString& dst, bool overwrite)
{
    struct stat sst
    {};
    // Follows a link, so the content, mode and times copied are those of the file behind it.
    // Callers that want the link itself use copyLink.
    if (!statPath(src, sst))
        return failErrno(errno, src);
    if (S_ISDIR(sst.st_mode))
        return fail(FsError::FileNotFound);
    struct stat dst_st
    {};
    if (statPath(dst, dst_st)) {
        if (S_ISDIR(dst_st.st_mode))
            return fail(FsError::PermissionDenied);
        if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
            return fail(FsError::PermissionDenied); // onto itself: never truncate the source
        if (!overwrite)
            return fail(FsError::FileExists);
        // rename needs write permission on the folder, not on the file it replaces, so a read-only
        // destination would be lost without this test.
        if (!(dst_st.st_mode & S_IWUSR))
            return fail(FsError::PermissionDenied);
    } else if (struct stat link{}; lstatPath(dst, link)) {
        if (!overwrite)
            return fail(FsError::FileExists); // a dangling link holds the name
    }

    // Opened before the temporary file is made, so an unreadable source leaves nothing to clean
    // up.
    UniqueFd input(::open(native(src).constData(), O_RDONLY | O_CLOEXEC));
    const int in = input.get();
    if (in < 0)
        return failErrno(errno, src);
    // The procedures' and the file pane's copy, of files the user names: exclusive, never through a
    // link, renamed over the destination when whole. The tree's files go through writeAtomic.
    // Short name beside the destination: a long destination name must not make it too long.
    const QString tmp = QFileInfo(dst).absolutePath() + QStringLiteral("/.~mox")
                        + QString::number(QRandomGenerator::global()->generate(), 36);
    // O_EXCL fails if the name is taken, even by a dangling link, instead of writing into what is
    // there. Mode 0600 keeps the content from other users until the source's mode is set at the
    // end.
    UniqueFd output(::open(native(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const int out = output.get();
    if (out < 0)
        return failErrno(errno, dst);
    DvResult<void> result;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = failErrno(errno, src);
            break;
        }
        if (n == 0)
            break;
        // The write's outcome is kept in result, which decides below whether the temporary file is
        // renamed or removed.
        if (result = writeAll(out, buf.data(), size_t(n), dst); !result)
            break;
    }
    input.close();
    // Only for a whole copy, and after the last write: writing would move the modification time
    // again. The mask 07777 keeps the permission bits along with setuid, setgid and sticky, and
    // drops the file type.
    if (result) {
        ::fchmod(out, sst.st_mode & 07777);
        const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
        ::futimens(out, times);
    }
    // close may report a write error that was held back, so it is checked before the rename makes
    // the copy visible. It runs in either case as it stands first in the condition, and an earlier
    // error is kept.
    if (output.close() != 0 && result)
        result = failErrno(errno, dst);
    // Both names lie in one folder, so the rename swaps the destination in a single step: a reader
    // finds the old file or the whole new one.
    if (result && ::rename(native(tmp).constData(), native(dst).constData()) != 0)
        result = failErrno(errno, dst);
    // Covers each failure since the temporary file was created, the rename's included.
    if (!result)
        ::unlink(native(tmp).constData());
    return result;
}

// Copies the link's text unchanged. A relative target such as "../x" is therefore resolved from
// the folder of the new link and may lead somewhere else than the source does.
[[nodiscard]] DvResult<void> copyLink(const QString& src, const QString& dst, bool overwrite)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(native(src).constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return failErrno(errno, src);
    // readlink writes no terminating zero; truncate sets the length and with it the terminator
    // symlink needs below.
    target.truncate(n);
    struct stat st
    {};
    if (lstatPath(dst, st)) {
        if (!overwrite)
            return fail(FsError::FileExists);
        if (S_ISDIR(st.st_mode))
            return fail(FsError::PermissionDenied);
        // symlink does not replace an existing name, so the old entry has to go first. Unlike
        // copyOneFile this leaves a moment without the destination.
        if (::unlink(native(dst).constData()) != 0)
            return failErrno(errno, dst);
    }
    if (::symlink(target.constData(), native(dst).constData()) != 0)
        return failErrno(errno, dst);
    return {};
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

// Copies a folder's entries depth first into dst, which is created or, when it is a folder
// already, merged into. After a failure, what was copied so far stays; moveOne clears it away
// itself.
[[nodiscard]] DvResult<void> copyTree(const QString& src, const QString& dst, bool overwrite, Visited& visited)
{
    struct stat sst
    {};
    if (!lstatPath(src, sst))
        return failErrno(errno, src);
    if (!visited.insert({sst.st_dev, sst.st_ino}).second)
        return {}; // met through a bind mount: already copied
    struct stat dst_st
    {};
    // Follows links, so a link to a folder is accepted as the destination and filled behind it.
    if (statPath(dst, dst_st)) {
        if (!S_ISDIR(dst_st.st_mode))
            return fail(FsError::FileExists);
    } else if (::mkdir(native(dst).constData(), 0700) != 0) {
        // The folder was made with 0700 so it can be filled even when the source's own mode lacks
        // write permission; that mode is set once the children are in.
        return failErrno(errno, dst);
    }
    // The list is complete before the first entry is copied, so entries made meanwhile do not join
    // this round.
    const auto names = childNames(src);
    if (!names)
        return std::unexpected(names.error());
    for (const QString& name : *names) {
        const QString s = joinPath(src, name);
        const QString d = joinPath(dst, name);
        struct stat st
        {};
        // An entry that went away since the listing is passed over, not reported.
        if (!lstatPath(s, st))
            continue;
        DvResult<void> r;
        // st comes from lstat, so a link inside the tree is recreated as a link and not followed.
        // An entry that is neither link, folder nor regular file, such as a FIFO, matches no
        // branch and r stays a success.
        if (S_ISLNK(st.st_mode))
            r = copyLink(s, d, overwrite);
        else if (S_ISDIR(st.st_mode))
            r = copyTree(s, d, overwrite, visited);
        else if (S_ISREG(st.st_mode))
            r = copyOneFile(s, d, overwrite);
        if (!r)
            return r;
    }
    ::chmod(native(dst).constData(), sst.st_mode & 07777);
    // Set last, because each entry created inside moves the folder's modification time.
    const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    ::utimensat(AT_FDCWD, native(dst).constData(), times, 0);
    return {};
}

/** True when candidate is folder itself or lies below it (after resolving links). */
bool isInside(const QString& candidate, const QString& folder)
{
    // canonicalFilePath resolves links and gives an empty text for what does not exist.
    const QString f = QFileInfo(folder).canonicalFilePath();
    QString c = QFileInfo(candidate).canonicalFilePath();
    if (c.isEmpty()) {
        // Not there yet: judge by its nearest existing ancestor.
        QString p = QDir::cleanPath(FileSystem::GetAbsolutePathName(candidate));
        // For folder "/a/b" and the new path "/a/b/x/y" the climb passes "/a/b/x", reaches "/a/b"
        // and finds it equal to the folder, so the answer is true. It ends at "/" at the latest.
        while (c.isEmpty() && p.size() > 1) {
            p = FileSystem::GetParentFolderName(p);
            c = QFileInfo(p).canonicalFilePath();
        }
    }
    if (f.isEmpty() || c.isEmpty())
        return false;
    // The slash added keeps "/a/bc" from counting as inside "/a/b". The root already ends in one,
    // and "//" would match nothing.
    return c == f || c.startsWith(f == u"/" ? f : f + QLatin1Char('/'));
}

// ---- deleting --------------------------------------------------------------

/** Finds a read-only item in a tree, links not followed. */
bool treeHasReadOnly(const QString& path, Visited& visited)
{
    struct stat st
    {};
    // A link is not judged by its target, as deleting the link leaves the target alone. An item
    // that cannot be looked at counts as not read-only.
    if (!lstatPath(path, st) || S_ISLNK(st.st_mode))
        return false;
    // Judged by the owner's write bit alone, whichever account runs the program.
    if (!(st.st_mode & S_IWUSR))
        return true;
    // A folder met before has been searched already, so it adds nothing and a loop of bind mounts
    // ends here.
    if (!S_ISDIR(st.st_mode) || !visited.insert({st.st_dev, st.st_ino}).second)
        return false;
    const auto names = childNames(path);
    if (!names)
        return false;
    for (const QString& name : *names) {
        if (treeHasReadOnly(joinPath(path, name), visited))
            return true;
    }
    return false;
}

// Empties a folder from the bottom up, since rmdir takes only an empty one. It stops at the first
// failure, with what was removed until then gone.
[[nodiscard]] DvResult<void> removeTree(const QString& path, Visited& visited)
{
    struct stat st
    {};
    if (!lstatPath(path, st))
        return failErrno(errno, path);
    // Links come here too, as st is from lstat: the link is removed and its target stays.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native(path).constData()) != 0)
            return failErrno(errno, path);
        return {};
    }
    if (!visited.insert({st.st_dev, st.st_ino}).second)
        return fail(FsError::PathFileAccess); // a bind mount loop: stop rather than recurse
    // Listing a folder needs read permission, and removing its entries needs write and search.
    // Only the missing owner bits are added: 0555 becomes 0755.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(native(path).constData(), (st.st_mode & 07777) | S_IRWXU);
    const auto names = childNames(path);
    if (!names)
        return std::unexpected(names.error());
    for (const QString& name : *names) {
        if (auto r = removeTree(joinPath(path, name), visited); !r)
            return r;
    }
    if (::rmdir(native(path).constData()) != 0)
        return failErrno(errno, path);
    return {};
}

[[nodiscard]] DvResult<void> deleteOneFolder(const QString& path, bool force)
{
    // Made absolute and cleaned first, so spellings such as "/tmp/.." are refused as the root as
    // well.
    if (QDir::cleanPath(FileSystem::GetAbsolutePathName(path)) == u"/")
        return fail(FsError::PermissionDenied);
    struct stat st
    {};
    if (!lstatPath(path, st))
        return fail(FsError::PathNotFound);
    // Only the link goes, the folder behind it stays. A dangling link or one to a file is no
    // folder and gives PathNotFound.
    if (S_ISLNK(st.st_mode)) {
        struct stat target
        {};
        if (!statPath(path, target) || !S_ISDIR(target.st_mode))
            return fail(FsError::PathNotFound);
        if (::unlink(native(path).constData()) != 0)
            return failErrno(errno, path);
        return {};
    }
    if (!S_ISDIR(st.st_mode))
        return fail(FsError::PathNotFound);
    // The whole tree is searched before anything is removed, so a refusal leaves it complete.
    if (!force) {
        Visited seen;
        if (treeHasReadOnly(path, seen))
            return fail(FsError::PermissionDenied);
    }
    // Needs a set of its own: seen already holds this folder, and removeTree would take it for a
    // loop and fail at once.
    Visited visited;
    return removeTree(path, visited);
}

// ---- moving ----------------------------------------------------------------

[[nodiscard]] DvResult<void> moveOne(const QString& src, const QString& dst, bool folder)
{
    struct stat st
    {};
    // A missing source is PathNotFound for a folder; for a file the error follows errno.
    if (!lstatPath(src, st))
        return folder ? fail(FsError::PathNotFound) : failErrno(errno, src);
    const bool isDir = S_ISDIR(st.st_mode);
    // Links pass under either kind, since the link itself is moved whatever it leads to.
    if (folder != isDir && !S_ISLNK(st.st_mode))
        return fail(folder ? FsError::PathNotFound : FsError::FileNotFound);
    struct stat dst_st
    {};
    // A move does not overwrite. lstat is used so that a dangling link counts as holding the name
    // too.
    if (lstatPath(dst, dst_st))
        return fail(FsError::FileExists);
    // Must come before the copy below, which would otherwise write into the very tree it is
    // reading.
    if (isDir && isInside(dst, src))
        return fail(FsError::PathFileAccess);
    if (::rename(native(src).constData(), native(dst).constData()) == 0)
        return {};
    // The source was there a moment ago, so ENOENT most likely concerns the destination's folder,
    // and the error names dst. EXDEV alone leads on to copying.
    if (errno != EXDEV)
        return failErrno(errno, errno == ENOENT ? dst : src);

    // Another volume: copy, then remove the source only once the copy is complete.
    DvResult<void> copied;
    if (S_ISLNK(st.st_mode)) {
        copied = copyLink(src, dst, false);
    } else if (isDir) {
        Visited visited;
        copied = copyTree(src, dst, false, visited);
        // dst did not exist when the move began, so what lies there now is this copy's partial
        // work. copyOneFile needs no such step, as it removes its own temporary file.
        if (!copied) {
            Visited cleanup;
            (void)removeTree(dst, cleanup); // the copy's own failure is the one reported
        }
    } else {
        copied = copyOneFile(src, dst, false);
    }
    if (!copied)
        return copied;
    if (isDir) {
        Visited visited;
        return removeTree(src, visited);
    }
    // Reached for files and for links, as isDir comes from lstat and is false for a link to a
    // folder.
    if (::unlink(native(src).constData()) != 0)
        return failErrno(errno, src);
    return {};
}

/** The names of a wildcard source: files, or folders (links to folders included). */
[[nodiscard]] DvResult<QStringList> wildNames(const WildSource& w, bool folders, bool includeFileLinks = true)
{
    auto entries = DirScan::scan(w.folder, w.pattern);
    if (!entries)
        return std::unexpected(entries.error());
    QStringList names;
    for (const DirEntry& e : *entries) {
        // With includeFileLinks false, links of either kind are left out, links to folders too;
        // CopyFolder relies on this to copy only real folders by wildcard.
        if (e.isDir() == folders && (includeFileLinks || !e.isLink()))
            names << e.name;
    }
    // Sorted so that the items are handled in the same order each time, whatever order the folder
    // lists them in.
    std::sort(names.begin(), names.end(), compareNames);
    return names;
}

/** Where an item goes: into the destination when it ends in "/" or when the source was a wildcard. */
QString target(const QString& destination, const QString& name, bool intoFolder)
{
    // With the name "a.txt", the destination "/dst/" gives "/dst/a.txt", while "/dst/b.txt"
    // without a slash is itself the new name.
    return intoFolder ? joinPath(destination, name) : TreePath::withoutTrailingSlashes(destination);
}

/** Runs `one` (source, destination) for every name a wildcard source matches, into an existing folder. */
template <typename One>
[[nodiscard]] DvResult<void> forEachWildName(const WildSource& w, const QString& destination, bool folders, One one)
{
    auto names = wildNames(w, folders);
    if (!names)
        return std::unexpected(names.error());
    // Tested before the destination, so a pattern without matches is reported as such even when
    // the destination is missing as well.
    if (names->isEmpty())
        return fail(folders ? FsError::PathNotFound : FsError::FileNotFound);
    if (!FileSystem::FolderExists(destination))
        return fail(FsError::PathNotFound);
    for (const QString& name : std::as_const(*names)) {
        // The first failure ends the run; the items before it stay done.
        if (auto r = one(joinPath(w.folder, name), joinPath(destination, name)); !r)
            return r;
    }
    return {};
}

/** MoveFile and MoveFolder: one item, or every match of a wildcard. */
[[nodiscard]] DvResult<void> moveItems(const QString& source, const QString& destination, bool folders)
{
    const WildSource w = splitWild(source);
    if (w.wild)
        return forEachWildName(w, destination, folders,
                               [folders](const QString& s, const QString& d) { return moveOne(s, d, folders); });
    // The trailing slash is the only sign that the destination is a folder to move into. Without
    // it an existing folder of that name makes moveOne fail with FileExists.
    const bool intoFolder = destination.endsWith(QLatin1Char('/'));
    if (intoFolder && !FileSystem::FolderExists(destination))
        return fail(FsError::PathNotFound);
    return moveOne(TreePath::withoutTrailingSlashes(source),
                   target(destination, FileSystem::GetFileName(source), intoFolder), folders);
}

} // namespace

// ---- queries ---------------------------------------------------------------

bool FileSystem::FileExists(const QString& path)
{
    struct stat st
    {};
    // Whatever is not a folder counts, devices and FIFOs too. The link is followed, so a dangling
    // one does not exist here.
    return !path.isEmpty() && statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool FileSystem::FileExists(const FolderAnchors::Frame& in, const QString& name)
{
    struct stat st
    {};
    return !name.isEmpty() && FolderAnchors::stat(in, name, st, true) && !S_ISDIR(st.st_mode);
}

bool FileSystem::FolderExists(const QString& path)
{
    struct stat st
    {};
    // A link to a folder counts as the folder.
    return !path.isEmpty() && statPath(path, st) && S_ISDIR(st.st_mode);
}

DvResult<FileSystem::File> FileSystem::GetFile(const QString& path)
{
    struct stat st
    {};
    if (path.isEmpty())
        return fail(FsError::BadFileName);
    if (!statPath(path, st))
        return failErrno(errno, path);
    if (S_ISDIR(st.st_mode))
        return fail(FsError::FileNotFound);
    File f;
    // Trailing slashes go first, as name and parent are cut from this text: "/a/b.txt" gives
    // "b.txt" and "/a".
    f.Path = TreePath::withoutTrailingSlashes(path);
    f.Name = GetFileName(f.Path);
    f.ParentFolder = GetParentFolderName(f.Path);
    f.Size = qint64(st.st_size);
    f.Attributes = Attributes::get(f.Path).value_or(0);
    f.DateCreated = FileTimes::created(f.Path);
    f.DateLastModified = FileTimes::lastModified(f.Path);
    return f;
}

DvResult<FileSystem::Folder> FileSystem::GetFolder(const QString& path)
{
    // Every reason for not finding a folder, an empty path or a file of that name included,
    // becomes PathNotFound.
    if (!FolderExists(path))
        return fail(FsError::PathNotFound);
    Folder f;
    f.Path = TreePath::withoutTrailingSlashes(path);
    f.Name = GetFileName(f.Path);
    f.ParentFolder = GetParentFolderName(f.Path);
    // For the root, Name and ParentFolder are empty texts, so this flag is what tells it apart.
    f.IsRootFolder = f.Path == u"/";
    f.Attributes = Attributes::get(f.Path).value_or(Attributes::Directory);
    f.DateCreated = FileTimes::created(f.Path);
    f.DateLastModified = FileTimes::lastModified(f.Path);
    return f;
}

// A folder that cannot be scanned gives an empty list, the same as one without files. Size,
// attributes and modification time come from the scan; only the creation time is asked for file by
// file.
QList<FileSystem::File> FileSystem::Folder::Files() const
{
    QList<File> files;
    const auto entries = DirScan::scan(Path);
    if (!entries)
        return files;
    for (const DirEntry& e : *entries) {
        if (e.isDir())
            continue;
        File f;
        f.Path = joinPath(Path, e.name);
        f.Name = e.name;
        f.ParentFolder = Path;
        f.Size = e.size;
        f.Attributes = e.attributes;
        f.DateCreated = FileTimes::created(f.Path);
        f.DateLastModified = e.lastWriteUtc.toLocalTime();
        files.append(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return compareNames(a.Name, b.Name); });
    return files;
}

// Each match goes through GetFolder, so a folder removed since the scan is simply left out. An
// unreadable parent gives an empty list.
QList<FileSystem::Folder> FileSystem::Folder::SubFolders(bool includeLinks) const
{
    QList<Folder> folders;
    const auto entries = DirScan::scan(Path);
    if (!entries)
        return folders;
    for (const DirEntry& e : *entries) {
        if (!e.isDir() || (e.isLink() && !includeLinks))
            continue;
        if (auto f = GetFolder(joinPath(Path, e.name)))
            folders.append(std::move(*f));
    }
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return compareNames(a.Name, b.Name); });
    return folders;
}

DvResult<qint64> FileSystem::Folder::Size() const { return folderSize(Path); }

// Adds up the st_size of regular files, using a list of pending folders instead of recursion, so
// depth costs no stack. Links add nothing and are not followed. A file with two hard links in the
// tree counts twice, since only folders are remembered. One folder that cannot be opened fails the
// whole sum rather than giving too small a number.
DvResult<qint64> FileSystem::folderSize(const QString& path)
{
    struct stat st
    {};
    if (!lstatPath(path, st) || !S_ISDIR(st.st_mode))
        return fail(FsError::PathNotFound);
    // The start folder is entered up front, so meeting it again below through a bind mount does
    // not count it twice.
    Visited visited{{st.st_dev, st.st_ino}};
    QStringList pending{path};
    qint64 total = 0;
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        const DirPtr dir(::opendir(native(folder).constData()));
        if (!dir)
            return failErrno(errno, folder);
        const int dfd = ::dirfd(dir.get());
        while (const dirent* de = ::readdir(dir.get())) {
            if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
                continue;
            struct stat est
            {};
            // Looked up relative to the open folder, so no path is built per entry. An entry gone
            // since the listing is skipped.
            if (::fstatat(dfd, de->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(est.st_mode)) {
                if (visited.insert({est.st_dev, est.st_ino}).second)
                    pending.append(joinPath(folder, QFile::decodeName(de->d_name)));
            } else if (S_ISREG(est.st_mode)) {
                total += qint64(est.st_size);
            }
        }
    }
    return total;
}

// ---- changes ---------------------------------------------------------------

DvResult<FileSystem::Folder> FileSystem::CreateFolder(const QString& path)
{
    if (path.isEmpty())
        return fail(FsError::BadFileName);
    // One new name: no folder held or cached elsewhere can have come to mean another one.
    const FileIo::Changing note(TreePath::withoutTrailingSlashes(path));
    // Makes one level only: the parent must exist, and a name already taken is a failure. The
    // process's umask is taken off the 0777.
    if (::mkdir(native(TreePath::withoutTrailingSlashes(path)).constData(), 0777) != 0) {
        // The cause in the system's words: "Name zu lang" says what the number's "Dateiname falsch" does not.
        const int err = errno;
        DvError error = FsError::fromErrno(err, TreePath::withoutTrailingSlashes(path));
        error.text = FileIo::osText(err);
        return Error(std::move(error));
    }
    return GetFolder(path);
}

DvResult<void> FileSystem::CopyFile(const QString& source, const QString& destination, bool overwrite)
{
    const WildSource w = splitWild(source);
    if (w.wild) {
        // Declared before the first copy and alive until the return, so it spans all of them.
        const FileIo::Changing note; // names by wildcard: of unknown reach
        return forEachWildName(w, destination, false, [overwrite](const QString& s, const QString& d) {
            return copyOneFile(s, d, overwrite);
        });
    }
    struct stat st
    {};
    // Follows a link: a link to a file is copied as the file, and one to a folder is refused
    // below.
    if (!statPath(source, st))
        return failErrno(errno, source);
    if (S_ISDIR(st.st_mode))
        return fail(FsError::FileNotFound);
    const bool intoFolder = destination.endsWith(QLatin1Char('/'));
    if (intoFolder && !FolderExists(destination))
        return fail(FsError::PathNotFound);
    // One file: what the caches trust elsewhere stays trusted.
    const QString to = target(destination, GetFileName(source), intoFolder);
    // Needs the final path, so the destination is worked out first.
    const FileIo::Changing note(to);
    return copyOneFile(source, to, overwrite);
}

DvResult<void> FileSystem::CopyFolder(const QString& source, const QString& destination, bool overwrite)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    const WildSource w = splitWild(source);
    QStringList sources;
    bool intoFolder = destination.endsWith(QLatin1Char('/'));
    if (w.wild) {
        // The false leaves out links to folders; a link named without a wildcard is copied as a
        // link further down.
        auto names = wildNames(w, true, false);
        if (!names)
            return std::unexpected(names.error());
        if (names->isEmpty())
            return fail(FsError::PathNotFound);
        for (const QString& name : std::as_const(*names))
            sources << joinPath(w.folder, name);
        // Several sources cannot share one name, so a wildcard goes into the destination even
        // without a trailing slash.
        intoFolder = true;
    } else {
        const QString src = TreePath::withoutTrailingSlashes(source);
        if (!isDirNoFollow(src)) {
            if (!FolderExists(src))
                return fail(FsError::PathNotFound);
            // A link to a folder is copied as the link, never as the tree behind it.
            if (intoFolder && !FolderExists(destination))
                return fail(FsError::PathNotFound);
            return copyLink(src, target(destination, GetFileName(src), intoFolder), overwrite);
        }
        sources << src;
    }
    if (intoFolder && !FolderExists(destination))
        return fail(FsError::PathNotFound);
    for (const QString& src : std::as_const(sources)) {
        const QString dst = target(destination, GetFileName(src), intoFolder);
        // copyTree makes the destination before it lists the source. Copying "/a" to "/a/b" would
        // find the new "b" in the list, copy it into "/a/b/b", and go on deeper without end.
        if (isInside(dst, src))
            return fail(FsError::PathFileAccess);
        // A new set per source: a shared one would leave out a folder that two sources both reach.
        Visited visited;
        if (auto r = copyTree(src, dst, overwrite, visited); !r)
            return r;
    }
    return {};
}

DvResult<void> FileSystem::MoveFile(const QString& source, const QString& destination)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    return moveItems(source, destination, false);
}

// Puts one item in the place of another, existing or not, by a single rename where both lie on one
// volume. Unlike MoveFile it replaces an existing destination, though not a folder.
DvResult<void> FileSystem::ReplaceFile(const QString& source, const QString& destination)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    struct stat st
    {};
    if (source.isEmpty() || destination.isEmpty())
        return fail(FsError::BadFileName);
    if (!lstatPath(source, st))
        return failErrno(errno, source);
    if (S_ISDIR(st.st_mode))
        return fail(FsError::FileNotFound);
    // st is reused here; what it said of the source is no longer needed.
    if (lstatPath(destination, st) && S_ISDIR(st.st_mode))
        return fail(FsError::PathFileAccess);
    const QByteArray src = native(source);
    const QByteArray dst = native(destination);
    if (::rename(src.constData(), dst.constData()) == 0)
        return {};
    if (errno != EXDEV)
        return failErrno(errno, destination);
    // Another volume: a copy beside the destination, then the same single rename.
    const QString part = destination + QStringLiteral(".part");
    // The copy for "/b/x.db" is written as "/b/x.db.part", on the destination's volume, so that
    // the rename after it cannot meet EXDEV again for an ordinary folder.
    if (auto r = CopyFile(source, part, true); !r)
        return r;
    // The source is unlinked only after this succeeds, so a failure up to here leaves it in place.
    if (::rename(native(part).constData(), dst.constData()) != 0) {
        // Kept because the unlink after it may set errno anew.
        const int err = errno;
        ::unlink(native(part).constData());
        return failErrno(err, destination);
    }
    ::unlink(src.constData());
    return {};
}

DvResult<void> FileSystem::MoveFolder(const QString& source, const QString& destination)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    return moveItems(source, destination, true);
}

DvResult<void> FileSystem::DeleteFile(const QString& path, bool force)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    QStringList paths;
    const WildSource w = splitWild(path);
    if (w.wild) {
        auto names = wildNames(w, false);
        if (!names)
            return std::unexpected(names.error());
        for (const QString& name : std::as_const(*names))
            paths << joinPath(w.folder, name);
    } else {
        struct stat st
        {};
        if (path.isEmpty())
            return fail(FsError::BadFileName);
        // lstat, so that a dangling link can be deleted like a file.
        if (!lstatPath(path, st))
            return failErrno(errno, path);
        if (S_ISDIR(st.st_mode))
            return fail(FsError::FileNotFound);
        paths << path;
    }
    // Only a wildcard without a match gets here with an empty list.
    if (paths.isEmpty())
        return fail(FsError::FileNotFound);
    // All items are checked before the first is removed, so one read-only match refuses the whole
    // call with nothing deleted.
    if (!force) {
        for (const QString& p : std::as_const(paths)) {
            if (Attributes::isReadOnly(p))
                return fail(FsError::PermissionDenied);
        }
    }
    for (const QString& p : std::as_const(paths)) {
        if (::unlink(native(p).constData()) != 0)
            return failErrno(errno, p);
    }
    return {};
}

DvResult<void> FileSystem::DeleteFolder(const QString& path, bool force)
{
    const FileIo::Changing note; // paths of wildcards and whole trees: of unknown reach
    const WildSource w = splitWild(path);
    if (!w.wild)
        return deleteOneFolder(TreePath::withoutTrailingSlashes(path), force);
    auto names = wildNames(w, true);
    if (!names)
        return std::unexpected(names.error());
    if (names->isEmpty())
        return fail(FsError::PathNotFound);
    // Each matching tree is searched before the first is removed, so a read-only item in the last
    // one still saves them all.
    if (!force) {
        for (const QString& name : std::as_const(*names)) {
            Visited seen;
            if (treeHasReadOnly(joinPath(w.folder, name), seen))
                return fail(FsError::PermissionDenied);
        }
    }
    for (const QString& name : std::as_const(*names)) {
        // Forced, as the search above has been done already or the caller asked for no search.
        if (auto r = deleteOneFolder(joinPath(w.folder, name), true); !r)
            return r;
    }
    return {};
}

// Empties a folder but keeps the folder itself. It is opened once, and identity, place and removal
// all go by that descriptor, so another folder put under the name later is not the one emptied.
// listed, if given, is the identity it must have; within, if not empty, the root it must lie
// beneath.
DvResult<void> FileSystem::DeleteFolderContents(const QString& path, const std::optional<FileId>& listed,
                                                const QString& within)
{
    const QString p = TreePath::withoutTrailingSlashes(path);
    if (QDir::cleanPath(GetAbsolutePathName(p)) == u"/")
        return fail(FsError::PermissionDenied);
    // O_NOFOLLOW refuses a link as the last part of the path. That, a missing folder and a name
    // that is no folder all come out as PathNotFound.
    const UniqueFd top(::open(native(p).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? fail(FsError::PathNotFound)
                                                                     : failErrno(errno, p);
    struct stat st
    {};
    if (::fstat(top.get(), &st) != 0)
        return failErrno(errno, p);
    // A walk's folder exchanged for another under its name: that one's contents are not ours to empty.
    if (listed && (quint64(st.st_dev) != listed->dev || quint64(st.st_ino) != listed->ino))
        return std::unexpected(FileIo::replacedError(p));
    // Where the kernel has it is where it must stay while it is emptied, beneath `within` as a
    // write there must lie: the walk below proves it before every removal.
    const QByteArray placeBytes = FileIo::detail::pathBytesOfFd(top.get());
    FileIo::detail::Placed placed{
        top.get(), FileId{quint64(st.st_dev), quint64(st.st_ino)}, QFile::decodeName(placeBytes), nullptr, {},
        placeBytes};
    // Where the kernel names no place (no /proc, or deeper than a path may be), the ".." chain proves
    // it: up to the root it must lie beneath, or without one to the folder it was found in.
    struct stat under = {};
    // Decides how the place is proven from here on: by its path, or by the identity kept in under.
    const bool unnamed = placed.place.isEmpty();
    // share and shareRoot are declared outside the block that fills them because placed keeps a
    // pointer to share, which holds shareRoot's descriptor; both must last until emptyFolderAt
    // returns.
    FileIo::detail::ShareRoot share;
    UniqueFd shareRoot;
    if (!within.isEmpty()) {
        // Resolved first, since the place it is compared with comes from the kernel, with links
        // already resolved.
        const auto root = RealPath::resolve(within);
        if (!root)
            return std::unexpected(FileIo::detail::goneError(p));
        if (unnamed && ::stat(native(*root).constData(), &under) != 0)
            return failErrno(errno, *root);
        // Nothing has been removed at this point, so a folder outside the root is refused
        // untouched.
        if (!unnamed && !RealPath::relativeTo(placed.place, *root))
            return std::unexpected(FileIo::detail::goneError(p));
        // On a share each proof is a look from the root (FileIo::detail::onShare).
        if (FileIo::detail::onShare(top.get())) {
            shareRoot = UniqueFd(::open(native(*root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (shareRoot.get() < 0)
                return failErrno(errno, *root);
            share = {shareRoot.get(), native(*root)};
            placed.share = &share;
        }
    } else if (unnamed && ::fstatat(top.get(), "..", &under, 0) != 0) {
        return failErrno(errno, p);
    }
    if (unnamed)
        placed.beneath = FileId{quint64(under.st_dev), quint64(under.st_ino)};
    // The comparison by path did not cover a folder without a known place, and on a share the look
    // from the root counts, so these two are proven once here before the first removal.
    if ((unnamed || placed.share) && !FileIo::detail::stillPlaced(placed))
        return std::unexpected(FileIo::detail::goneError(p));
    // Starts with the folder itself, so that meeting it again further down is recognised.
    FileIo::detail::FolderIds visited{{st.st_dev, st.st_ino}};
    DvResult<void> result;
    QString left;
    if (!FileIo::detail::emptyFolderAt(
            top.get(), p, visited,
            [&](int err, const QString& at) {
                // Keeps the first failure and ignores later ones, so the error returned names the
                // first item that could not be removed.
                if (result)
                    result = failErrno(err, at);
            },
            &placed, &left))
        return std::unexpected(FileIo::detail::goneError(left)); // before any other failure: the erase stopped
    return result;
}

// ---- path text -------------------------------------------------------------

QString FileSystem::GetParentFolderName(const QString& path)
{
    // Works on the text alone and does not touch the disk: "/a/b/" gives "/a", "/a" gives "/", and
    // both "a" and "/" give an empty text.
    const QString p = TreePath::withoutTrailingSlashes(path);
    if (p == u"/")
        return {};
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

QString FileSystem::GetFileName(const QString& path)
{
    const QString p = TreePath::withoutTrailingSlashes(path);
    if (p == u"/")
        return {};
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileSystem::GetBaseName(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty text as its
    // only dot comes first.
    return dot < 0 ? name : name.left(dot);
}

QString FileSystem::GetExtensionName(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The counterpart to GetBaseName: "a.tar.gz" gives "gz" and ".profile" gives "profile". A name
    // without a dot and one ending in a dot both give an empty text.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString FileSystem::GetAbsolutePathName(const QString& path)
{
    // An empty path means the current folder. ".." is removed from the text without looking at the
    // disk, so behind a link the result may differ from where the system would go.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path.isEmpty() ? QStringLiteral(".") : path));
}

QString FileSystem::BuildPath(const QString& path, const QString& name) { return joinPath(path, name); }

std::optional<QString> FileSystem::findCaseInsensitive(const QString& folder, const QString& name)
{
    // The temporary holds only a reference to folder, which lasts through the call.
    return findIn(LookByPath{folder}, name);
}

std::optional<QString> FileSystem::findCaseInsensitive(const FolderAnchors::Frame& in, const QString& name)
{
    return findIn(LookThrough{in}, name);
}

QStringList FileSystem::findEachCaseInsensitive(const QString& folder, const QStringList& names)
{
    return findEachIn(LookByPath{folder}, names);
}

QStringList FileSystem::findEachCaseInsensitive(const FolderAnchors::Frame& in, const QStringList& names)
{
    // Same search as by path, but with each lookup and the one listing made through the frame.
    return findEachIn(LookThrough{in}, names);
}

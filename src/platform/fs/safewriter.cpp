#include "platform/fs/safewriter.h"

#include "platform/core/chandles.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/fileread.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderanchors.h"

#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {
/**
 * The kernel's source. QRandomGenerator::system() takes the processor's instruction first, which a
 * virtual machine may trap: there a block cost 150 µs, the kernel's 4 µs.
 */
void fillFromSystem(std::array<quint32, 256>& words)
{
    auto* at = reinterpret_cast<char*>(words.data());
    size_t left = sizeof words;
    while (left > 0) {
        const ssize_t n = ::getrandom(at, left, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            QRandomGenerator::system()->fillRange(words.data(), words.size());
            return;
        }
        at += n;
        left -= size_t(n);
    }
}

QByteArray randomSuffix()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr quint32 kBase = sizeof digits - 1;
    // The system's source in blocks: asking it per name cost more than the rest of the name's
    // making. Per thread, and drawn anew in a child after fork, so no two writers share a block.
    struct Block
    {
        std::array<quint32, 256> words{};
        size_t next = 256;
        pid_t pid = 0;
    };
    thread_local Block b;
    if (b.next + 2 > b.words.size() || b.pid != ForkGate::processId()) {
        fillFromSystem(b.words);
        b.next = 0;
        b.pid = ForkGate::processId();
    }
    // 64 bits per name, 10 digits of 36 (about 52 bits) taken from them.
    quint64 v = (quint64(b.words[b.next]) << 32) | b.words[b.next + 1];
    b.words[b.next] = b.words[b.next + 1] = 0; // a value is never handed out twice
    b.next += 2;
    QByteArray out(10, '0');
    for (char& c : out) {
        c = digits[v % kBase];
        v /= kBase;
    }
    return out;
}

/**
 * The safe writer's own temporary file, and the only file it opens for writing in the tree: made
 * exclusively (O_EXCL), never through a link (O_NOFOLLOW), in the folder it checked within the root
 * and holds open. Owner, mode and access list are set on it before it takes the target's name.
 */
int openOwnTemporary(int dirFd, const QByteArray& name, int access = O_WRONLY)
{
    return ::openat(dirFd, name.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

/**
 * Gives the whole temporary file open as `from` the target's name where no rename or link refuses
 * an existing name (vfat, SMB without Unix extensions): the file is made exclusively at the name
 * itself and filled from the temporary, so a file another writer put there first stays as it is,
 * whenever it came. Owner, group, mode and access list as the temporary's. A failure takes back
 * only the file made here, proved by its identity at the name.
 */
DvResult<void> takeNameExclusively(int dirFd, int from, const QByteArray& name, const QString& path, bool durable)
{
    struct stat src = {};
    if (::fstat(from, &src) != 0)
        return std::unexpected(writeError(path, errno));
    if (const auto& seam = faults().beforeNameTaken)
        seam(path);
    UniqueFd out(openOwnTemporary(dirFd, name));
    if (out.get() < 0)
        return std::unexpected(writeError(path, errno));
    struct stat made = {};
    const bool known = ::fstat(out.get(), &made) == 0;
    const auto undo = [&](int err) -> DvResult<void> {
        out.close();
        struct stat now = {};
        if (known && ::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev
            && now.st_ino == made.st_ino)
            ::unlinkat(dirFd, name.constData(), 0);
        return std::unexpected(writeError(path, err));
    };
    if (!known)
        return undo(errno);
    constexpr qsizetype kPiece = qsizetype(1) << 16;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    for (qint64 offset = 0;;) {
        const ssize_t n = ::pread(from, piece.get(), size_t(kPiece), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return undo(errno);
        if (n == 0)
            break;
        if (auto w = FileIo::writeFully(out.get(), piece.get(), n, offset, path); !w)
            return undo(w.error().osError != 0 ? w.error().osError : EIO);
        offset += n;
    }
    if ((src.st_uid != made.st_uid || src.st_gid != made.st_gid) && ::fchown(out.get(), src.st_uid, src.st_gid) != 0)
        (void)::fchown(out.get(), uid_t(-1), src.st_gid); // a new file takes what we may give it
    if (::fchmod(out.get(), src.st_mode & 07777) != 0)
        return undo(errno);
    QByteArray list;
    if (const int e = rawAccessList(from, true, list); e == 0) {
        if (::fsetxattr(out.get(), kAccessListName, list.constData(), size_t(list.size()), 0) != 0)
            return undo(errno);
    } else if (e == ENODATA) {
        if (::fremovexattr(out.get(), kAccessListName) != 0 && errno != ENODATA && !noAccessLists(errno))
            return undo(errno);
    } else if (!noAccessLists(e)) {
        return undo(e);
    }
    // Read back by its writer's caller: it must be on the disk before the folder is taken for it.
    if (durable && deferred())
        writeOut(out.get(), true);
    else if (durable && ::fsync(out.get()) != 0)
        return undo(errno);
    if (out.close() != 0)
        return undo(errno);
    return {};
}

/** As openOwnTemporary, without a name at all until linkat gives it the target's (-1 where unsupported). */
int openOwnUnnamed(int dirFd) { return ::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600); }

/**
 * An unnamed file made ahead in the folder the caller holds open, inside a deferred scope (which
 * drops the rest at its end); -1 when none is ready. Never while a power cut is recorded: each file
 * made is an event there.
 */
int madeAhead(int dirFd)
{
    FileIo::DeferredSync::State* st = deferred();
    struct stat d = {};
    if (!st || PowerLog::on() || ::fstat(dirFd, &d) != 0 || !S_ISDIR(d.st_mode))
        return -1;
    if (!st->reserve)
        st->reserve = std::make_unique<UnnamedReserve>();
    return st->reserve->take(dirFd, quint64(d.st_dev), quint64(d.st_ino));
}

/** Whether linkat(AT_EMPTY_PATH) names a file here: 0 not known yet, 1 yes, -1 no (not allowed). */
std::atomic<int> g_linkByDescriptor{0};
/** The process that learned g_linkByDescriptor: a child forked off may have other rights. */
std::atomic<pid_t> g_linkLearnedIn{0};

int linkByDescriptor()
{
    return g_linkLearnedIn.load(std::memory_order_relaxed) == ForkGate::processId()
               ? g_linkByDescriptor.load(std::memory_order_relaxed)
               : 0;
}

void learnLinkByDescriptor(int answer)
{
    g_linkByDescriptor.store(answer, std::memory_order_relaxed);
    g_linkLearnedIn.store(ForkGate::processId(), std::memory_order_relaxed);
}

/**
 * Whether a file without a name can be given one: by its descriptor where that is allowed, else
 * linkat through /proc/self/fd. Asked per write, never kept: a child forked off may run in a mount
 * namespace without /proc, and one look costs nothing beside the write.
 */
bool unnamedCanBeNamed() { return linkByDescriptor() > 0 || ::access("/proc/self/fd", X_OK) == 0; }

/** Inside a deferred scope that syncs whole file systems: its flush needs only the folder's device. */
bool deferringBySyncfs() { return deferred() && deferred()->method == FileIo::SyncMethod::FileSystem; }
} // namespace

DvResult<void> FileIo::writeAtomic(const QString& path, QByteArrayView content, int newMode, const QString& tempPath,
                                   const QString& newFileModel, bool durable)
{
    AtomicWrite how;
    how.newMode = newMode;
    how.newFileModel = newFileModel;
    how.durable = durable;
    if (!tempPath.isEmpty()) {
        // A fixed temporary name only ever lives beside its target.
        if (splitPath(tempPath).first != splitPath(path).first)
            return std::unexpected(writeFault(path, QStringLiteral("Hilfsdatei in anderem Ordner")));
        how.tempName = splitPath(tempPath).second;
    }
    return writeAtomic(path, content, how);
}

namespace FileIo {
/**
 * writeAtomicWith of path, its folder opened from `in`, the frame of the folder path lies in: one
 * that found no folder (byPathOf where the caller holds none) opens it by its path.
 */
static DvResult<void> writeAtomicAt(const FolderAnchors::Frame& in, const QString& path, const ContentWriter& write,
                                    const AtomicWrite& how);

namespace {
/** Fills a temporary file with content, half of it where a test asks the write to fail. */
ContentWriter contentWriter(QByteArrayView content, const QString& path)
{
    return [content, path](int fd) -> DvResult<void> {
        qsizetype size = content.size();
        bool injected = false;
        if (reached(faults().atomicWriteFailsAfter)) {
            size /= 2;
            injected = true;
        }
        if (const auto& seam = faults().atAtomicStep)
            seam(AtomicStep::Write, path);
        if (auto r = writeFully(fd, content.data(), size, 0, path); !r || injected)
            return std::unexpected(writeError(path, EIO));
        return {};
    };
}
} // namespace
} // namespace FileIo

DvResult<void> FileIo::writeAtomic(const QString& path, QByteArrayView content, const AtomicWrite& how)
{
    return writeAtomicAt(byPathOf(path), path, contentWriter(content, path), how);
}

DvResult<void> FileIo::writeAtomic(const FolderAnchors::Frame& in, const QString& name, QByteArrayView content,
                                   const AtomicWrite& how)
{
    return writeAtomicWith(in, name, contentWriter(content, joinPath(in.path(), name)), how);
}

DvResult<void> FileIo::writeAtomicWith(const FolderAnchors::Frame& in, const QString& name, const ContentWriter& write,
                                       const AtomicWrite& how)
{
    const QString path = joinPath(in.path(), name);
    // One name in the folder held: anything else would name a file elsewhere.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::unexpected(writeError(path, EINVAL));
    // Within a root the folder is first looked for by its path there: only the folder held may be
    // taken so, never another put under its name since.
    if (!how.within.isEmpty() && !how.folderListed && in.ok()) {
        AtomicWrite proven = how;
        proven.folderListed = in.id();
        return writeAtomicAt(in, path, write, proven);
    }
    return writeAtomicAt(in, path, write, how);
}

DvResult<void> FileIo::copyAtomic(const QString& from, const QString& to, int newMode, const QString& newFileModel,
                                  bool durable)
{
    AtomicWrite how;
    how.newMode = newMode;
    how.newFileModel = newFileModel;
    how.durable = durable;
    return copyAtomic(from, to, how);
}

DvResult<void> FileIo::copyAtomic(const QString& from, const QString& to, const AtomicWrite& how, const PieceSink& seen)
{
    const auto in = openRegular(from);
    if (!in)
        return std::unexpected(in.error());
    if (in->get() < 0)
        return std::unexpected(readError(from, QStringLiteral("Datei fehlt")));
    return copyAtomicFrom(in->get(), from, to, how, seen);
}

DvResult<void> FileIo::copyAtomicFrom(int fromFd, const QString& from, const QString& to, const AtomicWrite& how,
                                      const PieceSink& seen)
{
    // Pieces of 1 MiB: a document of any size takes no more memory than that.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    return writeAtomicWith(
        to,
        [&](int fd) -> DvResult<void> {
            const std::unique_ptr<char[]> piece(new char[kPiece]);
            qint64 offset = 0;
            for (;;) {
                const ssize_t n = ::read(fromFd, piece.get(), size_t(kPiece));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return std::unexpected(readError(from, errno));
                if (n == 0)
                    return {};
                if (offset + n > kMaxRead)
                    return std::unexpected(readError(from, QStringLiteral("Datei größer als 1 GiB")));
                if (seen)
                    seen(QByteArrayView(piece.get(), n));
                if (const auto& seam = faults().atAtomicStep)
                    seam(AtomicStep::Write, to);
                if (auto w = writeFully(fd, piece.get(), n, offset, to); !w)
                    return w;
                offset += n;
            }
        },
        how);
}

DvResult<void> FileIo::writeAtomicWith(const QString& path, const ContentWriter& write, const AtomicWrite& how)
{
    return writeAtomicAt(byPathOf(path), path, write, how);
}

DvResult<void> FileIo::writeAtomicAt(const FolderAnchors::Frame& in, const QString& path, const ContentWriter& write,
                                     const AtomicWrite& how)
{
    const Changing changing(path);
    const auto [folder, name] = splitPath(path);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(writeError(path, EISDIR));
    // The caller's descriptor of the folder, checked as openFolderForWrite checks, or one opened now.
    UniqueFd ownedDir;
    int dirFd = how.folder;
    if (dirFd < 0) {
        auto opened = openFolderForWrite(in, how.within, how.folderListed);
        if (!opened)
            return std::unexpected(opened.error());
        ownedDir = std::move(*opened);
        dirFd = ownedDir.get();
    }
    sweepLitterBeforeWrite(dirFd, ownedDir.get() < 0 ? how.folderId : std::nullopt);
    const QByteArray nname = nativePath(name);

    // What is there now: a link or anything but a regular file is never replaced.
    struct stat old = {};
    bool oldReadable = false;
    UniqueFd oldFd(how.knownNew ? -1 : openNoFollow(dirFd, nname, old, oldReadable));
    if (oldFd.get() < 0 && !how.knownNew && errno != ENOENT)
        return std::unexpected(writeError(path, errno));
    const bool hadOld = oldFd.get() >= 0;
    if (hadOld && S_ISLNK(old.st_mode))
        return std::unexpected(writeFault(path, linkText()));
    if (hadOld && !S_ISREG(old.st_mode))
        return std::unexpected(writeFault(path, QStringLiteral("keine gewöhnliche Datei")));
    if (hadOld && how.noReplace)
        return std::unexpected(writeError(path, EEXIST));
    // A model read before: its attributes as they were read, nothing opened now.
    const NewFileModel* given = hadOld ? nullptr : how.model;
    UniqueFd modelFd;
    bool modelReadable = false;
    if (!hadOld && !given && !how.newFileModel.isEmpty()) {
        // Only the model's attributes are read: its access list from the file opened for reading,
        // or asked through /proc where we may not read it. Never a link: that would lend a new file
        // another file's rights.
        struct stat m = {};
        UniqueFd candidate(openNoFollow(AT_FDCWD, nativePath(how.newFileModel), m, modelReadable));
        if (candidate.get() >= 0 && S_ISREG(m.st_mode)) {
            old = m;
            modelFd = UniqueFd(candidate.release());
        }
    }
    const int source = hadOld ? oldFd.get() : modelFd.get();
    const mode_t mode = given ? given->mode : source >= 0 ? (old.st_mode & 07777) : mode_t(how.newMode);

    // The temporary file is ours alone (openOwnTemporary, openOwnUnnamed).
    QByteArray tmp;
    if (PowerLog::on())
        PowerLog::event(); // a cut here leaves no temp file the log does not know
    int fd = -1;
    // A name known to be free gets a file without a name until it is whole: nothing to clean up after
    // a kill, and one folder entry made instead of two made and one removed. Where the file system
    // has none, or /proc is missing, a named temporary file as below.
    bool unnamed = false;
    const int access = how.noReplace || how.readable ? O_RDWR : O_WRONLY;
    if (how.knownNew && !how.readable && how.tempName.isEmpty() && unnamedCanBeNamed()) {
        if (how.folder >= 0 && how.madeAhead)
            fd = madeAhead(dirFd);
        unnamed = (fd >= 0 || (fd = openOwnUnnamed(dirFd)) >= 0);
    }
    if (!unnamed && !how.tempName.isEmpty()) {
        tmp = nativePath(how.tempName);
        if (::unlinkat(dirFd, tmp.constData(), 0) != 0 && errno != ENOENT)
            return std::unexpected(writeError(path, errno));
        fd = openOwnTemporary(dirFd, tmp, access);
    } else if (!unnamed) {
        // Long names leave no room for the suffix within the file system's 255 bytes. The process
        // id lets a later logon tell the litter of a killed writer from a running one's file.
        const QByteArray stem =
            (nname.size() > 200 ? QByteArray("mox") : nname) + "." + QByteArray::number(ForkGate::processId());
        for (int attempt = 0; attempt < 100; ++attempt) {
            tmp = "." + stem + "." + randomSuffix() + ".tmp";
            // Readable where the name may have to be taken by a copy (takeNameExclusively).
            fd = openOwnTemporary(dirFd, tmp, access); // a name taken is tried anew
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return std::unexpected(writeError(path, errno));
    UniqueFd held(fd);
    // The temporary file's content for a name taken by a copy, after held is closed.
    const UniqueFd kept(how.noReplace && !unnamed ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    const QByteArray tmpName = tmp;
    if (PowerLog::on() && !unnamed)
        PowerLog::logFile(folder + u'/' + QFile::decodeName(tmpName), false); // made just now: undone by removing it
    if (const auto& seam = faults().atAtomicStep)
        seam(AtomicStep::TemporaryMade, path);
    auto bailWith = [&](const DvError& e) -> DvResult<void> {
        held.close();
        if (!unnamed)
            ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(e);
    };
    auto bail = [&](int e) { return bailWith(writeError(path, e)); };
    if (auto r = write(fd); !r)
        return bailWith(r.error());
    struct stat mine = {}; // filled when there is a source
    if (source >= 0) {
        if (::fstat(fd, &mine) != 0)
            return bail(errno);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // A replaced file keeps its owner or is not replaced: the server's account must still
            // own what it owned. Only root may give a file away; an administrator working in the
            // server's group keeps the group, and may replace the file when the owner reaches it
            // through that group as before. A new file takes what we may give it.
            const bool notOurs = errno == EPERM;
            if (hadOld
                && !(notOurs && ::fchown(fd, uid_t(-1), old.st_gid) == 0
                     && ownerReachesThroughGroup(old, source, oldReadable)))
                return bailWith(writeFault(
                    path, QStringLiteral("Besitzer %1:%2 nicht übertragbar").arg(old.st_uid).arg(old.st_gid)));
            if (!hadOld)
                (void)::fchown(fd, uid_t(-1), old.st_gid);
        }
    }
    if (given && (given->madeUid != given->uid || given->madeGid != given->gid)
        && ::fchown(fd, given->uid, given->gid) != 0)
        (void)::fchown(fd, uid_t(-1), given->gid); // a new file takes what we may give it, as above
    // After fchown, which clears the set-id bits.
    if (::fchmod(fd, mode) != 0)
        return bail(errno);
    if (given) {
        // As below, from the list read before. A file made in a folder without a default list has
        // no list of its own to drop.
        if (faults().accessListCopyFails)
            return bail(EPERM);
        if (!given->accessList.isEmpty()) {
            if (::fsetxattr(fd, kAccessListName, given->accessList.constData(), size_t(given->accessList.size()), 0)
                != 0)
                return bail(errno);
        } else if (given->folderGivesAccessList && ::fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA
                   && !noAccessLists(errno)) {
            return bail(errno);
        }
    }
    if (source >= 0) {
        // Keep an access list the administrator gave the file; a rewrite that cannot is no rewrite.
        // The list is carried over as the kernel keeps it. A file without one has its mode alone
        // (set above): the new file then drops any list its folder's default gave it.
        if (faults().accessListCopyFails)
            return bail(EPERM);
        QByteArray list;
        if (const int e = rawAccessList(source, hadOld ? oldReadable : modelReadable, list); e == 0) {
            if (::fsetxattr(fd, kAccessListName, list.constData(), size_t(list.size()), 0) != 0)
                return bail(errno);
        } else if (e == ENODATA) {
            if (::fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA && !noAccessLists(errno))
                return bail(errno);
        } else if (!noAccessLists(e)) {
            return bail(e);
        }
    }
    // Inside a deferred scope the flush makes it durable, together with the others. A file that
    // replaces one is on the disk before its name is: a crash may lose the new one, never both.
    if (how.durable && deferred())
        writeOut(fd, hadOld);
    else if (how.durable && ::fsync(fd) != 0)
        return bail(errno);
    if (!unnamed && held.close() != 0) {
        const int e = errno;
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(writeError(path, e));
    }
    if (PowerLog::on()) {
        PowerLog::event();
        PowerLog::logFile(path);
    }
    if (const auto& seam = faults().beforeAtomicRename)
        seam(path);
    if (unnamed) {
        // The new name is never followed, and a file found there after all fails the write and stays
        // as it is. The descriptor itself names the file where that is allowed (CAP_DAC_READ_SEARCH),
        // else the link through /proc to our own descriptor does.
        int linked = -1;
        bool throughProc = true;
        if (const int known = linkByDescriptor(); known >= 0) {
            linked = ::linkat(fd, "", dirFd, nname.constData(), AT_EMPTY_PATH);
            throughProc = linked != 0 && errno == ENOENT; // not allowed, or the folder is gone
            if (!throughProc)
                learnLinkByDescriptor(1);
            else if (known == 0)
                learnLinkByDescriptor(-1);
        }
        if (throughProc) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            linked = ::linkat(AT_FDCWD, self.constData(), dirFd, nname.constData(), AT_SYMLINK_FOLLOW);
        }
        const int e = errno;
        held.close(); // the file is whole and named, or gone with its descriptor
        if (linked != 0)
            return std::unexpected(writeError(path, e));
    } else if (how.noReplace) {
        // Never over another's file: where the file system has no step that refuses an existing
        // name, a look and a rename after it would be two, so the name is made exclusively instead.
        const auto renamed = renameRefusing(dirFd, tmpName, nname);
        const int e = errno;
        if (!renamed) {
            auto taken = kept.get() >= 0 ? takeNameExclusively(dirFd, kept.get(), nname, path, how.durable)
                                         : DvResult<void>(std::unexpected(writeError(path, EBADF)));
            ::unlinkat(dirFd, tmpName.constData(), 0);
            if (!taken)
                return taken;
        } else if (!*renamed) {
            ::unlinkat(dirFd, tmpName.constData(), 0);
            return std::unexpected(writeError(path, e));
        }
    } else if (how.knownNew ? !renameNoReplace(dirFd, tmpName, nname)
                            : ::renameat(dirFd, tmpName.constData(), dirFd, nname.constData()) != 0) {
        // rename replaces whatever the name holds by then, a link included, and never writes through
        // it. A name known to be free is never taken from a file that came after all: that file stays.
        const int e = errno;
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return std::unexpected(writeError(path, e));
    }
    // The file's device is the folder's: known from the look at the file, a look at the folder spared.
    if (how.durable && given && deferringBySyncfs())
        noteFolderIds(dirFd, given->dev, 0);
    else if (how.durable && source >= 0 && deferringBySyncfs())
        noteFolderIds(dirFd, quint64(mine.st_dev), 0);
    else if (how.durable)
        noteFolder(dirFd);
    return {};
}

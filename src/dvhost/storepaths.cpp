#include "dvhost/storepaths.h"

#include "dvhost/dvconstants.h"
#include "dvhost/storekeys_p.h"
#include "dvhost/storelogon.h"
#include "platform/core/chandles.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/nulname.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::optional<QString> realPath(const QString& path) { return RealPath::resolve(path); }

/**
 * The kernel's name of what path leads to where no link lies on the way: "." and ".." applied as
 * text, as RealPath::resolve applies them, and then a path with no link in it is its own name. One
 * look that follows none proves it, instead of opening the object and reading its name back.
 * nullopt where a link lies on the way, or nothing is there: RealPath::resolve tells then.
 */
std::optional<QString> linkFreePath(const QString& path)
{
    const auto parts = RealPath::lexicalParts(path);
    if (!parts)
        return std::nullopt;
    const QString text = u'/' + parts->join(u'/');
    struct open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const UniqueFd fd(int(::syscall(SYS_openat2, AT_FDCWD, QFile::encodeName(text).constData(), &how, sizeof how)));
    if (fd.get() < 0)
        return std::nullopt;
    return text;
}

} // namespace

StorePaths::StorePaths(const StoreLogon& logon)
    : m_logon(logon)
{
    // A root that cannot be resolved yet is asked again when first needed.
    if (!m_logon.archiveRoot.isEmpty())
        m_realRoot = realPath(m_logon.archiveRoot).value_or(QString());
    if (!m_logon.dorvanRoot.isEmpty())
        m_realDorvanRoot = realPath(m_logon.dorvanRoot).value_or(QString());
}

bool StorePaths::namesFolder(const std::optional<QString>& f)
{
    // Anything but an absolute path would resolve against the working directory; one holding U+0000
    // would be read by the kernel only up to it.
    return f && TreePath::isAbsolute(*f) && !FileIo::holdsNul(*f);
}

std::optional<QString> StorePaths::resolvePath(const FolderAnchors::Frame& holder, const QString& path,
                                               FileSig* asWritten) const
{
    return resolvePath(holder, TreePath(path), asWritten);
}

std::optional<QString> StorePaths::resolvePath(const FolderAnchors::Frame& holder, const TreePath& path,
                                               FileSig* asWritten) const
{
    FileSig unused;
    FileSig& seen = asWritten ? *asWritten : unused;
    seen = FileSig();
    const auto p = spelledInTree(path);
    return p ? RealPath::resolve(holder, *p, RealPath::Chase::Spelling, &seen) : std::nullopt;
}

std::optional<QString> StorePaths::spelledInTree(const TreePath& at) const
{
    if (!at.isAbsolute())
        return std::nullopt;
    // Keys in the folded "dorvan" form start with the root in another spelling.
    // "." and ".." are taken out as text (by the resolve), so the folder checked for rights is the
    // folder opened.
    // The root's key, asked for every record a walk lists, is made once for its text.
    if (!m_dorvanRootPath || m_dorvanRootPath->first != m_logon.dorvanRoot)
        m_dorvanRootPath.emplace(m_logon.dorvanRoot, TreePath(m_logon.dorvanRoot));
    return at.isWithin(m_dorvanRootPath->second) ? m_logon.dorvanRoot + at.text().mid(m_logon.dorvanRoot.size())
                                                 : at.text();
}

DvResult<void> StorePaths::writeFile(const QString& path, QByteArrayView content, const QString& tempPath,
                                     const QString& within)
{
    FileIo::AtomicWrite how;
    how.newFileModel = fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, QFileInfo(path).absolutePath()),
                              QStringLiteral("archive.dat"));
    how.within = within;
    if (!tempPath.isEmpty()) {
        if (QFileInfo(tempPath).absolutePath() != QFileInfo(path).absolutePath())
            return fail(DvErr::WriteFailed,
                        QStringLiteral("Schreibfehler: %1 (Hilfsdatei in anderem Ordner)").arg(path));
        how.tempName = QFileInfo(tempPath).fileName();
    }
    return FileIo::writeAtomic(path, content, how);
}

DvResult<void> StorePaths::writeFile(const FolderLock& locked, const QString& name, QByteArrayView content,
                                     const QString& within, const QString& tempName)
{
    const FolderAnchors::Frame& at = locked.frame();
    if (!at.ok()) // a lock never taken holds no folder
        return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1").arg(name));
    FileIo::AtomicWrite how;
    how.newFileModel = fileIn(at, QStringLiteral("archive.dat"));
    how.within = within;
    how.folderListed = locked.id();
    if (!tempName.isEmpty()) {
        if (tempName == u"." || tempName == u".." || tempName.contains(u'/'))
            return fail(
                DvErr::WriteFailed,
                QStringLiteral("Schreibfehler: %1 (Hilfsdatei in anderem Ordner)").arg(joinPath(at.path(), name)));
        how.tempName = tempName;
    }
    return FileIo::writeAtomic(at, name, content, how);
}

QString StorePaths::realDorvanRoot() const
{
    if (m_realDorvanRoot.isEmpty())
        m_realDorvanRoot = RealPath::resolve(m_logon.dorvanRoot).value_or(m_logon.dorvanRoot);
    return m_realDorvanRoot;
}

namespace {
/** root opened as a TreeRoot, kept in held while the folder its name leads to is the one opened. */
std::shared_ptr<const FileIo::TreeRoot> rootOpened(std::shared_ptr<const FileIo::TreeRoot>& held, FileSig& heldSig,
                                                   const QString& root, const FileSig& now)
{
    if (!held || now.dev != heldSig.dev || now.ino != heldSig.ino) {
        held = std::make_shared<const FileIo::TreeRoot>(root);
        heldSig = now;
    }
    return held;
}
} // namespace

const QString& StorePaths::archiveRoot() const { return m_logon.archiveRoot; }

const QString& StorePaths::dorvanRoot() const { return m_logon.dorvanRoot; }

std::shared_ptr<const FileIo::TreeRoot> StorePaths::entryRoot(const FileSig& rootNow)
{
    return rootOpened(m_entryRoot, m_entryRootSig, m_logon.archiveRoot, rootNow);
}

std::optional<FileId> StorePaths::entryRootId() const
{
    if (!m_entryRoot || !m_entryRootSig.exists)
        return std::nullopt;
    return FileId{m_entryRootSig.dev, m_entryRootSig.ino};
}

std::shared_ptr<const FileIo::TreeRoot> StorePaths::serverRoot(const FileSig& rootNow)
{
    return rootOpened(m_serverRoot, m_serverRootSig, m_logon.dorvanRoot, rootNow);
}

bool StorePaths::inArchiveTree(const FolderAnchors::Frame& held) const
{
    if (held.place().isEmpty())
        return realRel(held.path(), m_inBatch).has_value();
    if (m_realRoot.isEmpty())
        m_realRoot = realPath(m_logon.archiveRoot).value_or(m_logon.archiveRoot);
    return RealPath::relativeTo(held.place(), m_realRoot).has_value();
}

DvResult<void> StorePaths::copyFile(const QString& from, const QString& to, const QString& within)
{
    FileIo::AtomicWrite how;
    how.newFileModel = fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, QFileInfo(to).absolutePath()),
                              QStringLiteral("archive.dat"));
    how.within = within;
    return FileIo::copyAtomic(from, to, how);
}

namespace {
/** fileIn of a folder named by a text, resolved from "/" as the kernel does. */
QString fileInByPath(const QString& folder, const QString& name)
{
    const QString exact = joinPath(folder, name);
    if (FolderAnchors::exists(exact))
        return exact;
    // The rule every case-blind look-up follows: two names that match leave the file unnamed.
    const auto names = FolderAnchors::names(folder);
    if (!names)
        return exact;
    const auto match = RealPath::caseMatch(*names, name);
    if (!match || FolderAnchors::isFolder(joinPath(folder, *match)))
        return exact;
    return joinPath(folder, *match);
}
} // namespace

QString StorePaths::fileIn(const FolderAnchors::Frame& in, const QString& name)
{
    if (!in.ok())
        return fileInByPath(in.path(), name); // no folder found: by its path
    const QString exact = joinPath(in.path(), name);
    // Past the budget no longer there as it was got: no other spelling in what its name holds now.
    const FolderAnchors::FrameFolder dir(in);
    if (!dir)
        return exact;
    const int fd = dir.fd();
    struct stat st = {};
    if (::fstatat(fd, QFile::encodeName(name).constData(), &st, 0) == 0)
        return exact;
    if (errno != ENOENT && errno != ENOTDIR)
        return exact;
    if (dir.removed())
        return fileInByPath(in.path(), name);
    // Listed through the descriptor: the one entry that matches, a folder none.
    const auto match = FileIo::TreeRoot::caseMatchIn(fd, name);
    if (!match || (::fstatat(fd, QFile::encodeName(*match).constData(), &st, 0) == 0 && S_ISDIR(st.st_mode)))
        return exact;
    return joinPath(in.path(), *match);
}

bool StorePaths::samePath(const QString& a, const QString& b)
{
    // Equal texts are the common answer, told without folding either.
    return a == b || TreePath(a) == TreePath(b);
}

bool StorePaths::isBelowAsText(const QString& path, const QString& base)
{
    return TreePath(path).isBelow(TreePath(base));
}

std::optional<QString> StorePaths::relToRoot(const QString& folder) const
{
    return TreePath(folder).relativeTo(TreePath(m_logon.archiveRoot));
}

std::optional<QString> StorePaths::realRelToRootOnDisk(const QString& folder) const { return realRel(folder, false); }

std::optional<QString> StorePaths::realRel(const QString& folder, bool reuse) const
{
    if (m_realRoot.isEmpty())
        m_realRoot = realPath(m_logon.archiveRoot).value_or(m_logon.archiveRoot);
    if (reuse) {
        QList<TreePath> changed;
        switch (m_batchRealTrust.refresh(changed)) {
        case BatchTrust::Drop::All: m_batchReal.clear(); break;
        case BatchTrust::Drop::Changed:
            // A changed folder, or one above it, may now lead elsewhere.
            m_batchReal.removeIf([&](const auto& it) {
                const TreePath& f = it.value().first;
                return std::ranges::any_of(changed, [&](const TreePath& k) { return f.isWithin(k); });
            });
            break;
        case BatchTrust::Drop::Nothing: break;
        }
        if (auto it = m_batchReal.constFind(folder); it != m_batchReal.constEnd())
            return it->second;
    }
    auto real = linkFreePath(folder);
    if (!real)
        real = realPath(folder);
    if (!real)
        return std::nullopt;
    auto rel = RealPath::relativeTo(*real, m_realRoot);
    // A change of ours while the path was walked may or may not show in the answer: not kept then.
    if (reuse && rel && m_batchRealTrust.keepable()) {
        const TreePath key = DvStoreKeys::lexicalPathOf(folder);
        m_batchRealTrust.kept(key);
        m_batchReal.insert(folder, {key, *rel});
    }
    return rel;
}

std::optional<QString> StorePaths::realRelToRoot(const FolderAnchors::Frame& held) const
{
    // No folder found: by its path. A bulk operation asks about the same few folders for every
    // entry, a stat per component each time. Inside a batch an answer within the tree is trusted
    // again for as long as batchStat trusts a signature, unless the process changed the folder or
    // one above it since. The safe writer still checks every folder it writes in.
    if (!held.ok())
        return realRel(held.path(), m_inBatch);
    // Past the budget no longer there as it was got: in no tree, whatever its name holds now.
    const FolderAnchors::FrameFolder dir(held);
    if (!dir)
        return std::nullopt;
    if (m_realRoot.isEmpty())
        m_realRoot = realPath(m_logon.archiveRoot).value_or(m_logon.archiveRoot);
    // The kernel's present name of the folder held: the folder the archive reads, wherever a name
    // leads now. Not named by the kernel (too deep, no /proc, removed): by its path, as without the frame.
    const QString now = dir.placeNow();
    if (now.isEmpty())
        return realRel(held.path(), m_inBatch);
    return RealPath::relativeTo(now, m_realRoot);
}

std::optional<QString> StorePaths::realRelToRootAsFound(const FolderAnchors::Frame& got) const
{
    if (got.place().isEmpty())
        return realRelToRoot(got);
    if (m_realRoot.isEmpty())
        m_realRoot = realPath(m_logon.archiveRoot).value_or(m_logon.archiveRoot);
    return RealPath::relativeTo(got.place(), m_realRoot);
}

QString StorePaths::uidText() const
{
    return QStringLiteral("%1").arg(quint32(m_logon.user.id), 8, 16, QLatin1Char('0')).toUpper();
}

#include "dvhost/dvarchive.h"

#include "dvhost/dvarchive_p.h"
#include "dvhost/store.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Deleting an archive: its folder tested empty under its lock, then its record in the holder's
// archive.dir, then its own files.

using namespace Qt::StringLiterals;
using namespace DvArchiveParts;

namespace {
/**
 * A sub-archive record naming subFolder keeps folder's archive: the sub-archive lies in it, or its
 * name there leads out of the tree (a folder moved out, a link left in its place). Nothing but
 * the record names what lies out there; a name leading elsewhere in the tree reaches an archive
 * that has a record of its own.
 */
bool holdsSubArchive(const DvStore& s, const QString& subFolder, const QString& folder)
{
    if (RealPath::isBelow(subFolder, folder))
        return true;
    return TreePath::lexical(subFolder).isBelow(TreePath::lexical(folder))
           && !s.paths().inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, subFolder));
}

/**
 * Under the holder's lock (its frame `holder`), whether the record still leads where the delete
 * looked: to `tested`, the folder found empty, or to no folder where there was none to test. A name
 * in the holder is looked up there, as the listing handed it down (the record's text is the one
 * listed, checked under the lock); a text elsewhere is resolved as the listing resolves it. A
 * sibling renamed to the name since would lose the only record that reaches it.
 */
bool leadsToTested(const DvStore& s, const FolderAnchors::Frame& holder, const ArchiveRef& ref, const ArcRecord& rec,
                   const std::optional<FileId>& tested)
{
    // Whether it is a folder is asked only where none was tested: the identity answers otherwise, and
    // a look by a record's text from "/" would cost the kernel the whole depth of a chain.
    if (const std::optional<QString> name = TreeIndex::nameInHolder(ref.holder, ref.folder); name && !name->isEmpty()) {
        const FileSig now = FolderAnchors::sig(holder, *name);
        if (tested)
            return now.exists && FileId{now.dev, now.ino} == *tested;
        return !(now.exists && FolderAnchors::isFolder(holder, *name));
    }
    const std::optional<QString> text = rec.text(ArcTag::Folder);
    if (!text)
        return !tested;
    FileSig now;
    const std::optional<QString> resolved = s.paths().resolvePath(holder, *text, &now);
    if (resolved && !now.exists)
        now = FolderAnchors::sig(*resolved);
    if (tested)
        return now.exists && FileId{now.dev, now.ino} == *tested;
    return !(now.exists && resolved && FolderAnchors::isFolder(*resolved));
}
/**
 * Puts `rec` back at the place it was removed from in the holder's archive.dir, as the file is on
 * the disk now (another account may have written it since), still under the holder's lock.
 */
DvResult<void> restoreHolderRecord(DvStore& s, const ArchiveRef& ref, HolderRecords& holder, const ArcRecord& rec)
{
    s.invalidate(ref.holder);
    auto now = s.records().dir(ref.holder, holder.lock->frame());
    if (!now)
        return std::unexpected(now.error());
    holder.records = (*now)->records;
    holder.records.insert(std::min<qsizetype>(ref.pos - 1, holder.records.size()), rec);
    return writeHolderRecords(s, ref, holder);
}
} // namespace

DvResult<void> DvArchive::Delete()
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    ArchiveImpl& a = *m_d;
    DvStore& s = *a.store;
    const bool link = a.ref.kind == ArchiveRef::Link;
    // Only a refusal names the archive: its path costs a climb of its holders.
    const auto full = [&] {
        auto fp = s.index().fullPath(recordsFrame(a), a.ref);
        return fp ? *fp : a.ref.archiveId;
    };
    if (!link && (a.ref.kind == ArchiveRef::Root || s.rights().typeOf(a.ref.folder) >= 0))
        return fail(DvErr::SystemArchive, QStringLiteral("Systemarchiv kann nicht gelöscht werden: %1").arg(full()));
    if (!s.rights().mayChangeStructure(link ? a.ref.holder : a.ref.folder))
        return DvInternal::refusal(s, link ? a.ref.holder : a.ref.folder, u"Delete"_s);
    // Saves hold this lock: the emptiness test and the removal see the same entries.
    std::unique_ptr<FolderLock> folderLock;
    if (!link && FolderAnchors::isFolder(a.ref.folder)) {
        // Unlisted (a link's target) by its path, as a walk would find it now.
        const FolderAnchors::Frame byPath(FolderAnchors::Frame::noFolder, a.ref.folder);
        auto fl = FolderLock::acquire(a.ref.listed ? *a.frame : byPath, -1, a.ref.listed);
        if (!fl)
            return std::unexpected(fl.error());
        folderLock = std::move(*fl);
    }
    if (!link) {
        const FolderAnchors::Frame& at = folderLock ? folderLock->frame() : *a.frame;
        auto dat = s.records().dat(a.ref.folder, at);
        if (dat && (*dat)->live > 0)
            return fail(DvErr::ArchiveNotEmpty, QStringLiteral("Archiv ist nicht leer: %1").arg(full()));
        if (auto d = s.records().dir(a.ref.folder, at))
            for (const ArcRecord& rec : (*d)->records)
                if (!rec.linkFlag())
                    if (auto f = rec.text(ArcTag::Folder); f && holdsSubArchive(s, *f, a.ref.folder))
                        return fail(DvErr::ArchiveNotEmpty, QStringLiteral("Archiv ist nicht leer: %1").arg(full()));
        // What deleted entries left (a run cut off before its removals) goes while the record still
        // names the folder: cut off here, the next delete finds an empty archive, not a lost folder.
        if (dat && folderLock && !QFileInfo(a.ref.folder).isSymLink())
            DvInternal::removeLeftoversLocked(s, a.ref.folder, *folderLock, **dat, DvInternal::Leftovers::All);
    }
    if (a.ref.kind == ArchiveRef::Record || link) {
        auto holder = lockHolderRecords(s, a);
        if (!holder)
            return std::unexpected(holder.error());
        const std::optional<FileId> tested = folderLock ? std::optional(folderLock->id()) : std::nullopt;
        const ArcRecord removed = holder->records.at(a.ref.pos - 1);
        if (!link && !leadsToTested(s, holder->lock->frame(), a.ref, removed, tested))
            return std::unexpected(FileIo::replacedError(a.ref.folder));
        holder->records.removeAt(a.ref.pos - 1);
        if (auto w = writeHolderRecords(s, a.ref, *holder); !w)
            return w;
        // The lock is advice to another account: it may swap a sibling in under the name while the
        // record file is rewritten. Looked at again once the new file is in place, a name that no
        // longer leads to the folder tested gets its record back, or what lies there now has none.
        if (!link && !leadsToTested(s, holder->lock->frame(), a.ref, removed, tested)) {
            if (auto back = restoreHolderRecord(s, a.ref, *holder, removed); !back)
                return back;
            return std::unexpected(FileIo::replacedError(a.ref.folder));
        }
    }
    // A folder that is a link belongs to whatever it leads to: only the record goes.
    if (!link && !QFileInfo(a.ref.folder).isSymLink()) {
        QDir dir(a.ref.folder);
        // Backups stay: archivedat.bak holds the entries of a blocked archive.
        const QStringList own =
            dir.entryList({u"archive.*"_s, u"*.ini"_s, u"*.srt"_s, u"*.urt"_s, u"*.wav"_s}, QDir::Files | QDir::Hidden);
        // Relative to the folder opened in the tree: one swapped for a link meanwhile is not emptied.
        // The record is gone and the archive held nothing: what cannot be removed is an unlisted
        // folder, no data.
        const std::optional<FileId> locked = folderLock ? std::optional(folderLock->id()) : a.ref.listed;
        for (const QString& f : own)
            (void)FileIo::remove(a.ref.folder + QLatin1Char('/') + f, s.paths().realDorvanRoot(), locked);
        (void)FileIo::removeFolder(a.ref.folder);
        s.invalidate(a.ref.folder);
    }
    return {};
}

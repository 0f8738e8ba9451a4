// Files of deleted entries that a run cut off before its removals left in an archive folder.
#include "dvhost/store.h"
#include "platform/fs/treepath.h"

#include <QFileInfo>

namespace {
/** The part of an entry file's name before its extension ("M0000002A"), as entryNumberOf reads it. */
QString entryBaseOf(const QString& fileName) { return fileName.left(fileName.indexOf(u'.')); }

/** Whether a record naming a file in folderText has the store read it from the locked folder. */
bool namesLockedFolder(const StorePaths& paths, const QString& folderText, const FolderLock& lock)
{
    // The server's own spelling (a drive, backslashes) cannot be opened here; rebased, the entry's file
    // is its last name in the folder whose archive.dat holds the record.
    if (folderText.contains(u'\\') || !TreePath::isAbsolute(folderText))
        return true;
    const auto id = FileId::of(folderText);
    if (!id || *id == lock.id())
        return true;
    // Another folder is read from only when it lies in the tree (a linked entry's); the store reads
    // any other record's name from the own folder.
    return !QFileInfo(folderText).isDir() || !paths.realRelToRootOnDisk(folderText);
}
} // namespace

void DvInternal::removeLeftoversLocked(DvStore& s, const QString& folder, const FolderLock& lock, const DatCache& dat,
                                       Leftovers which)
{
    if (!dat.sig.exists)
        return;
    // A blocked content (archivedat.bak) may come back with entries of its own: every file of no live
    // entry goes only where no such content is left. A tombstone's number was handed out by the
    // archive.dat there now, so its files go whatever the backup holds.
    const bool everyFile = which == Leftovers::All && !lock.holds(QByteArrayLiteral("archivedat.bak"));
    QSet<quint32> live, deleted;
    for (const EntryIdx& e : dat.entries)
        if (e.indexed)
            (e.deleted ? deleted : live).insert(e.number);
    deleted -= live;
    if (!everyFile && deleted.isEmpty())
        return;
    const QSet<quint32> owed =
        which == Leftovers::OfDeleted ? s.batch().removalsOwed(folder) : QSet<quint32>(); // queued

    // Only numbers the index says are owed: a number without any record cannot be told from the file
    // of a live record whose spelling no reading here resolves.
    QList<QString> doomed;
    QSet<QString> bases;
    for (const QByteArray& raw : lock.names()) {
        const QString name = QString::fromLatin1(raw);
        const auto number = DvInternal::entryNumberOf(name);
        if (!number || live.contains(*number) || owed.contains(*number) || (!everyFile && !deleted.contains(*number)))
            continue;
        doomed << name;
        bases.insert(entryBaseOf(name));
    }
    if (doomed.isEmpty())
        return;

    // A live record may name a data file of another number in this folder (a repaired index, a
    // record of other software, through a link or in the server's spelling): what the store reads that
    // entry from stays, whatever number its name carries.
    QSet<QString> named;
    for (const EntryIdx& e : dat.entries) {
        if (e.deleted)
            continue;
        const QString tag3 = dat.record(e).text(ArcTag::Folder).value_or(QString());
        const qsizetype sep = qMax(tag3.lastIndexOf(u'/'), tag3.lastIndexOf(u'\\'));
        QString base = tag3.mid(sep + 1);
        if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
            base.truncate(dot);
        base = base.toUpper();
        if (base.isEmpty() || !bases.contains(base) || named.contains(base))
            continue;
        if (sep <= 0 || namesLockedFolder(s.paths(), tag3.left(sep), lock))
            named.insert(base);
    }

    for (const QString& name : std::as_const(doomed)) {
        if (named.contains(entryBaseOf(name)))
            continue;
        const QString path = folder + u'/' + name;
        // From the folder locked only, whatever its name names by then.
        if (which == Leftovers::All)
            (void)FileIo::remove(path, s.paths().realDorvanRoot(),
                                 lock.id()); // best effort: a file left keeps its folder, no data
        else
            s.batch().removeEntryFile(path, lock.id());
    }
}

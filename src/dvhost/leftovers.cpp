// Files of deleted entries that a run cut off before its removals left in an archive folder.
#include "dvhost/store.h"

#include <QFileInfo>

void DvStore::removeLeftoversLocked(const QString& folder, const FolderLock& lock, const DatCache& dat, Leftovers which)
{
    // Only what archive.dat tells holds: a blocked archive's entries are listed in archivedat.bak.
    if (!dat.sig.exists || lock.holds(QByteArrayLiteral("archivedat.bak")))
        return;
    QSet<quint32> live, deleted;
    for (const EntryIdx& e : dat.entries)
        if (e.indexed)
            (e.deleted ? deleted : live).insert(e.number);
    deleted -= live;
    const QSet<quint32> owed = removalsOwed(folder); // queued already
    quint32 mark = qMax(dat.maxNumber, pendingHighWater(folder));
    if (auto a = add(folder); a && (*a)->record)
        mark = qMax(mark, (*a)->record->highWater());
    const qint64 graceEnd = FileSig::clockNs() - kLeftoverGraceSecs * 1'000'000'000;

    // A live record may name a data file of another number in its own folder (a repaired index, a
    // record of other software): those names are kept whatever their number says.
    std::optional<QSet<QString>> named;
    const auto namedByLive = [&](const QString& base) {
        if (!named) {
            named.emplace();
            for (const EntryIdx& e : dat.entries) {
                if (e.deleted)
                    continue;
                const QString tag3 = dat.record(e).text(ArcTag::Folder).value_or(QString());
                const QFileInfo file(tag3);
                if (!tag3.isEmpty() && samePath(file.absolutePath(), folder))
                    named->insert(file.completeBaseName().toUpper());
            }
        }
        return named->contains(base.toUpper());
    };

    for (const QByteArray& raw : lock.names()) {
        const QString name = QString::fromLatin1(raw);
        const auto number = DvInternal::entryNumberOf(name);
        if (!number || live.contains(*number) || (which == Leftovers::OfDeleted && owed.contains(*number)))
            continue;
        // Above the mark a number may be taken by a save under way: its files come before its record.
        if (which == Leftovers::OfDeleted && !deleted.contains(*number)
            && (*number > mark || lock.sigOf(raw).mtimeNs > graceEnd))
            continue;
        if (namedByLive(name.left(name.indexOf(u'.'))))
            continue;
        const QString path = folder + u'/' + name;
        // From the folder locked only, whatever its name names by then.
        if (which == Leftovers::All)
            (void)FileIo::remove(path, realDorvanRoot(),
                                 lock.id()); // best effort: a file left keeps its folder, no data
        else
            removeEntryFile(path, lock.id());
    }
}

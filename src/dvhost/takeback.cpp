// Copies taken back because another run took their sources first, and the notes that outlive a cut.
#include "dvhost/takeback.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/dvserver.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString Gone = DvInternal::sourceGoneText();

QString notesFolder() { return ProgramFolders::dataFolder() + u"/TakeBacks"_s; }

DvError takenBack() { return DvError{DvErr::ItemDeleted, Gone + u", ihre Kopie wurde zurückgenommen"_s}; }

DvError staysDouble(const QString& where, quint32 number, const QString& why)
{
    return DvError{DvErr::ItemDeleted, QStringLiteral("%1, ihre Kopie bleibt doppelt: %2, Nr. %3 (%4)")
                                           .arg(Gone, where, QString::number(number), why)};
}

/** Deletes the copy while its record is the one written. */
DvResult<void> deleteCopy(const TakeBack& t)
{
    auto copy = DvInternal::makeItem(t.into, t.number, t.kind);
    DvEntryAsRead made;
    made.record = t.record;
    return DvEntry::deleteItem(*copy, &made);
}

/** The note naming copies, durable before the first of them is taken back; its path, or none. */
std::optional<QString> writeNote(DvStore& s, const QList<TakeBack>& copies)
{
    QJsonArray list;
    for (const TakeBack& t : copies) {
        const std::optional<FileId> id = FolderAnchors::idNow(*t.into->frame);
        if (!id)
            continue; // the folder is gone, and the copy with it
        list.append(QJsonObject{{u"folder"_s, t.into->ref.folder},
                                {u"dev"_s, QString::number(id->dev)},
                                {u"ino"_s, QString::number(id->ino)},
                                {u"number"_s, qint64(t.number)},
                                {u"kind"_s, t.kind},
                                {u"record"_s, QString::fromLatin1(t.record.toBase64())},
                                {u"subject"_s, t.subject}});
    }
    if (list.isEmpty() || !FileIo::makePath(notesFolder()))
        return std::nullopt;
    static int written = 0;
    // Whose run wrote it: a run still going takes back its own copies.
    const QString path =
        notesFolder()
        + QStringLiteral("/%1-%2-%3.json").arg(QSysInfo::machineHostName()).arg(::getpid()).arg(++written);
    const QJsonObject note{{u"root"_s, s.paths().realDorvanRoot()}, {u"copies"_s, list}};
    if (!FileIo::writeAtomic(path, QJsonDocument(note).toJson(QJsonDocument::Compact), 0600))
        return std::nullopt; // taken back all the same; only a cut now would leave them unnamed
    return path;
}

void takeBackPending(DvStore& s)
{
    BatchState* b = s.batch().runningBatch();
    if (!b || !b->takeBacks)
        return;
    const QList<TakeBack> copies = std::exchange(b->takeBacks, {})->copies;
    const std::optional<QString> note = writeNote(s, copies);
    for (const TakeBack& t : copies) {
        const DvError e = DvInternal::takeBackCopy(t);
        if (BatchState* running = s.batch().runningBatch())
            running->failures.append({t.subject, e});
    }
    if (BatchState* running = s.batch().runningBatch(); running && note)
        running->takeBackNotes.append(*note);
}

/** A note another process of this machine that still runs wrote: that run finishes it. */
bool ofRunningProcess(const QString& fileName)
{
    const QStringList parts = fileName.chopped(5).split(u'-'); // <host>-<pid>-<n>.json
    if (parts.size() < 3 || parts.mid(0, parts.size() - 2).join(u'-') != QSysInfo::machineHostName())
        return false;
    const pid_t pid = parts.at(parts.size() - 2).toInt();
    return pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
}

/** One copy a note names: taken back now, gone already (nothing to say), or named where it stays. */
std::optional<DvError> finishOne(const DvServer& server, const QJsonObject& c, QSet<QString>& swept)
{
    const QString folder = c.value(u"folder"_s).toString();
    const FileId listed{c.value(u"dev"_s).toString().toULongLong(), c.value(u"ino"_s).toString().toULongLong()};
    const auto number = quint32(c.value(u"number"_s).toInteger());
    if (!FileId::of(folder))
        return std::nullopt; // the copy went with its folder
    auto archive = server.GetArchive(folder);
    if (!archive)
        return staysDouble(folder, number, archive.error().text);
    if (FolderAnchors::idNow(archive->heldFolder()) != std::optional<FileId>(listed))
        return staysDouble(folder, number, u"Archivordner wurde ersetzt"_s);
    // The files of copies the cut run took back before it ended go first.
    if (!swept.contains(folder)) {
        swept.insert(folder);
        (void)archive->RemoveLeftovers(); // what cannot go stays owed by its tombstone
    }
    const TakeBack t{archive->impl(),
                     number,
                     c.value(u"kind"_s).toInt(),
                     QByteArray::fromBase64(c.value(u"record"_s).toString().toLatin1()),
                     {}};
    auto r = deleteCopy(t);
    if (r)
        return takenBack();
    if (r.error().number == DvErr::ItemDeleted)
        return std::nullopt; // taken back before the cut
    return staysDouble(archive->FullPath().value_or(folder), number, r.error().text);
}
} // namespace

QString DvInternal::sourceGoneText() { return u"Quelle wurde inzwischen gelöscht oder verschoben"_s; }

DvError DvInternal::takeBackCopy(const TakeBack& copy)
{
    auto r = deleteCopy(copy);
    if (r)
        return takenBack();
    return staysDouble(DvArchive(copy.into).FullPath().value_or(copy.into->ref.folder), copy.number, r.error().text);
}

void DvInternal::takeBackAfterWork(DvStore& s, TakeBack copy)
{
    BatchState* b = s.batch().runningBatch();
    if (!b) {
        (void)takeBackCopy(copy); // outside a batch the caller reports it itself
        return;
    }
    if (!b->takeBacks) {
        b->takeBacks = std::make_shared<PendingTakeBacks>();
        b->afterWork.append([store = &s] { takeBackPending(*store); });
    }
    b->takeBacks->copies.append(std::move(copy));
}

QList<DvBatchFailure> DvInternal::finishTakeBackNotes(const DvServer& server)
{
    QList<DvBatchFailure> out;
    const auto store = server.store();
    if (!store)
        return out;
    const QString root = store->paths().realDorvanRoot();
    const QDir notes(notesFolder());
    for (const QString& name : notes.entryList({u"*.json"_s}, QDir::Files)) {
        if (ofRunningProcess(name))
            continue;
        const QString path = notes.filePath(name);
        auto bytes = FileIo::readAll(path);
        if (!bytes || !*bytes)
            continue;
        const QJsonObject note = QJsonDocument::fromJson(**bytes).object();
        if (note.value(u"root"_s).toString() != root)
            continue; // another server's tree: a run there finishes it
        QSet<QString> swept;
        for (const QJsonValue& v : note.value(u"copies"_s).toArray())
            if (auto said = finishOne(server, v.toObject(), swept))
                out.append({v.toObject().value(u"subject"_s).toString(), *said});
        // Read again, it would do nothing more: it goes once what it took back now is on the disk.
        DvBatch::whenDurable(server, [path] { (void)FileIo::remove(path); });
    }
    return out;
}

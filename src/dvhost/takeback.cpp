// Copies taken back because another run took their sources first, and the notes that outlive a cut:
// in the tree beside the copies (the moves of this version), or in the user's data folder (an earlier one's).
#include "dvhost/takeback.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/dvserver.h"
#include "dvhost/entryasread.h"
#include "dvhost/storebatch.h"
#include "dvhost/storepaths.h"
#include "platform/core/chandles.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString Gone = DvInternal::sourceGoneText();

QString notesFolder() { return ProgramFolders::dataFolder() + u"/TakeBacks"_s; }

DvError takenBack() { return DvError{DvErr::ItemDeleted, Gone + u", ihre Kopie wurde zurückgenommen"_s}; }

/** The double a copy that cannot go leaves; `gone`: its source went (else it is still there). */
DvError staysDouble(const QString& where, quint32 number, const QString& why, bool gone = true)
{
    return DvError{DvErr::ItemDeleted,
                   QStringLiteral("%1, ihre Kopie bleibt doppelt: %2, Nr. %3 (%4)")
                       .arg(gone ? Gone : u"Quelle ist noch vorhanden"_s, where, QString::number(number), why)};
}

/** Deletes the copy while its record is the one written. */
DvResult<void> deleteCopy(const TakeBack& t)
{
    auto copy = DvInternal::makeItem(t.into, t.number, t.kind);
    DvEntryAsRead made;
    made.record = t.record;
    return DvEntry::deleteItem(*copy, &made);
}

/**
 * What a copy carries of its source and no other entry of the target is likely to: its kind, the
 * fields it takes over and its attachments. Read from the copy, it is what it was of the source.
 */
QByteArray copyDigest(ItemImpl& d)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArray(QByteArray::number(d.kind) + '\n'));
    DvEntry::loadData(d); // loaded already where a copy reads it: no further read of the source
    if (!d.data)
        return {}; // matches no entry: a copy of an entry without its data file is not proved so
    static const QHash<quint32, bool> readOnly = [] {
        QHash<quint32, bool> out;
        for (const FieldDef& f : DvFieldTable::all())
            out.insert(f.id, f.readOnly);
        return out;
    }();
    for (auto it = d.data->fields.cbegin(); it != d.data->fields.cend(); ++it) {
        const quint32 id = it.key();
        if (readOnly.value(id) || id == DvFld::FldRecordNumber || id == DvFld::FldFilePath
            || id == DvFld::FldAttachCount || id == DvFld::FldStatus || it.value().isEmpty())
            continue; // what a copy gets anew
        h.addData((QString::number(id) + u'=' + it.value().toText() + u'\n').toUtf8());
    }
    for (const EntryAttachment& a : d.data->attachments)
        h.addData((u"A:"_s + a.name + u'|' + a.displayName + u'|' + a.contentType + u'\n').toUtf8());
    return h.result().toHex();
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

/**
 * One copy a note names: taken back now, gone already (nothing to say), or named where it stays.
 * `gone`: its source went, so the take-back is said; one still there leaves the entry once, unsaid.
 */
std::optional<DvError> finishOne(const DvServer& server, const QJsonObject& c, QSet<QString>& swept, bool gone = true)
{
    const QString folder = c.value(u"folder"_s).toString();
    const FileId listed{c.value(u"dev"_s).toString().toULongLong(), c.value(u"ino"_s).toString().toULongLong()};
    const auto number = quint32(c.value(u"number"_s).toInteger());
    if (!FileId::of(folder))
        return std::nullopt; // the copy went with its folder
    auto archive = server.GetArchive(folder);
    if (!archive)
        return staysDouble(folder, number, archive.error().text, gone);
    if (FolderAnchors::idNow(archive->heldFolder()) != std::optional<FileId>(listed))
        return staysDouble(folder, number, u"Archivordner wurde ersetzt"_s, gone);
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
        return gone ? std::optional(takenBack()) : std::nullopt;
    if (r.error().number == DvErr::ItemDeleted)
        return std::nullopt; // taken back before the cut
    return staysDouble(archive->FullPath().value_or(folder), number, r.error().text, gone);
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

// The notes in the tree. Before the sync that covers a move's copies, a note beside them names each
// copy with its source ("offen": nothing decided, no source deleted yet). After that sync, before
// the first source goes, it is written again with each source looked at: "bleibt" where the source
// is still there (this run deletes it, the copy is the entry), "zurueck" where another run took it
// (the copy goes back). A copy whose source goes only later is marked so before it goes back. The
// note goes once a sync covers all that. A later run into the target reads a note no run holds:
// the copies "offen" or "zurueck", and those "bleibt" whose source is still there, go back; each
// entry then is once, in its source or in the copy, or the copy that cannot go is named.
// Before that, from before the first copy is saved, the same note names each copy as planned: the
// source, the target's highest number then, and a digest of what the copy carries, by which a later
// run finds the copy among the entries above that number.

/** A move's copy as its note names it. */
struct NotedCopy
{
    MoveCopy move;
    enum State
    {
        Open,
        Kept,
        Back,
    } state = Open;
    FileId copyFolder;
    std::optional<FileId> sourceFolder;
};

/** A copy about to be saved ("geplant"): no number yet, so proved later by what it carries. */
struct PlannedCopy
{
    QString folder; ///< the copy's archive, and its identity then
    FileId folderId;
    quint32 mark = 0; ///< the highest number there before: the copy's is above it
    QString sourceFolder;
    std::optional<FileId> sourceId;
    quint32 sourceNumber = 0;
    QByteArray digest;
    QString subject;
};

/** A note in the tree, locked by this run as long as it lives: a later run leaves it to this one. */
struct MoveNote
{
    std::shared_ptr<ArchiveImpl> in;
    QString name;
    QList<NotedCopy> copies;
    QList<PlannedCopy> planned;
    UniqueFd lock;
    /** The note's bytes on the disk, its appended lines included; planned copies are appended there. */
    qint64 size = 0;
};

struct MoveNotes
{
    std::shared_ptr<ArchiveImpl> notesIn;
    /** The copies made since the last sync's notes. */
    QList<MoveCopy> pending;
    /** The notes naming the copies planned since then, which that sync's notes replace. */
    QList<std::shared_ptr<MoveNote>> planned;
    /** The notes written before the sync now running, to decide after its flush. */
    QList<std::shared_ptr<MoveNote>> deciding;
    /** The copies of that sync whose note could not be written. */
    QList<MoveCopy> unnoted;
};

namespace {
const QString NotePrefix = u".moxdesk-verschiebung-"_s;
const QString NoteMark = u"MOX Desk: Kopien einer Verschiebung"_s;

QString stateText(NotedCopy::State s)
{
    return s == NotedCopy::Kept ? u"bleibt"_s : s == NotedCopy::Back ? u"zurueck"_s : u"offen"_s;
}

/** A folder as a note names it: below the server's folder relative to it, so another machine finds it. */
QString noted(const QString& folder, const QString& root)
{
    return folder.startsWith(root + u'/') ? folder.mid(root.size() + 1) : folder;
}

QString fromNote(const QString& folder, const QString& root)
{
    return folder.startsWith(u'/') || folder.isEmpty() ? folder : root + u'/' + folder;
}

QJsonObject plannedJson(const PlannedCopy& p, const QString& root)
{
    QJsonObject source{{u"folder"_s, noted(p.sourceFolder, root)}, {u"number"_s, qint64(p.sourceNumber)}};
    if (p.sourceId) {
        source.insert(u"dev"_s, QString::number(p.sourceId->dev));
        source.insert(u"ino"_s, QString::number(p.sourceId->ino));
    }
    return QJsonObject{{u"folder"_s, noted(p.folder, root)},
                       {u"dev"_s, QString::number(p.folderId.dev)},
                       {u"ino"_s, QString::number(p.folderId.ino)},
                       {u"above"_s, qint64(p.mark)},
                       {u"digest"_s, QString::fromLatin1(p.digest)},
                       {u"subject"_s, p.subject},
                       {u"state"_s, u"geplant"_s},
                       {u"source"_s, source}};
}

QByteArray noteBytes(const MoveNote& n, const QString& root)
{
    QJsonArray list;
    for (const NotedCopy& c : n.copies) {
        const TakeBack& t = c.move.copy;
        QJsonObject source{{u"folder"_s, noted(c.move.from->ref.folder, root)},
                           {u"number"_s, qint64(c.move.sourceNumber)}};
        if (c.sourceFolder) {
            source.insert(u"dev"_s, QString::number(c.sourceFolder->dev));
            source.insert(u"ino"_s, QString::number(c.sourceFolder->ino));
        }
        list.append(QJsonObject{{u"folder"_s, noted(t.into->ref.folder, root)},
                                {u"dev"_s, QString::number(c.copyFolder.dev)},
                                {u"ino"_s, QString::number(c.copyFolder.ino)},
                                {u"number"_s, qint64(t.number)},
                                {u"kind"_s, t.kind},
                                {u"record"_s, QString::fromLatin1(t.record.toBase64())},
                                {u"subject"_s, t.subject},
                                {u"state"_s, stateText(c.state)},
                                {u"source"_s, source}});
    }
    QJsonObject note{{u"mark"_s, NoteMark}, {u"copies"_s, list}};
    QJsonArray planned;
    for (const PlannedCopy& p : n.planned)
        planned.append(plannedJson(p, root));
    if (!planned.isEmpty())
        note.insert(u"planned"_s, planned);
    // One line: the copies planned later are appended below it, a line each.
    return QJsonDocument(note).toJson(QJsonDocument::Compact) + '\n';
}

/**
 * Writes the note (again) through the safe writer, with the archive's own files as the model for
 * owner, mode and access list, so every account that may write the archive may finish it. Its
 * temporary file is locked before it gets the note's name: no later run finds it unlocked while this
 * one lives, on any machine whose locks reach the file.
 */
bool writeNote(DvStore& s, MoveNote& n, bool durable = true)
{
    const FolderAnchors::Frame& at = *n.in->frame;
    if (!at.ok())
        return false;
    const QByteArray bytes = noteBytes(n, s.paths().realDorvanRoot());
    UniqueFd kept;
    FileIo::AtomicWrite how;
    how.newFileModel = StorePaths::fileIn(at, u"archive.dat"_s);
    how.within = s.paths().realDorvanRoot();
    how.durable = durable;
    const QString path = at.path() + u'/' + n.name;
    auto w = FileIo::writeAtomicWith(
        at, n.name,
        [&](int fd) -> DvResult<void> {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                kept = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); // the lock outlives the writer's descriptor
            return FileIo::writeFully(fd, bytes.constData(), bytes.size(), 0, path);
        },
        how);
    if (!w)
        return false;
    n.lock = std::move(kept); // the replaced file's lock goes with it
    n.size = bytes.size();
    return true;
}

/**
 * The copy planned last, appended to the note as a line through the descriptor its write made and
 * locks: a note written again for each copy of a large move would grow with the square of it. A
 * line cut off is no copy begun, as the copy is saved after it. Where no such descriptor is held,
 * the note is written whole.
 */
bool appendPlanned(DvStore& s, MoveNote& n)
{
    if (n.lock.get() < 0 || n.size <= 0 || n.planned.isEmpty())
        return writeNote(s, n, false);
    const QByteArray line =
        QJsonDocument(plannedJson(n.planned.constLast(), s.paths().realDorvanRoot())).toJson(QJsonDocument::Compact)
        + '\n';
    if (!FileIo::writeFully(n.lock.get(), line.constData(), line.size(), n.size, n.in->frame->path() + u'/' + n.name))
        return writeNote(s, n, false);
    n.size += line.size();
    return true;
}

/**
 * A note that could not be written is a failure of the run, logged and counted with its others: a cut
 * after it would leave a copy that no note names.
 */
void writeNoteOrCount(DvStore& s, MoveNote& n, bool planning = false)
{
    if (planning ? appendPlanned(s, n) : writeNote(s, n))
        return;
    if (BatchState* running = s.batch().runningBatch())
        running->failures.append(
            {n.in->frame->path(), DvError{DvErr::WriteFailed, u"Notiz der Verschiebung nicht geschrieben: "_s
                                                                  + n.in->frame->path() + u'/' + n.name}});
}

void removeNote(const MoveNote& n)
{
    // A note left behind names only copies already settled: a later run finishes it and changes
    // nothing (each copy stays or is gone already), so its removal cannot lose an entry.
    if (n.in->frame->ok())
        (void)FileIo::remove(*n.in->frame, n.name);
}

std::shared_ptr<MoveNote> newNote(const std::shared_ptr<ArchiveImpl>& in)
{
    static int written = 0;
    auto n = std::make_shared<MoveNote>();
    n->in = in;
    n->name =
        NotePrefix + QStringLiteral("%1-%2-%3.json").arg(QSysInfo::machineHostName()).arg(::getpid()).arg(++written);
    return n;
}

/** Before the flush: the copies made since the last one, named in a note per folder. */
void writeMoveNotes(DvStore& s)
{
    BatchState* b = s.batch().runningBatch();
    if (!b || !b->moveNotes)
        return;
    MoveNotes& m = *b->moveNotes;
    QList<std::shared_ptr<MoveNote>> made;
    QList<std::shared_ptr<MoveNote>> planned = std::exchange(m.planned, {});
    for (MoveCopy& c : std::exchange(m.pending, {})) {
        const std::shared_ptr<ArchiveImpl> in = m.notesIn ? m.notesIn : c.copy.into;
        auto note = std::ranges::find_if(made, [&](const auto& n) { return n->in == in; });
        if (note == made.end()) {
            // The note that named them as planned is written over: one name, one lock.
            auto plan = std::ranges::find_if(planned, [&](const auto& n) { return n->in == in; });
            if (plan != planned.end()) {
                made.append(*plan);
                planned.erase(plan);
            } else {
                made.append(newNote(in));
            }
            note = made.end() - 1;
        }
        const std::optional<FileId> copyFolder = FolderAnchors::idNow(*c.copy.into->frame);
        const std::optional<FileId> sourceFolder = FolderAnchors::idNow(*c.from->frame);
        NotedCopy noted{std::move(c), NotedCopy::Open, copyFolder.value_or(FileId()), sourceFolder};
        (*note)->copies.append(std::move(noted));
    }
    // A copy planned and not yet made (this flush runs at the end of its save) stays named as
    // planned till the next flush's note names it; that note is written before this one goes.
    for (const auto& n : made)
        n->planned.removeIf([&](const PlannedCopy& p) {
            return std::ranges::any_of(n->copies, [&](const NotedCopy& c) {
                return c.move.sourceNumber == p.sourceNumber && c.move.from->ref.folder == p.sourceFolder
                       && c.move.copy.into->ref.folder == p.folder;
            });
        });
    for (const auto& n : planned) {
        // On the disk already, and locked, but not yet durable: written so before the flush.
        writeNoteOrCount(s, *n);
        m.deciding.append(n); // it goes as the notes of this flush go
    }
    for (const auto& n : made) {
        // Not written, the copies are left as before notes: the run goes on, and only a cut now
        // would leave doubles unnamed.
        if (writeNote(s, *n)) {
            m.deciding.append(n);
            continue;
        }
        removeNote(*n);
        for (NotedCopy& c : n->copies)
            m.unnoted.append(std::move(c.move));
    }
}

/** The source as this run read it is still in its archive. */
bool sourceThere(const MoveCopy& c) { return DvArchive(c.from).GetItem(c.sourceNumber).has_value(); }

/**
 * After the flush: each source looked at and the notes written again before the first source goes,
 * then the sources deleted, the copies of those another run took first taken back.
 */
void decideMoveNotes(DvStore& s, const QList<std::shared_ptr<MoveNote>>& notes, const QList<MoveCopy>& unnoted)
{
    // Copies whose note could not be written go on as before there were notes.
    QList<std::pair<std::shared_ptr<MoveNote>, qsizetype>> all;
    for (const auto& n : notes) {
        for (NotedCopy& c : n->copies)
            c.state = sourceThere(c.move) ? NotedCopy::Kept : NotedCopy::Back;
        if (!writeNote(s, *n)) {
            // Read as written first, a source this run deletes would take its copy with it.
            removeNote(*n);
            if (FolderAnchors::exists(*n->in->frame, n->name)) {
                for (const NotedCopy& c : n->copies)
                    if (BatchState* running = s.batch().runningBatch())
                        running->failures.append(
                            {c.move.copy.subject,
                             staysDouble(DvArchive(c.move.copy.into).FullPath().value_or(c.move.copy.into->ref.folder),
                                         c.move.copy.number, u"Vermerk nicht schreibbar: %1"_s.arg(n->name), false)});
                continue;
            }
        }
        for (qsizetype i = 0; i < n->copies.size(); ++i)
            all.append({n, i});
    }
    QList<std::pair<std::shared_ptr<MoveNote>, qsizetype>> back;
    QList<MoveCopy> backUnnoted;
    const auto deleteOne = [&](const MoveCopy& c) -> bool {
        auto r = c.deleteSource();
        if (r)
            return false;
        if (r.error().number == DvErr::ItemDeleted)
            return true;
        if (BatchState* running = s.batch().runningBatch())
            running->failures.append({c.copy.subject, r.error()});
        return false;
    };
    for (const auto& [n, i] : all)
        if (deleteOne(n->copies.at(i).move))
            back.append({n, i});
    for (const MoveCopy& c : unnoted)
        if (deleteOne(c))
            backUnnoted.append(c);
    // A source another run took between the look and its delete: its note says so before the copy goes.
    QSet<MoveNote*> again;
    for (const auto& [n, i] : back)
        if (std::exchange(n->copies[i].state, NotedCopy::Back) != NotedCopy::Back)
            again.insert(n.get());
    for (const auto& n : notes)
        if (again.contains(n.get()))
            writeNoteOrCount(s, *n); // the copy is taken back all the same
    const auto takeBack = [&](const TakeBack& t) {
        const DvError e = DvInternal::takeBackCopy(t);
        if (BatchState* running = s.batch().runningBatch())
            running->failures.append({t.subject, e});
    };
    for (const auto& [n, i] : back)
        takeBack(n->copies.at(i).move.copy);
    for (const MoveCopy& c : backUnnoted)
        takeBack(c.copy);
    if (BatchState* running = s.batch().runningBatch())
        for (const auto& n : notes)
            running->noteRemovals.append([n] { removeNote(*n); });
}
} // namespace

void DvInternal::afterCopyOfMove(DvStore& s, MoveCopy copy)
{
    BatchState* b = s.batch().runningBatch();
    if (!b)
        return;
    if (!b->moveNotes)
        b->moveNotes = std::make_shared<MoveNotes>();
    MoveNotes& m = *b->moveNotes;
    if (m.pending.isEmpty()) {
        // The first copy since the last sync: its note before the next flush, the decision after it.
        b->beforeFlush.append([store = &s] { writeMoveNotes(*store); });
        b->afterSync.append([store = &s] {
            BatchState* running = store->batch().runningBatch();
            if (!running || !running->moveNotes)
                return;
            MoveNotes& notes = *running->moveNotes;
            const auto deciding = std::exchange(notes.deciding, {});
            decideMoveNotes(*store, deciding, std::exchange(notes.unnoted, {}));
        });
    }
    m.pending.append(std::move(copy));
}

void DvInternal::beforeCopyOfMove(DvStore& s, ItemImpl& source, const std::shared_ptr<ArchiveImpl>& into)
{
    BatchState* b = s.batch().runningBatch();
    if (!b || !into || !source.archive)
        return;
    if (!b->moveNotes)
        b->moveNotes = std::make_shared<MoveNotes>();
    MoveNotes& m = *b->moveNotes;
    if (m.planned.isEmpty() && m.pending.isEmpty()) // else the next flush writes the notes already
        b->beforeFlush.append([store = &s] { writeMoveNotes(*store); });
    const std::shared_ptr<ArchiveImpl> in = m.notesIn ? m.notesIn : into;
    auto note = std::ranges::find_if(m.planned, [&](const auto& n) { return n->in == in; });
    if (note == m.planned.end()) {
        m.planned.append(newNote(in));
        note = m.planned.end() - 1;
    }
    PlannedCopy p;
    p.folder = into->ref.folder;
    p.folderId = FolderAnchors::idNow(*into->frame).value_or(FileId());
    // As low as known: a mark too low only lets more entries be looked at.
    p.mark = s.batch().pendingHighWater(p.folder);
    if (auto dat = s.records().dat(p.folder, *into->frame))
        p.mark = qMax(p.mark, (*dat)->maxNumber);
    for (const PlannedCopy& q : (*note)->planned)
        if (q.folder == p.folder)
            p.mark = qMin(p.mark, q.mark);
    p.sourceFolder = source.archive->ref.folder;
    p.sourceId = FolderAnchors::idNow(*source.archive->frame);
    p.sourceNumber = source.number;
    p.digest = copyDigest(source);
    p.subject = DvEntry::readField(source, DvFld::FldSubject).value_or(DvValue()).toText();
    (*note)->planned.append(std::move(p));
    // Not written, the copy is saved all the same: only a cut before its sync's note leaves it unnamed.
    // Seen by a later run after a kill is enough here: the flush that makes the copy durable writes
    // its note durably first.
    writeNoteOrCount(s, **note, true);
}

void DvInternal::keepMoveNotesIn(DvStore& s, std::shared_ptr<ArchiveImpl> target)
{
    BatchState* b = s.batch().runningBatch();
    if (!b)
        return;
    if (!b->moveNotes)
        b->moveNotes = std::make_shared<MoveNotes>();
    b->moveNotes->notesIn = std::move(target);
}

namespace {
/** The source a note names is still in its archive, in the folder the note saw. */
bool sourceStill(const DvServer& server, const QJsonObject& source, const QString& root)
{
    auto from = server.GetArchive(fromNote(source.value(u"folder"_s).toString(), root));
    if (!from)
        return false;
    if (source.contains(u"dev"_s)) {
        const FileId listed{source.value(u"dev"_s).toString().toULongLong(),
                            source.value(u"ino"_s).toString().toULongLong()};
        if (FolderAnchors::idNow(from->heldFolder()) != std::optional<FileId>(listed))
            return false;
    }
    return from->GetItem(source.value(u"number"_s).toInteger()).has_value();
}

/** A note in target's folder, opened and locked; none where a run still going holds it. */
std::optional<std::pair<UniqueFd, QJsonObject>> lockedNote(const FolderAnchors::Frame& at, const QString& name)
{
    // Exclusive where the account may write it; else shared, which still waits for the writer's lock.
    int how = LOCK_EX;
    UniqueFd fd(FolderAnchors::open(at, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 && errno == EACCES) {
        fd = UniqueFd(FolderAnchors::open(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        how = LOCK_SH;
    }
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), how | LOCK_NB) != 0)
        return std::nullopt;
    QByteArray bytes;
    if (!FileIo::readOpened(fd.get(), st.st_size, at.path() + u'/' + name, bytes))
        return std::nullopt;
    const qsizetype end = bytes.indexOf('\n');
    QJsonObject note = QJsonDocument::fromJson(end < 0 ? bytes : bytes.first(end)).object();
    if (note.value(u"mark"_s).toString() != NoteMark)
        return std::nullopt;
    if (end >= 0) {
        // The copies planned after the note was written, a line each. A line without its end was cut
        // off while written, before its copy began; one that does not read names no copy either.
        QJsonArray planned = note.value(u"planned"_s).toArray();
        for (qsizetype from = end + 1, to; (to = bytes.indexOf('\n', from)) >= 0; from = to + 1) {
            const QJsonObject p = QJsonDocument::fromJson(bytes.sliced(from, to - from)).object();
            if (!p.isEmpty())
                planned.append(p);
        }
        if (!planned.isEmpty())
            note.insert(u"planned"_s, planned);
    }
    return std::pair{std::move(fd), note};
}

/**
 * A copy a note names as planned: the entry above the noted mark that carries the source's digest,
 * one per planned copy. Where its source is still there, it is a double of it and goes; where the
 * source is gone, nothing tells it from the entry another run moved there, so it stays, named.
 */
std::optional<DvError> finishPlanned(const DvServer& server, const QJsonObject& p, const QString& root,
                                     QSet<QString>& used)
{
    const QString folder = fromNote(p.value(u"folder"_s).toString(), root);
    const FileId listed{p.value(u"dev"_s).toString().toULongLong(), p.value(u"ino"_s).toString().toULongLong()};
    auto archive = server.GetArchive(folder);
    if (!archive || !archive->impl() || FolderAnchors::idNow(archive->heldFolder()) != std::optional<FileId>(listed))
        return std::nullopt; // gone or replaced: no copy of this run is there
    const ArchiveImpl& in = *archive->impl();
    auto dat = in.store->records().dat(in.ref.folder, *in.frame);
    if (!dat)
        return std::nullopt;
    const quint32 top = (*dat)->maxNumber;
    const QByteArray digest = p.value(u"digest"_s).toString().toLatin1();
    if (digest.isEmpty())
        return std::nullopt;
    for (qint64 n = p.value(u"above"_s).toInteger() + 1; n <= qint64(top); ++n) {
        const QString key = folder + u'#' + QString::number(n);
        if (used.contains(key))
            continue;
        auto item = archive->GetItem(n);
        if (!item || !item->impl() || copyDigest(*item->impl()) != digest)
            continue;
        used.insert(key);
        const QString where = archive->FullPath().value_or(folder);
        if (!sourceStill(server, p.value(u"source"_s).toObject(), root))
            return staysDouble(where, quint32(n), u"Kopie nur nach Inhalt erkannt"_s);
        auto asRead = EntryAsRead(*item);
        auto r = asRead ? DeleteEntryAsRead(*item, *asRead) : DvResult<void>(std::unexpected(asRead.error()));
        if (r || r.error().number == DvErr::ItemDeleted)
            return std::nullopt; // the entry is once, in its source
        return staysDouble(where, quint32(n), r.error().text, false);
    }
    return std::nullopt;
}
} // namespace

QList<DvBatchFailure> DvInternal::finishMoveNotes(const DvServer& server, const ArchiveImpl& target)
{
    QList<DvBatchFailure> out;
    const FolderAnchors::SharedFrame at = target.frame;
    if (!at->ok())
        return out;
    const QString root = target.store->paths().realDorvanRoot();
    for (const QString& name : FolderAnchors::names(*at).value_or(QStringList())) {
        if (!name.startsWith(NotePrefix) || !name.endsWith(u".json"_s))
            continue;
        auto locked = lockedNote(*at, name);
        if (!locked)
            continue;
        QSet<QString> swept;
        for (const QJsonValue& v : locked->second.value(u"copies"_s).toArray()) {
            QJsonObject c = v.toObject();
            c.insert(u"folder"_s, fromNote(c.value(u"folder"_s).toString(), root));
            const QString state = c.value(u"state"_s).toString();
            // Only a copy whose source this run deleted is the entry; any other goes back.
            const bool gone = state == u"zurueck" || !sourceStill(server, c.value(u"source"_s).toObject(), root);
            if (state == u"bleibt" && gone)
                continue;
            if (auto said = finishOne(server, c, swept, gone))
                out.append({c.value(u"subject"_s).toString(), *said});
        }
        // Copies planned by a run cut before its sync's note, which names them by number, was made.
        QSet<QString> used;
        for (const QJsonValue& v : locked->second.value(u"planned"_s).toArray())
            if (auto said = finishPlanned(server, v.toObject(), root, used))
                out.append({v.toObject().value(u"subject"_s).toString(), *said});
        // Read again, it would do nothing more: it goes once what it took back now is on the disk,
        // locked till then.
        auto fd = std::make_shared<UniqueFd>(std::move(locked->first));
        DvBatch::whenDurable(server, [at, name, fd] { (void)FileIo::remove(*at, name); });
    }
    return out;
}

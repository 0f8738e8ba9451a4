// Saving and deleting an entry.
#include "dvhost/dvitementry.h"
#include "platform/core/chandles.h"
#include "platform/core/localclock.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {
/**
 * Puts the entry's files back as they were when a save fails before its record is written. Made
 * once the folder is locked, and gone before the lock: it reads, writes and removes in the folder
 * locked only, whatever its name names by now.
 */
class SaveRollback
{
public:
    /** What could not be put back is added to notRestored, for the save's error to name. */
    SaveRollback(DvStore& s, QStringList& notRestored, const FolderLock& lock)
        : m_store(s)
        , m_within(s.paths().realDorvanRoot())
        , m_notRestored(notRestored)
        , m_lock(lock)
    {}
    SaveRollback(const SaveRollback&) = delete;
    SaveRollback& operator=(const SaveRollback&) = delete;
    ~SaveRollback()
    {
        if (m_done)
            return;
        // The save fails with its own error; a file that stays changed is named in it. A file made
        // goes only from the folder locked, whatever its name names by now.
        for (const QString& f : std::as_const(m_created))
            if (auto r = FileIo::remove(f, m_within, m_lock.id()); !r)
                failed(f, r.error());
        for (const auto& [path, bytes] : std::as_const(m_previous))
            if (auto r = StorePaths::writeFile(m_lock, QFileInfo(path).fileName(), bytes, m_within); !r)
                failed(path, r.error());
    }
    void failed(const QString& path, const DvError& why) { m_notRestored.append(DvInternal::notUndone(path, why)); }
    /** Call before a file is written. */
    DvResult<void> track(const QString& path)
    {
        // The entry's files lie in the folder locked: read through its frame.
        auto bytes = m_store.records().entryRoot()->readAll(m_lock.frame(), path);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (*bytes)
            m_previous.append({path, **bytes});
        else
            m_created.append(path);
        return {};
    }
    /** Call before a file is written that is known not to exist. */
    void trackNew(const QString& path) { m_created.append(path); }
    void commit() { m_done = true; }

private:
    DvStore& m_store;
    QString m_within;
    QStringList& m_notRestored;
    const FolderLock& m_lock;
    QStringList m_created;
    QList<QPair<QString, QByteArray>> m_previous;
    bool m_done = false;
};
} // namespace

ItemImpl::~ItemImpl()
{
    // Copies the store made for this entry (attachments of a mail read in) that no save took over;
    // a save removes those it stored. Best effort: nothing else would remove them either.
    for (const PendingAttachment& p : std::as_const(pendingAtts))
        if (p.temporaryCopy)
            (void)FileIo::remove(p.source);
}

QString DvInternal::notUndone(const QString& path, const DvError& why)
{
    return QStringLiteral("%1 (%2)").arg(path, FileIo::causeOf(why));
}

DvError DvInternal::withNotUndone(DvError e, const QStringList& left)
{
    if (!left.isEmpty())
        e.text += QStringLiteral(" (nicht zurückgesetzt: %1)").arg(left.join(u", "_s));
    return e;
}

DvResult<void> DvInternal::flushRebuilt(DvStore& s, const QString& folder, const FolderLock& lock)
{
    FolderCache& c = s.records().cacheFor(folder);
    if (!c.dat || c.dat->dirty.isEmpty())
        return {};
    // A cache that no longer matches the disk drops its rebuilt records with it.
    auto d = s.records().dat(folder, lock.frame());
    if (!d)
        return std::unexpected(d.error());
    const QList<int> positions = (*d)->dirty.keys();
    for (int pos : positions) {
        const ArcRecord rec = (*d)->record((*d)->entries[pos - 1]);
        if (auto w = s.records().writeIndexLocked(folder, pos, rec, lock); !w)
            return std::unexpected(w.error());
    }
    return {};
}

namespace DvEntry {
std::expected<QString, QString> tempAttachmentCopy(const QString& folder, const QByteArray& data)
{
    if (!FileIo::makePath(folder))
        return std::unexpected(folder);
    QTemporaryFile f(folder + u"/att-XXXXXX"_s);
    f.setAutoRemove(false);
    if (!f.open())
        return std::unexpected(folder);
    const bool ok = f.write(data) == data.size() && f.flush();
    const QString path = f.fileName();
    f.close();
    if (!ok) {
        (void)FileIo::remove(path); // the failure told is the copy's
        return std::unexpected(path);
    }
    return path;
}

DvResult<UniqueFd> openStored(DvStore& s, const QString& path, const std::optional<FileId>& listed)
{
    return s.records().entryRoot()->openFile(path, nullptr, listed);
}

std::optional<FileId> listedIn(const ItemImpl& d, const QString& folder)
{
    if (!d.archive || !d.archive->ref.listed || !StorePaths::samePath(folder, d.archive->ref.folder))
        return std::nullopt;
    return d.archive->ref.listed;
}

/** The entry's folder as a save locks it: through its archive's frame where that holds one, else by its path. */
struct EntryFolder
{
    FolderAnchors::SharedFrame frame;
    std::optional<FileId> listed;
};

EntryFolder entryFolder(const ItemImpl& d)
{
    if (d.archive && d.archive->frame->ok())
        return {d.archive->frame, d.archive->ref.listed};
    return {FolderAnchors::SharedFrame::byPath(d.folder), listedIn(d, d.folder)};
}

std::optional<FileId> listedAt(const ItemImpl& d, const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? listedIn(d, path.left(slash)) : std::nullopt;
}

DvResult<void> copyStoredFile(DvStore& s, const QString& from, const QString& to, const FileIo::AtomicWrite& how,
                              const std::optional<FileId>& listed, const FileIo::PieceSink& seen)
{
    const auto in = openStored(s, from, listed);
    if (!in)
        return std::unexpected(in.error());
    if (in->get() < 0)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(from, u"Datei fehlt"_s));
    return FileIo::copyAtomicFrom(in->get(), from, to, how, seen);
}

DvResult<void> copyOut(DvStore& s, const QString& from, bool stored, const QString& target,
                       const std::optional<FileId>& listed, const FileIo::PieceSink& seen)
{
    const QString folder = QFileInfo(target).absolutePath();
    FileIo::AtomicWrite how;
    if (s.paths().realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder))) {
        how.newFileModel =
            StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), u"archive.dat"_s);
        how.within = s.paths().realDorvanRoot();
    } else {
        // Outside the archive tree the file is a copy the caller made of stored data: replaced in one
        // rename, never truncated, but not waited for on the disk (exports write thousands).
        how.durable = false;
    }
    // In pieces: a document of hundreds of megabytes must not be held in memory whole.
    return stored ? copyStoredFile(s, from, target, how, listed, seen) : FileIo::copyAtomic(from, target, how, seen);
}

/** Changing and deleting an existing entry: admin or own tree, or an own entry in a common archive. */
static bool mayChangeEntry(ItemImpl& d)
{
    DvStore& s = *d.store;
    // Where the archive holds its folder: by where the handle found it, as its lock takes it.
    if (!s.paths().inArchiveTree(*entryFolder(d).frame))
        return false;
    const AccessClass c = s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, d.folder));
    if (c == AccessClass::Admin || c == AccessClass::Own)
        return true;
    if (c != AccessClass::Common)
        return false;
    auto o = readField(d, DvFld::FldOwner);
    auto cr = readField(d, DvFld::FldCreator);
    return (o && o->toInt() == s.user().id) || (cr && cr->toInt() == s.user().id);
}

/** Delete right on the entry: admin or own tree, or an own entry in a common archive. */
bool mayDelete(ItemImpl& d)
{
    const AccessClass c = d.store->rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, d.folder));
    return mayChangeEntry(d) && ((StoreRights::accessRights(c) & DvAccess::Delete) || c == AccessClass::Common);
}

/** A data file or first attachment of that number lies in the folder locked already. */
static bool entryFilesExist(const FolderLock& lock, quint32 number)
{
    const QString base = DvInternal::entryBase(number);
    for (const QString& ext : {u".001"_s, u".000"_s, attName(1)})
        if (lock.sigOf(QFile::encodeName(base + ext)).exists)
            return true;
    return false;
}

DvResult<quint32> nextNumber(DvStore& s, const QString& folder, const DatCache& dat, quint32& highWater,
                             const FolderLock& lock, bool* knownFree)
{
    if (knownFree)
        *knownFree = false;
    // As on disk now: another process may have taken and deleted numbers since we last looked.
    if (auto a = s.records().add(folder, lock.frame()); a && (*a)->record)
        highWater = (*a)->record->highWater();
    // Numbers from ForeignNumberBase on name records without index; a number never wraps.
    constexpr quint32 kLastNumber = EntryIdx::ForeignNumberBase - 1;
    quint64 next = quint64(qMax(qMax(highWater, s.batch().pendingHighWater(folder)), dat.maxNumber)) + 1;
    // Files of this number that no record names (left by a killed save) belong to no entry:
    // a new entry takes the next free number instead of adopting them.
    if (next <= kLastNumber && s.batch().entryFilesKnownAbsent(lock, quint32(next))) {
        if (knownFree)
            *knownFree = true;
        return quint32(next);
    }
    bool taken = true;
    for (int tries = 0; next <= kLastNumber && tries < 1000; ++tries, ++next)
        if (!(taken = entryFilesExist(lock, quint32(next))))
            break;
    if (next > kLastNumber || taken)
        return fail(DvErr::InvalidName,
                    QStringLiteral("Ungültiger Name: %1").arg(DvInternal::entryBase(quint32(next))));
    return quint32(next);
}

namespace {
/**
 * One save of an entry, step by step. The folder lock is held throughout; until the index record
 * is written, a failed step puts every file the save touched back as it was.
 */
class EntrySave
{
public:
    EntrySave(ItemImpl& entry, QStringList& notRestored)
        : d(entry)
        , s(*entry.store)
        , isNew(entry.number == 0)
        , number(entry.number)
        , restoreFailures(notRestored)
    {}

    DvResult<void> run()
    {
        if (auto r = checkRights(); !r)
            return r;
        // Through the archive's handle where it holds one: the folder its listing reached.
        const EntryFolder at = entryFolder(d);
        auto locked = s.batch().lockFolder(*at.frame, at.listed);
        if (!locked)
            return std::unexpected(locked.error());
        lock = std::move(*locked);
        rollback.emplace(s, restoreFailures, *lock);
        auto saved = runLocked();
        if (!saved)
            s.batch().folderSaveFailed(d.folder);
        return saved;
    }

private:
    DvResult<void> runLocked()
    {
        auto dat = isNew ? s.records().dat(d.folder, lock->frame()) : s.records().datFor(d.folder, d.number, *lock);
        // In a batch, what the last save in this folder saw on disk holds while nothing changed since.
        asLeft =
            dat ? s.batch().folderAsLeft(d.folder, *lock, (*dat)->sig, d.archive ? &d.archive->ref : nullptr) : nullptr;
        // The archive may have been deleted while we waited for its lock.
        if (d.archive && !asLeft)
            if (auto cur = s.index().currentRecord(FolderAnchors::nowhere(), d.archive->ref); !cur)
                return std::unexpected(cur.error());
        if (!dat)
            return std::unexpected(dat.error());
        if (!(*dat)->dirty.isEmpty()) {
            if (auto f = DvInternal::flushRebuilt(s, d.folder, *lock); !f)
                return f;
            dat = s.records().dat(d.folder, lock->frame());
            if (!dat)
                return std::unexpected(dat.error());
        }
        datPath = (*dat)->path; // found and checked just now, under the lock
        datExists = (*dat)->sig.exists;
        datSig = (*dat)->sig;
        if (auto r = isNew ? takeNextNumber(**dat) : startFromStored(**dat); !r)
            return r;
        if (auto r = takeModel(); !r)
            return r;
        if (auto r = checkDataPath(); !r)
            return r;
        applyPendingChanges();
        if (auto r = storeAttachments(); !r)
            return r;
        linkInlineParts();
        if (auto r = writeContainer(); !r)
            return r;
        if (auto r = writeIndex(); !r)
            return r;
        raiseHighWater();
        adoptSaved();
        s.batch().entryFilesWritten(d.folder, *lock);
        lookAheadOfNumbers();
        return {};
    }

    /**
     * A run of saves in a folder the batch holds: the names the next new numbers are looked up by
     * (StoreBatch::entryFilesKnownAbsent, under the lock) are looked up ahead on another thread, so
     * that each look under the lock finds the kernel's answer in memory instead of searching a
     * folder of thousands of entries. Every eighth number, for the sixteen after it.
     */
    void lookAheadOfNumbers() const
    {
        constexpr quint32 kStep = 8;
        constexpr quint32 kLastNumber = EntryIdx::ForeignNumberBase - 1;
        if (!isNew || folderFd < 0 || !batchFolder || number % kStep != 0)
            return;
        // The first half was asked for at the last step already: a second look at a name costs the
        // thread a system call and tells the kernel nothing new.
        quint32& asked = batchFolder->lookedAheadTo;
        const quint32 from = asked > number && asked <= number + 2 * kStep ? asked + 1 : number + 1;
        const quint32 to = std::min(number + 2 * kStep, kLastNumber);
        if (from > to)
            return;
        asked = to;
        std::vector<QByteArray> names;
        names.reserve(3 * (to - from + 1));
        for (quint32 n = from; n <= to; ++n) {
            const QByteArray stem = DvInternal::entryBase(n).toLatin1();
            for (const char* ext : {".001", ".000", ".$01"})
                names.push_back(stem + ext);
        }
        FileIo::lookUpSoon(folderFd, std::move(names));
    }

private:
    /** Create right for a new entry; change right on an existing one. */
    DvResult<void> checkRights() const
    {
        if (auto r = live(std::shared_ptr<ItemImpl>(std::shared_ptr<ItemImpl>{}, &d)); !r)
            return r;
        if (d.detached || d.readOnly)
            return fail(DvErr::NotPermitted, u"Keine Berechtigung: Save"_s);
        // A record naming a folder outside the tree (or a link leading there) gets no files written.
        if (!s.paths().inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, d.folder)))
            return DvInternal::refusal(s, d.folder, u"Save"_s);
        const bool allowed = isNew ? (StoreRights::accessRights(s.rights().classify(
                                          FolderAnchors::Frame(FolderAnchors::Frame::noFolder, d.folder)))
                                      & DvAccess::Create)
                                         != 0
                                   : mayChangeEntry(d);
        if (!allowed)
            return fail(DvErr::NotPermitted, u"Keine Berechtigung: Save"_s);
        return {};
    }

    /**
     * In a batch, the model for new files is read once and kept with what the save checked (a
     * look at archive.dat and a read of its access list per save spared); outside, the writer reads it.
     */
    DvResult<void> takeModel()
    {
        BatchState::Folder* f = asLeft;
        if (!f && s.batch().runningBatch()) {
            // What the checks above and the number's look at archive.add saw, with the model.
            std::optional<FileIo::NewFileModel> read;
            if (datExists) {
                auto m = FileIo::readNewFileModel(datPath);
                if (!m)
                    return std::unexpected(m.error());
                read = std::move(*m);
            }
            f = s.batch().folderChecked(d.folder, d.archive ? &d.archive->ref : nullptr, std::move(read));
        }
        newModel = f && f->model ? &*f->model : nullptr;
        batchFolder = f;
        // The folder as the batch's held archive.dat opened it, checked within the root then, while
        // it is the folder locked now and the file the one found there now: no new look per file.
        const FileSig& locked = lock->sigAtLock();
        if (f && f->index && f->index->folderDev() == locked.dev && f->index->folderIno() == locked.ino
            && f->index->dev() == datSig.dev && f->index->ino() == datSig.ino)
            folderFd = f->index->folderFd();
        return {};
    }

    DvResult<void> takeNextNumber(const DatCache& dat)
    {
        auto next = nextNumber(s, d.folder, dat, highWater, *lock, &filesKnownAbsent);
        if (!next)
            return std::unexpected(next.error());
        number = *next;
        return {};
    }

    /** An existing entry starts from what is stored: its data file, else its index. */
    DvResult<void> startFromStored(const DatCache& dat)
    {
        const EntryIdx* e = dat.find(d.number);
        if (!e)
            return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
        pos = e->pos;
        oldRecord = dat.record(*e);
        // A linked entry shares its files with another archive's entry: a save here would write a
        // second data file without the shared attachments and lose the link, so it is refused.
        if (!StorePaths::samePath(QFileInfo(basePath(d)).absolutePath(), d.folder))
            return fail(DvErr::NotSupported, u"Nicht unterstützt: Save eines verknüpften Eintrags"_s);
        loadDataLocked(d, *lock, oldRecord);
        if (d.dataError)
            return std::unexpected(*d.dataError); // never overwrite what we could not read
        if (d.data) {
            data = *d.data;
        } else if (auto rec = indexRecord(d)) {
            // Entry without data file (log record): start from its index.
            for (const FieldDef& f : DvFieldTable::all())
                if (auto v = fromIndex(*rec, f.id); v && !v->isEmpty() && f.id != DvFld::FldAttachCount)
                    data.fields.insert(f.id, *v);
        }
        return {};
    }

    /** The data file path must stand in the record in full and exactly. */
    DvResult<void> checkDataPath()
    {
        base = d.folder + QLatin1Char('/') + DvInternal::entryBase(number);
        const QString tag3 = base + u".001"_s;
        const QByteArray enc = Cp1252::encode(tag3);
        if (enc.size() + 3 > ArcRecord::StringArea || Cp1252::decode(enc) != tag3)
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(tag3));
        return {};
    }

    /** Buffered fields and user fields; a content change makes a stored MIME source stale. */
    void applyPendingChanges()
    {
        bool contentChanged = !d.pendingAtts.isEmpty();
        // A new entry's fields are the pending ones: shared, not copied one by one.
        const bool adopt = data.fields.isEmpty();
        if (adopt)
            data.fields = d.pending;
        for (auto it = d.pending.cbegin(); it != d.pending.cend(); ++it) {
            if (!adopt)
                data.fields.insert(it.key(), it.value());
            if (isContentField(it.key()))
                contentChanged = true;
        }
        if (d.userFieldsChanged)
            data.userFields = d.pendingUserFields;
        if (d.pendingMime) {
            data.mime = *d.pendingMime;
            data.mimeCrc = d.pendingMimeCrc; // used only while it covers these bytes
            data.hasMime = !d.pendingMime->isEmpty();
            data.mimeCurrent = data.hasMime;
        } else if (contentChanged) {
            data.mimeCurrent = false;
        }
    }

    /** Copies the added attachments to <base>.$NN behind the ones stored. */
    DvResult<void> storeAttachments()
    {
        int nn = 0;
        for (const EntryAttachment& a : data.attachments)
            nn = qMax(nn, int(a.nn));
        for (const PendingAttachment& p : d.pendingAtts) {
            ++nn;
            const QString dest = base + attName(nn);
            if (auto w = put(dest,
                             [&](const FileIo::AtomicWrite& how) {
                                 if (p.source.isEmpty())
                                     return FileIo::writeAtomic(dest, p.data, how);
                                 return p.stored ? copyStoredFile(s, p.source, dest, how, p.storedListed)
                                                 : FileIo::copyAtomic(p.source, dest, how);
                             });
                !w)
                return w;
            EntryAttachment a;
            a.nn = quint16(nn);
            a.name = safeComponent(p.name, nn);
            a.displayName = p.displayName;
            a.contentType = p.contentType;
            a.contentId = p.contentId;
            a.date = DvValue::wallSeconds(LocalClock::now());
            a.size = quint64(p.source.isEmpty() ? p.data.size() : QFileInfo(dest).size());
            a.flags = p.flags;
            added.append(a);
        }
        data.attachments += added;
        return {};
    }

    /** Inline parts are shown from their stored copies: "cid:" links point at them. */
    void linkInlineParts()
    {
        if (added.isEmpty())
            return;
        auto html = data.fields.find(DvFld::FldHtmlDisplayContent);
        if (html == data.fields.end() || !html->toText().contains(u"cid:"_s))
            return;
        QString text = html->toText();
        for (const EntryAttachment& a : std::as_const(added)) {
            QString id = a.contentId;
            if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
                id = id.mid(1, id.size() - 2);
            if (!id.isEmpty())
                text.replace(u"cid:"_s + id, base + attName(a.nn));
        }
        *html = DvValue::fromText(text);
    }

    /** The data file (and a fax's or voice entry's raw body). */
    DvResult<void> writeContainer()
    {
        // Asked first: removing from a map still shared with the pending changes copies it.
        for (const quint32 id : {DvFld::FldRecordNumber, DvFld::FldFilePath, DvFld::FldAttachCount, DvFld::FldViewed})
            if (data.fields.contains(id))
                data.fields.remove(id);
        data.recordNumber = number;
        data.generation += 1;
        data.kind = quint16(d.kind);
        const bool split = DvKind::hasRawBody(d.kind);
        container = base + (split ? u".000"_s : u".001"_s);
        const QByteArray bytes = data.serialize();
        if (auto w = put(container,
                         [&](const FileIo::AtomicWrite& how) { return FileIo::writeAtomic(container, bytes, how); });
            !w)
            return w;
        total = bytes.size();
        if (!d.bodyFile.isEmpty() && split) {
            const QString body = base + u".001"_s;
            // In pieces: a document of hundreds of megabytes must not be held in memory whole.
            if (auto w = put(body,
                             [&](const FileIo::AtomicWrite& how) {
                                 return d.bodyStored ? copyStoredFile(s, d.bodyFile, body, how, d.bodyListed)
                                                     : FileIo::copyAtomic(d.bodyFile, body, how);
                             });
                !w)
                return w;
        }
        if (split)
            total += qMax<qint64>(0, QFileInfo(base + u".001"_s).size());
        for (const EntryAttachment& a : std::as_const(data.attachments))
            total += qint64(a.size);
        return {};
    }

    /**
     * Writes one of the entry's files through the safe writer, noted for the rollback. New files take
     * owner, mode and access list of archive.dat as found under the lock.
     */
    DvResult<void> put(const QString& path, const std::function<DvResult<void>(const FileIo::AtomicWrite&)>& write)
    {
        FileIo::AtomicWrite how;
        how.within = s.paths().realDorvanRoot();
        how.folderListed = lock->id();
        how.newFileModel = datExists ? datPath : StorePaths::fileIn(lock->frame(), u"archive.dat"_s);
        how.model = newModel;
        // A new number whose files are known to be absent needs no look at them; a file there after
        // all fails the write and is left alone, so it is noted once written.
        how.knownNew = filesKnownAbsent;
        how.folder = folderFd;
        if (filesKnownAbsent) {
            auto w = write(how);
            if (w)
                rollback->trackNew(path);
            return w;
        }
        if (auto t = rollback->track(path); !t)
            return t;
        return write(how);
    }

    /** The archive.dat record: appended for a new entry, rewritten in place otherwise. */
    DvResult<void> writeIndex()
    {
        const ArcRecord rec = DvInternal::composeIndex(data, number, d.kind, base + u".001"_s, total);
        // The cache was checked under the lock at the start of the save. A torn append leaves a
        // partial record, which readers ignore.
        auto w = s.records().writeIndexLocked(d.folder, isNew ? 0 : pos, rec, *lock);
        if (!w) {
            // Whatever part of a rewritten record got written goes back (best effort: the write
            // just failed), as does the data file.
            if (!isNew)
                if (auto back = s.records().writeIndexLocked(d.folder, pos, oldRecord, *lock); !back)
                    rollback->failed(datPath, back.error());
            return std::unexpected(w.error());
        }
        pos = *w;
        rollback->commit();
        d.savedRecord = rec.bytes();
        // Our own temporary copies (attachments of a mail read in) are no longer needed.
        for (const PendingAttachment& p : std::as_const(d.pendingAtts))
            if (p.temporaryCopy)
                (void)FileIo::remove(p.source);
        return {};
    }

    void raiseHighWater()
    {
        if (!isNew)
            return;
        // A batch writes the mark once per sync, not once per entry; a folder without archive.add
        // gets one at once, so later saves in it find it with a look instead of a search by name.
        const auto& add = s.records().cacheFor(d.folder).add;
        if (!add || !add->record || !s.batch().deferHighWater(d.folder, number, lock->id()))
            DvInternal::raiseHighWater(s, d.folder, number, highWater, *lock);
    }

    /** The handle now shows the saved state and has nothing pending. */
    void adoptSaved()
    {
        d.number = number;
        d.data = data;
        // A bulk run seldom reads an entry it saved through the same handle: in a batch the next
        // read of it reads the file again instead of a look at it now (a signature no file has).
        if (s.batch().runningBatch()) {
            d.dataSig = FileSig();
            d.dataSig.exists = true;
            d.dataSig.size = -1;
        } else {
            d.dataSig = FileSig::of(container);
        }
        d.dataError.reset();
        d.pending.clear();
        d.pendingAtts.clear();
        d.pendingMime.reset();
        d.pendingMimeCrc.reset();
        d.userFieldsChanged = false;
        d.bodyFile.clear();
        d.bodyStored = false;
    }

    ItemImpl& d;
    DvStore& s;
    const bool isNew;
    quint32 number;
    quint32 highWater = 0;
    bool filesKnownAbsent = false;        // a new number the batch knows to have no files yet
    BatchState::Folder* asLeft = nullptr; // in a batch: the folder as the last save in it left it
    const FileIo::NewFileModel* newModel = nullptr;
    BatchState::Folder* batchFolder = nullptr; // in a batch: what it keeps of the folder
    FileSig datSig;
    int folderFd = -1; // the folder held open by the batch, when it is this one
    int pos = 0;
    ArcRecord oldRecord;
    EntryData data;
    QString base, container, datPath;
    bool datExists = false;
    qint64 total = 0;
    QList<EntryAttachment> added;
    QStringList& restoreFailures; // what a rollback could not put back
    // Declared in this order so that a rollback runs while the folder is still locked.
    std::unique_ptr<FolderLock> lock;
    std::optional<SaveRollback> rollback; // made once the folder is locked
};
} // namespace

DvResult<void> saveItem(ItemImpl& d)
{
    if (auto h = d.store->batch().batchHealthy(); !h)
        return h;
    QStringList notRestored;
    auto saved = EntrySave(d, notRestored).run();
    if (saved) {
        d.store->entrySaved(); // after the folder lock is gone: a sync locks folders of its own
        return saved;
    }
    // The rollback ran as the save ended: what it could not put back is part of what went wrong.
    return std::unexpected(DvInternal::withNotUndone(saved.error(), notRestored));
}

DvResult<quint32> linkEntry(ItemImpl& src, ArchiveImpl& dest)
{
    auto unsupported = [] { return fail(DvErr::NotSupported, u"Nicht unterstützt: LinkTo"_s); };
    if (src.number == 0 || src.detached || src.readOnly)
        return unsupported();
    DvStore& s = *src.store;
    const QString folder = dest.ref.folder;
    // A linked entry's data lies in another archive; in its own it would just be a second name.
    if (StorePaths::samePath(folder, src.folder))
        return unsupported();
    if (!(StoreRights::accessRights(s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)))
          & DvAccess::Create))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: LinkTo"_s);
    const auto rec = indexRecord(src);
    if (!rec || !IndexView(*rec).isLive())
        return unsupported();
    loadData(src);
    if (src.dataError)
        return std::unexpected(*src.dataError);
    const QString container = containerPath(src);
    if (!src.data)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(container, u"Datei fehlt"_s));
    QString tag3 = container;
    if (DvKind::hasRawBody(src.kind))
        tag3 = tag3.left(tag3.size() - 4) + u".001"_s;
    // A source that shares its data file already has the index that describes it.
    ArcRecord link =
        sharesDataFile(src, *rec, container)
            ? *rec
            : DvInternal::composeIndex(*src.data, 0, src.kind, tag3, entrySize(container, *src.data, src.kind));
    if (!link.setText(ArcTag::Folder, tag3))
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(tag3));

    auto lock = s.batch().lockFolder(*dest.frame, dest.ref.listed);
    if (!lock)
        return std::unexpected(lock.error());
    // The archive may have been deleted while we waited for its lock.
    if (auto live = DvInternal::liveArchive(dest); !live)
        return std::unexpected(live.error());
    if (auto f = DvInternal::flushRebuilt(s, folder, **lock); !f)
        return std::unexpected(f.error());
    auto dat = s.records().dat(folder, (*lock)->frame());
    if (!dat)
        return std::unexpected(dat.error());
    quint32 highWater = 0;
    auto number = nextNumber(s, folder, **dat, highWater, **lock);
    if (!number)
        return number;
    IndexEditor x(link);
    x.setNumber(*number);
    x.setLinkFlags(x.linkFlags() | 0x1);
    if (auto pos = s.records().writeIndexLocked(folder, 0, link, **lock); !pos)
        return std::unexpected(pos.error());
    DvInternal::raiseHighWater(s, folder, *number, highWater, **lock);
    return *number;
}

DvEntryAsRead entryAsRead(ItemImpl& d)
{
    DvEntryAsRead r;
    if (d.number == 0 || d.detached)
        return r;
    DvStore& s = *d.store;
    RecordCaches::ReadScope scope(s.records());
    // The data file as the handle loaded it: what was read from it came with that signature. Loaded
    // before the record is taken, which a stale index is rebuilt into by the load.
    if (!d.data && !d.dataError)
        loadData(d);
    if (auto rec = indexRecord(d))
        r.record = rec->bytes();
    const QString container = containerPath(d);
    if (container.isEmpty())
        return r;
    // A name the entry's own folder was joined with is looked at through that folder's lock at the
    // delete; a data file elsewhere (a linked entry's) by its path.
    const QString own = d.folder + u'/';
    const auto add = [&](const QString& path, const FileSig& sig) {
        const bool inOwn = path.startsWith(own) && path.indexOf(u'/', own.size()) < 0;
        r.files.append({path, inOwn ? QFile::encodeName(path.mid(own.size())) : QByteArray(), sig});
    };
    // A handle that saved the entry in a batch keeps no signature of its own (size -1): the file as it is.
    add(container, d.dataSig.exists && d.dataSig.size < 0 ? s.records().stat(container) : d.dataSig);
    const QString base = basePath(d);
    if (DvKind::hasRawBody(d.kind))
        add(base + u".001"_s, s.records().stat(base + u".001"_s));
    if (d.data)
        for (const EntryAttachment& a : d.data->attachments)
            add(base + attName(a.nn), s.records().stat(base + attName(a.nn)));
    return r;
}

/** The first thing of the entry that is no longer as asRead says, looked at on the disk now; "" when none. */
static QString changedSince(const DvEntryAsRead& asRead, const ArcRecord& now, const FolderLock& lock)
{
    if (now.bytes() != asRead.record)
        return u"archive.dat"_s;
    for (const DvEntryAsRead::File& f : asRead.files)
        if (!((f.inLock.isEmpty() ? FolderAnchors::sig(f.path) : lock.sigOf(f.inLock)) == f.sig))
            return QFileInfo(f.path).fileName();
    return {};
}

DvResult<void> deleteItem(ItemImpl& d, const DvEntryAsRead* asRead)
{
    if (d.number == 0 || d.detached || d.readOnly)
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Delete"_s);
    DvStore& s = *d.store;
    if (!mayDelete(d))
        return DvInternal::refusal(s, d.folder, u"Delete"_s);
    // The folder the archive's listing reached, through the handle it holds where it holds one; the
    // entry's folder is its archive's.
    const EntryFolder at = entryFolder(d);
    auto lock = s.batch().lockFolder(*at.frame, at.listed);
    if (!lock)
        return std::unexpected(lock.error());
    if (auto f = DvInternal::flushRebuilt(s, d.folder, **lock); !f)
        return f;
    auto datc = s.records().datFor(d.folder, d.number, **lock);
    if (!datc)
        return std::unexpected(datc.error());
    const EntryIdx* found = (*datc)->find(d.number);
    if (!found)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    const EntryIdx e = *found;
    ArcRecord rec = (*datc)->record(e);
    // Proved under the lock, at the moment of the delete: another process may have saved the entry
    // since it was read, and what it saved would be lost with it.
    if (asRead)
        if (const QString changed = changedSince(*asRead, rec, **lock); !changed.isEmpty())
            return fail(DvErr::ItemChanged,
                        QStringLiteral("Eintrag wurde seit dem Lesen geändert (%1), er bleibt erhalten").arg(changed));
    IndexEditor x(rec);
    const bool linked = x.isLinked();
    const int recordedAtts = x.attachCount();
    const QString tag3 = rec.text(ArcTag::Folder).value_or(QString());
    x.setFormat(IndexView::Tombstone);
    if (auto w = s.records().writeIndexLocked(d.folder, e.pos, rec, **lock); !w)
        return std::unexpected(w.error());
    const bool foreignData = !tag3.isEmpty() && !StorePaths::samePath(QFileInfo(tag3).absolutePath(), d.folder);
    if (!linked && !foreignData) {
        // Known names only: listing a folder of 50,000 entries per delete would make deletes quadratic.
        // In the own folder (no data elsewhere): what basePath gives for a tombstone.
        const QString base = d.folder + u'/' + DvInternal::entryBase(d.number);
        int atts = recordedAtts;
        loadDataLocked(d, **lock, rec); // the tombstone, as the index now holds it
        if (d.data)
            for (const EntryAttachment& a : d.data->attachments)
                atts = qMax(atts, int(a.nn));
        // Best effort: the entry is deleted whether or not its files go.
        const FileId locked = (*lock)->id();
        for (int ext = 0; ext <= 9; ++ext)
            s.batch().removeEntryFile(base + QStringLiteral(".%1").arg(ext, 3, 10, QLatin1Char('0')), locked);
        for (int nn = 1; nn <= atts; ++nn)
            s.batch().removeEntryFile(base + attName(nn), locked);
    }
    // Deleted records are dropped once they pass a quarter of the file, but for those whose files a
    // batch still owes; a failure here loses nothing.
    // Counted in the cache as the tombstone left it (the slot datFor gave: nothing since made or
    // dropped a folder's cache); compactLocked reads the file again itself.
    const DatCache& after = **datc;
    if ((after.tombstones - s.batch().removalsOwed(d.folder).size()) * 4 > qMax<qsizetype>(1, after.entries.size()))
        (void)DvInternal::compactLocked(s, d.folder, **lock);
    d.data.reset();
    return {};
}
} // namespace DvEntry

// Reading an entry: its index record, its data file, and field values from either.
#include "dvhost/dvitementry.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace DvEntry {
const quint32 kContentFields[] = {
    DvFld::FldSubject,           DvFld::FldRecipient, DvFld::FldCc,   DvFld::FldBcc,         DvFld::FldSender,
    DvFld::FldSRFromDisplay,     DvFld::FldReceiver,  DvFld::FldDate, DvFld::FldTextContent, DvFld::FldHtmlContent,
    DvFld::FldHtmlDisplayContent};

bool isContentField(quint32 id)
{
    for (quint32 c : kContentFields)
        if (c == id)
            return true;
    return false;
}

QString attName(int nn)
{
    return nn < 100 ? QStringLiteral(".$%1").arg(nn, 2, 10, QLatin1Char('0')) : QStringLiteral(".$%1").arg(nn);
}

QString safeComponent(QString name, int nn)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    QString out;
    for (QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    out.replace(u".."_s, u"."_s);
    out = out.trimmed();
    if (out.isEmpty() || out == u".")
        out = QStringLiteral("Anhang%1").arg(nn, 2, 10, QLatin1Char('0'));
    return out;
}

/** The folder the entry's archive holds; one that found none where there is no archive. */
static const FolderAnchors::Frame& heldBy(const ItemImpl& d)
{
    return d.archive ? *d.archive->frame : FolderAnchors::nowhere();
}

/**
 * The index of the entry's folder, when it was read from the folder a walk listed (or none listed it):
 * read again from another folder put under the name since, it would describe another archive's entry
 * of the same number.
 */
static DvResult<DatCache*> entryDat(ItemImpl& d, const FolderAnchors::Frame& at)
{
    auto dat = d.store->records().dat(d.folder, at);
    if (dat && d.archive && !TreeIndex::fromListed((*dat)->from, d.archive->ref)
        && StorePaths::samePath(d.folder, d.archive->ref.folder))
        return std::unexpected(FileIo::replacedError(d.folder));
    return dat;
}

DvResult<void> live(const std::shared_ptr<ItemImpl>& d)
{
    if (!d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    if (auto r = d->store->checkSession(); !r)
        return r;
    if (d->detached || d->number == 0)
        return {};
    auto dat = entryDat(*d, heldBy(*d));
    if (!dat)
        return std::unexpected(dat.error());
    if (!(*dat)->find(d->number)) {
        // A folder gone from under its name reads as an archive without entries: they were not deleted.
        if (!(*dat)->sig.exists && !FolderAnchors::isFolder(d->folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(d->folder));
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    }
    return {};
}

/** The entry's index record, when it has one, read through `at`: its archive's folder or its lock's. */
static std::optional<ArcRecord> indexRecordAt(ItemImpl& d, const FolderAnchors::Frame& at)
{
    if (d.number == 0 || d.detached)
        return std::nullopt;
    auto dat = entryDat(d, at);
    if (!dat)
        return std::nullopt;
    const EntryIdx* e = (*dat)->find(d.number);
    if (!e)
        return std::nullopt;
    return (*dat)->record(*e);
}

/**
 * A folder tag 3 may send an entry's reads to: its own, or another existing folder inside the archive
 * tree (a linked entry's). A record naming anything else is read from the own folder.
 */
static bool usableDataFolder(ItemImpl& d, const QString& folder)
{
    if (StorePaths::samePath(folder, d.folder))
        return true;
    return QFileInfo(folder).isDir() && d.store->paths().realRelToRootOnDisk(folder).has_value();
}

QString basePath(ItemImpl& d)
{
    if (auto rec = indexRecord(d); rec && IndexView(*rec).isLive()) {
        const QFileInfo tag3(rec->text(ArcTag::Folder).value_or(QString()));
        const QString folder = tag3.absolutePath();
        if (!tag3.fileName().isEmpty() && !StorePaths::samePath(folder, d.folder) && usableDataFolder(d, folder)) {
            QString name = tag3.fileName();
            if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
                name.truncate(dot);
            return folder + QLatin1Char('/') + name;
        }
    }
    return d.folder + QLatin1Char('/') + DvInternal::entryBase(d.number);
}

QString entryContainer(const QString& folder, quint32 number, int kind)
{
    return folder + QLatin1Char('/') + DvInternal::entryBase(number)
           + (DvKind::hasRawBody(kind) ? u".000"_s : u".001"_s);
}

std::optional<ArcRecord> indexRecord(ItemImpl& d) { return indexRecordAt(d, heldBy(d)); }

/** The data file the entry reads, by its index record rec as read (none: the entry has none). */
static QString containerFrom(ItemImpl& d, const std::optional<ArcRecord>& rec)
{
    QString p;
    if (rec) {
        // The same record in the same folder gives the same answer where the disk is not asked.
        if (!d.containerRecord.isEmpty() && d.containerRecord == rec->bytes() && d.containerFolder == d.folder)
            return d.containerAnswer;
        auto keep = [&](const QString& answer) {
            d.containerRecord = rec->bytes();
            d.containerFolder = d.folder;
            d.containerAnswer = answer;
            return answer;
        };
        const IndexView x(*rec);
        const auto tag3 = rec->text(ArcTag::Folder);
        if (x.isLive() && !tag3)
            return keep(entryContainer(d.folder, d.number, d.kind)); // torn list: the files go by base name
        p = tag3.value_or(QString());
        if (!p.isEmpty()) {
            if (!x.hasIndex())
                return keep(p); // foreign record: tag 3 names the container itself
            if (DvKind::hasRawBody(d.kind))
                p = p.left(p.size() - 4) + u".000"_s;
            // Moved or rebased: fall back to the own folder. In the own folder both answers are
            // one path, and the disk need not be asked (this runs for every field read).
            const QString own = d.folder + QLatin1Char('/') + QFileInfo(p).fileName();
            if (own == p)
                return keep(p);
            if (usableDataFolder(d, QFileInfo(p).absolutePath()))
                return p;
            return own;
        }
        return keep(QString());
    }
    return entryContainer(d.folder, d.number, d.kind);
}

QString containerPath(ItemImpl& d) { return containerFrom(d, indexRecordAt(d, heldBy(d))); }

bool sharesDataFile(const ItemImpl& d, const ArcRecord& rec, const QString& container)
{
    return IndexView(rec).isLinked() || !StorePaths::samePath(QFileInfo(container).absolutePath(), d.folder);
}

qint64 entrySize(const QString& container, const EntryData& data, int kind)
{
    qint64 total = QFileInfo(container).size();
    if (DvKind::hasRawBody(kind))
        total += qMax<qint64>(0, QFileInfo(container.left(container.size() - 4) + u".001"_s).size());
    for (const EntryAttachment& a : data.attachments)
        total += qint64(a.size);
    return total;
}

/** The data file is newer than the entry's index: rebuild the index now, write it at the next write. */
static void refreshStaleIndex(ItemImpl& d, const QString& container, const FolderAnchors::Frame& at)
{
    auto rec = indexRecordAt(d, at);
    if (!rec || !IndexView(*rec).isLive() || !d.data || IndexView(*rec).generation() == d.data->generation
        || d.data->recordNumber != d.number || sharesDataFile(d, *rec, container))
        return;
    auto dat = d.store->records().dat(d.folder, at);
    if (!dat)
        return;
    const EntryIdx* e = (*dat)->find(d.number);
    if (!e)
        return;
    QString tag3 = container;
    if (DvKind::hasRawBody(d.kind))
        tag3 = tag3.left(tag3.size() - 4) + u".001"_s;
    const ArcRecord fixed =
        DvInternal::composeIndex(*d.data, d.number, d.kind, tag3, entrySize(container, *d.data, d.kind));
    d.store->records().datRebuilt(d.folder, e->pos, fixed);
}

static void load(ItemImpl& d, const FolderLock* lock, const ArcRecord* rec);

/**
 * load under the lock, of the data file `name` in the folder locked (folderFd, the lock's): one look
 * at it where a load is kept (its signature, as the lock sees it), else opened at once and its
 * signature taken from the file opened. A stale index is rebuilt only for a live record: a
 * tombstone is what the index holds now.
 */
static void loadFrom(ItemImpl& d, int folderFd, const QString& path, const QString& name, const FolderLock& lock,
                     const ArcRecord* rec)
{
    if (d.data || d.dataError)
        if (const FileSig sig = lock.sigOf(QFile::encodeName(name)); sig.exists && d.dataSig.vouchesFor(sig))
            return;
    d.data.reset();
    d.dataError.reset();
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    auto opened = FileIo::TreeRoot::openFileIn(folderFd, name, path, &st);
    if (!opened) {
        d.dataSig = FileSig();
        d.dataError = opened.error();
        return;
    }
    if (opened->get() < 0) {
        d.dataSig = FileSig();
        return;
    }
    d.dataSig = FileSig::of(st, taken);
    QByteArray bytes;
    if (auto r = readAsSigned(opened->get(), st.st_size, path, bytes); !r) {
        d.dataError = r.error();
        return;
    }
    auto parsed = EntryData::parse(bytes, path);
    if (!parsed) {
        d.dataError = parsed.error();
        return;
    }
    d.data = *parsed;
    if (!rec || IndexView(*rec).isLive())
        refreshStaleIndex(d, path, lock.frame());
}

DvError vanished(const QString& path)
{
    return DvError{DvErr::ItemDeleted,
                   QStringLiteral("Eintrag wurde inzwischen gelöscht oder verschoben: %1").arg(path)};
}

void loadData(ItemImpl& d) { load(d, nullptr, nullptr); }

void loadDataLocked(ItemImpl& d, const FolderLock& lock, const ArcRecord& record) { load(d, &lock, &record); }

static void load(ItemImpl& d, const FolderLock* lock, const ArcRecord* rec)
{
    if (d.number == 0 || d.detached)
        return;
    const QString path = rec ? containerFrom(d, *rec) : containerPath(d);
    if (path.isEmpty()) {
        d.data.reset();
        d.dataError.reset();
        return;
    }
    // Under the lock, from the disk, through the locked folder where the file lies in it.
    if (lock) {
        // A name joined to the entry's own folder lies in the folder locked: read through the lock's
        // own descriptor, the open the look at the file (its signature from the file opened).
        const QString own = d.folder + u'/';
        if (const FolderAnchors::FrameFolder locked(lock->frame());
            locked && path.startsWith(own) && path.indexOf(u'/', own.size()) < 0) {
            loadFrom(d, locked.fd(), path, path.mid(own.size()), *lock, rec);
            return;
        }
    }
    const FileSig sig = lock ? FolderAnchors::sig(path)
                             : d.store->records().stat(path); // inside a read call, asked once with indexCurrent
    if ((d.data || d.dataError) && d.dataSig.vouchesFor(sig) && sig.exists)
        return;
    d.dataSig = sig;
    d.data.reset();
    d.dataError.reset();
    const auto root = d.store->records().entryRoot();
    if (!sig.exists) {
        // A dangling link has no stat of its own, yet it is no missing file: refused as any link.
        // Closed at once: only a refusal to open counts here. A file the record names and nobody
        // has is gone under us: what the index still says of it is no entry to read or copy.
        const auto opened = root->openFile(path, nullptr, listedAt(d, path));
        if (!opened || opened->get() < 0) {
            d.dataError = opened ? vanished(path) : opened.error();
            return;
        }
        d.dataSig = FileSig(); // there after all: read, with no signature to vouch for it later
    }
    // Not in the folder locked: by its path.
    auto bytes = root->readAll(path, listedAt(d, path));
    if (!bytes) {
        d.dataError = bytes.error();
        return;
    }
    if (!*bytes) {
        d.dataSig = FileSig();
        d.dataError = vanished(path); // removed between the look and the read
        return;
    }
    auto parsed = EntryData::parse(**bytes, path);
    if (!parsed) {
        d.dataError = parsed.error();
        return;
    }
    d.data = *parsed;
    refreshStaleIndex(d, path, lock ? lock->frame() : heldBy(d));
}

void adoptData(ItemImpl& d, const QString& path, const FileSig& sig, EntryData data)
{
    d.dataSig = sig;
    d.dataError.reset();
    d.data = std::move(data);
    refreshStaleIndex(d, path, heldBy(d));
}

/**
 * The index still describes the data file (same generation). Costs a stat and, when the file
 * changed, a read of its 32-byte header; no data file means the index is all there is.
 */
static bool indexCurrent(ItemImpl& d, const ArcRecord& rec)
{
    const QString path = containerPath(d);
    if (path.isEmpty() || sharesDataFile(d, rec, path))
        return true;
    const FileSig sig = d.store->records().stat(path);
    if (!sig.exists)
        return true;
    if (!d.headerSig.vouchesFor(sig)) {
        d.headerSig = sig;
        d.headerGeneration.reset();
        if (auto h = d.store->records().entryRoot()->readHead(path, EntryData::HeaderSize, listedAt(d, path)))
            d.headerGeneration = EntryData::headerGeneration(*h);
    }
    return d.headerGeneration && *d.headerGeneration == IndexView(rec).generation();
}

std::optional<DvValue> fromIndex(const ArcRecord& r, quint32 id)
{
    const IndexView x(r);
    if (!x.isLive())
        return std::nullopt;
    auto str = [&](quint8 tag) -> std::optional<DvValue> {
        if (!x.exact(tag))
            return std::nullopt;
        auto t = r.text(tag);
        if (!t)
            return std::nullopt;
        return t->isEmpty() ? DvValue() : DvValue::fromText(*t);
    };
    switch (id) {
    case DvFld::FldStatus: return DvValue::fromInt(x.status());
    case DvFld::FldLinkFlags: return DvValue::fromInt(x.linkFlags());
    case DvFld::FldDate: return DvValue::fromDate(x.date());
    case DvFld::FldSendStatus: return DvValue::fromInt(x.sendStatus());
    case DvFld::FldMsgFlags: return DvValue::fromInt(x.msgFlags());
    case DvFld::FldOwner: return DvValue::fromInt(x.owner());
    case DvFld::FldCreator: return DvValue::fromInt(x.creator());
    case DvFld::FldPriority: return DvValue::fromInt(x.priority());
    case DvFld::FldMessageType: return DvValue::fromInt(x.messageType());
    case DvFld::FldExternal: return DvValue::fromBool(x.external());
    case DvFld::FldRating: return DvValue::fromInt(x.rating());
    case DvFld::FldDocType: return DvValue::fromInt(x.docType());
    case DvFld::FldExtDocType: return DvValue::fromInt(x.extDocType());
    case DvFld::FldAttachCount: return DvValue::fromInt(x.attachCount());
    case DvFld::FldPages: return DvValue::fromInt(x.pages());
    case DvFld::FldSubject: return str(ArcTag::Subject);
    case DvFld::FldSender: return str(ArcTag::Sender);
    case DvFld::FldReceiver: return str(ArcTag::Receiver);
    case DvFld::FldDistributionId: return str(ArcTag::DistributionId);
    case DvFld::FldSRFromDisplay: return str(ArcTag::SenderDisplay);
    case DvFld::FldLinkTarget: return str(ArcTag::LinkTarget);
    default: return std::nullopt;
    }
}

static bool isIndexInt(quint32 id)
{
    switch (id) {
    case DvFld::FldStatus:
    case DvFld::FldLinkFlags:
    case DvFld::FldDate:
    case DvFld::FldSendStatus:
    case DvFld::FldMsgFlags:
    case DvFld::FldOwner:
    case DvFld::FldCreator:
    case DvFld::FldPriority:
    case DvFld::FldMessageType:
    case DvFld::FldExternal:
    case DvFld::FldRating:
    case DvFld::FldDocType:
    case DvFld::FldExtDocType:
    case DvFld::FldPages: return true;
    default: return false;
    }
}

static int attachmentCount(ItemImpl& d)
{
    int n = int(d.pendingAtts.size());
    if (d.number == 0 || d.detached)
        return n + (d.data ? int(d.data->attachments.size()) : 0);
    if (!d.data)
        if (auto r = indexRecord(d); r && IndexView(*r).isLive() && indexCurrent(d, *r))
            return n + IndexView(*r).attachCount();
    loadData(d);
    if (d.data)
        return n + int(d.data->attachments.size());
    return n;
}

DvResult<DvValue> readField(ItemImpl& d, quint32 id)
{
    if (id == DvFld::FldViewed) {
        auto st = readField(d, DvFld::FldStatus);
        if (!st)
            return st;
        return DvValue::fromBool((st->toInt() & DvStatus::Viewed) != 0);
    }
    if (id == DvFld::FldClearedOnCopy)
        return DvValue::fromBool(d.clearedOnCopy);
    if (auto it = d.pending.find(id); it != d.pending.end())
        return *it;
    if (id == DvFld::FldRecordNumber)
        return d.number ? DvValue::fromInt(qint32(d.number)) : DvValue();
    if (id == DvFld::FldFilePath)
        return d.number && !d.detached ? DvValue::fromText(basePath(d)) : DvValue();
    if (id == DvFld::FldAttachCount)
        return DvValue::fromInt(attachmentCount(d));
    if (d.number == 0 || d.detached)
        return d.data ? d.data->fields.value(id) : DvValue();
    const auto rec = indexRecord(d);
    // Listing values come from the index alone, unless the data file is newer. A field the index
    // does not hold needs the data file anyway: no look at its header first.
    if (rec && IndexView(*rec).isLive() && !d.data)
        if (auto v = fromIndex(*rec, id); v && indexCurrent(d, *rec))
            return *v;
    loadData(d);
    if (d.data) {
        if (rec && IndexView(*rec).isLive()
            && (IndexView(*rec).generation() == d.data->generation || sharesDataFile(d, *rec, containerPath(d))))
            if (auto v = fromIndex(*rec, id); v && isIndexInt(id))
                return *v;
        return d.data->fields.value(id);
    }
    if (rec)
        if (auto v = fromIndex(*rec, id))
            return *v;
    if (d.dataError)
        return std::unexpected(*d.dataError);
    return DvValue();
}

DvResult<void> writeField(ItemImpl& d, quint32 id, const DvValue& v)
{
    auto def = DvFieldTable::byId(id);
    if (!def)
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(id, 8, 16, QLatin1Char('0')));
    if (def->readOnly || d.detached || d.readOnly)
        return fail(DvErr::ReadOnlyField, QStringLiteral("Feld ist schreibgeschützt: %1").arg(def->name));
    // A value of the field's type is taken as it is: one copy, into the pending changes.
    DvValue converted;
    if (v.type() != def->type && !v.convertTo(def->type, converted))
        return fail(DvErr::InvalidValue, QStringLiteral("Ungültiger Wert für Feld %1").arg(def->name));
    const DvValue& conv = v.type() == def->type ? v : converted;
    if (id == DvFld::FldClearedOnCopy) {
        d.clearedOnCopy = conv.toBool();
        return {};
    }
    if ((id == DvFld::FldOwner || id == DvFld::FldCreator) && !d.store->rights().isAdmin())
        return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: %1").arg(def->name));
    if (id == DvFld::FldViewed) {
        auto st = readField(d, DvFld::FldStatus);
        const qint32 s = st ? st->toInt() : 0;
        d.pending.insert(DvFld::FldStatus,
                         DvValue::fromInt(conv.toBool() ? (s | DvStatus::Viewed) : (s & ~DvStatus::Viewed)));
        return {};
    }
    d.pending.insert(id, conv);
    if (isContentField(id))
        d.pendingMime.reset(); // a source set before no longer is this mail
    return {};
}

DvResult<void> appendAddress(ItemImpl& d, quint32 id, const QString& address, const QString& name)
{
    const QStringList row{address, name};
    // A list buffered before passed writeField then, and nothing that let it do so changes after.
    if (auto it = d.pending.find(id); it != d.pending.end() && it->appendRow(row, 2)) {
        if (isContentField(id))
            d.pendingMime.reset();
        return {};
    }
    auto v = readField(d, id);
    if (!v)
        return std::unexpected(v.error());
    DvTable t = v->toTable();
    t.columns = 2;
    t.rows.append(row);
    return writeField(d, id, DvValue::fromTable(t));
}
} // namespace DvEntry

using namespace DvEntry;

ArcRecord DvInternal::composeIndex(const EntryData& data, quint32 number, int kind, const QString& tag3,
                                   qint64 totalSize)
{
    ArcRecord r;
    IndexEditor x(r);
    x.setFormat(IndexView::Live);
    x.setKind(quint8(kind));
    x.setNumber(number);
    const auto& f = data.fields;
    x.setStatus(f.value(DvFld::FldStatus).toInt());
    x.setLinkFlags(f.value(DvFld::FldLinkFlags).toInt());
    x.setDate(f.value(DvFld::FldDate).toDate());
    x.setSendStatus(f.value(DvFld::FldSendStatus).toInt());
    x.setMsgFlags(f.value(DvFld::FldMsgFlags).toInt());
    x.setOwner(f.value(DvFld::FldOwner).toInt());
    x.setCreator(f.value(DvFld::FldCreator).toInt());
    x.setPriority(qint16(f.value(DvFld::FldPriority).toInt()));
    x.setMessageType(qint16(f.value(DvFld::FldMessageType).toInt()));
    x.setExternal(f.value(DvFld::FldExternal).toBool());
    x.setRating(qint16(f.value(DvFld::FldRating).toInt()));
    x.setDocType(f.value(DvFld::FldDocType).toInt());
    x.setExtDocType(f.value(DvFld::FldExtDocType).toInt());
    x.setAttachCount(qint32(data.attachments.size()));
    x.setPages(f.value(DvFld::FldPages).toInt());
    x.setTotalSize(totalSize);
    x.setGeneration(data.generation);
    quint16 inexact = 0;
    QList<ArcRecord::Entry> list{{ArcTag::Folder, Cp1252::encode(tag3)}};
    int used = ArcRecord::entriesSize(list);
    QStringList attNames;
    for (const EntryAttachment& a : data.attachments)
        attNames << a.name;
    const QList<QPair<quint8, QString>> strings = {{ArcTag::Subject, f.value(DvFld::FldSubject).toText()},
                                                   {ArcTag::Sender, f.value(DvFld::FldSender).toText()},
                                                   {ArcTag::Receiver, f.value(DvFld::FldReceiver).toText()},
                                                   {ArcTag::FirstTo, f.value(DvFld::FldRecipient).cell(0, 0)},
                                                   {ArcTag::DistributionId, f.value(DvFld::FldDistributionId).toText()},
                                                   {ArcTag::SenderDisplay, f.value(DvFld::FldSRFromDisplay).toText()},
                                                   {ArcTag::LinkTarget, f.value(DvFld::FldLinkTarget).toText()},
                                                   {ArcTag::AttachNames, attNames.join(QLatin1Char(';'))}};
    for (const auto& [tag, text] : strings) {
        if (text.isEmpty())
            continue;
        QByteArray enc = Cp1252::encode(text);
        enc.replace('\0', '?');
        if (Cp1252::decode(enc) != text)
            inexact |= quint16(1u << tag);
        const int room = ArcRecord::StringArea - used - 2;
        if (room <= 0) {
            inexact |= quint16(1u << tag);
            continue;
        }
        if (enc.size() > room) {
            enc.truncate(room);
            inexact |= quint16(1u << tag);
        }
        list.append({tag, enc});
        used += 2 + int(enc.size());
    }
    x.setInexactMask(inexact);
    r.setEntries(list);
    return r;
}

std::optional<ArcRecord> DvInternal::rebuildIndex(const QString& folder, const ArcRecord& old,
                                                  const FileIo::TreeRoot& root)
{
    const IndexView x(old);
    const quint32 number = x.number();
    const int kind = x.kind();
    if (x.isLinked())
        return std::nullopt; // a linked entry's data file is not its own
    const QString container = entryContainer(folder, number, kind);
    auto bytes = root.readAll(container);
    if (!bytes || !*bytes)
        return std::nullopt;
    auto data = EntryData::parse(**bytes, container);
    if (!data || data->recordNumber != number)
        return std::nullopt;
    return composeIndex(*data, number, kind, folder + QLatin1Char('/') + entryBase(number) + u".001"_s,
                        entrySize(container, *data, kind));
}

#include "dvhost/dvitem.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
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

DvResult<void> live(const std::shared_ptr<ItemImpl>& d)
{
    if (!d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    if (auto r = d->store->checkSession(); !r)
        return r;
    if (d->detached || d->number == 0)
        return {};
    auto dat = d->store->dat(d->folder);
    if (!dat)
        return std::unexpected(dat.error());
    if (!(*dat)->find(d->number))
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    return {};
}

/** The entry's index record, when it has one. */
std::optional<ArcRecord> indexRecord(ItemImpl& d)
{
    if (d.number == 0 || d.detached)
        return std::nullopt;
    auto dat = d.store->dat(d.folder);
    if (!dat)
        return std::nullopt;
    const EntryIdx* e = (*dat)->find(d.number);
    if (!e)
        return std::nullopt;
    return (*dat)->record(*e);
}

QString basePath(const ItemImpl& d) { return d.folder + QLatin1Char('/') + DvInternal::entryBase(d.number); }

QString entryContainer(const QString& folder, quint32 number, int kind)
{
    return folder + QLatin1Char('/') + DvInternal::entryBase(number)
           + (DvKind::hasRawBody(kind) ? u".000"_s : u".001"_s);
}

QString containerPath(ItemImpl& d)
{
    QString p;
    if (auto rec = indexRecord(d)) {
        const IndexView x(*rec);
        if (x.isLive() && !rec->text(ArcTag::Folder))
            return entryContainer(d.folder, d.number, d.kind); // torn list: the files go by base name
        p = rec->text(ArcTag::Folder).value_or(QString());
        if (!p.isEmpty()) {
            if (!x.hasIndex())
                return p; // foreign record: tag 3 names the container itself
            if (DvKind::hasRawBody(d.kind))
                p = p.left(p.size() - 4) + u".000"_s;
            if (QFileInfo(QFileInfo(p).absolutePath()).isDir())
                return p;
            // Moved or rebased: fall back to the own folder.
            const QString own = d.folder + QLatin1Char('/') + QFileInfo(p).fileName();
            return own;
        }
        return {};
    }
    return entryContainer(d.folder, d.number, d.kind);
}

/** A linked entry, or one whose data file lies elsewhere, shares that file: its own index is its truth. */
bool sharesDataFile(const ItemImpl& d, const ArcRecord& rec, const QString& container)
{
    return IndexView(rec).isLinked() || !DvStore::samePath(QFileInfo(container).absolutePath(), d.folder);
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
void refreshStaleIndex(ItemImpl& d, const QString& container)
{
    auto rec = indexRecord(d);
    if (!rec || !IndexView(*rec).isLive() || !d.data || IndexView(*rec).generation() == d.data->generation
        || d.data->recordNumber != d.number || sharesDataFile(d, *rec, container))
        return;
    auto dat = d.store->dat(d.folder);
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
    d.store->datRebuilt(d.folder, e->pos, fixed);
}

/** Loads the data file; data stays empty when there is none, dataError is set when unreadable. */
void loadData(ItemImpl& d)
{
    if (d.number == 0 || d.detached)
        return;
    const QString path = containerPath(d);
    if (path.isEmpty()) {
        d.data.reset();
        d.dataError.reset();
        return;
    }
    const FileSig sig = FileSig::of(path);
    if ((d.data || d.dataError) && sig == d.dataSig)
        return;
    d.dataSig = sig;
    d.data.reset();
    d.dataError.reset();
    if (!sig.exists)
        return;
    auto bytes = FileIo::readAll(path);
    if (!bytes) {
        d.dataError = bytes.error();
        return;
    }
    if (!*bytes)
        return;
    auto parsed = EntryData::parse(**bytes, path);
    if (!parsed) {
        d.dataError = parsed.error();
        return;
    }
    d.data = *parsed;
    refreshStaleIndex(d, path);
}

/**
 * The index still describes the data file (same generation). Costs a stat and, when the file
 * changed, a read of its 32-byte header; no data file means the index is all there is.
 */
bool indexCurrent(ItemImpl& d, const ArcRecord& rec)
{
    const QString path = containerPath(d);
    if (path.isEmpty() || sharesDataFile(d, rec, path))
        return true;
    const FileSig sig = d.store->stat(path);
    if (!sig.exists)
        return true;
    if (!(sig == d.headerSig)) {
        d.headerSig = sig;
        d.headerGeneration.reset();
        if (auto h = FileIo::readHead(path, EntryData::HeaderSize))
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

bool isIndexInt(quint32 id)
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

int attachmentCount(ItemImpl& d)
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
    // Listing values come from the index alone, unless the data file is newer.
    if (rec && IndexView(*rec).isLive() && !d.data && indexCurrent(d, *rec))
        if (auto v = fromIndex(*rec, id))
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
    DvValue conv;
    if (!v.convertTo(def->type, conv))
        return fail(DvErr::InvalidValue, QStringLiteral("Ungültiger Wert für Feld %1").arg(def->name));
    if (id == DvFld::FldClearedOnCopy) {
        d.clearedOnCopy = conv.toBool();
        return {};
    }
    if ((id == DvFld::FldOwner || id == DvFld::FldCreator) && !d.store->isAdmin())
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

} // namespace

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

std::optional<ArcRecord> DvInternal::rebuildIndex(const QString& folder, const ArcRecord& old)
{
    const IndexView x(old);
    const quint32 number = x.number();
    const int kind = x.kind();
    if (x.isLinked())
        return std::nullopt; // a linked entry's data file is not its own
    const QString container = entryContainer(folder, number, kind);
    auto bytes = FileIo::readAll(container);
    if (!bytes || !*bytes)
        return std::nullopt;
    auto data = EntryData::parse(**bytes, container);
    if (!data || data->recordNumber != number)
        return std::nullopt;
    return composeIndex(*data, number, kind, folder + QLatin1Char('/') + entryBase(number) + u".001"_s,
                        entrySize(container, *data, kind));
}

DvResult<void> DvInternal::flushRebuilt(DvStore& s, const QString& folder)
{
    FolderCache& c = s.cacheFor(folder);
    if (!c.dat || c.dat->dirty.isEmpty())
        return {};
    // A cache that no longer matches the disk drops its rebuilt records with it.
    auto d = s.dat(folder);
    if (!d)
        return std::unexpected(d.error());
    const QList<int> positions((*d)->dirty.begin(), (*d)->dirty.end());
    for (int pos : positions) {
        const ArcRecord rec = (*d)->record((*d)->entries[pos - 1]);
        if (auto w = RecordFile::write((*d)->path, pos, rec); !w)
            return w;
        s.datWritten(folder, pos, rec);
    }
    return {};
}

namespace {

DvResult<void> copyFileAtomic(const QString& from, const QString& to)
{
    auto bytes = FileIo::readAll(from);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (!*bytes)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(from, u"Datei fehlt"_s));
    return DvStore::writeFile(to, **bytes);
}

bool mayChangeEntry(ItemImpl& d);

/** Delete right on the entry: admin or own tree, or an own entry in a common archive. */
bool mayDelete(ItemImpl& d)
{
    const AccessClass c = d.store->classify(d.folder);
    return mayChangeEntry(d) && ((DvStore::accessRights(c) & DvAccess::Delete) || c == AccessClass::Common);
}

/** Changing and deleting an existing entry: admin or own tree, or an own entry in a common archive. */
bool mayChangeEntry(ItemImpl& d)
{
    DvStore& s = *d.store;
    const AccessClass c = s.classify(d.folder);
    if (c == AccessClass::Admin || c == AccessClass::Own)
        return true;
    if (c != AccessClass::Common)
        return false;
    auto o = readField(d, DvFld::FldOwner);
    auto cr = readField(d, DvFld::FldCreator);
    return (o && o->toInt() == s.user.id) || (cr && cr->toInt() == s.user.id);
}

/** A data file or first attachment of that number lies in the folder already. */
bool entryFilesExist(const QString& folder, quint32 number)
{
    const QString base = folder + QLatin1Char('/') + DvInternal::entryBase(number);
    for (const QString& ext : {u".001"_s, u".000"_s, attName(1)})
        if (FileSig::of(base + ext).exists)
            return true;
    return false;
}

/** Puts the entry's files back as they were when a save fails before its record is written. */
class SaveRollback
{
public:
    ~SaveRollback()
    {
        if (m_done)
            return;
        for (const QString& f : std::as_const(m_created))
            (void)FileIo::remove(f);
        for (const auto& [path, bytes] : std::as_const(m_previous))
            (void)DvStore::writeFile(path, bytes);
    }
    /** Call before a file is written. */
    DvResult<void> track(const QString& path)
    {
        auto bytes = FileIo::readAll(path);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (*bytes)
            m_previous.append({path, **bytes});
        else
            m_created.append(path);
        return {};
    }
    void commit() { m_done = true; }

private:
    QStringList m_created;
    QList<QPair<QString, QByteArray>> m_previous;
    bool m_done = false;
};

DvResult<void> saveItem(ItemImpl& d)
{
    if (auto r = live(std::shared_ptr<ItemImpl>(std::shared_ptr<ItemImpl>{}, &d)); !r)
        return r;
    if (d.detached || d.readOnly)
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Save"_s);
    DvStore& s = *d.store;
    const bool isNew = d.number == 0;
    if (isNew) {
        if (!(DvStore::accessRights(s.classify(d.folder)) & DvAccess::Create))
            return fail(DvErr::NotPermitted, u"Keine Berechtigung: Save"_s);
    } else if (!mayChangeEntry(d)) {
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Save"_s);
    }
    auto lock = FolderLock::acquire(d.folder);
    if (!lock)
        return std::unexpected(lock.error());
    // The archive may have been deleted while we waited for its lock.
    if (d.archive)
        if (auto cur = s.currentRecord(d.archive->ref); !cur)
            return std::unexpected(cur.error());
    if (auto f = DvInternal::flushRebuilt(s, d.folder); !f)
        return f;
    auto datc = s.dat(d.folder);
    if (!datc)
        return std::unexpected(datc.error());
    EntryData data;
    ArcRecord oldRecord;
    int pos = 0;
    quint32 number = d.number;
    quint32 highWater = 0;
    if (isNew) {
        if (auto a = s.add(d.folder); a && (*a)->record)
            highWater = (*a)->record->highWater();
        // Numbers from ForeignNumberBase on name records without index; a number never wraps.
        constexpr quint32 kLastNumber = EntryIdx::ForeignNumberBase - 1;
        quint64 next = quint64(qMax(highWater, (*datc)->maxNumber)) + 1;
        // Files of this number that no record names (left by a killed save) belong to no entry:
        // a new entry takes the next free number instead of adopting them.
        for (int tries = 0; next <= kLastNumber && tries < 1000; ++tries, ++next)
            if (!entryFilesExist(d.folder, quint32(next)))
                break;
        if (next > kLastNumber || entryFilesExist(d.folder, quint32(next)))
            return fail(DvErr::InvalidName,
                        QStringLiteral("Ungültiger Name: %1").arg(DvInternal::entryBase(quint32(next))));
        number = quint32(next);
    } else {
        const EntryIdx* e = (*datc)->find(d.number);
        if (!e)
            return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
        pos = e->pos;
        oldRecord = (*datc)->record(*e);
        loadData(d);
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
    }
    const QString base = d.folder + QLatin1Char('/') + DvInternal::entryBase(number);
    {
        // The data file path must stand in the record in full and exactly.
        const QString tag3 = base + u".001"_s;
        const QByteArray enc = Cp1252::encode(tag3);
        if (enc.size() + 3 > ArcRecord::StringArea || Cp1252::decode(enc) != tag3)
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(tag3));
    }
    bool contentChanged = !d.pendingAtts.isEmpty();
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it) {
        data.fields.insert(it.key(), it.value());
        if (isContentField(it.key()))
            contentChanged = true;
    }
    if (d.userFieldsChanged)
        data.userFields = d.pendingUserFields;
    int nn = 0;
    for (const EntryAttachment& a : data.attachments)
        nn = qMax(nn, int(a.nn));
    SaveRollback rollback;
    QList<EntryAttachment> added;
    for (const PendingAttachment& p : d.pendingAtts) {
        ++nn;
        const QString dest = base + attName(nn);
        if (auto t = rollback.track(dest); !t)
            return t;
        if (auto w = copyFileAtomic(p.source, dest); !w)
            return w;
        EntryAttachment a;
        a.nn = quint16(nn);
        a.name = safeComponent(p.name, nn);
        a.displayName = p.displayName;
        a.contentType = p.contentType;
        a.contentId = p.contentId;
        a.date = DvValue::wallSeconds(QDateTime::currentDateTime());
        a.size = quint64(QFileInfo(dest).size());
        a.flags = p.flags;
        added.append(a);
    }
    data.attachments += added;
    if (!added.isEmpty()) {
        // Inline parts are shown from their stored copies.
        auto html = data.fields.find(DvFld::FldHtmlDisplayContent);
        if (html != data.fields.end() && html->toText().contains(u"cid:"_s)) {
            QString text = html->toText();
            for (const EntryAttachment& a : added) {
                QString id = a.contentId;
                if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
                    id = id.mid(1, id.size() - 2);
                if (!id.isEmpty())
                    text.replace(u"cid:"_s + id, base + attName(a.nn));
            }
            *html = DvValue::fromText(text);
        }
    }
    if (d.pendingMime) {
        data.mime = *d.pendingMime;
        data.hasMime = !d.pendingMime->isEmpty();
        data.mimeCurrent = data.hasMime;
    } else if (contentChanged) {
        data.mimeCurrent = false;
    }
    data.fields.remove(DvFld::FldRecordNumber);
    data.fields.remove(DvFld::FldFilePath);
    data.fields.remove(DvFld::FldAttachCount);
    data.fields.remove(DvFld::FldViewed);
    data.recordNumber = number;
    data.generation += 1;
    data.kind = quint16(d.kind);
    const bool split = DvKind::hasRawBody(d.kind);
    const QString container = base + (split ? u".000"_s : u".001"_s);
    const QByteArray bytes = data.serialize();
    if (auto t = rollback.track(container); !t)
        return t;
    if (auto w = DvStore::writeFile(container, bytes); !w)
        return w;
    qint64 total = bytes.size();
    if (!d.bodyFile.isEmpty() && split) {
        if (auto t = rollback.track(base + u".001"_s); !t)
            return t;
        if (auto w = copyFileAtomic(d.bodyFile, base + u".001"_s); !w)
            return w;
    }
    if (split)
        total += qMax<qint64>(0, QFileInfo(base + u".001"_s).size());
    for (const EntryAttachment& a : data.attachments)
        total += qint64(a.size);
    const ArcRecord rec = DvInternal::composeIndex(data, number, d.kind, base + u".001"_s, total);
    const QString datPath = DvStore::fileIn(d.folder, u"archive.dat"_s);
    if (isNew) {
        // A torn append leaves a partial record, which readers ignore.
        auto w = RecordFile::append(datPath, rec);
        if (!w)
            return std::unexpected(w.error());
        pos = *w;
    } else if (auto w = RecordFile::write(datPath, pos, rec); !w) {
        // Whatever part of the record got written goes back, as does the data file.
        (void)RecordFile::write(datPath, pos, oldRecord);
        return w;
    }
    rollback.commit();
    s.datWritten(d.folder, pos, rec);
    // Our own temporary copies (attachments of a mail read in) are no longer needed.
    for (const PendingAttachment& p : std::as_const(d.pendingAtts))
        if (p.temporaryCopy)
            (void)FileIo::remove(p.source);
    if (isNew && number > highWater) {
        ArcRecord add;
        if (auto a = s.add(d.folder); a && (*a)->record) {
            add = *(*a)->record;
        } else {
            add.markOurs();
            add.setEntries({{ArcTag::Folder, Cp1252::encode(d.folder)}, {ArcTag::Name, {}}});
            if (auto h = s.findHolder(d.folder))
                if (auto hr = s.currentRecord(*h); hr && *hr)
                    add = **hr;
            add.setLinkFlag(false);
        }
        add.setHighWater(number);
        // The high-water mark only guards against reuse; the index already holds the number, so a
        // failed write here loses nothing and the save stands.
        (void)RecordFile::replace(DvStore::fileIn(d.folder, u"archive.add"_s), {add});
    }
    d.number = number;
    d.data = data;
    d.dataSig = FileSig::of(container);
    d.dataError.reset();
    d.pending.clear();
    d.pendingAtts.clear();
    d.pendingMime.reset();
    d.userFieldsChanged = false;
    d.bodyFile.clear();
    return {};
}

DvResult<void> deleteItem(ItemImpl& d)
{
    if (d.number == 0 || d.detached || d.readOnly)
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Delete"_s);
    DvStore& s = *d.store;
    if (!mayDelete(d))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Delete"_s);
    auto lock = FolderLock::acquire(d.folder);
    if (!lock)
        return std::unexpected(lock.error());
    if (auto f = DvInternal::flushRebuilt(s, d.folder); !f)
        return f;
    auto datc = s.dat(d.folder);
    if (!datc)
        return std::unexpected(datc.error());
    const EntryIdx* found = (*datc)->find(d.number);
    if (!found)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    const EntryIdx e = *found;
    ArcRecord rec = (*datc)->record(e);
    IndexEditor x(rec);
    const bool linked = x.isLinked();
    const int recordedAtts = x.attachCount();
    const QString tag3 = rec.text(ArcTag::Folder).value_or(QString());
    x.setFormat(IndexView::Tombstone);
    const QString datPath = (*datc)->path;
    if (auto w = RecordFile::write(datPath, e.pos, rec); !w)
        return w;
    s.datWritten(d.folder, e.pos, rec);
    const bool foreignData = !tag3.isEmpty() && !DvStore::samePath(QFileInfo(tag3).absolutePath(), d.folder);
    if (!linked && !foreignData) {
        // Known names only: listing a folder of 50,000 entries per delete would make deletes quadratic.
        const QString base = basePath(d);
        int atts = recordedAtts;
        loadData(d);
        if (d.data)
            for (const EntryAttachment& a : d.data->attachments)
                atts = qMax(atts, int(a.nn));
        // Best effort: the entry is deleted whether or not its files go.
        for (int ext = 0; ext <= 9; ++ext)
            (void)FileIo::remove(base + QStringLiteral(".%1").arg(ext, 3, 10, QLatin1Char('0')));
        for (int nn = 1; nn <= atts; ++nn)
            (void)FileIo::remove(base + attName(nn));
    }
    // Deleted records are dropped once they pass a quarter of the file; a failure here loses nothing.
    if (auto after = s.dat(d.folder); after && (*after)->tombstones * 4 > qMax<qsizetype>(1, (*after)->entries.size()))
        (void)DvInternal::compactLocked(s, d.folder);
    d.data.reset();
    return {};
}
} // namespace

std::shared_ptr<ItemImpl> DvInternal::makeItem(const std::shared_ptr<ArchiveImpl>& a, quint32 number, int kind)
{
    auto d = std::make_shared<ItemImpl>();
    d->store = a->store;
    d->archive = a;
    d->folder = a->ref.folder;
    d->number = number;
    d->kind = kind;
    return d;
}

// --- DvItem

DvResult<qint32> DvItem::ItemKind() const
{
    if (!m_d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    DvStore::ReadScope scope(*m_d->store);
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    return m_d->kind;
}

qint32 DvItem::RecordNumber() const { return m_d ? qint32(m_d->number) : 0; }

DvResult<DvValue> DvItem::Field(quint32 id) const
{
    if (!m_d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    DvStore::ReadScope scope(*m_d->store);
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (!DvFieldTable::byId(id))
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(id, 8, 16, QLatin1Char('0')));
    return readField(*m_d, id);
}

DvResult<void> DvItem::SetField(quint32 id, const DvValue& v)
{
    if (auto r = live(m_d); !r)
        return r;
    return writeField(*m_d, id, v);
}

DvResult<QString> DvItem::Subject() const
{
    auto v = Field(DvFld::FldSubject);
    if (!v)
        return std::unexpected(v.error());
    return v->toText();
}

DvResult<void> DvItem::SetSubject(const QString& s) { return SetField(DvFld::FldSubject, DvValue::fromText(s)); }

DvResult<DvFields> DvItem::Fields() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    DvFields f;
    f.m_item = m_d;
    return f;
}

DvResult<DvAttachments> DvItem::Attachments() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    DvAttachments a;
    a.m_item = m_d;
    return a;
}

DvResult<DvMailContent> DvItem::Content() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (m_d->kind == DvKind::Address || DvKind::hasRawBody(m_d->kind) || m_d->kind == DvKind::Link)
        return fail(DvErr::NotSupported, u"Nicht unterstützt: Content"_s);
    DvMailContent c;
    c.m_item = m_d;
    return c;
}

DvResult<void> DvItem::SetContent(const QString& text)
{
    auto c = Content();
    if (!c)
        return std::unexpected(c.error());
    return c->SetText(text);
}

DvResult<QString> DvItem::Link() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (m_d->kind != DvKind::Link)
        return QString();
    auto v = readField(*m_d, DvFld::FldLinkTarget);
    if (!v)
        return std::unexpected(v.error());
    return v->toText();
}

DvResult<DvValue> DvItem::GetProperty(int id, int varType) const
{
    auto v = Field(DvFld::FldPropertyBase + quint32(id));
    if (!v)
        return v;
    if (v->isEmpty())
        return DvValue();
    DvValue out;
    if (!v->convertTo(varType == 3 ? DvValue::Int32 : DvValue::Text, out))
        return fail(DvErr::InvalidValue, QStringLiteral("Ungültiger Wert für Feld Property%1").arg(id));
    return out;
}

DvResult<void> DvItem::Save(const QVariant&, const QVariant&)
{
    if (!m_d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    return saveItem(*m_d);
}

DvResult<void> DvItem::Delete()
{
    if (auto r = live(m_d); !r)
        return r;
    return deleteItem(*m_d);
}

DvResult<DvArchive> DvItem::Archive() const
{
    if (!m_d || !m_d->archive)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    return DvArchive(m_d->archive);
}

DvResult<DvItem> DvItem::CopyTo(const DvArchive& destination, bool move)
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (destination.isNull())
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(QString()));
    // A move that may not delete its source copies nothing either.
    if (move && (m_d->number == 0 || m_d->detached || m_d->readOnly || !mayDelete(*m_d)))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Delete"_s);
    auto created = destination.NewItem(m_d->kind);
    if (!created)
        return std::unexpected(created.error());
    ItemImpl& src = *m_d;
    ItemImpl& dst = *created->impl();
    loadData(src);
    if (src.dataError)
        return std::unexpected(*src.dataError);
    dst.pending.clear();
    if (src.data) {
        for (auto it = src.data->fields.begin(); it != src.data->fields.end(); ++it)
            dst.pending.insert(it.key(), it.value());
        dst.pendingUserFields = src.data->userFields;
        dst.userFieldsChanged = true;
        for (const EntryAttachment& a : src.data->attachments)
            dst.pendingAtts.append(PendingAttachment{basePath(src) + attName(a.nn), a.name, a.displayName,
                                                     a.contentType, a.contentId, a.flags});
        if (src.data->hasMime && src.data->mimeCurrent)
            dst.pendingMime = src.data->mime;
    } else if (auto rec = indexRecord(src)) {
        for (const FieldDef& f : DvFieldTable::all())
            if (auto v = fromIndex(*rec, f.id); v && !v->isEmpty() && !f.readOnly)
                dst.pending.insert(f.id, *v);
    }
    for (auto it = src.pending.begin(); it != src.pending.end(); ++it)
        dst.pending.insert(it.key(), it.value());
    dst.pending.remove(DvFld::FldRecordNumber);
    dst.pending.remove(DvFld::FldFilePath);
    dst.pending.remove(DvFld::FldAttachCount);
    if (src.clearedOnCopy) {
        const qint32 st = dst.pending.value(DvFld::FldStatus).toInt();
        dst.pending.insert(DvFld::FldStatus,
                           DvValue::fromInt(st & ~(DvStatus::Printed | DvStatus::Changed | DvStatus::Viewed)));
    }
    if (DvKind::hasRawBody(src.kind) && QFileInfo::exists(basePath(src) + u".001"_s))
        dst.bodyFile = basePath(src) + u".001"_s;
    if (auto r = saveItem(dst); !r)
        return std::unexpected(r.error());
    if (move)
        if (auto r = deleteItem(src); !r)
            return std::unexpected(r.error());
    return *created;
}

DvResult<QByteArray> DvItem::MimeSource() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (m_d->pendingMime)
        return *m_d->pendingMime;
    loadData(*m_d);
    if (m_d->dataError)
        return std::unexpected(*m_d->dataError);
    if (m_d->data && m_d->data->hasMime && m_d->data->mimeCurrent && m_d->pending.isEmpty()
        && m_d->pendingAtts.isEmpty())
        return m_d->data->mime;
    return QByteArray();
}

DvResult<void> DvItem::SetMimeSource(const QByteArray& source)
{
    if (auto r = live(m_d); !r)
        return r;
    m_d->pendingMime = source;
    return {};
}

DvResult<void> DvItem::SetBodyFile(const QString& path)
{
    if (auto r = live(m_d); !r)
        return r;
    if (!QFileInfo(path).isReadable())
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, u"nicht lesbar"_s));
    m_d->bodyFile = path;
    return {};
}

DvResult<DvAddressList> DvItem::addressList(quint32 field) const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    DvAddressList l;
    l.m_item = m_d;
    l.m_field = field;
    return l;
}

#define DV_VIEW(Type, Name, cond)                                                                                      \
    DvResult<Type> DvItem::Name() const                                                                                \
    {                                                                                                                  \
        if (auto r = live(m_d); !r)                                                                                    \
            return std::unexpected(r.error());                                                                         \
        const int k = m_d->kind;                                                                                       \
        if (!(cond))                                                                                                   \
            return fail(DvErr::NotSupported, u"Nicht unterstützt: " #Name ""_s);                                       \
        return Type(m_d);                                                                                              \
    }

DV_VIEW(DvEMailItem, AsEMailItem,
        k == DvKind::Unknown || k == DvKind::EMail || k == DvKind::Sms || k == DvKind::DMail || k == DvKind::Appointment
            || (k >= DvKind::Video && k <= DvKind::Task))
DV_VIEW(DvFaxItem, AsFaxItem, k == DvKind::Fax)
DV_VIEW(DvVoiceItem, AsVoiceItem, k == DvKind::Voice)
DV_VIEW(DvAddressItem, AsAddressItem, k == DvKind::Address)
DV_VIEW(DvCalendarItem, AsCalendarItem, k == DvKind::Appointment)
DV_VIEW(DvTaskItem, AsTaskItem, k == DvKind::Task)
DV_VIEW(DvLinkItem, AsLinkItem, k == DvKind::Link)

// --- fields

DvResult<DvValue> DvField::Value() const
{
    if (!m_item)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    DvStore::ReadScope scope(*m_item->store);
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    if (m_userField >= 0) {
        const auto& list = m_item->userFieldsChanged
                               ? m_item->pendingUserFields
                               : (m_item->data ? m_item->data->userFields : m_item->pendingUserFields);
        if (m_userField >= list.size())
            return fail(DvErr::IndexOutOfRange,
                        QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(m_userField));
        return list[m_userField].second;
    }
    return readField(*m_item, m_def.id);
}

DvResult<QString> DvField::Value(int row, int column) const
{
    auto v = Value();
    if (!v)
        return std::unexpected(v.error());
    return v->cell(row, column);
}

DvResult<void> DvField::SetValue(const DvValue& v)
{
    if (auto r = live(m_item); !r)
        return r;
    if (m_userField >= 0) {
        if (!m_item->userFieldsChanged) {
            loadData(*m_item);
            m_item->pendingUserFields = m_item->data ? m_item->data->userFields : QList<QPair<QString, DvValue>>{};
            m_item->userFieldsChanged = true;
        }
        if (m_userField >= m_item->pendingUserFields.size())
            return fail(DvErr::IndexOutOfRange,
                        QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(m_userField));
        m_item->pendingUserFields[m_userField].second = v;
        return {};
    }
    return writeField(*m_item, m_def.id, v);
}

namespace {
QList<quint32> presentFields(ItemImpl& d)
{
    QSet<quint32> ids{DvFld::FldStatus, DvFld::FldRecordNumber, DvFld::FldFilePath, DvFld::FldAttachCount};
    loadData(d);
    if (d.data)
        for (auto it = d.data->fields.begin(); it != d.data->fields.end(); ++it)
            if (!it.value().isEmpty())
                ids.insert(it.key());
    if (!d.data)
        if (auto rec = indexRecord(d))
            for (const FieldDef& f : DvFieldTable::all())
                if (auto v = fromIndex(*rec, f.id); v && !v->isEmpty())
                    ids.insert(f.id);
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it)
        if (!it.value().isEmpty())
            ids.insert(it.key());
    QList<quint32> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end(),
              [](quint32 a, quint32 b) { return DvFieldTable::order(a) < DvFieldTable::order(b); });
    return out;
}
} // namespace

DvResult<int> DvFields::Count() const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    return int(presentFields(*m_item).size());
}

DvResult<DvField> DvFields::Item(quint32 id) const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    auto def = DvFieldTable::byId(id);
    if (!def)
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(id, 8, 16, QLatin1Char('0')));
    DvField f;
    f.m_item = m_item;
    f.m_def = *def;
    return f;
}

DvResult<DvField> DvFields::Item(const QString& name) const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    auto def = DvFieldTable::byName(name);
    if (!def)
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(name));
    DvField f;
    f.m_item = m_item;
    f.m_def = *def;
    return f;
}

DvResult<DvField> DvFields::ItemAt(int position) const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    const QList<quint32> ids = presentFields(*m_item);
    if (position < 0 || position >= ids.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(position));
    return Item(ids[position]);
}

DvResult<DvUserFields> DvFields::UserFields() const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    DvUserFields u;
    u.m_item = m_item;
    return u;
}

DvResult<int> DvUserFields::Count() const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    if (m_item->userFieldsChanged)
        return int(m_item->pendingUserFields.size());
    loadData(*m_item);
    return m_item->data ? int(m_item->data->userFields.size()) : 0;
}

DvResult<DvField> DvUserFields::Item(int position) const
{
    auto n = Count();
    if (!n)
        return std::unexpected(n.error());
    if (position < 0 || position >= *n)
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(position));
    const auto& list = m_item->userFieldsChanged ? m_item->pendingUserFields : m_item->data->userFields;
    DvField f;
    f.m_item = m_item;
    f.m_def = FieldDef{0, list[position].first, list[position].second.type(), false};
    f.m_userField = position;
    return f;
}

// --- attachments

namespace {
struct AttView
{
    QString name, displayName, contentType, contentId, path;
    qint64 date = 0;
    qint64 size = 0;
    qint32 flags = 0;
};

/** The attachments; an unreadable data file fails (1015) rather than reading as none. */
DvResult<QList<AttView>> attachmentsOf(ItemImpl& d)
{
    QList<AttView> out;
    loadData(d);
    if (d.dataError)
        return std::unexpected(*d.dataError);
    // A name in a data file may come from anywhere: it is made one safe component here too.
    if (d.data)
        for (const EntryAttachment& a : d.data->attachments)
            out.append(AttView{safeComponent(a.name, a.nn), a.displayName, a.contentType, a.contentId,
                               basePath(d) + attName(a.nn), a.date, qint64(a.size), qint32(a.flags)});
    int nn = int(out.size());
    for (const PendingAttachment& p : d.pendingAtts) {
        ++nn;
        const QFileInfo fi(p.source);
        out.append(AttView{safeComponent(p.name, nn), p.displayName, p.contentType, p.contentId, p.source,
                           DvValue::wallSeconds(fi.lastModified()), fi.size(), qint32(p.flags)});
    }
    return out;
}

DvResult<AttView> attachmentAt(const std::shared_ptr<ItemImpl>& d, int i)
{
    if (auto r = live(d); !r)
        return std::unexpected(r.error());
    const auto list = attachmentsOf(*d);
    if (!list)
        return std::unexpected(list.error());
    if (i < 0 || i >= list->size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    return (*list)[i];
}
} // namespace

DvResult<int> DvAttachments::Count() const
{
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    const auto list = attachmentsOf(*m_item);
    if (!list)
        return std::unexpected(list.error());
    return int(list->size());
}

DvResult<DvAttachment> DvAttachments::Item(int i) const
{
    auto a = attachmentAt(m_item, i);
    if (!a)
        return std::unexpected(a.error());
    DvAttachment out;
    out.m_item = m_item;
    out.m_index = i;
    return out;
}

DvResult<void> DvAttachments::Add(const QString& filePath, const QVariant& second)
{
    if (auto r = live(m_item); !r)
        return r;
    QFile f(filePath);
    if (!QFileInfo(filePath).isFile() || !f.open(QIODevice::ReadOnly))
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(filePath, f.errorString()));
    PendingAttachment p;
    p.source = filePath;
    p.name = QFileInfo(filePath).fileName();
    if (second.typeId() == QMetaType::QString && !second.toString().isEmpty())
        p.displayName = second.toString();
    m_item->pendingAtts.append(p);
    m_item->pendingMime.reset();
    return {};
}

DvResult<void> DvAttachments::AddPart(const QString& filePath, const QString& name, const QString& contentType,
                                      const QString& contentId, qint32 flags)
{
    if (auto r = Add(filePath); !r)
        return r;
    PendingAttachment& p = m_item->pendingAtts.last();
    if (!name.isEmpty())
        p.name = name;
    p.contentType = contentType;
    p.contentId = contentId;
    p.flags = quint32(flags);
    return {};
}

#define DV_ATT_GET(Type, Name, expr)                                                                                   \
    DvResult<Type> DvAttachment::Name() const                                                                          \
    {                                                                                                                  \
        auto a = attachmentAt(m_item, m_index);                                                                        \
        if (!a)                                                                                                        \
            return std::unexpected(a.error());                                                                         \
        return expr;                                                                                                   \
    }
DV_ATT_GET(QString, Name, a->name)
DV_ATT_GET(QString, DisplayName, a->displayName)
DV_ATT_GET(QDateTime, Date, DvValue::wallDateTime(a->date))
DV_ATT_GET(qint64, Size, a->size)
DV_ATT_GET(qint32, Flags, a->flags)
DV_ATT_GET(QString, ContentType, a->contentType)
DV_ATT_GET(QString, ContentId, a->contentId)
DV_ATT_GET(QString, FilePath, a->path)

DvResult<QString> DvAttachment::SaveAs(const QString& folder, const QString& name) const
{
    auto a = attachmentAt(m_item, m_index);
    if (!a)
        return std::unexpected(a.error());
    const QString target = folder + QLatin1Char('/') + (name.isEmpty() ? a->name : safeComponent(name, m_index + 1));
    if (auto w = copyFileAtomic(a->path, target); !w)
        return std::unexpected(w.error());
    return target;
}

// --- address lists, content, options

DvResult<int> DvAddressList::Count() const
{
    auto v = DvItem(m_item).Field(m_field);
    if (!v)
        return std::unexpected(v.error());
    return v->type() == DvValue::Table ? int(v->toTable().rows.size()) : (v->isEmpty() ? 0 : 1);
}

DvResult<DvAddressEntry> DvAddressList::Item(int i) const
{
    auto v = DvItem(m_item).Field(m_field);
    if (!v)
        return std::unexpected(v.error());
    const DvTable t = v->toTable();
    if (i < 0 || i >= t.rows.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    return DvAddressEntry(t.rows[i].value(1), t.rows[i].value(0), 0);
}

DvResult<void> DvAddressList::Add(const QString& address, const QVariant& second, const QVariant& third)
{
    auto v = DvItem(m_item).Field(m_field);
    if (!v)
        return std::unexpected(v.error());
    DvTable t = v->toTable();
    t.columns = 2;
    QString name = second.toString();
    if (name.compare(u"Mail", Qt::CaseInsensitive) == 0 && third.isValid())
        name = third.toString();
    t.rows.append(QStringList{address, name});
    return DvItem(m_item).SetField(m_field, DvValue::fromTable(t));
}

DvResult<QString> DvMailContent::Text() const
{
    auto v = DvItem(m_item).Field(DvFld::FldTextContent);
    if (!v)
        return std::unexpected(v.error());
    return v->toText();
}
DvResult<void> DvMailContent::SetText(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldTextContent, DvValue::fromText(t));
}
DvResult<QString> DvMailContent::Html() const
{
    auto v = DvItem(m_item).Field(DvFld::FldHtmlContent);
    if (!v)
        return std::unexpected(v.error());
    return v->toText();
}
DvResult<void> DvMailContent::SetHtml(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldHtmlContent, DvValue::fromText(t));
}
DvResult<QString> DvMailContent::Charset() const
{
    auto v = DvItem(m_item).Field(DvFld::FldCharset);
    if (!v)
        return std::unexpected(v.error());
    return v->toText();
}
DvResult<void> DvMailContent::SetCharset(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldCharset, DvValue::fromText(t));
}

DvResult<qint32> DvMailOptions::Value() const
{
    auto v = DvItem(m_item).Field(DvFld::FldMailOptions);
    if (!v)
        return std::unexpected(v.error());
    return v->toInt();
}
DvResult<void> DvMailOptions::SetValue(qint32 v)
{
    return DvItem(m_item).SetField(DvFld::FldMailOptions, DvValue::fromInt(v));
}
DvResult<void> DvMailOptions::setBit(qint32 bit, bool on)
{
    auto v = Value();
    if (!v)
        return std::unexpected(v.error());
    return SetValue(on ? (*v | bit) : (*v & ~bit));
}
DvResult<bool> DvMailOptions::ReadReceipt() const
{
    auto v = Value();
    if (!v)
        return std::unexpected(v.error());
    return (*v & DvMailOption::ReadReceipt) != 0;
}
DvResult<void> DvMailOptions::SetReadReceipt(bool on) { return setBit(DvMailOption::ReadReceipt, on); }
DvResult<bool> DvMailOptions::DeliveryReceipt() const
{
    auto v = Value();
    if (!v)
        return std::unexpected(v.error());
    return (*v & DvMailOption::DeliveryReceipt) != 0;
}
DvResult<void> DvMailOptions::SetDeliveryReceipt(bool on) { return setBit(DvMailOption::DeliveryReceipt, on); }

// --- user card

DvResult<DvAddressItem> DvUser::Address() const
{
    if (!m_store)
        return fail(DvErr::NoSession, u"Keine Sitzung"_s);
    if (auto r = m_store->checkSession(); !r)
        return std::unexpected(r.error());
    const UserInfo& u = m_index < 0 ? m_store->user : m_store->users[m_index];
    if (u.card.isEmpty())
        return fail(DvErr::ItemNotFound, QStringLiteral("Eintrag %1 nicht gefunden").arg(u.id));
    auto d = std::make_shared<ItemImpl>();
    d->store = m_store;
    d->kind = DvKind::Address;
    d->detached = true;
    EntryData data;
    data.kind = DvKind::Address;
    for (const auto& [k, v] : u.card)
        if (auto def = DvFieldTable::byName(k); def && def->id >= DvFld::FldAddrBase) {
            DvValue conv;
            if (DvValue::fromText(v).convertTo(def->type, conv))
                data.fields.insert(def->id, conv);
        }
    data.fields.insert(DvFld::FldSubject, data.fields.value(DvFld::FldAddrBase));
    d->data = data;
    return DvAddressItem(d);
}

/*
 * Implements the entry object and the views on it: fields, user fields, attachments, address
 * lists, mail content and options, and the user's address card. The views of an entry share one
 * ItemImpl, so what is changed through one is seen through the others. User fields, attachments, a
 * MIME source or a body file set by a caller wait in that ItemImpl until Save() passes it to
 * saveItem(). Calls that need an existing entry ask live() first and pass its error on, and reads
 * of several parts hold a ReadScope so that they agree on the state of the files.
 */
#include "dvhost/dvitem.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/dvserver.h"
#include "dvhost/takeback.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace DvEntry;

// Sets up an entry's state without reading its fields; loadData() does that when they are first
// needed. The entry holds the archive by shared pointer, so the archive's state lives at least as
// long as the entry.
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

namespace {
/** A copy's source went while it was read: no copy is made of what was read of it. */
DvError sourceGone(const QString& path)
{
    return DvError{DvErr::ItemDeleted, DvInternal::sourceGoneText() + u": "_s + path};
}

/** The data file the source was read from is no longer there (an entry without one never goes so). */
bool dataFileGone(ItemImpl& src, const QString& container)
{
    if (container.isEmpty())
        return false;
    // A failed open is not taken as gone: a successful call that yields a negative descriptor is
    // what tells that the file is missing.
    const auto opened = openStored(*src.store, container, listedAt(src, container));
    return opened && opened->get() < 0;
}
} // namespace

// --- DvItem

DvResult<qint32> DvItem::ItemKind() const
{
    if (!m_d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    // Opened before live(), so that the check and what is read after it share one look at the
    // files.
    RecordCaches::ReadScope scope(m_d->store->records());
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    return m_d->kind;
}

// A null item answers 0, the same number as an entry that has not been saved yet.
qint32 DvItem::RecordNumber() const { return m_d ? qint32(m_d->number) : 0; }

DvResult<DvValue> DvItem::Field(quint32 id) const
{
    if (!m_d)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    RecordCaches::ReadScope scope(m_d->store->records());
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    // The id is checked against the field table after live(), so a deleted entry is reported as
    // deleted even when the id is unknown as well. The message shows the id as eight hex digits:
    // 26 becomes 0000001a.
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

DvResult<QString> DvItem::Subject() const { return mapValue(Field(DvFld::FldSubject), &DvValue::toText); }

// Answers from memory alone: the unsaved subject first, then the one in the data already loaded.
// No value means that nothing has been read yet, which a caller must keep apart from an entry
// whose subject is empty.
std::optional<QString> DvItem::SubjectAsRead() const
{
    if (!m_d)
        return std::nullopt;
    if (auto it = m_d->pending.constFind(DvFld::FldSubject); it != m_d->pending.constEnd())
        return it->toText();
    if (!m_d->data)
        return std::nullopt;
    return m_d->data->fields.value(DvFld::FldSubject).toText();
}

DvResult<void> DvItem::SetSubject(const QString& s) { return SetField(DvFld::FldSubject, DvValue::fromText(s)); }

DvResult<DvFields> DvItem::Fields() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    // The view shares the entry's state instead of copying it, so it stays usable after the DvItem
    // itself is gone.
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
    // Addresses, links, faxes and voice entries have no mail content; the last two are caught by
    // hasRawBody().
    if (m_d->kind == DvKind::Address || DvKind::hasRawBody(m_d->kind) || m_d->kind == DvKind::Link)
        return fail(DvErr::NotSupported, u"Nicht unterstützt: Content"_s);
    DvMailContent c;
    c.m_item = m_d;
    return c;
}

DvResult<void> DvItem::SetContent(const QString& text)
{
    // Going through Content() makes setting refuse the same kinds as reading.
    auto c = Content();
    if (!c)
        return std::unexpected(c.error());
    return c->SetText(text);
}

DvResult<QString> DvItem::Link() const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    // Other kinds give an empty text, not an error, so a caller may ask without checking the kind
    // first.
    if (m_d->kind != DvKind::Link)
        return QString();
    return mapValue(readField(*m_d, DvFld::FldLinkTarget), &DvValue::toText);
}

// Properties are ordinary fields numbered upwards from FldPropertyBase, so id 5 reads
// FldPropertyBase + 5, and a sum that is not in the field table fails in Field(). A varType of 3
// asks for Int32; any other number gives text. An empty property gives an empty value without an
// error.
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

// Both arguments are accepted and ignored. Just a null item is refused here; live() is not asked,
// and the entry goes to saveItem() as it stands.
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
    // Works without live(), so an entry deleted meanwhile can still name its archive. A user card
    // has no archive and ends in the error.
    if (!m_d || !m_d->archive)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    return DvArchive(m_d->archive);
}

// Fills a blank entry in the destination in layers, saves it and, for a move, deletes the source.
// The stored data comes first, or the index record when there is no data file, and the source's
// unsaved field changes go on top. An error before the save leaves the destination without a copy.
DvResult<DvItem> DvItem::CopyTo(const DvArchive& destination, bool move)
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (destination.isNull())
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(QString()));
    // A move that may not delete its source copies nothing either.
    if (move && (m_d->number == 0 || m_d->detached || m_d->readOnly || !mayDelete(*m_d)))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Delete"_s);
    // Everything a new entry starts with comes from the source instead.
    auto created = DvInternal::blankItem(destination, m_d->kind);
    // The blank entry exists in memory alone until saveItem(), so the returns between here and
    // there have nothing to undo.
    if (!created)
        return std::unexpected(created.error());
    ItemImpl& src = *m_d;
    ItemImpl& dst = **created;
    // Taken before the copy reads the entry: a move deletes only what it copied, and one that another
    // process changed meanwhile stays (in a batch the deferred delete reports it).
    const DvEntryAsRead asRead = move ? entryAsRead(src) : DvEntryAsRead();
    loadData(src);
    const QString container = containerPath(src);
    // A data file that vanished is reported as a deleted source with its path; other read errors
    // are passed on as they are. Going on would save a copy with fields missing.
    if (src.dataError)
        return std::unexpected(src.dataError->number == DvErr::ItemDeleted ? sourceGone(container) : *src.dataError);
    if (src.data) {
        if (dst.pending.isEmpty())
            dst.pending = src.data->fields; // shared, copied once by the removals below
        else
            for (auto it = src.data->fields.begin(); it != src.data->fields.end(); ++it)
                dst.pending.insert(it.key(), it.value());
        dst.pendingUserFields = src.data->userFields;
        // Without this flag the readers here take the stored list instead of the pending one, and
        // the copied user fields would go unseen.
        dst.userFieldsChanged = true;
        if (!src.data->attachments.isEmpty()) {
            const QString base = basePath(src);
            for (const EntryAttachment& a : src.data->attachments) {
                dst.pendingAtts.append(PendingAttachment{base + attName(a.nn), a.name, a.displayName, a.contentType,
                                                         a.contentId, a.flags});
                // Marks the path as a file of the tree, so it is read through the store's own root
                // and not as a caller's file. The bytes are not loaded here, so the source's files
                // must still be there when the copy is saved.
                dst.pendingAtts.last().stored = true;
                dst.pendingAtts.last().storedListed = listedAt(src, base);
            }
        }
        // A stored MIME source that no longer matches its entry is left behind, and the copy
        // starts without one.
        if (src.data->hasMime && src.data->mimeCurrent)
            dst.pendingMime = src.data->mime;
    } else if (auto rec = indexRecord(src)) {
        // With no data file the index record is the source. Empty and read-only fields are
        // skipped, so what blankItem() set for them stays.
        for (const FieldDef& f : DvFieldTable::all())
            if (auto v = fromIndex(*rec, f.id); v && !v->isEmpty() && !f.readOnly)
                dst.pending.insert(f.id, *v);
    }
    // Unsaved changes go in last and win: with "A" stored and "B" pending as the subject, the copy
    // gets "B".
    for (auto it = src.pending.begin(); it != src.pending.end(); ++it)
        dst.pending.insert(it.key(), it.value());
    // Number, path and attachment count describe the source's own files and must not be carried
    // into the copy.
    dst.pending.remove(DvFld::FldRecordNumber);
    dst.pending.remove(DvFld::FldFilePath);
    dst.pending.remove(DvFld::FldAttachCount);
    if (src.clearedOnCopy) {
        // Clears three bits and keeps the rest. A status of 0x198 (Received, Printed, Changed,
        // Viewed) masked with the complement of 0x190 leaves 0x008, Received.
        const qint32 st = dst.pending.value(DvFld::FldStatus).toInt();
        dst.pending.insert(DvFld::FldStatus,
                           DvValue::fromInt(st & ~(DvStatus::Printed | DvStatus::Changed | DvStatus::Viewed)));
    }
    if (DvKind::hasRawBody(src.kind)) {
        // Looked at as it will be read: a link there fails the copy rather than reading as no body.
        const QString body = basePath(src) + u".001"_s;
        const auto opened = openStored(*src.store, body, listedAt(src, body));
        if (!opened)
            return std::unexpected(opened.error());
        // A body that is missing while the data file is still there is no error: the copy is then
        // made without one. If the data file has gone too, the source was deleted during the copy.
        if (opened->get() >= 0) {
            dst.bodyFile = body;
            dst.bodyStored = true;
            dst.bodyListed = listedAt(src, body);
        } else if (dataFileGone(src, container)) {
            return std::unexpected(sourceGone(container)); // its files went after the data file was read
        }
    }
    // Has to come before saveItem(), and applies just to a move inside a running batch;
    // afterCopyOfMove() below gets the finished copy.
    if (move && src.store->batch().runningBatch())
        DvInternal::beforeCopyOfMove(*src.store, src, dst.archive);
    // A file of the source that went before the save copied it fails the save; said as what it is.
    if (auto r = saveItem(dst); !r)
        return std::unexpected(dataFileGone(src, container) ? sourceGone(container) : r.error());
    if (BatchState* batch = move ? src.store->batch().runningBatch() : nullptr) {
        // The source goes once its copy is on the disk: after the batch's next sync, which a note in
        // the tree naming the copy precedes. Every source that stays is reported; one already gone
        // takes its copy back with it, once every source of that sync was tried.
        Q_UNUSED(batch);
        // The deferred delete holds the source's state itself, so the caller may drop its DvItem
        // before the batch syncs.
        const std::shared_ptr<ItemImpl> doomed = m_d;
        MoveCopy made;
        // The number and the saved record are known only after saveItem(), so the description of
        // the copy is built here. A subject that cannot be read becomes an empty text and does not
        // fail the move.
        made.copy = {dst.archive, dst.number, dst.kind, dst.savedRecord,
                     readField(src, DvFld::FldSubject).value_or(DvValue()).toText()};
        made.from = src.archive;
        made.sourceNumber = src.number;
        // Captures asRead by value: the delete runs after CopyTo() has returned and must still
        // compare with what was copied.
        made.deleteSource = [doomed, asRead] { return deleteItem(*doomed, &asRead); };
        DvInternal::afterCopyOfMove(*src.store, std::move(made));
    } else if (move) {
        // Outside a batch the save was durable on its own, so the source can go at once.
        // ItemDeleted means that another run took the source first, and the copy is taken back so
        // the entry does not exist twice. After any other error the copy and the source both stay.
        if (auto r = deleteItem(src, &asRead); !r) {
            if (r.error().number == DvErr::ItemDeleted)
                return std::unexpected(
                    DvInternal::takeBackCopy({dst.archive, dst.number, dst.kind, dst.savedRecord, {}}));
            return std::unexpected(r.error());
        }
    }
    return DvItem(*created);
}

// First half of a guarded delete. Take the mark before reading the entry and give it to
// DeleteEntryAsRead() afterwards; taken later, it would cover a change that the caller never saw.
DvResult<DvEntryAsRead> EntryAsRead(const DvItem& item)
{
    if (auto r = live(item.impl()); !r)
        return std::unexpected(r.error());
    return entryAsRead(*item.impl());
}

DvResult<void> DeleteEntryAsRead(DvItem& item, const DvEntryAsRead& asRead)
{
    if (auto r = live(item.impl()); !r)
        return r;
    // The mark makes this delete differ from DvItem::Delete(), which removes the entry whatever
    // has changed in it since it was read.
    return deleteItem(*item.impl(), &asRead);
}

DvResult<DvItem> DvItem::LinkTo(const DvArchive& destination) const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    if (destination.isNull())
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(QString()));
    auto number = linkEntry(*m_d, *destination.impl());
    if (!number)
        return std::unexpected(number.error());
    // The returned entry carries the source's kind and the number linkEntry() gave it in the
    // destination; nothing is read back from the disk.
    return DvItem(DvInternal::makeItem(destination.impl(), *number, m_d->kind));
}

// A source set by the caller comes first. The stored one is given only while it is current and no
// field change or added attachment is waiting. Otherwise the answer is an empty array without an
// error, so callers must be ready for that.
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
    // Held until the save. DvAttachments::Add() drops it again, so set it after the last
    // attachment.
    m_d->pendingMime = source;
    return {};
}

DvResult<void> DvItem::SetBodyFile(const QString& path)
{
    if (auto r = live(m_d); !r)
        return r;
    if (!QFileInfo(path).isReadable())
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, u"nicht lesbar"_s));
    // Just the path is kept, so the file must stay readable until the entry is saved. Clearing
    // bodyStored matters on a copy, whose body was a file of the tree until now.
    m_d->bodyFile = path;
    m_d->bodyStored = false;
    return {};
}

DvResult<QString> DvItem::SaveBodyAs(const QString& folder, const QString& name,
                                     const std::function<void(QByteArrayView)>& seen) const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    // An entry without a number, or a detached one, has no .001 file in the tree to copy from.
    if (!DvKind::hasRawBody(m_d->kind) || m_d->number == 0 || m_d->detached)
        return fail(DvErr::NotSupported, u"Nicht unterstützt: SaveBodyAs"_s);
    // The name must be one path component, so the target lies directly in folder: "/out" and
    // "a.tif" give "/out/a.tif", while "../a.tif" is refused. Unlike DvAttachment::SaveAs(), a bad
    // name is an error here and is not rewritten.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(QLatin1Char('/')))
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(name));
    RecordCaches::ReadScope scope(m_d->store->records());
    const QString target = folder + QLatin1Char('/') + name;
    const QString body = basePath(*m_d) + u".001"_s;
    if (auto w = copyOut(*m_d->store, body, true, target, listedAt(*m_d, body), seen); !w)
        return std::unexpected(w.error());
    return target;
}

void DvItem::releaseRead() const
{
    ItemImpl* d = m_d.get();
    // Anything unsaved blocks the release. So does a missing number or a detached entry, such as a
    // user card, whose data exists in memory alone and could not be read again.
    if (!d || d->number == 0 || d->detached || !d->pending.isEmpty() || !d->pendingUserFields.isEmpty()
        || d->userFieldsChanged || !d->pendingAtts.isEmpty() || d->pendingMime || !d->bodyFile.isEmpty())
        return;
    d->data.reset();
    // The signature goes together with the data it belongs to, so the entry is back in the state
    // of one not yet read.
    d->dataSig = FileSig();
    d->dataError.reset();
}

// Tries to open the files that belong to the entry without reading the body or the attachments. A
// file that is merely missing is no error here; one that cannot be opened as the store demands is.
DvResult<void> DvItem::CheckFiles() const
{
    if (auto r = live(m_d); !r)
        return r;
    ItemImpl& d = *m_d;
    // Such an entry has no files in the tree, so there is nothing to check.
    if (d.number == 0 || d.detached)
        return {};
    RecordCaches::ReadScope scope(d.store->records());
    loadData(d);
    if (d.dataError) {
        // Told apart from a damaged data file, whose reads fail as ever, by how it opens.
        if (const auto opened = openStored(*d.store, containerPath(d), listedAt(d, containerPath(d))); !opened)
            return std::unexpected(opened.error());
    }
    const QString base = basePath(d);
    // Splits the common path into folder and stem: for "a/b/12" the slash is at 3, the folder is
    // "a/b" and a raw body is named "12.001".
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    const QString stem = base.mid(slash + 1);
    QStringList names;
    if (DvKind::hasRawBody(d.kind))
        names << stem + u".001"_s;
    if (d.data)
        for (const EntryAttachment& a : d.data->attachments)
            names << stem + attName(a.nn);
    if (names.isEmpty())
        return {};
    // One look at the folder for all of them, as each read would open it.
    const auto folder = d.store->records().entryRoot()->openFolder(base.left(slash), listedIn(d, base.left(slash)));
    if (!folder)
        return std::unexpected(folder.error());
    // The folder itself is missing, which counts like a missing file.
    if (folder->get() < 0)
        return {};
    for (const QString& name : std::as_const(names))
        if (const auto opened = FileIo::TreeRoot::openFileIn(folder->get(), name, base.left(slash + 1) + name); !opened)
            return std::unexpected(opened.error());
    return {};
}

DvResult<DvAddressList> DvItem::addressList(quint32 field) const
{
    if (auto r = live(m_d); !r)
        return std::unexpected(r.error());
    // The list keeps just the field id and reads the field anew at each call; an id that does not
    // exist shows up there, not here.
    DvAddressList l;
    l.m_item = m_d;
    l.m_field = field;
    return l;
}

// Defines one typed view getter. The condition tests k, the entry's kind, and the method's name
// goes into the error text, as in "Nicht unterstützt: AsFaxItem". The view shares the entry's
// state, so a change made through it is saved by the entry's own Save().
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

// The mail view is the widest. The range Video to Task covers kinds 9 to 12, so a task opens both
// as mail and as a task, and an appointment both as mail and as a calendar item.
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
    // Tested ahead of live() because the scope in the next step already needs the store.
    if (!m_item)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    RecordCaches::ReadScope scope(m_item->store->records());
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    // A position of 0 or more marks a user field, which is found by its place in the list and not
    // by an id. The pending list counts once it has been changed, otherwise the loaded one. The
    // position is checked again since the list may have become shorter after this object was made.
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
    return mapValue(Value(), [row, column](const DvValue& v) { return v.cell(row, column); });
}

DvResult<void> DvField::SetValue(const DvValue& v)
{
    if (auto r = live(m_item); !r)
        return r;
    if (m_userField >= 0) {
        // The first change copies the whole stored list, because from then on the pending list
        // stands for all user fields and not just for the changed ones.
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
    // These four are listed whatever the entry holds. The set takes care of ids that come both
    // from the stored data and from the pending changes.
    QSet<quint32> ids{DvFld::FldStatus, DvFld::FldRecordNumber, DvFld::FldFilePath, DvFld::FldAttachCount};
    loadData(d);
    if (d.data)
        for (auto it = d.data->fields.begin(); it != d.data->fields.end(); ++it)
            if (!it.value().isEmpty())
                ids.insert(it.key());
    // The index record is asked only when there is no data file, the same order as in CopyTo().
    if (!d.data)
        if (auto rec = indexRecord(d))
            for (const FieldDef& f : DvFieldTable::all())
                if (auto v = fromIndex(*rec, f.id); v && !v->isEmpty())
                    ids.insert(f.id);
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it)
        if (!it.value().isEmpty())
            ids.insert(it.key());
    QList<quint32> out(ids.begin(), ids.end());
    // A hash set has no dependable order, so the ids are sorted by the field table; ItemAt()
    // relies on this for its positions.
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
    // A known id gives a field object even if the entry has no value for it; emptiness shows when
    // the value is read.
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
    // Built anew for each call, so a position is good only until a field is filled in. Going
    // through all fields by position repeats this work every time.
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
    // Count() also checks that the entry is live and loads its data. Without data it gives 0 and
    // no position passes the range check, so the list below can use data without testing it.
    auto n = Count();
    if (!n)
        return std::unexpected(n.error());
    if (position < 0 || position >= *n)
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(position));
    const auto& list = m_item->userFieldsChanged ? m_item->pendingUserFields : m_item->data->userFields;
    DvField f;
    f.m_item = m_item;
    // User fields are not in the field table, so a definition is made up from the name and the
    // value's type. Its id of 0 is never looked up, because m_userField sends Value() and
    // SetValue() to the list.
    f.m_def = FieldDef{0, list[position].first, list[position].second.type(), false};
    f.m_userField = position;
    return f;
}

DvResult<void> DvUserFields::Add(const QString& name, const DvValue& value)
{
    if (auto r = live(m_item); !r)
        return r;
    if (m_item->detached || m_item->readOnly)
        return fail(DvErr::ReadOnlyField, QStringLiteral("Feld ist schreibgeschützt: %1").arg(name));
    if (name.trimmed().isEmpty())
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(name));
    if (!m_item->userFieldsChanged) {
        loadData(*m_item);
        if (m_item->dataError)
            return std::unexpected(*m_item->dataError); // the stored ones would be lost at the save
        m_item->pendingUserFields = m_item->data ? m_item->data->userFields : QList<QPair<QString, DvValue>>{};
        m_item->userFieldsChanged = true;
    }
    // Names are compared without regard to case, and a match replaces the value: adding "Ort" and
    // then "ORT" leaves one field, still spelled "Ort", with the second value.
    for (auto& field : m_item->pendingUserFields)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return {};
        }
    m_item->pendingUserFields.append({name, value});
    return {};
}

// --- attachments

namespace {
// One shape for stored and pending attachments, so that callers count and read both kinds through
// a single index.
struct AttView
{
    QString name, displayName, contentType, contentId, path;
    qint64 date = 0;
    qint64 size = 0;
    qint32 flags = 0;
    bool stored = false; ///< path is a file of the tree, read as the store reads those
};

/** Pending attachments held in memory get the temporary file a caller may read or copy. */
DvResult<void> spoolPending(ItemImpl& d)
{
    for (PendingAttachment& p : d.pendingAtts) {
        // Has a file already, either the caller's own or one made by an earlier call. That also
        // lets a call after a failure go on where the last one stopped.
        if (!p.source.isEmpty())
            continue;
        const QString folder = (d.store ? d.store->tempFolder() : QString()) + u"/dvmime-in"_s;
        auto copy = tempAttachmentCopy(folder, p.data);
        if (!copy)
            return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1").arg(copy.error()));
        p.source = *copy;
        // Tells this file apart from one that the caller named. The bytes are dropped next, as the
        // file now holds them.
        p.temporaryCopy = true;
        p.data.clear();
    }
    return {};
}

/** The attachments; an unreadable data file fails (1015) rather than reading as none. */
DvResult<QList<AttView>> attachmentsOf(ItemImpl& d)
{
    if (auto s = spoolPending(d); !s)
        return std::unexpected(s.error());
    QList<AttView> out;
    loadData(d);
    if (d.dataError)
        return std::unexpected(*d.dataError);
    // A name in a data file may come from anywhere: it is made one safe component here too.
    if (d.data) {
        const QString base = basePath(d);
        for (const EntryAttachment& a : d.data->attachments)
            out.append(AttView{safeComponent(a.name, a.nn), a.displayName, a.contentType, a.contentId,
                               base + attName(a.nn), a.date, qint64(a.size), qint32(a.flags), true});
    }
    // Pending attachments are numbered on from the stored ones: after two stored, the first
    // pending one is 3. The number goes to safeComponent() along with the name.
    int nn = int(out.size());
    for (const PendingAttachment& p : d.pendingAtts) {
        ++nn;
        const QFileInfo fi(p.source);
        // Date and size are those of the file at this moment, not at the time it was added.
        out.append(AttView{safeComponent(p.name, nn), p.displayName, p.contentType, p.contentId, p.source,
                           DvValue::wallSeconds(fi.lastModified()), fi.size(), qint32(p.flags), p.stored});
    }
    return out;
}

DvResult<AttView> attachmentAt(const std::shared_ptr<ItemImpl>& d, int i)
{
    // One read call: the index and the data file are asked once each.
    std::optional<RecordCaches::ReadScope> scope;
    // The scope is optional because a null entry has no store to open it on; live() then gives the
    // error.
    if (d)
        scope.emplace(d->store->records());
    if (auto r = live(d); !r)
        return std::unexpected(r.error());
    const auto list = attachmentsOf(*d);
    if (!list)
        return std::unexpected(list.error());
    // Positions are zero-based and run through the stored attachments first, then the pending ones
    // in the order they were added.
    if (i < 0 || i >= list->size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    return (*list)[i];
}
} // namespace

DvResult<int> DvAttachments::Count() const
{
    std::optional<RecordCaches::ReadScope> scope;
    if (m_item)
        scope.emplace(m_item->store->records());
    if (auto r = live(m_item); !r)
        return std::unexpected(r.error());
    const auto list = attachmentsOf(*m_item);
    if (!list)
        return std::unexpected(list.error());
    return int(list->size());
}

DvResult<DvAttachment> DvAttachments::Item(int i) const
{
    // The lookup only proves that the index is valid. The object keeps the index and not the view,
    // so each getter later answers for whatever stands at that position then.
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
    // What the save will copy must be a readable regular file within the size the store reads back:
    // refused here, before anything is stored, with the reason.
    const auto opened = FileIo::openRegular(filePath);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(filePath, u"Datei fehlt"_s));
    PendingAttachment p;
    // The path is noted, not the content: the file opened above is closed on return, and the
    // caller must leave it in place until the save.
    p.source = filePath;
    p.name = QFileInfo(filePath).fileName();
    // Any second argument other than a non-empty string is ignored, and the display name stays
    // empty.
    if (second.typeId() == QMetaType::QString && !second.toString().isEmpty())
        p.displayName = second.toString();
    m_item->pendingAtts.append(p);
    // A MIME source set earlier knows nothing of this file and must not be used for the entry any
    // more.
    m_item->pendingMime.reset();
    return {};
}

DvResult<void> DvAttachments::AddPart(const QString& filePath, const QString& name, const QString& contentType,
                                      const QString& contentId, qint32 flags)
{
    if (auto r = Add(filePath); !r)
        return r;
    // Add() has just appended on success, so the last element is the new one. An empty name keeps
    // the file name that Add() took from the path.
    PendingAttachment& p = m_item->pendingAtts.last();
    if (!name.isEmpty())
        p.name = name;
    p.contentType = contentType;
    p.contentId = contentId;
    p.flags = quint32(flags);
    return {};
}

// Defines one getter that looks the attachment up afresh and returns expr, which sees the result
// as a. Reading several properties repeats the lookup; a DvReadScope around them spares the
// repeated looks at the disk.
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

QString DvAttachment::StoredName(const QString& name, int nn) { return safeComponent(name, nn); }

DvResult<QByteArray> DvAttachment::Data() const
{
    auto a = attachmentAt(m_item, m_index);
    if (!a)
        return std::unexpected(a.error());
    // Files of the tree are read through the store's root, a caller's or temporary file directly.
    auto bytes = a->stored ? m_item->store->records().entryRoot()->readAll(a->path, listedAt(*m_item, a->path))
                           : FileIo::readAll(a->path);
    if (!bytes)
        return std::unexpected(bytes.error());
    // A successful read without content means that the file was not there. An empty file does have
    // content, of length 0, and passes.
    if (!*bytes)
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(a->path, u"Datei fehlt"_s));
    return std::move(**bytes);
}

DvResult<QString> DvAttachment::SaveAs(const QString& folder, const QString& name,
                                       const std::function<void(QByteArrayView)>& seen) const
{
    auto a = attachmentAt(m_item, m_index);
    if (!a)
        return std::unexpected(a.error());
    // A given name is made one safe component, with the one-based number beside it (index 0 gives
    // 1). The attachment's own name went through the same step in attachmentsOf().
    const QString target = folder + QLatin1Char('/') + (name.isEmpty() ? a->name : safeComponent(name, m_index + 1));
    if (auto w = copyOut(*m_item->store, a->path, a->stored, target, listedAt(*m_item, a->path), seen); !w)
        return std::unexpected(w.error());
    return target;
}

// --- address lists, content, options

DvResult<int> DvAddressList::Count() const
{
    auto v = DvItem(m_item).Field(m_field);
    if (!v)
        return std::unexpected(v.error());
    // A table counts its rows; any other value that is not empty counts as one address.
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
    // Column 0 holds the address and column 1 the name, the reverse of the constructor's order.
    // The table has no user id, hence 0.
    return DvAddressEntry(t.rows[i].value(1), t.rows[i].value(0), 0);
}

DvResult<void> DvAddressList::Add(const QString& address, const QVariant& second, const QVariant& third)
{
    if (!m_item)
        return fail(DvErr::ItemDeleted, u"Eintrag wurde gelöscht"_s);
    RecordCaches::ReadScope scope(m_item->store->records());
    if (auto r = live(m_item); !r)
        return r;
    QString name = second.toString();
    // Two ways of calling meet here. With the word "Mail" second and a third argument, the third
    // is the name: ("Mail", "Office") gives "Office". With "Office" alone the second is the name,
    // and so is "Mail" when nothing follows it.
    if (name.compare(u"Mail", Qt::CaseInsensitive) == 0 && third.isValid())
        name = third.toString();
    return appendAddress(*m_item, m_field, address, name);
}

DvResult<QString> DvMailContent::Text() const
{
    // The content object stores no text of its own: it reads and writes the entry's fields through
    // a short-lived DvItem on the same state, so checks and errors are those of Field() and
    // SetField().
    return mapValue(DvItem(m_item).Field(DvFld::FldTextContent), &DvValue::toText);
}
DvResult<void> DvMailContent::SetText(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldTextContent, DvValue::fromText(t));
}
DvResult<QString> DvMailContent::Html() const
{
    return mapValue(DvItem(m_item).Field(DvFld::FldHtmlContent), &DvValue::toText);
}
DvResult<void> DvMailContent::SetHtml(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldHtmlContent, DvValue::fromText(t));
}
DvResult<QString> DvMailContent::Charset() const
{
    return mapValue(DvItem(m_item).Field(DvFld::FldCharset), &DvValue::toText);
}
DvResult<void> DvMailContent::SetCharset(const QString& t)
{
    return DvItem(m_item).SetField(DvFld::FldCharset, DvValue::fromText(t));
}

DvResult<qint32> DvMailOptions::Value() const
{
    return mapValue(DvItem(m_item).Field(DvFld::FldMailOptions), &DvValue::toInt);
}
DvResult<void> DvMailOptions::SetValue(qint32 v)
{
    return DvItem(m_item).SetField(DvFld::FldMailOptions, DvValue::fromInt(v));
}
DvResult<void> DvMailOptions::setBit(qint32 bit, bool on)
{
    auto v = Value();
    // Stops before writing when the value cannot be read, as the other option bits would otherwise
    // be lost. With 1 stored, switching bit 2 on writes 3; switching bit 1 off again then writes
    // 2.
    if (!v)
        return std::unexpected(v.error());
    return SetValue(on ? (*v | bit) : (*v & ~bit));
}
DvResult<bool> DvMailOptions::ReadReceipt() const
{
    return mapValue(Value(), [](qint32 v) { return (v & DvMailOption::ReadReceipt) != 0; });
}
DvResult<void> DvMailOptions::SetReadReceipt(bool on) { return setBit(DvMailOption::ReadReceipt, on); }
DvResult<bool> DvMailOptions::DeliveryReceipt() const
{
    return mapValue(Value(), [](qint32 v) { return (v & DvMailOption::DeliveryReceipt) != 0; });
}
DvResult<void> DvMailOptions::SetDeliveryReceipt(bool on) { return setBit(DvMailOption::DeliveryReceipt, on); }

// --- user card

DvResult<DvAddressItem> DvUser::Address() const
{
    if (!m_store)
        return fail(DvErr::NoSession, u"Keine Sitzung"_s);
    if (auto r = m_store->checkSession(); !r)
        return std::unexpected(r.error());
    // A negative index stands for the session's own user, others are a position in the store's
    // user list.
    const UserInfo& u = m_index < 0 ? m_store->user() : m_store->users()[m_index];
    if (u.card.isEmpty())
        return fail(DvErr::ItemNotFound, QStringLiteral("Eintrag %1 nicht gefunden").arg(u.id));
    auto d = std::make_shared<ItemImpl>();
    d->store = m_store;
    d->kind = DvKind::Address;
    // The card belongs to no archive and has no record number. This mark makes a move,
    // CheckFiles(), SaveBodyAs() and the adding of user fields treat it accordingly.
    d->detached = true;
    EntryData data;
    data.kind = DvKind::Address;
    // Card entries are matched to fields by name. Unknown names, fields numbered below FldAddrBase
    // and values that do not convert to the field's type are left out without an error.
    for (const auto& [k, v] : u.card)
        if (auto def = DvFieldTable::byName(k); def && def->id >= DvFld::FldAddrBase) {
            DvValue conv;
            if (DvValue::fromText(v).convertTo(def->type, conv))
                data.fields.insert(def->id, conv);
        }
    // The subject is taken from the first address field, after the loop so that its value is
    // already there; without one it stays empty.
    data.fields.insert(DvFld::FldSubject, data.fields.value(DvFld::FldAddrBase));
    d->data = data;
    return DvAddressItem(d);
}

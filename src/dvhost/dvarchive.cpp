#include "dvhost/dvarchive.h"

#include "dvhost/dvarchive_p.h"

#include "dvhost/dvserver.h"
#include "dvhost/entryfiles.h"
#include "dvhost/store.h"
#include "platform/core/localclock.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"
#include "platform/text/cp1252.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace DvArchiveParts;

const FolderAnchors::Frame& DvArchiveParts::recordsFrame(const ArchiveImpl& a)
{
    return TreeIndex::answersInOwn(a.ref) ? *a.frame : *a.holderFrame;
}

namespace {
DvResult<std::optional<ArcRecord>> currentRecordOf(ArchiveImpl& a)
{
    return a.store->index().currentRecord(recordsFrame(a), a.ref);
}
} // namespace

DvResult<std::optional<ArcRecord>> DvArchiveParts::check(const std::shared_ptr<ArchiveImpl>& d)
{
    if (!d)
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(QString()));
    if (auto r = d->store->checkSession(); !r)
        return std::unexpected(r.error());
    return currentRecordOf(*d);
}

namespace {
bool validName(const QString& name)
{
    // A full path joins names with "/": "." and ".." there would name another archive.
    if (name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
        if (!Cp1252::representable(c.unicode()))
            return false;
    }
    return true;
}

} // namespace

bool DvArchive::IsValidName(const QString& name) { return validName(name); }

namespace {

QString folderNameFor(const QString& display)
{
    QString out;
    for (QChar c : display) {
        switch (c.unicode()) {
        case 0xE4: out += u"ae"_s; continue;
        case 0xF6: out += u"oe"_s; continue;
        case 0xFC: out += u"ue"_s; continue;
        case 0xC4: out += u"Ae"_s; continue;
        case 0xD6: out += u"Oe"_s; continue;
        case 0xDC: out += u"Ue"_s; continue;
        case 0xDF: out += u"ss"_s; continue;
        default: break;
        }
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '$';
        out += ok ? c : QLatin1Char('_');
    }
    out = out.left(32);
    return out.isEmpty() ? u"ARC"_s : out;
}

ArcRecord defaultAddRecord(DvStore& s, const QString& folder, const QString& name)
{
    ArcRecord r;
    r.markOurs();
    r.setU16(8, quint16(DvInternal::defaultShowAs(s.rights().typeOf(folder))));
    r.setU32(12, quint32(DvValue::wallSeconds(QDateTime::currentDateTime())));
    r.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, Cp1252::encode(name)}});
    return r;
}

/** The archive's own properties: archive.add, else its record, else defaults. */
ArcRecord propertiesOf(DvStore& s, ArchiveRef& ref, const FolderAnchors::Frame& at)
{
    if (auto a = s.records().add(ref.folder, at); a && (*a)->record)
        return *(*a)->record;
    if (ref.kind == ArchiveRef::Record)
        if (auto r = s.index().currentRecord(FolderAnchors::nowhere(), ref); r && *r)
            return **r;
    return defaultAddRecord(s, ref.folder, QString());
}

/** The archive object for ref, holding its folder, unless it is one of a listing's. */
std::shared_ptr<ArchiveImpl> implFor(const std::shared_ptr<DvStore>& s, const ArchiveRef& ref, bool listing = false)
{
    auto d = std::make_shared<ArchiveImpl>();
    d->store = s;
    d->ref = ref;
    // A listing's archives are held when taken from it (DvArchives::Item): a walk takes them one
    // at a time, and a wide listing would hold a descriptor for each.
    if (!listing)
        d->frame = s->index().frameOf(FolderAnchors::nowhere(), d->ref);
    return d;
}

bool visibleChild(DvStore& s, const ArchiveRef& child, const ArchiveRef& parent)
{
    if (s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, child.folder)) != AccessClass::None)
        return true;
    return child.kind == ArchiveRef::Link
           && s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, parent.folder))
                  == AccessClass::Own;
}

} // namespace

DvResult<HolderRecords> DvArchiveParts::lockHolderRecords(DvStore& s, ArchiveImpl& a)
{
    ArchiveRef& ref = a.ref;
    // The holder the walk holds, where it hands one down: by its name, the lock costs as much as the
    // holder lies deep.
    // One handed down by no listing stands for ref.holder, found by its path.
    auto lock = FolderLock::acquire(*FrameOrText(*a.holderFrame, ref.holder));
    if (!lock)
        return std::unexpected(lock.error());
    // Under the lock, the holder's records through the lock's own frame.
    const FolderAnchors::Frame& in = TreeIndex::answersInOwn(ref) ? *a.frame : (*lock)->frame();
    if (auto cur = s.index().currentRecord(in, ref); !cur)
        return std::unexpected(cur.error());
    auto dir = s.records().dir(ref.holder, (*lock)->frame());
    if (!dir)
        return std::unexpected(dir.error());
    return HolderRecords{std::move(*lock), (*dir)->records};
}

DvResult<void> DvArchiveParts::writeHolderRecords(DvStore& s, const ArchiveRef& ref, const HolderRecords& holder)
{
    if (auto w = RecordFile::replace(*holder.lock,
                                     QFileInfo(StorePaths::fileIn(holder.lock->frame(), u"archive.dir"_s)).fileName(),
                                     holder.records, s.paths().realDorvanRoot());
        !w)
        return w;
    s.invalidate(ref.holder);
    return {};
}

namespace {
/** The folder the archive holds has left the tree: told from the level above where its listing handed one down. */
bool leftTree(const ArchiveImpl& a, const QString& realRoot)
{
    return FolderAnchors::hasLeft(*a.frame, realRoot, *a.holderFrame);
}

AccessClass classOf(const ArchiveImpl& a) { return a.store->rights().classify(*a.frame); }

DvResult<void> refuse(const QString& op)
{
    return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: %1").arg(op));
}
} // namespace

qint32 DvInternal::defaultShowAs(int code)
{
    switch (code) {
    case 101: return DvDisplayMode::DvDisplayAsInBox;
    case 102: return DvDisplayMode::DvDisplayAsOutBox;
    case 106:
    case 4: return DvDisplayMode::DvDisplayAsAddress;
    case 107: return DvDisplayMode::DvDisplayAsCalendar;
    case 109: return DvDisplayMode::DvDisplayAsTask;
    case 110: return DvDisplayMode::DvDisplayAsLink;
    case 9: return DvDisplayMode::DvDisplayAsNews;
    default: return DvDisplayMode::DvDisplayAsDefault;
    }
}

DvResult<void> DvInternal::liveArchive(ArchiveImpl& a)
{
    if (auto r = a.store->checkSession(); !r)
        return r;
    auto rec = currentRecordOf(a);
    if (!rec)
        return std::unexpected(rec.error());
    return {};
}

bool DvInternal::passesMask(const EntryIdx& e, quint32 mask)
{
    using namespace DvFilter;
    quint32 typeBit = 0;
    switch (e.kind) {
    case DvKind::Fax: typeBit = NoFax; break;
    case DvKind::Voice: typeBit = NoVoice; break;
    case DvKind::EMail: {
        const bool doc = (e.sendStatus == DvSendStatus::Document && (e.status & DvStatus::Free)) || e.extDocType == 2;
        typeBit = doc ? NoDocument : NoEMail;
        break;
    }
    case DvKind::DMail: typeBit = NoDMail; break;
    case DvKind::Address: typeBit = NoAddress; break;
    case DvKind::Sms: typeBit = NoSms; break;
    case DvKind::Link: typeBit = NoLink; break;
    default: break;
    }
    if (mask & typeBit)
        return false;
    if (!(mask & (DvSendStatus::isError(e.sendStatus) ? Faulty : Correct)))
        return false;
    if (!(mask & ((e.status & DvStatus::Viewed) ? Viewed : Unviewed)))
        return false;
    if (!(mask & (e.attachCount > 0 ? WithAttachment : WithoutAttachment)))
        return false;
    if ((mask & ConclusionOnly) && e.sendStatus == DvSendStatus::Pending)
        return false;
    return true;
}

QString DvInternal::entryBase(quint32 number)
{
    // "M" and eight upper-case hex digits; asked several times per save, so spelled out by hand.
    QString base(9, u'M');
    QChar* out = base.data();
    for (int i = 8; i >= 1; --i, number >>= 4)
        out[i] = QLatin1Char("0123456789ABCDEF"[number & 0xF]);
    return base;
}

std::optional<quint32> DvInternal::entryNumberOf(const QString& fileName)
{
    // "M" and eight upper-case hex digits, then ".000" to ".009" (data files) or ".$" and at least
    // two digits (attachments), as entryBase and attName spell them.
    if (fileName.size() < 13 || fileName.at(0) != u'M' || fileName.at(9) != u'.')
        return std::nullopt;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    quint32 number = 0;
    for (int i = 1; i <= 8; ++i) {
        const QChar c = fileName.at(i);
        if (!isDigit(c) && !(c >= u'A' && c <= u'F'))
            return std::nullopt;
        number = number * 16 + quint32(isDigit(c) ? c.unicode() - u'0' : c.unicode() - u'A' + 10);
    }
    const QStringView ext = QStringView(fileName).mid(10);
    const bool data = ext.size() == 3 && ext.startsWith(u"00") && isDigit(ext.at(2));
    const bool attachment = ext.size() >= 3 && ext.at(0) == u'$' && std::all_of(ext.begin() + 1, ext.end(), isDigit);
    if ((!data && !attachment) || number == 0 || number >= EntryIdx::ForeignNumberBase)
        return std::nullopt;
    return number;
}

// --- collections

DvResult<DvArchive> DvArchives::Item(int i) const
{
    if (i < 0 || i >= m_items.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    auto d = std::make_shared<ArchiveImpl>(*m_items[i]);
    if (auto r = d->store->checkSession(); !r)
        return std::unexpected(r.error());
    // Held from here, not at the listing: a walk takes its sub-archives one at a time.
    d->frame = d->store->index().frameOf(*d->holderFrame, d->ref);
    return DvArchive(d);
}

DvResult<DvItemIndex> DvItems::Index(int i) const
{
    if (i < 0 || i >= m_numbers.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    if (auto r = m_archive->store->checkSession(); !r)
        return std::unexpected(r.error());
    DvItemIndex x;
    x.RecordNumber = qint32(m_numbers[i]);
    const int pos = m_pos[i];
    if (pos > 0) {
        // Straight from the snapshot bytes: no record copies, no string lists.
        const char* const base = m_raw.constData();
        const IndexView r(base + qsizetype(pos - 1) * ArcRecord::Size);
        x.ItemKind = r.kind();
        x.Status = r.status();
        x.LinkFlags = r.linkFlags();
        x.Date = r.date();
        x.SendStatus = r.sendStatus();
        x.MsgFlags = r.msgFlags();
        x.Owner = r.owner();
        x.Creator = r.creator();
        x.Priority = r.priority();
        x.MessageType = r.messageType();
        x.External = r.external();
        x.Rating = r.rating();
        x.DocType = r.docType();
        x.ExtDocType = r.extDocType();
        x.AttachCount = r.attachCount();
        x.Pages = r.pages();
        x.Size = r.totalSize();
        const quint16 inexact = r.inexactMask();
        bool needData = false;
        // A malformed tail ends the walk: what was read so far stands.
        (void)r.strings([&](quint8 tag, int start, int end) {
            DvIndexText* text = nullptr;
            switch (tag) {
            case ArcTag::Subject: text = &x.Subject; break;
            case ArcTag::Sender: text = &x.Sender; break;
            case ArcTag::Receiver: text = &x.Receiver; break;
            case ArcTag::FirstTo: text = &x.FirstTo; break;
            case ArcTag::DistributionId: text = &x.DistributionId; break;
            case ArcTag::SenderDisplay: text = &x.SenderDisplay; break;
            case ArcTag::LinkTarget: text = &x.LinkTarget; break;
            case ArcTag::AttachNames: text = &x.AttachmentNames; break;
            default: break;
            }
            if (text && r.exact(tag)) {
                // Decoded when read: the row keeps where the bytes are.
                text->m_raw = m_raw;
                text->m_offset = (r.data() + start) - base;
                text->m_size = end - start;
                text->m_text.clear();
                text->m_decoded = false;
            }
        });
        x.FirstToMissing = (inexact & (1u << ArcTag::FirstTo)) != 0;
        x.AttachmentNamesMissing = (inexact & (1u << ArcTag::AttachNames)) != 0;
        needData = (inexact & ~((1u << ArcTag::AttachNames) | (1u << ArcTag::FirstTo))) != 0;
        if (!needData)
            return x;
    }
    // No index, or strings the index could not hold: ask the entry itself.
    auto item = Item(i);
    if (!item)
        return std::unexpected(item.error());
    auto text = [&item](quint32 id) { return item->Field(id).value_or(DvValue()).toText(); };
    auto num = [&item](quint32 id) { return item->Field(id).value_or(DvValue()).toInt(); };
    x.ItemKind = item->ItemKind().value_or(0);
    if (pos <= 0) {
        x.FirstToMissing = true;
        x.AttachmentNamesMissing = true;
        x.DocTypesMissing = true;
        x.Status = num(DvFld::FldStatus);
        x.LinkFlags = num(DvFld::FldLinkFlags);
        x.Date = item->Field(DvFld::FldDate).value_or(DvValue()).toDate();
        x.SendStatus = num(DvFld::FldSendStatus);
        x.MsgFlags = num(DvFld::FldMsgFlags);
        x.Priority = num(DvFld::FldPriority);
        x.AttachCount = num(DvFld::FldAttachCount);
    }
    x.Subject = text(DvFld::FldSubject);
    x.Sender = text(DvFld::FldSender);
    x.Receiver = text(DvFld::FldReceiver);
    x.DistributionId = text(DvFld::FldDistributionId);
    x.SenderDisplay = text(DvFld::FldSRFromDisplay);
    x.LinkTarget = text(DvFld::FldLinkTarget);
    return x;
}

QString DvIndexText::toString() const
{
    if (!m_decoded) {
        m_text = Cp1252::decode(QByteArrayView(m_raw).sliced(m_offset, m_size));
        m_decoded = true;
    }
    return m_text;
}

DvResult<DvItem> DvItems::Item(int i) const
{
    if (i < 0 || i >= m_numbers.size())
        return fail(DvErr::IndexOutOfRange, QStringLiteral("Index außerhalb des gültigen Bereichs: %1").arg(i));
    auto it = DvArchive(m_archive).GetItem(m_numbers[i]);
    if (!it && it.error().number == DvErr::ItemNotFound)
        return fail(DvErr::ItemDeleted, QStringLiteral("Eintrag wurde gelöscht"));
    return it;
}

// --- DvArchive

DvResult<QString> DvArchive::ArchiveID() const
{
    return mapValue(check(m_d), [this](const auto&) { return m_d->ref.archiveId; });
}

DvResult<QString> DvArchive::FullPath() const
{
    if (auto r = check(m_d); !r)
        return std::unexpected(r.error());
    return m_d->store->index().fullPath(recordsFrame(*m_d), m_d->ref);
}

DvResult<QString> DvArchive::DisplayName() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    if (m_d->newName)
        return *m_d->newName;
    return m_d->store->index().displayName(recordsFrame(*m_d), m_d->ref);
}

void DvArchive::SetDisplayName(const QString& name)
{
    if (m_d)
        m_d->newName = name;
}
bool DvArchive::IsLink() const { return m_d && m_d->ref.kind == ArchiveRef::Link; }
bool DvArchive::IsRoot() const { return m_d && m_d->ref.kind == ArchiveRef::Root; }

bool DvArchive::IsAccessible() const
{
    if (!m_d || !m_d->store->loggedOn())
        return false;
    if (classOf(*m_d) == AccessClass::None)
        return false;
    // The folder held answers, as every look in it does, not whatever its path names by now.
    return FolderAnchors::readableFolder(*m_d->frame);
}

qint32 DvArchive::AccessRights() const
{
    if (!m_d || !m_d->store->loggedOn())
        return 0;
    return StoreRights::accessRights(classOf(*m_d));
}

bool DvArchive::Restricted() const
{
    if (!m_d || IsLink() || m_d->store->rights().isAdmin())
        return false;
    return (AccessRights() & DvAccess::Write) == 0;
}

DvResult<DvArchive> DvArchive::Parent() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    if (m_d->ref.kind == ArchiveRef::Root || m_d->ref.kind == ArchiveRef::Orphan)
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(m_d->ref.archiveId + u"/.."_s));
    auto p = m_d->store->index().byFolderKey(FolderAnchors::nowhere(), FolderAnchors::nowhere(), m_d->ref.holder);
    if (!p)
        return std::unexpected(p.error());
    return DvArchive(implFor(m_d->store, p->ref));
}

#define DV_PROP_GET(Type, Name, expr)                                                                                  \
    DvResult<Type> DvArchive::Name() const                                                                             \
    {                                                                                                                  \
        auto r = check(m_d);                                                                                           \
        if (!r)                                                                                                        \
            return std::unexpected(r.error());                                                                         \
        const ArcRecord p = propertiesOf(*m_d->store, m_d->ref, *m_d->frame);                                          \
        return expr;                                                                                                   \
    }

DV_PROP_GET(qint32, ShowAs, m_d->newShowAs ? *m_d->newShowAs : qint32(p.u16(8)))
DV_PROP_GET(bool, Hidden, m_d->newHidden ? *m_d->newHidden : (p.u8(10) & 1) != 0)
DV_PROP_GET(bool, Packed, m_d->newPacked ? *m_d->newPacked : (p.u8(10) & 2) != 0)
DV_PROP_GET(qint32, Options, m_d->newOptions ? *m_d->newOptions : qint32(p.u32(4)))

void DvArchive::SetShowAs(qint32 v)
{
    if (m_d)
        m_d->newShowAs = v;
}
void DvArchive::SetHidden(bool v)
{
    if (m_d)
        m_d->newHidden = v;
}
void DvArchive::SetPacked(bool v)
{
    if (m_d)
        m_d->newPacked = v;
}
void DvArchive::SetOptions(qint32 v)
{
    if (m_d)
        m_d->newOptions = v;
}

DvResult<qint32> DvArchive::LastModification() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    qint64 newest = 0;
    for (const char* n : {"archive.dat", "archive.dir", "archive.add"}) {
        const FileSig s = FileSig::of(StorePaths::fileIn(
            FolderAnchors::Frame(FolderAnchors::Frame::noFolder, m_d->ref.folder), QLatin1String(n)));
        if (s.exists)
            newest = qMax(newest, s.mtimeNs / 1000000000);
    }
    if (newest == 0)
        return 0;
    return qint32(DvValue::wallSeconds(QDateTime::fromSecsSinceEpoch(newest)));
}

DvResult<DvArchiveStatistics> DvArchive::Statistics() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    DvArchiveStatistics st;
    if (auto d = m_d->store->records().dat(m_d->ref.folder, *m_d->frame))
        st.m_count = (*d)->live;
    return st;
}

DvResult<void> DvArchive::CheckSubArchiveRecords() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    // Its record still names it, but a folder removed or moved away reads as an archive without
    // sub-archives or entries: that is no empty archive.
    if (!FileId::of(m_d->ref.folder))
        return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(m_d->ref.folder));
    auto d = m_d->store->records().dir(m_d->ref.folder, *m_d->frame);
    if (!d)
        return std::unexpected(d.error());
    const DirCache& dir = **d;
    if (dir.damagedRecords == 0)
        return {};
    const qint64 total = (dir.sig.size + ArcRecord::Size - 1) / ArcRecord::Size;
    return fail(DvErr::ReadFailed, QStringLiteral("Datensatzdatei beschädigt: %1 (%2 von %3 Datensätzen unlesbar)")
                                       .arg(dir.path)
                                       .arg(dir.damagedRecords)
                                       .arg(total));
}

DvResult<DvArchives> DvArchive::SubArchives() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    auto path = m_d->store->index().reachedPath(recordsFrame(*m_d), m_d->ref);
    if (!path)
        return std::unexpected(path.error());
    DvArchives out;
    if (classOf(*m_d) == AccessClass::None)
        return out;
    // Nor below one moved out of the tree since: what lies there now is whoever moved it's to plant,
    // and its records would name folders through it that no path from the root reaches. One still
    // in the folder of a holder found beneath the root when it listed this one lies there too: one
    // look, where the kernel's name for the folder costs its whole depth, at every level of a walk.
    const bool inHolder = m_d->holderBeneathRoot && FolderAnchors::isChildOf(*m_d->frame, *m_d->holderFrame);
    if (!inHolder && leftTree(*m_d, m_d->store->paths().realDorvanRoot()))
        return std::unexpected(FileIo::replacedError((*path)->text()));
    // A walk goes below the folder it listed only: under another one lie another archive's.
    const auto children = m_d->store->index().children(*m_d->frame, m_d->ref, *path);
    if (!children)
        return std::unexpected(FileIo::replacedError((*path)->text()));
    for (const ArchiveRef& c : *children)
        if (visibleChild(*m_d->store, c, m_d->ref)) {
            out.m_items.append(implFor(m_d->store, c, true));
            out.m_items.last()->holderFrame = m_d->frame;
            out.m_items.last()->holderBeneathRoot = m_d->frame->ok();
        }
    return out;
}

DvResult<DvItems> DvArchive::Items(quint32 mask) const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    DvItems out;
    out.m_archive = m_d;
    const AccessClass cls = classOf(*m_d);
    if (cls == AccessClass::None || cls == AccessClass::Container)
        return out;
    // A missing archive.dat is an empty archive; one that cannot be read is an error, not "no entries".
    auto d = m_d->store->records().dat(m_d->ref.folder, *m_d->frame);
    if (!d)
        return std::unexpected(d.error());
    // Entries of the folder a walk listed only.
    if (!TreeIndex::fromListed((*d)->from, m_d->ref))
        return std::unexpected(FileIo::replacedError(m_d->ref.folder));
    DatCache& dat = **d;
    auto it = dat.memo.find(mask);
    if (it == dat.memo.end()) {
        DatCache::Listing l;
        l.numbers.reserve(dat.live);
        l.pos.reserve(dat.live);
        for (const EntryIdx& e : dat.entries)
            if (!e.deleted && DvInternal::passesMask(e, mask)) {
                l.numbers.append(e.number);
                l.pos.append(e.indexed ? e.pos : -e.pos);
            }
        it = dat.memo.insert(mask, l);
    }
    out.m_numbers = it->numbers;
    out.m_pos = it->pos;
    out.m_raw = dat.raw;
    return out;
}

DvResult<QList<DvItemRef>> DvArchive::ItemsByField(quint32 mask, const QString& fieldName) const
{
    if (!DvFieldTable::byName(fieldName))
        return fail(DvErr::UnknownField, QStringLiteral("Unbekanntes Feld: %1").arg(fieldName));
    auto items = Items(mask);
    if (!items)
        return std::unexpected(items.error());
    QList<QPair<QString, quint32>> keyed;
    for (int i = 0; i < items->Count(); ++i) {
        auto it = items->Item(i);
        if (!it)
            continue;
        auto f = it->Fields();
        QString text;
        if (f)
            if (auto fld = f->Item(fieldName))
                if (auto v = fld->Value())
                    text = v->toText();
        keyed.append({text, items->numbers()[i]});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    QList<DvItemRef> out;
    for (const auto& k : keyed) {
        DvItemRef ref;
        ref.m_key = qint32(k.second);
        out.append(ref);
    }
    return out;
}

DvResult<DvItem> DvArchive::GetItem(qint64 key) const
{
    if (!m_d)
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(QString()));
    RecordCaches::ReadScope scope(m_d->store->records());
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    const AccessClass cls = classOf(*m_d);
    auto notFound = [this, key] {
        // A folder gone from under its name lists no entries: that is no entry missing.
        if (!FileId::of(m_d->ref.folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(m_d->ref.folder));
        return fail(DvErr::ItemNotFound, QStringLiteral("Eintrag %1 nicht gefunden").arg(key));
    };
    if (cls == AccessClass::None || cls == AccessClass::Container || key <= 0 || key > 0xFFFFFFFFLL)
        return notFound();
    auto d = m_d->store->records().dat(m_d->ref.folder, *m_d->frame);
    if (!d)
        return std::unexpected(d.error());
    const EntryIdx* found = (*d)->find(quint32(key));
    if (!found)
        return notFound();
    const EntryIdx& e = *found;
    auto item = DvInternal::makeItem(m_d, e.number, e.kind);
    item->readOnly = !e.indexed;
    return DvItem(item);
}

DvResult<DvItem> DvArchive::OpenItem(qint64 recordNumber, int) const
{
    auto it = GetItem(recordNumber);
    if (!it)
        return it;
    // Shown in full, an entry of a folder moved away would be its index fields without its files.
    if (auto there = DvInternal::stillAtItsName(*m_d); !there)
        return std::unexpected(there.error());
    // Fully loaded: the data file is read now, so a broken one shows here.
    auto f = it->Field(DvFld::FldTextContent);
    if (!f && f.error().number == DvErr::ReadFailed)
        return std::unexpected(f.error());
    return it;
}

DvResult<std::shared_ptr<ItemImpl>> DvInternal::blankItem(const DvArchive& archive, int kind)
{
    auto r = check(archive.impl());
    if (!r)
        return std::unexpected(r.error());
    if (kind < DvKind::First || kind > DvKind::Last)
        return fail(DvErr::NotSupported, QStringLiteral("Nicht unterstützt: NewItem(%1)").arg(kind));
    if (!(archive.AccessRights() & DvAccess::Create))
        return std::unexpected(refuse(u"NewItem"_s).error());
    return DvInternal::makeItem(archive.impl(), 0, kind);
}

DvResult<DvItem> DvArchive::NewItem(int kind) const
{
    auto blank = DvInternal::blankItem(*this, kind);
    if (!blank)
        return std::unexpected(blank.error());
    const std::shared_ptr<ItemImpl>& item = *blank;
    qint32 type = DvMsgType::EMail;
    switch (kind) {
    case DvKind::Fax: type = DvMsgType::Fax; break;
    case DvKind::DMail: type = DvMsgType::DMail; break;
    case DvKind::Voice: type = DvMsgType::VoiceMail; break;
    case DvKind::Sms: type = DvMsgType::Sms; break;
    case DvKind::Appointment: type = DvMsgType::Appointment; break;
    default: break;
    }
    item->pending.insert(DvFld::FldDate, DvValue::fromDateTime(LocalClock::now()));
    item->pending.insert(DvFld::FldMessageType, DvValue::fromInt(type));
    item->pending.insert(DvFld::FldOwner, DvValue::fromInt(m_d->store->user().id));
    item->pending.insert(DvFld::FldCreator, DvValue::fromInt(m_d->store->user().id));
    item->pending.insert(DvFld::FldStatus, DvValue::fromInt(0));
    item->pending.insert(DvFld::FldSendStatus, DvValue::fromInt(0));
    return DvItem(item);
}

namespace {
/**
 * The folders below top that its records reach, taken back into the tree with it: where one lost its
 * archive.add with the records above it (a run cut off), its mark covers the entries it holds again,
 * so no number is taken twice. Each under its own lock; one that cannot be locked keeps its mark.
 */
void coverMarksBelow(DvStore& s, const QString& top)
{
    // Each level is opened from the one above that the walk holds, and locked through that handle.
    QSet<FileId> seen;
    std::vector<std::unique_ptr<FolderAnchors::Frame>> open;
    open.push_back(std::make_unique<FolderAnchors::Frame>(top));
    if (open.back()->ok())
        seen.insert(open.back()->id());
    while (!open.empty()) {
        const std::unique_ptr<FolderAnchors::Frame> holder = std::move(open.back());
        open.pop_back();
        if (!holder->ok())
            continue;
        const QString folder = holder->path();
        auto dir = s.records().dir(folder, *holder);
        if (!dir)
            continue;
        const QList<ArcRecord> records = (*dir)->records;
        for (const ArcRecord& rec : records) {
            const auto named = rec.linkFlag() ? std::nullopt : rec.text(ArcTag::Folder);
            const auto child = named ? s.paths().resolvePath(*holder, *named) : std::nullopt;
            if (!child || !RealPath::isBelow(*child, folder))
                continue;
            auto frame = std::make_unique<FolderAnchors::Frame>(FolderAnchors::Frame::followed, *child, *holder);
            if (!frame->ok() || seen.contains(frame->id()))
                continue;
            seen.insert(frame->id());
            auto lock = FolderLock::acquire(*frame, -1, frame->id());
            if (lock) {
                if (auto dat = s.records().dat(*child, (*lock)->frame()); dat && (*dat)->maxNumber > 0)
                    DvInternal::writeHighWaterLocked(s, *child, (*dat)->maxNumber, **lock);
                s.invalidate(*child);
            }
            open.push_back(std::move(frame));
        }
    }
}
} // namespace

DvResult<DvArchive> DvArchive::CreateSubArchive(const QString& name) const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    DvStore& s = *m_d->store;
    const QString parent = m_d->ref.folder;
    if (!s.rights().mayChangeStructure(parent))
        return std::unexpected(DvInternal::refusal(s, parent, u"CreateSubArchive"_s).error());
    QString display = name;
    QString folderName;
    const bool braces = name.endsWith(QLatin1Char('}')) && name.contains(QLatin1Char('{'));
    if (braces) {
        const int open = name.lastIndexOf(QLatin1Char('{'));
        display = name.left(open);
        folderName = name.mid(open + 1, name.size() - open - 2);
        bool bad = folderName.isEmpty() || folderName == u"." || folderName.contains(u".."_s);
        for (QChar c : folderName)
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('{')
                || c == QLatin1Char('}') || c.unicode() < 0x20 || !Cp1252::representable(c.unicode()))
                bad = true;
        if (bad)
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(name));
    }
    if (!validName(display))
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(name));

    auto lock = FolderLock::acquire(parent);
    if (!lock)
        return std::unexpected(lock.error());
    // Index records rebuilt in memory go out while we hold the lock anyway; if that fails the next
    // entry save writes them, and the new archive's record does not depend on them: nothing is lost.
    (void)DvInternal::flushRebuilt(s, parent, **lock);
    auto dirc = s.records().dir(parent, (*lock)->frame());
    if (!dirc)
        return std::unexpected(dirc.error());
    QList<ArcRecord> records = (*dirc)->records;
    auto namedByRecord = [&](const QString& folder) {
        // Two existing folders are the same by identity, whatever the records spell (another case,
        // a link). Only where one side does not exist yet is its text all there is to compare.
        const std::optional<FileId> id = FileId::of(folder);
        for (const ArcRecord& rec : records) {
            if (rec.linkFlag())
                continue;
            const auto f = rec.text(ArcTag::Folder);
            if (!f)
                continue;
            const std::optional<FileId> named = FileId::of(*f);
            if (id && named ? *named == *id : StorePaths::samePath(*f, folder))
                return true;
        }
        return false;
    };
    QString folder;
    std::optional<FileId> madeId; // the folder made here, as made
    if (braces) {
        const auto existing = s.paths().resolvePath(FolderAnchors::nowhere(), parent + QLatin1Char('/') + folderName);
        if (existing) {
            if (namedByRecord(*existing) || !QFileInfo(*existing).isDir())
                return fail(DvErr::FolderInUse,
                            QStringLiteral("Verzeichnis wird bereits verwendet: %1").arg(*existing));
            if (!s.rights().mayChangeStructure(*existing)) // a link to a folder the session may not write
                return std::unexpected(refuse(u"CreateSubArchive"_s).error());
            folder = *existing;
        } else {
            folder = parent + QLatin1Char('/') + folderName;
        }
    } else {
        const QString base = folderNameFor(display);
        QString candidate = base;
        for (int n = 2;; ++n) {
            const QString p = parent + QLatin1Char('/') + candidate;
            if (!s.paths().resolvePath(FolderAnchors::nowhere(), p) && !namedByRecord(p))
                break;
            candidate = base + QLatin1Char('_') + QString::number(n);
        }
        folder = parent + QLatin1Char('/') + candidate;
    }
    if (Cp1252::decode(Cp1252::encode(folder)) != folder)
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(folder));
    ArcRecord rec;
    if (auto a = s.records().add(folder, FolderAnchors::nowhere()); a && (*a)->record) {
        rec = *(*a)->record; // an integrated folder keeps its properties
        rec.setLinkFlag(false);
    } else {
        rec = defaultAddRecord(s, folder, display);
    }
    // A folder taken in may hold entries without the archive.add that counts them (a run cut off
    // before it was written): the mark covers them, so no number is taken twice.
    if (auto dat = s.records().dat(folder, FolderAnchors::nowhere()); dat && (*dat)->maxNumber > rec.highWater())
        rec.setHighWater((*dat)->maxNumber);
    const QList<ArcRecord::Entry> strings{{ArcTag::Folder, Cp1252::encode(folder)},
                                          {ArcTag::Name, Cp1252::encode(display)}};
    if (!rec.setEntries(strings)) {
        // The record's string area is fixed: a long folder path leaves less for the name. Each string
        // costs its tag and its end besides its text.
        const qsizetype length = strings[0].text.size() + strings[1].text.size();
        const qsizetype most = ArcRecord::StringArea - ArcRecord::entriesSize(strings) + length;
        return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1 (Verzeichnispfad %2 und Name zu lang für "
                                                       "den Archiveintrag: %3 Zeichen, höchstens %4)")
                                            .arg(name, folder)
                                            .arg(length)
                                            .arg(most));
    }
    if (!QFileInfo(folder).isDir()) {
        if (auto made = FileIo::makeFolder(folder, s.paths().realDorvanRoot(), (*lock)->id()); !made)
            return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1 (Ordner nicht anlegbar: %2)")
                                                .arg(folder, FileIo::causeOf(made.error())));
        madeId = FileId::of(folder);
    }
    const QString addPath =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), u"archive.add"_s);
    // Undoing the half-made archive, whose write failure is reported: only in the folder made here,
    // proved by its identity, and only an empty folder goes. What cannot be undone is named in the
    // error: an unlisted folder that holds no entry, so nothing is lost.
    const auto undone = [&](DvError e, bool ownAdd) {
        if (!madeId || FileId::of(folder) != madeId)
            return std::unexpected(e);
        QStringList left;
        if (ownAdd)
            if (auto gone = FileIo::remove(addPath, s.paths().realDorvanRoot(), madeId); !gone)
                left << DvInternal::notUndone(addPath, gone.error());
        if (auto gone = FileIo::removeFolder(folder); !gone)
            left << DvInternal::notUndone(folder, gone.error());
        return std::unexpected(DvInternal::withNotUndone(std::move(e), left));
    };
    if (auto w = RecordFile::replace(addPath, {rec}, {}, s.paths().realDorvanRoot()); !w)
        return undone(w.error(), false); // the failed write left no archive.add of ours
    records.append(rec);
    if (auto w =
            RecordFile::replace(**lock, QFileInfo(StorePaths::fileIn((*lock)->frame(), u"archive.dir"_s)).fileName(),
                                records, s.paths().realDorvanRoot());
        !w)
        return undone(w.error(), true);
    s.invalidate(parent);
    s.invalidate(folder);
    if (!madeId) {
        lock->reset(); // the folders below are locked each on its own, none under its holder's
        coverMarksBelow(s, folder);
    }
    ArchiveRef child;
    child.kind = ArchiveRef::Record;
    child.folder = folder;
    child.archiveId = folder;
    child.holder = parent;
    child.pos = int(records.size());
    if (m_d->ref.kind == ArchiveRef::Link || m_d->ref.parentPath) {
        if (auto p = s.index().reachedPath(recordsFrame(*m_d), m_d->ref))
            child.parentPath = *p;
    }
    return DvArchive(implFor(m_d->store, child));
}

DvResult<void> DvArchive::Save()
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    ArchiveImpl& a = *m_d;
    if (!a.newName && !a.newShowAs && !a.newHidden && !a.newPacked && !a.newOptions)
        return {};
    DvStore& s = *a.store;
    const bool link = a.ref.kind == ArchiveRef::Link;
    const QString structFolder = link ? a.ref.holder : a.ref.folder;
    if (!s.rights().mayChangeStructure(structFolder))
        return DvInternal::refusal(s, structFolder, u"Save"_s);
    if (a.newName) {
        if (!link && (a.ref.kind == ArchiveRef::Root || s.rights().typeOf(a.ref.folder) >= 0) && !s.rights().isAdmin())
            return refuse(u"Umbenennen"_s);
        if (!validName(*a.newName))
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(*a.newName));
    }
    if (!link) {
        // The folder it holds, moved out of the tree since: whatever takes the lock there is not the tree's.
        if (leftTree(a, s.paths().realDorvanRoot()))
            return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(a.ref.folder));
        // Unlisted (a link's target) by its path, as a walk would find it now.
        const FolderAnchors::Frame byPath(FolderAnchors::Frame::noFolder, a.ref.folder);
        auto lock = FolderLock::acquire(a.ref.listed ? *a.frame : byPath, -1, a.ref.listed);
        if (!lock)
            return std::unexpected(lock.error());
        // Index records rebuilt in memory go out while we hold the lock anyway; if that fails the
        // next entry save writes them, and the archive's own records do not depend on them.
        (void)DvInternal::flushRebuilt(s, a.ref.folder, **lock);
        ArcRecord p = propertiesOf(s, a.ref, (*lock)->frame());
        p.setLinkFlag(false);
        if (a.newShowAs)
            p.setU16(8, quint16(*a.newShowAs));
        if (a.newOptions)
            p.setU32(4, quint32(*a.newOptions));
        quint8 b10 = p.u8(10);
        if (a.newHidden)
            b10 = (*a.newHidden) ? (b10 | 1) : (b10 & ~1);
        if (a.newPacked)
            b10 = (*a.newPacked) ? (b10 | 2) : (b10 & ~2);
        p.setU8(10, b10);
        if (!p.raw(ArcTag::Folder))
            p.setRaw(ArcTag::Folder, Cp1252::encode(a.ref.archiveId));
        if (a.newName && !p.setText(ArcTag::Name, *a.newName))
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(*a.newName));
        // The parent's record is prepared first: a name that does not fit there changes nothing.
        std::optional<HolderRecords> holder;
        if (a.ref.kind == ArchiveRef::Record) {
            auto h = lockHolderRecords(s, a);
            if (!h)
                return std::unexpected(h.error());
            holder = std::move(*h);
            ArcRecord& rec = holder->records[a.ref.pos - 1];
            std::memcpy(rec.bytes().data() + 4, p.bytes().constData() + 4, 7);
            if (a.newName && !rec.setText(ArcTag::Name, *a.newName))
                return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(*a.newName));
        }
        if (auto w = RecordFile::replace(**lock,
                                         QFileInfo(StorePaths::fileIn((*lock)->frame(), u"archive.add"_s)).fileName(),
                                         {p}, s.paths().realDorvanRoot());
            !w)
            return w;
        s.invalidate(a.ref.folder);
        if (holder)
            if (auto w = writeHolderRecords(s, a.ref, *holder); !w)
                return w;
    } else if (a.newName) {
        auto holder = lockHolderRecords(s, a);
        if (!holder)
            return std::unexpected(holder.error());
        if (!holder->records[a.ref.pos - 1].setText(ArcTag::Name, *a.newName))
            return fail(DvErr::InvalidName, QStringLiteral("Ungültiger Name: %1").arg(*a.newName));
        if (auto w = writeHolderRecords(s, a.ref, *holder); !w)
            return w;
        a.ref.linkName = *a.newName;
    }
    a.newName.reset();
    a.newShowAs.reset();
    a.newOptions.reset();
    a.newHidden.reset();
    a.newPacked.reset();
    return {};
}

std::optional<bool> DvArchive::FolderLiesBelow(const DvArchive& holder) const
{
    if (!m_d || !holder.m_d)
        return std::nullopt;
    switch (FolderAnchors::relation(*m_d->frame, *holder.m_d->frame)) {
    case FolderAnchors::Relation::Below: return true;
    case FolderAnchors::Relation::Elsewhere: return false;
    case FolderAnchors::Relation::Unknown: break;
    }
    return std::nullopt;
}

const FolderAnchors::Frame& DvArchive::heldFolder() const { return m_d ? *m_d->frame : FolderAnchors::nowhere(); }

DvResult<DvArchive> DvArchive::LinkTarget() const
{
    if (auto r = check(m_d); !r)
        return std::unexpected(r.error());
    if (m_d->ref.kind != ArchiveRef::Link)
        return *this;
    // Where the walk holds the folder the link's listing saw, the target is looked up through the
    // frames it holds: by its text, it costs as much as the target lies deep.
    const bool held = m_d->frame->ok() && m_d->ref.listed && m_d->frame->id() == *m_d->ref.listed;
    if (!held) {
        // By its text alone: resolved once, got as GetArchive gets an archive.
        auto got = m_d->store->index().byKey(m_d->ref.archiveId);
        if (!got)
            return std::unexpected(got.error());
        auto d = std::make_shared<ArchiveImpl>();
        d->store = m_d->store;
        d->ref = std::move(got->ref);
        d->frame = std::move(got->frame);
        d->holderFrame = std::move(got->holder);
        return DvArchive(d);
    }
    // The holder's frame answers for the target where its records, read through it, named it.
    auto got = m_d->store->index().byFolderKey(*m_d->frame, *m_d->holderFrame, m_d->ref.archiveId);
    if (!got)
        return std::unexpected(got.error());
    auto d = std::make_shared<ArchiveImpl>();
    d->store = m_d->store;
    d->ref = std::move(got->ref);
    if (m_d->frame->ok() && d->ref.listed && m_d->frame->id() == *d->ref.listed)
        d->frame = m_d->frame;
    else
        d->frame = d->store->index().frameOf(FolderAnchors::nowhere(), d->ref);
    if (got->namedByHolder && d->ref.kind == ArchiveRef::Record)
        d->holderFrame = m_d->holderFrame;
    return DvArchive(d);
}

std::optional<FileId> DvArchive::listedFolder() const { return m_d ? m_d->ref.listed : std::nullopt; }

DvResult<void> DvArchive::RemoveLeftovers() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    ArchiveImpl& a = *m_d;
    DvStore& s = *a.store;
    const QString& folder = a.ref.folder;
    const AccessClass c = s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    if (!(StoreRights::accessRights(c) & DvAccess::Delete) && c != AccessClass::Common)
        return refuse(u"RemoveLeftovers"_s);
    // Only tombstones say what is owed: without one, no lock and no listing. Where the folder really
    // lies is asked only then: it costs a look as deep as the folder lies, at every archive of a walk.
    if (auto d = s.records().dat(folder, *a.frame); d && (*d)->tombstones == 0)
        return {};
    if (!s.paths().inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)))
        return refuse(u"RemoveLeftovers"_s);
    // Not worth a wait: a folder busy now is tidied by a later run.
    auto lock = s.batch().lockFolder(*a.frame, a.ref.listed, 100);
    if (!lock)
        return std::unexpected(lock.error());
    auto dat = s.records().dat(folder, (*lock)->frame());
    if (!dat)
        return std::unexpected(dat.error());
    DvInternal::removeLeftoversLocked(s, folder, **lock, **dat, DvInternal::Leftovers::OfDeleted);
    return {};
}

DvResult<DvRules> DvArchive::Rules() const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    DvRules rules;
    rules.m_archive = m_d;
    return rules;
}

DvResult<bool> DvArchive::IsInArchive(const DvArchive& other) const
{
    auto r = check(m_d);
    if (!r)
        return std::unexpected(r.error());
    auto o = check(other.m_d);
    if (!o)
        return std::unexpected(o.error());
    if (RealPath::isWithin(m_d->ref.folder, other.m_d->ref.folder))
        return true;
    auto mine = FullPath();
    auto theirs = other.FullPath();
    if (mine && theirs)
        return mine->startsWith(*theirs + QLatin1Char('/'), Qt::CaseInsensitive);
    return false;
}

DvResult<void> DvServer::Compact(const QString& folder) const
{
    if (!m_store)
        return fail(DvErr::NoSession, QStringLiteral("Keine Sitzung"));
    if (auto r = m_store->checkSession(); !r)
        return r;
    auto f = m_store->paths().resolvePath(FolderAnchors::nowhere(), folder);
    if (!f || !m_store->paths().realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, *f))
        || !QFileInfo(*f).isDir())
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(folder));
    if (!m_store->rights().mayChangeStructure(*f)
        && m_store->rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, *f)) != AccessClass::Own)
        return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: Compact"));
    auto lock = FolderLock::acquire(*f);
    if (!lock)
        return std::unexpected(lock.error());
    return DvInternal::compactLocked(*m_store, *f, **lock);
}

DvResult<void> DvInternal::compactLocked(DvStore& s, const QString& folder, const FolderLock& lock)
{
    auto d = s.records().dat(folder, lock.frame());
    if (d && (*d)->byOwnWrite) {
        // The whole file is written back from the cache: it must hold every record as on disk.
        s.records().cacheFor(folder).dat.reset();
        d = s.records().dat(folder, lock.frame());
    }
    if (!d)
        return std::unexpected(d.error());
    // A tombstone whose files are still there is all that tells a later run to remove them: those
    // files go first (in a batch once it has synced), and the tombstones owed, or of files that stay
    // (a live record names them, a removal failed), are kept.
    DvInternal::removeLeftoversLocked(s, folder, lock, **d, DvInternal::Leftovers::OfDeleted);
    QSet<quint32> kept = s.batch().removalsOwed(folder);
    {
        QSet<quint32> live;
        for (const EntryIdx& e : (*d)->entries)
            if (e.indexed && !e.deleted)
                live.insert(e.number);
        for (const QByteArray& raw : lock.names())
            if (const auto n = DvInternal::entryNumberOf(QString::fromLatin1(raw)); n && !live.contains(*n))
                kept.insert(*n);
    }
    // The high-water mark must cover the numbers of the records about to go.
    const quint32 maxNumber = (*d)->maxNumber;
    auto add = s.records().add(folder, lock.frame());
    if (add && (!(*add)->record || (*add)->record->highWater() < maxNumber)) {
        ArcRecord rec = (*add)->record.value_or(ArcRecord());
        if (!(*add)->record) {
            rec.markOurs();
            rec.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, {}}});
        }
        rec.setHighWater(maxNumber);
        if (auto w = RecordFile::replace(lock, QFileInfo(StorePaths::fileIn(lock.frame(), u"archive.add"_s)).fileName(),
                                         {rec}, s.paths().realDorvanRoot());
            !w)
            return w;
    }
    d = s.records().dat(folder, lock.frame());
    if (!d)
        return std::unexpected(d.error());
    QByteArray out;
    out.reserve((*d)->raw.size());
    for (const EntryIdx& e : (*d)->entries)
        if (!e.deleted || kept.contains(e.number))
            out.append((*d)->raw.constData() + qsizetype(e.pos - 1) * ArcRecord::Size, ArcRecord::Size);
    if (auto w = StorePaths::writeFile(lock, QFileInfo((*d)->path).fileName(), out, s.paths().realDorvanRoot()); !w)
        return w;
    s.invalidate(folder);
    return {};
}

QString DvEntryFileBase(quint32 recordNumber) { return DvInternal::entryBase(recordNumber); }

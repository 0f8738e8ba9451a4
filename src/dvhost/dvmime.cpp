#include "dvhost/dvmime.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/store.h"
#include "platform/core/forkgate.h"
#include "platform/core/orderedprefetch.h"
#include "platform/mime/mimebridge.h"

#include "platform/fs/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

DvError conversionFailed(const QString& detail)
{
    return DvError{MimeBridge::ConversionFailed, u"MIME-Konvertierung fehlgeschlagen: "_s + detail};
}

/** What a failure names: the entry's files, or its number while it has none. */
QString describe(const DvItem& item)
{
    if (auto p = item.Field(DvFld::FldFilePath); p && !p->toText().isEmpty())
        return p->toText();
    return u"Eintrag %1"_s.arg(item.RecordNumber());
}

QList<MimeAddress> addressesOf(const DvValue& v)
{
    QList<MimeAddress> out;
    for (const QStringList& row : v.toTable().rows) {
        MimeAddress a;
        a.address = row.value(0).trimmed();
        a.name = row.value(1).trimmed();
        if (!a.address.isEmpty() || !a.name.isEmpty())
            out.append(a);
    }
    return out;
}

DvTable tableOf(const QList<MimeAddress>& list)
{
    DvTable t;
    for (const MimeAddress& a : list)
        t.rows << QStringList{a.address, a.name};
    return t;
}

/** full = false: once the stored source is current, the values are not needed. */
DvResult<MimeMessage> messageOf(const DvItem& item, bool full)
{
    // One read of the entry: its index and data file are asked once, not once per value.
    std::optional<RecordCaches::ReadScope> scope;
    if (item.impl() && item.impl()->store)
        scope.emplace(item.impl()->store->records());
    if (auto view = item.AsEMailItem(); !view) {
        if (view.error().number == DvErr::NotSupported)
            return std::unexpected(view.error());
        return std::unexpected(conversionFailed(describe(item)));
    }
    auto source = item.MimeSource();
    if (!source)
        return std::unexpected(conversionFailed(describe(item)));
    MimeMessage m;
    if (!source->isEmpty() && !full) {
        m.source = *source;
        m.markSourceCurrent();
        return m;
    }

    bool ok = true;
    auto field = [&](quint32 id) {
        auto v = item.Field(id);
        ok = ok && v.has_value();
        return v.value_or(DvValue());
    };
    m.subject = field(DvFld::FldSubject).toText();
    m.from.address = field(DvFld::FldSender).toText().trimmed();
    m.from.name = field(DvFld::FldSRFromDisplay).toText().trimmed();
    m.to = addressesOf(field(DvFld::FldRecipient));
    m.cc = addressesOf(field(DvFld::FldCc));
    m.bcc = addressesOf(field(DvFld::FldBcc));
    if (const DvValue date = field(DvFld::FldDate); date.toDate() != 0)
        m.date = date.toDateTime();
    m.messageId = field(DvFld::FldMsgId).toText().trimmed();
    switch (field(DvFld::FldPriority).toInt()) {
    case DvPriority::Low: m.priority = MimePriority::Low; break;
    case DvPriority::High: m.priority = MimePriority::High; break;
    default: m.priority = MimePriority::Normal; break;
    }
    const qint32 options = field(DvFld::FldMailOptions).toInt();
    m.readReceipt = (options & DvMailOption::ReadReceipt) != 0;
    m.deliveryReceipt = (options & DvMailOption::DeliveryReceipt) != 0;
    m.text = field(DvFld::FldTextContent).toText();
    m.html = field(DvFld::FldHtmlContent).toText();
    m.charset = field(DvFld::FldCharset).toText().trimmed().toLower().toLatin1();
    if (!ok)
        return std::unexpected(conversionFailed(describe(item)));

    auto atts = item.Attachments();
    auto count = atts ? atts->Count() : DvResult<int>(0);
    if (!atts || !count)
        return std::unexpected(conversionFailed(describe(item)));
    for (int i = 0; i < *count; ++i) {
        auto a = atts->Item(i);
        if (!a)
            return std::unexpected(conversionFailed(describe(item)));
        MimeAttachment att;
        att.fileName = a->Name().value_or(QString());
        att.contentType = a->ContentType().value_or(QString()).toLatin1();
        QString cid = a->ContentId().value_or(QString()).trimmed();
        if (cid.startsWith(u'<') && cid.endsWith(u'>'))
            cid = cid.mid(1, cid.size() - 2);
        att.contentId = cid.toUtf8();
        att.isInline = (a->Flags().value_or(0) & DvAttachFlag::InlineHtmlImage) != 0;
        // A missing attachment fails the conversion rather than giving a mail without it.
        const QString path = a->FilePath().value_or(QString());
        auto bytes = path.isEmpty() ? DvResult<QByteArray>() : a->Data();
        if (path.isEmpty() || !bytes)
            return std::unexpected(conversionFailed(path.isEmpty() ? describe(item) : path));
        att.data = std::move(*bytes);
        m.attachments.append(att);
    }
    if (!source->isEmpty()) {
        m.source = *source;
        m.markSourceCurrent(); // the entry decides whether its chunk is current
    }
    return m;
}

QString tempFolderOf(const DvItem& item)
{
    return item.impl() && item.impl()->store ? item.impl()->store->tempFolder() : QString();
}

} // namespace

DvResult<MimeMessage> MimeMessageFromItem(const DvItem& item) { return messageOf(item, true); }

DvResult<QString> EmlFromMailItem(const DvItem& item)
{
    auto m = messageOf(item, false);
    if (!m)
        return std::unexpected(m.error());
    const QString folder = tempFolderOf(item);
    if (folder.isEmpty())
        return std::unexpected(conversionFailed(describe(item)));
    return MimeBridge::writeEmlFile(*m, folder, u"dvmime-%1"_s.arg(item.RecordNumber()));
}

DvResult<QByteArray> EmlBytesFromMailItem(const DvItem& item)
{
    auto m = messageOf(item, false);
    if (!m)
        return std::unexpected(m.error());
    return MimeBridge::build(*m);
}

qint32 DVEmlFromMailItem(const DvItem& item, QString& buffer)
{
    auto path = EmlFromMailItem(item);
    buffer = path.value_or(QString());
    return path ? 1 : 0;
}

namespace {

/** An EML file read and turned into the values of its entry; nothing of the store is touched yet. */
struct EmlRead
{
    DvResult<MimeMessage> message = std::unexpected(DvError{});
    QList<QPair<quint32, DvValue>> values;
    std::optional<EntryData::KnownCrc> sourceCrc; // summed on the reading thread, for the save
    std::shared_ptr<ItemImpl> handedOut;          // an entry handed out before, dropped with the rest
    std::optional<FileSig> readAs;                // read ahead: the file as it was read
};

/** Works out the entry's values of a message read from path: safe on any thread. */
EmlRead fromMessage(const QString& path, DvResult<MimeMessage>&& message)
{
    EmlRead r;
    r.message = std::move(message);
    if (!r.message) {
        r.message = std::unexpected(conversionFailed(path));
        return r;
    }
    const MimeMessage& m = *r.message;
    // Only what the mail has: an empty value would still count as a field of the entry.
    QList<QPair<quint32, DvValue>>& values = r.values;
    auto text = [&](quint32 id, const QString& s) {
        if (!s.isEmpty())
            values.append({id, DvValue::fromTextAsUtf8(s)});
    };
    auto table = [&](quint32 id, const QList<MimeAddress>& list) {
        if (!list.isEmpty())
            values.append({id, DvValue::fromTable(tableOf(list))});
    };
    // HTML references to inline parts in one plain form, so Save can point them at the stored copies.
    const QString display = MimeBridge::replaceContentIds(m.html, m.attachments, [&](qsizetype i) -> QString {
        return u"cid:"_s + QString::fromUtf8(m.attachments[i].contentId);
    });
    const QString charset = QString::fromLatin1(m.charset);
    text(DvFld::FldSubject, m.subject);
    text(DvFld::FldSender, m.from.address);
    text(DvFld::FldSRFromDisplay, m.from.name);
    text(DvFld::FldReceiver, MimeBridge::addressText(m.to));
    table(DvFld::FldRecipient, m.to);
    table(DvFld::FldCc, m.cc);
    table(DvFld::FldBcc, m.bcc);
    text(DvFld::FldMsgId, m.messageId);
    text(DvFld::FldTextContent, m.text);
    text(DvFld::FldHtmlContent, m.html);
    // Without inline parts the display text is the HTML itself: its value is shared, not encoded again.
    if (!display.isEmpty() && display.isSharedWith(m.html))
        values.append({DvFld::FldHtmlDisplayContent, values.last().second});
    else
        text(DvFld::FldHtmlDisplayContent, display);
    text(DvFld::FldCharset, charset);
    text(DvFld::FldCharsetHtml, charset);
    text(DvFld::FldSmtpHeader, m.rawHeaders);
    if (m.date.isValid())
        values.append({DvFld::FldDate, DvValue::fromDateTime(m.date)});
    values.append({DvFld::FldPriority, DvValue::fromInt(qint32(m.priority))});
    if (const qint32 options =
            (m.readReceipt ? DvMailOption::ReadReceipt : 0) | (m.deliveryReceipt ? DvMailOption::DeliveryReceipt : 0))
        values.append({DvFld::FldMailOptions, DvValue::fromInt(options)});
    values.append({DvFld::FldExternal, DvValue::fromBool(true)});
    // The save sums the whole data file, the source being most of it: summed here, on a worker
    // thread in a bulk run, the save sums only the rest.
    r.sourceCrc = EntryData::KnownCrc::over(m.source);
    return r;
}

/** Reads and parses the file and works out the entry's values: safe on any thread. */
EmlRead readEml(const QString& path)
{
    // The entry keeps its source and whether it is current itself: no fingerprint needed.
    return fromMessage(
        path, MimeBridge::readEmlFile(path, MimeBridge::SourceTracking::None, MimeBridge::UnstoredHeaders::Skip));
}

/**
 * readEml before the caller asks, with the signature of the file as read. Nothing (no readAs) where the
 * file could not be read, did not parse, or is too big to read on a guess: the caller's own read then
 * goes as without reading ahead, its failure included.
 */
EmlRead readEmlAhead(const QString& path)
{
    // A guess costs memory and a read nobody may want: mails as they come, not archives of them.
    constexpr qint64 kMaxAhead = 16 * 1024 * 1024;
    if (const FileSig now = FileSig::of(path); !now.exists || now.size > kMaxAhead)
        return {};
    FileSig as;
    auto bytes = FileIo::readAll(path, as);
    // Grown past the cap since the look: read, but not kept (it may be far bigger by now).
    if (!bytes || !*bytes || (*bytes)->size() != as.size || as.size > kMaxAhead)
        return {};
    EmlRead r = fromMessage(
        path, MimeBridge::parse(**bytes, MimeBridge::SourceTracking::None, MimeBridge::UnstoredHeaders::Skip));
    if (r.message)
        r.readAs = as;
    return r;
}

} // namespace

/**
 * A caller that reads mail after mail of one folder one by one, in the order of their names (a script
 * going through a folder), has the next ones of that folder read and parsed ahead on worker threads,
 * as MailItemsFromEml reads ahead the list it is given. Two files in a row, the second right after the
 * first among the folder's files of its extension, start it; any other file stops it. What was read
 * ahead is handed out only for the very file asked for and only while that file is as it was read:
 * same identity, size and stamps, and those settled before the read (FileSig::vouchesFor); else the
 * file is read again now. One per session (DvStore::mailReadAhead), on the thread that owns it.
 */
class EmlReadAhead
{
public:
    EmlReadAhead()
        : m_owner(ForkGate::mark())
    {}
    ~EmlReadAhead()
    {
        // A child made by fork has none of its parent's workers: what they left is let be, not waited for.
        // Only mails read, never written: letting them be loses nothing.
        if (ForkGate::forkedSince(m_owner))
            (void)m_ahead.release();
    }
    EmlReadAhead(const EmlReadAhead&) = delete;
    EmlReadAhead& operator=(const EmlReadAhead&) = delete;

    const ForkGate::Mark& owner() const { return m_owner; }

    EmlRead read(const QString& path)
    {
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        const QString name = info.fileName();
        if (m_ahead && folder == m_folder && m_next < qsizetype(m_names.size()) && m_names[size_t(m_next)] == name) {
            m_lastName = name;
            EmlRead r = m_ahead->take(m_next++ - m_base);
            if (m_next == qsizetype(m_names.size()))
                m_ahead.reset(); // the folder's last: nothing more to read ahead
            if (r.readAs && r.readAs->vouchesFor(FileSig::of(path)))
                return r;
            return readEml(path);
        }
        m_ahead.reset();
        const bool sameFolder = folder == m_folder;
        const QString before = std::exchange(m_lastName, name);
        m_folder = folder;
        EmlRead r = readEml(path);
        if (!sameFolder || before.isEmpty() || !r.message)
            return r;
        const qsizetype at = successorOf(before, name);
        if (at >= 0 && at + 1 < qsizetype(m_names.size()))
            start(at + 1);
        return r;
    }

private:
    /** Where name stands in the folder's listing when it comes right after before; else -1. */
    qsizetype successorOf(const QString& before, const QString& name)
    {
        const QString suffix = QFileInfo(name).suffix();
        if (suffix.isEmpty())
            return -1; // files of any kind, not mail files
        // Listed once for a run, again only when the names asked for are not in it and the folder
        // changed since (a name cannot come without its folder's stamps moving). The folder is the
        // caller's source of mails by its path, not one of the tree a walk holds, and the listing
        // only guesses what is asked next: each mail read ahead is taken by its own signature.
        if (m_listedFolder != m_folder || m_suffix.compare(suffix, Qt::CaseInsensitive) != 0
            || ((!listed(before) || !listed(name)) && !m_listedAs.vouchesFor(FileSig::of(m_folder)))) {
            m_listedFolder = m_folder;
            m_suffix = suffix;
            m_listedAs = FileSig::of(m_folder);
            m_names.clear();
            const QStringList found =
                QDir(m_folder).entryList({u"*."_s + suffix}, QDir::Files | QDir::Hidden | QDir::CaseSensitive);
            for (const QString& f : found)
                if (QFileInfo(f).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
                    m_names.push_back(f);
            std::sort(m_names.begin(), m_names.end());
        }
        const auto a = std::lower_bound(m_names.begin(), m_names.end(), before);
        if (a == m_names.end() || *a != before || a + 1 == m_names.end() || *(a + 1) != name)
            return -1;
        return qsizetype(a + 1 - m_names.begin());
    }

    bool listed(const QString& name) const { return std::binary_search(m_names.begin(), m_names.end(), name); }

    void start(qsizetype from)
    {
        m_base = from;
        m_next = from;
        const QString folder = m_folder;
        std::vector<QString> names(m_names.begin() + from, m_names.end());
        const qsizetype count = qsizetype(names.size());
        const int threads = OrderedPrefetch<EmlRead>::defaultThreads();
        if (threads <= 0)
            return;
        m_ahead = std::make_unique<OrderedPrefetch<EmlRead>>(
            count, threads, OrderedPrefetch<EmlRead>::defaultWindow(threads),
            [folder, names = std::move(names)](qsizetype i) { return readEmlAhead(folder + u'/' + names[size_t(i)]); });
    }

    ForkGate::Mark m_owner;
    QString m_folder;       // of the file asked for last
    QString m_lastName;     // that file's name
    QString m_listedFolder; // the folder m_names were listed in
    QString m_suffix;       // and the extension they were listed by
    FileSig m_listedAs;     // the folder as it was when listed
    std::vector<QString> m_names;
    qsizetype m_base = 0; // where in m_names the workers' first file stands
    qsizetype m_next = 0; // where the file expected next stands
    std::unique_ptr<OrderedPrefetch<EmlRead>> m_ahead;
};

MailReadAhead::MailReadAhead() = default;

MailReadAhead::~MailReadAhead() = default;

EmlReadAhead& MailReadAhead::reader()
{
    if (!m_reader || ForkGate::forkedSince(m_reader->owner()))
        m_reader = std::make_unique<EmlReadAhead>();
    return *m_reader;
}

void MailReadAhead::stop() { m_reader.reset(); }

namespace {

/**
 * The new entry of a file read by readEml; the store's part, so only on the thread that owns it.
 * Takes the attachments' bytes out of read; the rest stays for the caller to free.
 */
DvResult<DvItem> itemFromEml(EmlRead& read, const DvArchive& archive)
{
    if (!read.message)
        return std::unexpected(read.message.error());
    MimeMessage& m = *read.message;
    auto item = archive.NewItem(DvKind::EMail);
    if (!item)
        return item;
    for (const auto& [id, value] : std::as_const(read.values))
        if (auto w = item->SetField(id, value); !w)
            return std::unexpected(w.error());

    auto atts = item->Attachments();
    if (!atts)
        return std::unexpected(atts.error());
    const QString folder = tempFolderOf(*item) + u"/dvmime-in"_s;
    for (MimeAttachment& a : m.attachments) {
        if (!a.fileName.isEmpty()) {
            // Held in memory: Save writes the bytes to the entry, no temporary file in between.
            PendingAttachment p;
            p.name = a.fileName;
            p.contentType = QString::fromLatin1(a.contentType);
            p.contentId = QString::fromUtf8(a.contentId);
            p.flags = a.isInline ? DvAttachFlag::InlineHtmlImage : 0;
            p.data = std::move(a.data);
            item->impl()->pendingAtts.append(std::move(p));
            item->impl()->pendingMime.reset();
            continue;
        }
        auto copy = DvEntry::tempAttachmentCopy(folder, a.data);
        if (!copy)
            return std::unexpected(conversionFailed(copy.error()));
        if (auto w = atts->AddPart(*copy, a.fileName, QString::fromLatin1(a.contentType),
                                   QString::fromUtf8(a.contentId), a.isInline ? DvAttachFlag::InlineHtmlImage : 0);
            !w)
            return std::unexpected(w.error());
        item->impl()->pendingAtts.last().temporaryCopy = true;
    }
    // Last: later changes to the entry make the source stale again.
    if (auto w = item->SetMimeSource(m.source); !w)
        return std::unexpected(w.error());
    item->impl()->pendingMimeCrc = std::move(read.sourceCrc);
    return item;
}

} // namespace

DvResult<DvItem> DVMailItemFromEml(const QString& path, const DvArchive& archive)
{
    const auto& a = archive.impl();
    // A session logged off reads nothing ahead for itself any more.
    EmlRead read =
        a && a->store && a->store->loggedOn() ? a->store->mailReadAhead().reader().read(path) : readEml(path);
    return itemFromEml(read, archive);
}

struct MailItemsFromEml::Impl
{
    Impl(QStringList p, const DvArchive& a, int threads)
        : paths(std::move(p))
        , archive(a)
        , ahead(paths.size(), threads, Prefetch::defaultWindow(threads),
                [this](qsizetype i) { return readEml(paths.at(i)); })
    {}

    using Prefetch = OrderedPrefetch<EmlRead>;
    const QStringList paths;
    const DvArchive archive;
    qsizetype next = 0;
    std::shared_ptr<ItemImpl> handedOut; // the entry next() handed out last
    Prefetch ahead;                      // last: its workers read paths, so they stop before it goes
};

MailItemsFromEml::MailItemsFromEml(const QStringList& paths, const DvArchive& archive)
    : MailItemsFromEml(paths, archive, OrderedPrefetch<EmlRead>::defaultThreads())
{}

MailItemsFromEml::MailItemsFromEml(const QStringList& paths, const DvArchive& archive, int threads)
    : d(std::make_unique<Impl>(paths, archive, threads))
{}

MailItemsFromEml::~MailItemsFromEml() = default;

qsizetype MailItemsFromEml::count() const { return d->paths.size(); }

qsizetype MailItemsFromEml::position() const { return d->next; }

bool MailItemsFromEml::atEnd() const { return d->next >= d->paths.size(); }

QString MailItemsFromEml::path(qsizetype i) const { return d->paths.value(i); }

int MailItemsFromEml::threads() const { return d->ahead.threads(); }

DvResult<DvItem> MailItemsFromEml::next()
{
    if (atEnd())
        return fail(DvErr::IndexOutOfRange, u"Index außerhalb des gültigen Bereichs: %1"_s.arg(d->next));
    EmlRead read = d->ahead.take(d->next++);
    auto item = itemFromEml(read, d->archive);
    // What the entry did not take (the parsed texts, the values' copies) is freed on a worker, and so
    // is the entry handed out before: saved and dropped by its caller as a rule, so this reference is
    // its last, and its fields and source go there too.
    read.handedOut = std::exchange(d->handedOut, item ? item->impl() : nullptr);
    d->ahead.dispose(std::move(read));
    return item;
}

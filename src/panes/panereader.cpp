/*
 * Fills an ArchivePaneTable with the rows of one archive pane and sorts them. ReadArchives empties
 * the table and enters the "[..]" row and the sub-archives; ReadMessages or ReadRules then cuts it
 * back to the start of the item block and appends there, so the archives have to be read first.
 * Positions in the table advance by kMOXWidth per entry, which is why sizes are divided by it.
 * Single entries that cannot be read are skipped instead of ending the read. RecordDamageReport
 * stands apart: it turns a failed record check into a short text and a log entry.
 */
#include "panes/panereader.h"

#include "common/archivetests.h"
#include "common/pathtext.h"
#include "dvhost/fieldtable.h"
#include "panes/paneicons.h"
#include "panes/picturetable.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/filesystem.h"

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace {

constexpr qint32 kHiddenFlag = 0x800;
constexpr qint32 kShownAnywayFlag = 0x20;

/** Writes n's decimal digits before end; returns where they start. */
char16_t* putDigits(char16_t* end, qint64 n)
{
    const bool negative = n < 0;
    // Negating in unsigned arithmetic also covers the smallest qint64, whose magnitude does not
    // fit the signed type.
    quint64 u = negative ? quint64(0) - quint64(n) : quint64(n);
    // The loop runs at least once, so 0 still gives one digit.
    do {
        *--end = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        *--end = u'-';
    return end;
}

/** prefix, then n: "R17". One allocation, where QString::number and a concatenation take two. */
QString prefixedNumber(char16_t prefix, qint64 n)
{
    // The longest number takes 20 characters with its sign, and the prefix makes 21.
    char16_t buffer[24];
    char16_t* const end = buffer + std::size(buffer);
    char16_t* start = putDigits(end, n);
    *--start = prefix;
    return QString(reinterpret_cast<const QChar*>(start), end - start);
}

void appendArchive(ArchivePaneTable& t, const DvArchive& sub, const SystemArchiveTable& systemArchives)
{
    const QString id = sub.ArchiveID().value_or(QString());
    const bool link = sub.IsLink();
    // The lambda holds id by reference, which is enough because it is used only during this call.
    const int icon = PaneIcons::GetArchiveIcon(systemArchives, id, link, [&id] {
        return FileSystem::findCaseInsensitive(AddBackslash(NormalizeUncPath(id)), u"access.ini"_s).has_value();
    });
    MOXListEntry e;
    e.EntryCaption = sub.DisplayName().value_or(QString());
    e.ItemTag = id;
    e.EntryType = ArchiveEntry;
    e.ArchiveIcon = icon;
    e.IsShortCut = link;
    // Taken before the append, so it is the position the new entry is about to get.
    e.OrigBase = t.size();
    t.append(std::move(e));
}

/** The first element of the recipient table, or empty. */
QString firstRecipient(const DvItem& item)
{
    const auto v = item.Field(DvFld::FldRecipient);
    return v ? v->cell(0, 0) : QString();
}

// Joins the names with ";". An attachment that cannot be opened is left out, whereas one whose
// name cannot be read leaves an empty part.
QString attachmentNames(const DvItem& item)
{
    const auto atts = item.Attachments();
    if (!atts)
        return {};
    QStringList names;
    const int n = atts->Count().value_or(0);
    for (int i = 0; i < n; ++i)
        if (auto a = atts->Item(i))
            names << a->Name().value_or(QString());
    return names.join(u';');
}

/** Fills what the index could not give from the entry itself, only when the row needs it. */
void completeRow(DvItemIndex& row, const DvItems& items, int k)
{
    const bool needTo = row.FirstToMissing;
    // An entry with no attachments has no names to fetch, so a missing list alone does not cause a
    // load.
    const bool needAttachments = row.AttachmentNamesMissing && row.AttachCount != 0;
    const bool needDocTypes = row.DocTypesMissing && row.ItemKind == 2;
    if (!needTo && !needAttachments && !needDocTypes)
        return;
    // One load serves whichever fields are missing. If it fails, the row keeps what the index
    // gave.
    const auto item = items.Item(k);
    if (!item)
        return;
    if (needTo)
        row.FirstTo = firstRecipient(*item);
    if (needAttachments)
        row.AttachmentNames = attachmentNames(*item);
    if (needDocTypes) {
        row.DocType = item->Field(DvFld::FldDocType).value_or(DvValue()).toInt();
        row.ExtDocType = item->Field(DvFld::FldExtDocType).value_or(DvValue()).toInt();
    }
}

} // namespace

namespace PaneReader {

void ReadArchives(ArchivePaneTable& table, const DvArchive& shown, const DvArchive& root,
                  const SystemArchiveTable& systemArchives, const ArchiveReadOptions& options)
{
    table.entries = {}; // the pane's list may still share the old entries
    table.ArchiveEntryCount = 0;
    table.ItemCount = 0;
    table.ItemTotal = 0;
    const QString shownId = shown.ArchiveID().value_or(QString());
    const QString rootId = root.ArchiveID().value_or(QString());
    // The "[..]" row is left out at the root itself. Case and a trailing slash do not count in the
    // comparison.
    if (AddBackslash(rootId).toUpper() != AddBackslash(shownId).toUpper()) {
        MOXListEntry e;
        e.EntryCaption = u"[..]"_s;
        e.ItemTag = u".."_s;
        e.EntryType = ControlEntry;
        table.append(std::move(e));
        // The "[..]" row counts as an archive entry too.
        ++table.ArchiveEntryCount;
    }
    // If the sub-archives cannot be listed, the table stays valid with at most the "[..]" row.
    const auto subs = shown.SubArchives();
    if (!subs)
        return;
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString id = sub->ArchiveID().value_or(QString());
        if (!IsBelowArchive(*sub, shown, sub->IsLink(), options.displayCircularReferences))
            continue;
        Pump::tick();
        appendArchive(table, *sub, systemArchives);
        ++table.ArchiveEntryCount;
    }
    // A negative index means there is no archive to sort. The table has no item rows yet, so its
    // last entry, at size() - kMOXWidth, ends the archive block.
    const qint32 first = table.GetFirstArchiveIndex();
    if (first >= 0)
        table.SortEntries(first, table.size() - kMOXWidth, options.sortAscending, EntryCaption);
}

// Later tests override earlier ones. Kinds other than 2 pass unchanged and the 0x100000 flag
// decides at once; after that DocType beats the SendStatus test and ExtDocType beats both. An
// entry with DocType 68 and ExtDocType 2 is therefore an ExternalDocument, not a Note.
int MessageItemType(const DvItemIndex& row)
{
    if (row.ItemKind != 2)
        return row.ItemKind;
    if (row.MsgFlags & 0x100000)
        return PaneIcons::Dfml;
    int type = 2;
    if (row.SendStatus == 72 && (row.Status & 0x1))
        type = PaneIcons::Document;
    switch (row.DocType) {
    case -52: type = PaneIcons::SystemMessage; break;
    case 68: type = PaneIcons::Note; break;
    case -54: type = PaneIcons::SystemInfo; break;
    case 7: type = PaneIcons::ModStart; break;
    case 8: type = PaneIcons::ModTerm; break;
    default: break;
    }
    if (row.ExtDocType == 2)
        type = PaneIcons::ExternalDocument;
    return type;
}

// Gives "1 Item", "5 Items" or, when limited, "(5) Items"; 0 takes the plural.
QString ItemCountText(qint32 n, bool limited)
{
    const QString text = u"%1 Item%2"_s.arg(n).arg(n == 1 ? QString() : u"s"_s);
    return limited ? u"(%1) Item%2"_s.arg(n).arg(n == 1 ? QString() : u"s"_s) : text;
}

QString CountPanelText(const ArchivePaneTable& table, bool limitActive)
{
    // ItemTotal is above 0 only after ReadMessages has reached the size limit; otherwise the
    // listed rows are counted.
    if (table.ItemTotal > 0)
        return ItemCountText(table.ItemTotal, limitActive);
    return ItemCountText(table.ListedItems(), false);
}

QString ReadMessages(ArchivePaneTable& table, const DvArchive& shown, const ArchiveReadOptions& options)
{
    const auto items = shown.Items(options.itemFilter);
    qint32 p = table.ItemBlockStart();
    // Drops the old item rows and keeps the archive rows before them. The division turns a
    // position into a number of entries.
    table.entries.resize(std::min(table.size(), p) / kMOXWidth);
    const qint32 n = items ? items->Count() : 0;
    // A sizeCheck below 1 switches the limit off. With sizeCheck 500, 500 entries already reach
    // it, and if limitActive is set the result is "(500) Items" with no message rows.
    const bool limitReached = options.sizeCheck >= 1 && n >= options.sizeCheck;
    table.ItemTotal = limitReached ? n : 0;
    const QString panel = ItemCountText(n, limitReached && options.limitActive);
    Pump::tick();
    table.ItemCount = 0;
    if ((limitReached && options.limitActive) || n == 0) {
        return panel;
    }
    // Makes room for the whole block at once, so the appends below need not regrow the list.
    table.entries.reserve(table.entries.size() + n);
    for (int k = 0; k < n; ++k) {
        auto row = items->Index(k);
        if (!row)
            continue; // an entry that cannot be read is left out; its flags count as 0 only when read
        // A Status of 0x800 hides the entry, 0x820 shows it after all, and inhibitItems turns the
        // test off.
        if (!options.inhibitItems && (row->Status & kHiddenFlag) && !(row->Status & kShownAnywayFlag))
            continue;
        // Must run before the recipient and attachment texts are used, as it fills the gaps the
        // index left.
        completeRow(*row, *items, k);
        QString caption = row->Subject;
        if (caption.isEmpty())
            caption = row->Sender;
        if (caption.isEmpty())
            caption = row->Receiver;
        QString to = row->FirstTo;
        if (to.isEmpty())
            to = row->Receiver;
        if (to.isEmpty())
            to = row->DistributionId;
        MOXListEntry& e = table.entries.emplaceBack(); // built in place: no move of the whole entry
        e.EntryCaption = std::move(caption);
        // A record from 0 up is kept as a plain number, which saves building a string per row; a
        // negative one gets its tag written out, such as "R-5".
        if (row->RecordNumber >= 0)
            e.TagNumber = row->RecordNumber;
        else
            e.ItemTag = prefixedNumber(u'R', row->RecordNumber);
        e.EntryType = MessageEntry;
        e.HasEntryDate = row->Date != 0;
        e.EntryDate = row->Date;
        e.Detail4 = row->Sender.toString();
        e.Detail5 = std::move(to);
        e.ItemType = MessageItemType(*row);
        // Type 8 here is an ItemKind of 8. A mail with DocType 8 has become ModTerm (1008) and
        // takes the attachment names.
        if (e.ItemType == 8)
            e.Detail6 = row->LinkTarget;
        else if (row->AttachCount != 0 || !row->AttachmentNames.isEmpty())
            e.Detail6 = row->AttachmentNames;
        // Records the order before sorting. p advances only for rows that are kept, so skipped
        // entries leave no gaps.
        e.OrigBase = p;
        p += kMOXWidth;
        ++table.ItemCount;
        Pump::tick();
    }
    if (table.ItemCount > 0)
        SortItemBlock(table, options.sortColumn, options.sortAscending, false);
    return panel;
}

// The last test that holds wins: a rule that both forwards and redirects gives 6, not 1. A
// property that cannot be read counts as false, and 0 means none applied.
int RoutingMode(const DvRule& rule)
{
    int mode = 0;
    if (rule.IsForward().value_or(false))
        mode = 1;
    if (rule.IsAutoReply().value_or(false))
        mode = 2;
    if (rule.IsNewMessage().value_or(false))
        mode = 3;
    if (rule.IsOther().value_or(false))
        mode = 4;
    if (rule.IsRedirect().value_or(false))
        mode = 6;
    return mode;
}

QString ReadRules(ArchivePaneTable& table, const DvArchive& shown, const ArchiveReadOptions& options)
{
    const auto rules = shown.Rules();
    qint32 p = table.ItemBlockStart();
    table.entries.resize(std::min(table.size(), p) / kMOXWidth);
    const qint32 n = rules ? rules->Count().value_or(0) : 0;
    const QString panel = ItemCountText(n, false);
    Pump::tick();
    table.ItemCount = 0;
    // Clears a total left by ReadMessages, so that CountPanelText counts the listed rows instead.
    table.ItemTotal = 0;
    for (int k = 0; k < n; ++k) {
        const auto rule = rules->Item(k);
        if (!rule)
            continue;
        MOXListEntry e;
        // The first condition alone supplies the value column. The left pane shows a number as a
        // message type name, the right pane as digits, and other values appear as text.
        if (const auto conds = rule->Conditions(); conds && conds->Count().value_or(0) >= 1) {
            const auto first = conds->Item(0);
            const DvValue v = first ? first->Value().value_or(DvValue()) : DvValue();
            const bool number = v.type() == DvValue::Int32 || v.type() == DvValue::Int64;
            if (options.leftPane && number)
                e.Detail4 = GetMsgTypeName(v.toInt());
            else if (number)
                e.Detail4 = QString::number(v.toInt());
            else
                e.Detail4 = v.toText();
        }
        if (const auto t = rule->TargetArchive())
            e.Detail5 = t->FullPath().value_or(QString());
        e.EntryCaption = rule->Name().value_or(QString());
        // The rule's index in the rule list, which stays right when an unreadable rule before it
        // was skipped; OrigBase counts the listed rows only.
        e.TagNumber = k;
        e.EntryType = RoutingEntry;
        e.RoutingMode = qint16(RoutingMode(*rule));
        // Stored as text so that the column for the active state can be sorted like the others.
        e.Detail6 = rule->Active().value_or(false) ? u"1"_s : u"0"_s;
        e.OrigBase = p;
        table.append(std::move(e));
        p += kMOXWidth;
        ++table.ItemCount;
        Pump::tick();
    }
    if (table.ItemCount > 0)
        SortItemBlock(table, options.sortColumn, options.sortAscending, true);
    return panel;
}

// The archive block is sorted only for column 1 and when it has at least two rows. The item block
// is sorted separately, so the two never mix.
void SortMOXView(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules)
{
    if (sortColumn == 1) {
        const qint32 first = table.GetFirstArchiveIndex();
        const qint32 last = table.GetLastArchiveIndex();
        if (first >= 0 && last > first)
            table.SortEntries(first, last, ascending, EntryCaption);
    }
    SortItemBlock(table, sortColumn, ascending, rules);
}

void SortItemBlock(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules)
{
    const qint32 first = table.GetFirstItemIndex();
    const qint32 last = table.GetLastItemIndex();
    // A negative index means an empty item block.
    if (first < 0 || last < 0)
        return;
    if (rules) {
        switch (sortColumn) {
        case 1: table.SortEntries(first, last, ascending, EntryCaption); break;
        case 6: table.SortEntries(first, last, ascending, Detail4); break; // the value
        case 7: table.SortEntries(first, last, ascending, Detail5); break; // the target
        case 8: table.SortEntries(first, last, ascending, Detail6); break; // active
        default: break;                                                    // the API's order
        }
        return;
    }
    switch (sortColumn) {
    case 2: table.SortEntries(first, last, ascending, Detail2); break; // the date
    case 3: table.SortEntries(first, last, ascending, Detail4); break; // from
    case 4: table.SortEntries(first, last, ascending, Detail5); break; // to
    case 5: table.SortEntries(first, last, ascending, Detail6); break; // attachments
    // A column without a case of its own sorts messages by caption, while rules keep their order
    // in that case.
    default: table.SortEntries(first, last, ascending, EntryCaption); break;
    }
}

// Gives an empty text when the path is missing or equals the id. The slash is added only to a path
// that is not empty, so callers can still test for that.
QString GetArchiveFullPath(const DvArchive& archive, bool appendSlash)
{
    const QString full = archive.FullPath().value_or(QString());
    if (full == archive.id().value_or(QString()))
        return {};
    return appendSlash && !full.isEmpty() ? full + u'/' : full;
}

QString UnreadableText(const DvError& e)
{
    // The system error is looked at first because it is more exact than the number; 0 means there
    // was none and leaves the choice to e.number.
    switch (e.osError) {
    case 0: break;
    case EACCES:
    case EPERM: return u"Zugriff verweigert"_s;
    case ENOENT:
    case ENOTDIR: return u"Ordner nicht gefunden"_s;
    default: return FileIo::osText(e.osError);
    }
    switch (e.number) {
    case DvErr::ArchiveNotFound: return u"Ordner nicht gefunden"_s;
    case DvErr::NoAccess: return u"Zugriff verweigert"_s;
    // No system call failed: what was read is no record file.
    case DvErr::ReadFailed: return u"Datensatzdatei beschädigt"_s;
    // An empty text tells RecordDamageReport::check that there is nothing to report.
    default: return {};
    }
}

QString RecordDamageReport::check(const DvArchive& shown)
{
    const QString id = shown.ArchiveID().value_or(QString());
    const auto checked = shown.CheckSubArchiveRecords();
    const QString why = checked ? QString() : UnreadableText(checked.error());
    if (why.isEmpty()) {
        // Forgetting the archive once it reads well lets the same damage be logged again if it
        // returns.
        m_logged.remove(id);
        return {};
    }
    const DvError& e = checked.error();
    // m_logged keeps the last logged text for each archive id, so refreshing the pane does not
    // repeat the entry, but a different error is logged. The text for the pane is returned either
    // way.
    if (m_logged.value(id) != e.text) {
        // The logical path names the archive in the log; where there is none, its id does.
        QString subject = GetArchiveFullPath(shown, false);
        if (subject.isEmpty())
            subject = id;
        WriteErrorLog(subject, e.number, e.text, 0);
        m_logged.insert(id, e.text);
    }
    return why + u" (siehe Fehlerprotokoll)"_s;
}

} // namespace PaneReader

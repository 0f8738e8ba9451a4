#include "panes/panereader.h"

#include "common/pathtext.h"
#include "dvhost/fieldtable.h"
#include "panes/paneicons.h"
#include "panes/picturetable.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace {

constexpr qint32 kHiddenFlag = 0x800;
constexpr qint32 kShownAnywayFlag = 0x20;

QVariant emptyText() { return QVariant(QString()); }

/** Writes n's decimal digits before end; returns where they start. */
char16_t* putDigits(char16_t* end, qint64 n)
{
    const bool negative = n < 0;
    quint64 u = negative ? quint64(0) - quint64(n) : quint64(n);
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
    char16_t buffer[24];
    char16_t* const end = buffer + std::size(buffer);
    char16_t* start = putDigits(end, n);
    *--start = prefix;
    return QString(reinterpret_cast<const QChar*>(start), end - start);
}

/** "T", type, "I", base: a message row's original key, in one allocation. */
QString typeBaseKey(int type, qint32 base)
{
    char16_t buffer[48];
    char16_t* const end = buffer + std::size(buffer);
    char16_t* start = putDigits(end, base);
    *--start = u'I';
    start = putDigits(start, type);
    *--start = u'T';
    return QString(reinterpret_cast<const QChar*>(start), end - start);
}

/**
 * The stored date's wall clock, as DvValue::wallDateTime gives it but without a zone: a local
 * time costs a zone lookup per row, and one that summer time skips would not even be valid.
 */
QDateTime wallClock(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

void appendArchive(ArchivePaneTable& t, const DvArchive& sub, const SystemArchiveTable& systemArchives)
{
    const QString id = sub.ArchiveID().value_or(QString());
    const bool link = sub.IsLink();
    const int icon = PaneIcons::GetArchiveIcon(systemArchives, id, link, [&id] {
        return FileSystem::findCaseInsensitive(AddBackslash(NormalizeUncPath(id)), u"access.ini"_s).has_value();
    });
    const qint32 base = t.size();
    t.list << sub.DisplayName().value_or(QString()) << id << emptyText() << QVariant(qint16(ArchiveEntry))
           << QVariant(qint32(icon)) << QVariant(link) << emptyText() << QVariant(u"I%1"_s.arg(base));
}

/** The first element of the recipient table, or empty. */
QString firstRecipient(const DvItem& item)
{
    const auto v = item.Field(DvFld::FldRecipient);
    return v ? v->cell(0, 0) : QString();
}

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
    const bool needAttachments = row.AttachmentNamesMissing && row.AttachCount != 0;
    const bool needDocTypes = row.DocTypesMissing && row.ItemKind == 2;
    if (!needTo && !needAttachments && !needDocTypes)
        return;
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
    table.list.clear();
    table.ArchiveEntryCount = 0;
    table.ItemCount = 0;
    table.ItemTotal = 0;
    const QString shownId = shown.ArchiveID().value_or(QString());
    const QString rootId = root.ArchiveID().value_or(QString());
    if (AddBackslash(rootId).toUpper() != AddBackslash(shownId).toUpper()) {
        table.list << u"[..]"_s << u".."_s << emptyText() << QVariant(qint16(ControlEntry)) << emptyText()
                   << emptyText() << emptyText() << QVariant(u"I0"_s);
        ++table.ArchiveEntryCount;
    }
    const auto subs = shown.SubArchives();
    if (!subs)
        return;
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString id = sub->ArchiveID().value_or(QString());
        if (!IsBelowPath(id, shownId, sub->IsLink(), options.displayCircularReferences))
            continue;
        Pump::tick();
        appendArchive(table, *sub, systemArchives);
        ++table.ArchiveEntryCount;
    }
    const qint32 first = table.GetFirstArchiveIndex();
    if (first >= 0)
        SortLeftViewByName(table.list, first, table.size() - kMOXWidth, options.sortAscending);
}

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

QString ItemCountText(qint32 n, bool limited)
{
    const QString text = u"%1 Item%2"_s.arg(n).arg(n == 1 ? QString() : u"s"_s);
    return limited ? u"(%1) Item%2"_s.arg(n).arg(n == 1 ? QString() : u"s"_s) : text;
}

QString CountPanelText(const ArchivePaneTable& table, bool limitActive)
{
    if (table.ItemTotal > 0)
        return ItemCountText(table.ItemTotal, limitActive);
    return ItemCountText(table.ListedItems(), false);
}

QString ReadMessages(ArchivePaneTable& table, const DvArchive& shown, const ArchiveReadOptions& options)
{
    const auto items = shown.Items(options.itemFilter);
    qint32 p = table.ItemBlockStart();
    table.list.resize(std::min(table.size(), p));
    const qint32 n = items ? items->Count() : 0;
    const bool limitReached = options.sizeCheck >= 1 && n >= options.sizeCheck;
    table.ItemTotal = limitReached ? n : 0;
    const QString panel = ItemCountText(n, limitReached && options.limitActive);
    Pump::tick();
    table.ItemCount = 0;
    if ((limitReached && options.limitActive) || n == 0) {
        return panel;
    }
    table.list.reserve(p + qsizetype(n) * kMOXWidth);
    for (int k = 0; k < n; ++k) {
        auto row = items->Index(k);
        if (!row)
            continue; // an entry that cannot be read is left out; its flags count as 0 only when read
        if (!options.inhibitItems && (row->Status & kHiddenFlag) && !(row->Status & kShownAnywayFlag))
            continue;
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
        const int type = MessageItemType(*row);
        QString detail6;
        if (type == 8)
            detail6 = row->LinkTarget;
        else if (row->AttachCount != 0 || !row->AttachmentNames.isEmpty())
            detail6 = row->AttachmentNames;
        table.list << caption << QVariant(prefixedNumber(u'R', row->RecordNumber))
                   << (row->Date != 0 ? QVariant(wallClock(row->Date)) : QVariant()) << QVariant(qint16(MessageEntry))
                   << QVariant(row->Sender.toString()) << QVariant(to) << QVariant(detail6)
                   << QVariant(typeBaseKey(type, p));
        p += kMOXWidth;
        ++table.ItemCount;
        Pump::tick();
    }
    if (table.ItemCount > 0)
        SortItemBlock(table, options.sortColumn, options.sortAscending, false);
    return panel;
}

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
    table.list.resize(std::min(table.size(), p));
    const qint32 n = rules ? rules->Count().value_or(0) : 0;
    const QString panel = ItemCountText(n, false);
    Pump::tick();
    table.ItemCount = 0;
    table.ItemTotal = 0;
    for (int k = 0; k < n; ++k) {
        const auto rule = rules->Item(k);
        if (!rule)
            continue;
        QVariant value = emptyText();
        if (const auto conds = rule->Conditions(); conds && conds->Count().value_or(0) >= 1) {
            const auto first = conds->Item(0);
            const DvValue v = first ? first->Value().value_or(DvValue()) : DvValue();
            const bool number = v.type() == DvValue::Int32 || v.type() == DvValue::Int64;
            if (options.leftPane && number)
                value = GetMsgTypeName(v.toInt());
            else if (number)
                value = QVariant(v.toInt());
            else
                value = v.toText();
        }
        QString target;
        if (const auto t = rule->TargetArchive())
            target = t->FullPath().value_or(QString());
        table.list << rule->Name().value_or(QString()) << u"R%1"_s.arg(k) << QVariant(qint16(RoutingMode(*rule)))
                   << QVariant(qint16(RoutingEntry)) << value << QVariant(target)
                   << QVariant(rule->Active().value_or(false) ? u"1"_s : u"0"_s) << QVariant(u"T0R%1"_s.arg(p));
        p += kMOXWidth;
        ++table.ItemCount;
        Pump::tick();
    }
    if (table.ItemCount > 0)
        SortItemBlock(table, options.sortColumn, options.sortAscending, true);
    return panel;
}

void SortMOXView(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules)
{
    if (sortColumn == 1) {
        const qint32 first = table.GetFirstArchiveIndex();
        const qint32 last = table.GetLastArchiveIndex();
        if (first >= 0 && last > first)
            SortLeftViewByName(table.list, first, last, ascending);
    }
    SortItemBlock(table, sortColumn, ascending, rules);
}

void SortItemBlock(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules)
{
    const qint32 first = table.GetFirstItemIndex();
    const qint32 last = table.GetLastItemIndex();
    if (first < 0 || last < 0)
        return;
    FlatTable& l = table.list;
    if (rules) {
        switch (sortColumn) {
        case 1: SortLeftViewByName(l, first, last, ascending); break;
        case 6: SortLeftViewByRuleValue(l, first, last, ascending); break;
        case 7: SortLeftViewByRuleTarget(l, first, last, ascending); break;
        case 8: SortLeftViewByRuleActive(l, first, last, ascending); break;
        default: break; // the API's order
        }
        return;
    }
    switch (sortColumn) {
    case 2: SortLeftViewByDate(l, first, last, ascending); break;
    case 3: SortLeftViewByFrom(l, first, last, ascending); break;
    case 4: SortLeftViewByTo(l, first, last, ascending); break;
    case 5: SortLeftViewByAttachments(l, first, last, ascending); break;
    default: SortLeftViewByName(l, first, last, ascending); break;
    }
}

QString GetArchiveFullPath(const DvArchive& archive, bool appendSlash)
{
    const QString full = archive.FullPath().value_or(QString());
    if (full == archive.id().value_or(QString()))
        return {};
    return appendSlash && !full.isEmpty() ? full + u'/' : full;
}

} // namespace PaneReader

/*
 * Encodes and decodes the row keys of the panes, finds where the blocks of rows begin and end, and
 * sorts archive-pane rows. The locators depend on the block order: control or parent entry first,
 * then archives or folders, then items or files; rows in another order would give wrong bounds.
 * They work with base indices and step by the row width, and a probe past the end reads as kind 0,
 * which matches no kind. Sorting first computes an order from keys and then moves the entries to
 * match it.
 */
#include "panes/entrytable.h"

#include "common/pathtext.h"

#include <QDateTime>

#include <vector>

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace PaneEntry {

// Kind 2 with base 16 gives T2I16S for a link and T2I16A otherwise; other kinds get no suffix.
QString MOXItemKey(int kind, qint32 base, bool isLink)
{
    QString key = u"T%1I%2"_s.arg(kind).arg(base);
    if (kind == ArchiveEntry)
        key += isLink ? u'S' : u'A';
    return key;
}

QString FSDescriptorText(int kind, qint32 base) { return u"T%1I%2"_s.arg(kind).arg(base); }

// T2I16S decodes to kind 2, index 16: end drops from 6 to 5 and the two characters from position 3
// are parsed. T2IA has no digits and fails in toInt, and a rule's T0R8 from origKey() has no I, so
// both give kind 0.
DecodedKey DecodeKey(const QString& keyOrTag)
{
    // "T", one kind digit, "I", the digits, then at most one "A" or "S".
    if (keyOrTag.size() < 4 || keyOrTag.at(0) != u'T' || !keyOrTag.at(1).isDigit() || keyOrTag.at(2) != u'I')
        return {};
    qsizetype end = keyOrTag.size();
    if (keyOrTag.back() == u'A' || keyOrTag.back() == u'S')
        --end;
    bool ok = false;
    const qint32 index = QStringView(keyOrTag).sliced(3, end - 3).toInt(&ok);
    if (!ok || index < 0)
        return {};
    return {keyOrTag.at(1).digitValue(), index};
}

} // namespace PaneEntry

namespace {

bool isItemKind(qint16 kind) { return kind == MessageEntry || kind == RoutingEntry; }

} // namespace

QString MOXListEntry::itemTag() const
{
    if (TagNumber < 0)
        return ItemTag;
    // Digits are written backwards from the end of the buffer. The largest qint32 has 10 digits,
    // so with the R at most 11 of the 12 places are used.
    char16_t buffer[12];
    char16_t* const end = buffer + std::size(buffer);
    char16_t* start = end;
    quint32 n = quint32(TagNumber);
    do {
        *--start = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    *--start = u'R';
    return QString(reinterpret_cast<const QChar*>(start), end - start);
}

QString MOXListEntry::origKey() const
{
    switch (EntryType) {
    case MessageEntry: return u"T%1I%2"_s.arg(ItemType).arg(OrigBase);
    case RoutingEntry: return u"T0R%1"_s.arg(OrigBase);
    default: return u"I%1"_s.arg(OrigBase);
    }
}

QVariant MOXListEntry::slot(int k) const
{
    const bool message = EntryType == MessageEntry;
    const bool rule = EntryType == RoutingEntry;
    const bool archive = EntryType == ArchiveEntry;
    switch (k) {
    case MOXSlot::EntryCaption: return EntryCaption;
    case MOXSlot::ItemTag: return itemTag();
    case MOXSlot::Detail2:
        // The stored wall clock, kept as UTC so that no zone shifts or skips it.
        if (message)
            return HasEntryDate ? QVariant(QDateTime::fromSecsSinceEpoch(EntryDate, Qt::UTC)) : QVariant();
        return rule ? QVariant(RoutingMode) : QVariant(QString());
    case MOXSlot::EntryType: return EntryType;
    // Slots 4 and 5 hold a number and a flag for an archive but text for the other kinds, so the
    // value's type depends on the row.
    case MOXSlot::Detail4: return archive ? QVariant(ArchiveIcon) : QVariant(Detail4);
    case MOXSlot::Detail5: return archive ? QVariant(IsShortCut) : QVariant(Detail5);
    case MOXSlot::Detail6: return Detail6;
    case MOXSlot::OrigKey: return origKey();
    default: return {};
    }
}

qint16 ArchivePaneTable::GetEntryType(qint32 base) const
{
    const MOXListEntry* e = entry(base);
    return e ? e->EntryType : qint16(0);
}

qint32 ArchivePaneTable::GetFirstArchiveIndex() const
{
    const qint32 s = GetEntryType(0) == ControlEntry ? kMOXWidth : 0;
    return GetEntryType(s) == ArchiveEntry ? s : -1;
}

// Walks from the first archive to the first item row or the end, then steps back one row. With
// "[..]" at 0, archives at 8 and 16 and a message at 24, p stops at 24 and the result is 16.
qint32 ArchivePaneTable::GetLastArchiveIndex() const
{
    const qint32 s = GetFirstArchiveIndex();
    if (s < 0)
        return -1;
    qint32 p = s;
    while (hasEntry(p) && !isItemKind(GetEntryType(p)))
        p += kMOXWidth;
    return p - kMOXWidth;
}

qint32 ArchivePaneTable::GetFirstItemIndex() const
{
    const qint32 s = GetEntryType(0) == ControlEntry ? kMOXWidth : 0;
    if (!hasEntry(s))
        return -1;
    if (isItemKind(GetEntryType(s)))
        return s;
    const qint32 last = GetLastArchiveIndex();
    if (last < 0)
        return -1;
    // The row after the last archive may lie past the end; its kind is then 0 and the result -1.
    return isItemKind(GetEntryType(last + kMOXWidth)) ? last + kMOXWidth : -1;
}

qint32 ArchivePaneTable::GetLastItemIndex() const
{
    // An empty table gives -8 here, which the check below turns into -1.
    const qint32 last = (entryCount() - 1) * kMOXWidth;
    return last >= 0 && isItemKind(GetEntryType(last)) ? last : -1;
}

// Unlike GetFirstItemIndex, this gives a position even when no item is listed, and that position
// can equal size().
qint32 ArchivePaneTable::ItemBlockStart() const
{
    const qint32 lastArchive = GetLastArchiveIndex();
    if (lastArchive >= 0)
        return lastArchive + kMOXWidth;
    return GetEntryType(0) == ControlEntry ? kMOXWidth : 0;
}

qint32 ArchivePaneTable::ListedItems() const
{
    const qint32 last = GetLastItemIndex();
    const qint32 first = GetFirstItemIndex();
    // Both ends are inclusive, hence the + 1: items at 24, 32 and 40 give 16 / 8 + 1 = 3.
    return last >= 0 && first >= 0 ? (last - first) / kMOXWidth + 1 : 0;
}

namespace {

// C++ division rounds toward zero, so -1 / 8 would be 0 and pass for the first entry. Rounding
// down gives -1, which the lo < 0 check in SortEntries rejects.
qint32 floorDiv(qint32 a, qint32 b)
{
    qint32 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

void ArchivePaneTable::SortEntries(qint32 first, qint32 last, bool ascending, int k)
{
    // Ranges as the generic tables take them: element indices, rounded down to their entries.
    if (!(first < last))
        return;
    const qint32 lo = floorDiv(first, kMOXWidth);
    const qint32 hi = floorDiv(last, kMOXWidth);
    if (k < 0 || k >= kMOXWidth || lo < 0 || lo >= hi || hi >= entryCount())
        return;
    const bool date = k == MOXSlot::Detail2;
    std::vector<SortKey> keys;
    keys.reserve(size_t(hi - lo + 1));
    // Key 0 belongs to entry lo, so the computed order is relative to lo too, and the data pointer
    // below has to start there.
    for (qint32 r = lo; r <= hi; ++r) {
        const MOXListEntry& e = entries.at(r);
        if (date) {
            keys.push_back(MakeSortKey(e.slot(k), SortKeyKind::Date));
            continue;
        }
        const bool archive = e.EntryType == ArchiveEntry;
        switch (k) {
        case MOXSlot::EntryCaption: keys.push_back(TextSortKey(e.EntryCaption)); break;
        case MOXSlot::ItemTag: keys.push_back(TextSortKey(e.itemTag())); break;
        case MOXSlot::Detail4:
            // An archive's slot 4 is its icon number, kept outside the Detail4 text, so its key
            // has to come from slot().
            keys.push_back(archive ? MakeSortKey(e.slot(k), SortKeyKind::Text) : TextSortKey(e.Detail4));
            break;
        case MOXSlot::Detail5:
            keys.push_back(archive ? MakeSortKey(e.slot(k), SortKeyKind::Text) : TextSortKey(e.Detail5));
            break;
        case MOXSlot::Detail6: keys.push_back(TextSortKey(e.Detail6)); break;
        default: keys.push_back(MakeSortKey(e.slot(k), SortKeyKind::Text)); break;
        }
    }
    const std::vector<qint32> order =
        SortKeyOrder(std::move(keys), ascending, date ? SortKeyKind::Date : SortKeyKind::Text, date);
    if (order.empty())
        return;
    // Places are filled cycle by cycle: each entry moves once, in place, with no second list to
    // allocate. Each step waits for its entry's memory, so the entries a few steps further along
    // the cycle are fetched ahead. A list still shared with the pane's model is copied first.
    MOXListEntry* data = entries.data() + lo;
    std::vector<bool> placed(order.size(), false);
    constexpr int kAhead = 8;
    for (size_t start = 0; start < order.size(); ++start) {
        // Skips places an earlier cycle has filled and entries that already stand where they
        // belong.
        if (placed[start] || size_t(order[start]) == start)
            continue;
        // Runs the prefetch position up to 8 steps ahead of p; in a shorter cycle it stops on
        // coming back to start.
        size_t ahead = start;
        for (int i = 0; i < kAhead && (i == 0 || ahead != start); ++i) {
            ahead = size_t(order[ahead]);
            __builtin_prefetch(data + ahead);
        }
        // Lifting one entry out frees the first place; order[p] then names the place whose entry
        // belongs at p. With order 2, 0, 1, place 0 takes entry 2, place 2 takes entry 1, and
        // place 1 closes the cycle with the held entry 0.
        MOXListEntry held = std::move(data[start]);
        size_t p = start;
        for (;;) {
            placed[p] = true;
            if (ahead != start) {
                ahead = size_t(order[ahead]);
                __builtin_prefetch(data + ahead);
            }
            const size_t from = size_t(order[p]);
            if (from == start) {
                data[p] = std::move(held);
                break;
            }
            data[p] = std::move(data[from]);
            p = from;
        }
    }
}

qint16 FSPaneTable::GetFSEntryType(qint32 base) const
{
    // hasEntry() accepts any base with four slots from it on, so row alignment has to be checked
    // here.
    if (!hasEntry(base) || base % kFSWidth != 0)
        return 0;
    const QString d = list.at(base + FSDescriptor).toString();
    return d.size() >= 2 && d.at(1).isDigit() ? qint16(d.at(1).digitValue()) : 0;
}

// The parent entry itself is the result, 0, when no folder follows it. With the parent at 0,
// folders at 4 and 8 and a file at 12 the result is 8; files alone give -1.
qint32 FSPaneTable::GetLastFSFolderIndex() const
{
    if (size() < kFSWidth)
        return -1;
    const qint32 s = GetFSEntryType(0) == DirBackEntry ? kFSWidth : 0;
    if (!hasEntry(s))
        return s - kFSWidth;
    qint32 p = s;
    while (hasEntry(p) && GetFSEntryType(p) != FileEntry)
        p += kFSWidth;
    return p > 0 ? p - kFSWidth : -1;
}

qint32 FSPaneTable::GetFirstFSFileIndex() const
{
    const qint32 s = GetFSEntryType(0) == DirBackEntry ? kFSWidth : 0;
    if (!hasEntry(s))
        return -1;
    if (GetFSEntryType(s) == FileEntry)
        return s;
    const qint32 last = GetLastFSFolderIndex();
    // When the folders run to the end of the table, the row after the last one reads as kind 0 and
    // the result is -1.
    return last >= 0 && GetFSEntryType(last + kFSWidth) == FileEntry ? last + kFSWidth : -1;
}

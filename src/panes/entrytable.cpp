#include "panes/entrytable.h"

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace PaneEntry {

QString MOXItemKey(int kind, qint32 base, bool isLink)
{
    QString key = u"T%1I%2"_s.arg(kind).arg(base);
    if (kind == ArchiveEntry)
        key += isLink ? u'S' : u'A';
    return key;
}

QString FSDescriptorText(int kind, qint32 base) { return u"T%1I%2"_s.arg(kind).arg(base); }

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

qint16 ArchivePaneTable::GetEntryType(qint32 base) const
{
    if (!hasEntry(base) || base % kMOXWidth != 0)
        return 0;
    return qint16(list.at(base + EntryType).toInt());
}

qint32 ArchivePaneTable::GetFirstArchiveIndex() const
{
    const qint32 s = GetEntryType(0) == ControlEntry ? kMOXWidth : 0;
    return GetEntryType(s) == ArchiveEntry ? s : -1;
}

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
    return isItemKind(GetEntryType(last + kMOXWidth)) ? last + kMOXWidth : -1;
}

qint32 ArchivePaneTable::GetLastItemIndex() const
{
    const qint32 last = (entryCount() - 1) * kMOXWidth;
    return last >= 0 && isItemKind(GetEntryType(last)) ? last : -1;
}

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
    return last >= 0 && first >= 0 ? (last - first) / kMOXWidth + 1 : 0;
}

qint16 FSPaneTable::GetFSEntryType(qint32 base) const
{
    if (!hasEntry(base) || base % kFSWidth != 0)
        return 0;
    const QString d = list.at(base + FSDescriptor).toString();
    return d.size() >= 2 && d.at(1).isDigit() ? qint16(d.at(1).digitValue()) : 0;
}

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
    return last >= 0 && GetFSEntryType(last + kFSWidth) == FileEntry ? last + kFSWidth : -1;
}

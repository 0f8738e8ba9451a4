#pragma once

#include "common/tablesort.h"
#include "platform/fs/dirscan.h"

#include <QString>

#include <optional>

/**
 * @brief The entry tables behind the panes: flat rows of values, one row per list item.
 *
 * An archive pane holds rows of eight slots (the "[..]" entry, then its sub-archives, then its
 * messages or its rules); the file pane rows of four (the parent entry, the folders, the files).
 * A row is addressed by its base index, the position of its slot 0 (0, 8, 16 … or 0, 4, 8 …).
 * The locators walk the rows by kind, never by the counters.
 */
namespace PaneEntry {

/** Kinds of an archive-pane row (slot 3). */
enum ArchiveKind : qint16
{
    ControlEntry = 1,
    ArchiveEntry = 2,
    MessageEntry = 3,
    RoutingEntry = 4,
};

/** Slots of an archive-pane row. */
enum MOXSlot : int
{
    EntryCaption = 0,
    ItemTag = 1,
    Detail2 = 2,
    EntryType = 3,
    Detail4 = 4,
    Detail5 = 5,
    Detail6 = 6,
    OrigKey = 7,
};
constexpr int kMOXWidth = 8;

/** Kinds of a file-pane row (the digit in slot 3). */
enum FSKind : qint16
{
    DirBackEntry = 1,
    DirEntry = 2,
    FileEntry = 3,
};

/** Slots of a file-pane row. */
enum FSSlot : int
{
    FSCaption = 0,
    FSDetail1 = 1,
    FSDetail2 = 2,
    FSDescriptor = 3,
};
constexpr int kFSWidth = 4;

/** "T", the kind, "I", the base index and, for an archive entry, "S" (link) or "A". */
QString MOXItemKey(int kind, qint32 base, bool isLink = false);
/** "T", the kind, "I" and the base index: the tag of a file-pane item. */
QString FSDescriptorText(int kind, qint32 base);

/** Kind and base index read back from a key or tag; kind 0 when the text is no such encoding. */
struct DecodedKey
{
    int kind = 0;
    qint32 index = 0;
};
DecodedKey DecodeKey(const QString& keyOrTag);

} // namespace PaneEntry

/**
 * @brief One entry of an archive pane, in typed fields. Which fields an entry uses depends on its
 * kind, as the slot comments say; slot() gives any slot as the generic tables held it.
 */
struct MOXListEntry
{
    QString EntryCaption;  ///< slot 0: "[..]", the archive's name, the subject (or its fallback), the rule's name
    QString ItemTag;       ///< slot 1 as stored: "..", the archive's folder; empty when TagNumber gives it
    qint32 TagNumber = -1; ///< a message's record number or a rule's position: slot 1 is then "R" and this number
    qint16 EntryType = 0;  ///< slot 3: a PaneEntry::ArchiveKind
    // Slot 2: a message's entry date (wall-clock seconds since 1970, when it has one), a rule's mode.
    bool HasEntryDate = false;
    qint64 EntryDate = 0;
    qint16 RoutingMode = 0;
    qint32 ArchiveIcon = 0;  ///< slot 4 of an archive: its picture position
    QString Detail4;         ///< slot 4 of a message (the sender) or a rule (its first condition's value)
    bool IsShortCut = false; ///< slot 5 of an archive: it is a link
    QString Detail5;         ///< slot 5 of a message (the recipient) or a rule (the target's path)
    QString Detail6;         ///< slot 6: attachment names or link target, a rule's "1" or "0"
    // Slot 7 (OrigKey): where the reader wrote the entry and, for a message, its item type.
    qint32 ItemType = 0;
    qint32 OrigBase = 0;

    /** Slot 1: ItemTag, or "R" and TagNumber when that is set; built when asked for, as few tags ever are. */
    QString itemTag() const;
    /** "I" and the base for "[..]" and archives, "T", the item type, "I" and the base for a message, "T0R" and the base for a rule. */
    QString origKey() const;
    /** Slot k as a value: texts, the date, the numbers and the link flag; empty outside 0 … 7. */
    QVariant slot(int k) const;
};

/** @brief An archive pane's table and the counters that go with it; the left and right panes each own one. */
class ArchivePaneTable
{
public:
    QList<MOXListEntry> entries;  ///< shared with the pane's list until the next read
    qint32 ArchiveEntryCount = 0; ///< archive entries plus the "[..]" entry
    qint32 ItemCount = 0;         ///< messages or rules listed
    qint32 ItemTotal = 0;         ///< the archive's count when the display limit applied, else 0

    /** Slots in the table (entries times eight): the base index an appended entry gets. */
    qint32 size() const { return entryCount() * PaneEntry::kMOXWidth; }
    qint32 entryCount() const { return qint32(entries.size()); }
    bool hasEntry(qint32 base) const { return base >= 0 && base % PaneEntry::kMOXWidth == 0 && base < size(); }
    /** The entry at a base index; nullptr without one. */
    const MOXListEntry* entry(qint32 base) const
    {
        return hasEntry(base) ? &entries.at(base / PaneEntry::kMOXWidth) : nullptr;
    }
    QVariant slot(qint32 base, int k) const { return hasEntry(base) ? entry(base)->slot(k) : QVariant(); }
    void append(MOXListEntry e) { entries.append(std::move(e)); }

    /** Slot 3 of the entry at base; 0 without one. */
    qint16 GetEntryType(qint32 base) const;
    qint32 GetFirstArchiveIndex() const;
    qint32 GetLastArchiveIndex() const;
    qint32 GetFirstItemIndex() const;
    qint32 GetLastItemIndex() const;
    /** Where a message or rule block starts: after the archives, else after "[..]", else 0. */
    qint32 ItemBlockStart() const;
    /** Number of message and rule entries, by the locators. */
    qint32 ListedItems() const;

    /**
     * Sorts the entries from base first to base last by slot k: slot 2 as a date (a range whose
     * middle entry has no date stays as it is), the others as lower-cased text. The same exchange
     * sort as the generic tables, so equal keys keep the places they always had.
     */
    void SortEntries(qint32 first, qint32 last, bool ascending, int k);
};

/** @brief The file pane's table, its counters and the folder its files come from. */
class FSPaneTable
{
public:
    FlatTable list;
    qint32 FSFolderCount = 0;
    qint32 FSFileCount = 0;
    QString FSListFolder;
    /** The listing the folder read took, kept for the file read of the same folder that follows it. */
    std::optional<QList<DirEntry>> folderScan;
    QString folderScanPath;
    /** Why the folder shown could not be listed ("Zugriff verweigert" …); "" when it was. */
    QString Unreadable;

    qint32 size() const { return qint32(list.size()); }
    bool hasEntry(qint32 base) const { return base >= 0 && base + PaneEntry::kFSWidth <= size(); }
    QVariant slot(qint32 base, int k) const { return hasEntry(base) ? list.at(base + k) : QVariant(); }

    /** The kind digit of slot 3; 0 without an entry or with an empty slot. */
    qint16 GetFSEntryType(qint32 base) const;
    qint32 GetLastFSFolderIndex() const;
    qint32 GetFirstFSFileIndex() const;
};

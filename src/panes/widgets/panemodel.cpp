/*
 * Serves the rows of a pane as a list model, from archive entries or from a flat table of file
 * slots, depending on m_kind. A load stores the new data and ends in reset, which finishes the
 * model reset the loader began. makeItem builds a row's item from that data; item() keeps the
 * result in m_items, and from then on data() shows the kept item instead of a new one. Positions
 * and columns in item(), setShownText and indexOfKey count from 1, Qt's rows and columns from 0.
 */
#include "panes/widgets/panemodel.h"

#include "common/pathtext.h"
#include "platform/ui/widgets/imagelist.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>

using namespace Qt::StringLiterals;
using namespace PaneEntry;

Q_LOGGING_CATEGORY(lcPanes, "moxdesk.panes", QtWarningMsg)

namespace {

// An invalid or missing date gives an empty text.
QString dateText(const QVariant& v)
{
    const QDateTime t = v.toDateTime();
    return t.isValid() ? t.toString(u"dd.MM.yyyy HH:mm:ss"_s) : QString();
}

} // namespace

PaneModel::PaneModel(Kind kind, QObject* parent)
    : VbListModel(parent)
    , m_kind(kind)
{}

void PaneModel::setEntries(const QList<MOXListEntry>& entries, std::vector<int> icons, std::vector<int> subIcons,
                           bool displayHiddenChar)
{
    beginResetModel();
    m_entries = entries; // shares the reader's entries until its next read
    reset(std::move(icons), std::move(subIcons), displayHiddenChar);
}

void PaneModel::setTable(const FlatTable& table, std::vector<int> icons)
{
    beginResetModel();
    // A partial row at the end is cut off below, so that makeItem finds all slots of a row. With a
    // width of 8, for example, 26 slots shrink to 24.
    m_table = table;
    // Shares the reader's table; resizing even to the same size would copy all of it.
    if (const qsizetype whole = m_table.size() - m_table.size() % width(); whole != m_table.size())
        m_table.resize(whole);
    reset(std::move(icons), {}, true);
}

// Second half of each load. The caller must have called beginResetModel and stored the new data,
// since the icon lists are fitted to count() and endResetModel is called here.
void PaneModel::reset(std::vector<int> icons, std::vector<int> subIcons, bool displayHiddenChar)
{
    m_icons = std::move(icons);
    // Missing icons become 0, which data() treats as no icon: {4, 7} for three rows becomes {4, 7,
    // 0}.
    m_icons.resize(size_t(count()), 0);
    m_subIcons = std::move(subIcons);
    m_subIcons.resize(size_t(count()), 0);
    m_displayHiddenChar = displayHiddenChar;
    // Kept items belong to the old rows; left in place, they would show old texts at the same row
    // numbers.
    m_items.clear();
    endResetModel();
}

void PaneModel::clear()
{
    beginResetModel();
    m_entries = {};
    m_table = {};
    reset({}, {}, true);
}

VbListModel::Item PaneModel::makeItem(int row) const
{
    Item it;
    const qsizetype b = qsizetype(row) * width();
    const auto slot = [&](int k) { return m_table.at(b + k); };
    it.smallIcon = m_icons[size_t(row)];
    it.subItemIcon = m_subIcons[size_t(row)];
    if (m_kind == Kind::Files) {
        const int kind = DecodeKey(slot(FSDescriptor).toString()).kind;
        it.tag = slot(FSDescriptor).toString();
        it.text = slot(FSCaption).toString();
        // The key depends on the kind: a fixed ".." for the way back, the FSDetail2 slot for a
        // folder, the caption for a file. Only a file shows FSDetail2 as a column.
        if (kind == DirBackEntry) {
            it.key = u".."_s;
        } else if (kind == PaneEntry::DirEntry) {
            it.key = slot(FSDetail2).toString();
            it.subItems = {dateText(slot(FSDetail1))};
        } else {
            it.key = it.text;
            it.subItems = {dateText(slot(FSDetail1)), slot(FSDetail2).toString()};
        }
        return it;
    }
    const MOXListEntry& e = m_entries.at(row);
    const int kind = e.EntryType;
    // The key carries the table position of the row, not the row number: with a width of 10, row 3
    // gets 30. indexOfKey divides it back.
    it.key = MOXItemKey(kind, qint32(b), kind == ArchiveEntry && e.IsShortCut);
    it.tag = e.itemTag();
    it.text = e.EntryCaption;
    switch (kind) {
    case ArchiveEntry:
        it.text = StripHashSegment(it.text, false, m_displayHiddenChar);
        it.subItems = {QString()};
        break;
    case MessageEntry:
        // An entry without a date keeps an empty first column, so the other details stay in
        // theirs. Detail6 comes before Detail5.
        it.subItems = {e.HasEntryDate ? dateText(e.slot(PaneEntry::Detail2)) : QString(), e.Detail4, e.Detail6,
                       e.Detail5};
        break;
    case RoutingEntry: it.subItems = {QString(), e.Detail4, e.Detail5}; break;
    default: break;
    }
    return it;
}

// Builds the item on first request and keeps it. Null outside 1 to count(). The pointer leads into
// m_items, so it must not be used after the next load.
const VbListModel::Item* PaneModel::item(int position) const
{
    if (position < 1 || position > count())
        return nullptr;
    auto found = m_items.find(position - 1);
    if (found == m_items.end())
        found = m_items.emplace(position - 1, makeItem(position - 1)).first;
    return &found->second;
}

void PaneModel::setShownText(int position, int column, const QString& text)
{
    if (position < 1 || position > count() || column < 1 || column > columnTotal())
        return;
    item(position); // the row keeps its item from now on, so the cell can differ from the table
    Item& shown = m_items.at(position - 1);
    if (column == 1) {
        shown.text = text;
    } else {
        // Column 1 is the text, so column 4 is subItems[2]; a row with fewer sub items is first
        // padded with empty ones.
        while (shown.subItems.size() < column - 1)
            shown.subItems << QString();
        shown.subItems[column - 2] = text;
    }
    const QModelIndex cell = index(position - 1, column - 1);
    Q_EMIT dataChanged(cell, cell);
}

// Returns the position of the key, or 0 when no row has it. In the archive pane the row is
// computed from the key; in the file pane the first match wins, and the search keeps an item for
// each row it passes.
int PaneModel::indexOfKey(const QString& key) const
{
    int row = -1;
    if (m_kind == Kind::Archive) {
        const DecodedKey k = DecodeKey(key);
        if (k.kind == 0 || k.index % kMOXWidth != 0)
            return 0;
        row = k.index / kMOXWidth;
    } else {
        // Keys of the file pane are names and paths: look them up row by row.
        for (int r = 0; r < count(); ++r)
            if (item(r + 1)->key == key)
                return r + 1;
        return 0;
    }
    // The key is compared in full because one from an earlier list may point at a row that now
    // holds something else. The bounds test goes first, as item() returns null past the end.
    return row < count() && item(row + 1)->key == key ? row + 1 : 0;
}

QVariant PaneModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const int row = index.row();
    const qsizetype b = qsizetype(row) * width();
    switch (role) {
    case KeyRole: return item(row + 1)->key;
    case TagRole: return item(row + 1)->tag;
    case OrigKeyRole: return m_kind == Kind::Archive ? QVariant(m_entries.at(row).origKey()) : QVariant();
    case EntryTypeRole:
        return m_kind == Kind::Archive ? int(m_entries.at(row).EntryType)
                                       : DecodeKey(m_table.at(b + FSDescriptor).toString()).kind;
    case BaseIndexRole: return int(b);
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Shown rows only: the text comes from the table each time, without keeping an item.
        const auto it = m_items.find(row);
        const Item shown = it != m_items.end() ? it->second : makeItem(row);
        if (index.column() == 0)
            return shown.text;
        return shown.subItems.value(index.column() - 1);
    }
    case Qt::DecorationRole:
        if (!smallIcons())
            return {};
        // Column 0 takes the row's icon, column 1 the sub item icon if those are shown; 0 means
        // none.
        if (index.column() == 0 && m_icons[size_t(row)] > 0)
            return smallIcons()->icon(m_icons[size_t(row)]);
        if (index.column() == 1 && subItemImagesShown() && m_subIcons[size_t(row)] > 0)
            return smallIcons()->icon(m_subIcons[size_t(row)]);
        return {};
    default: return {};
    }
}

// Logs the first broken rule and returns false. It builds its items with makeItem, so it tests the
// table itself, ignores texts set by setShownText and adds nothing to m_items.
bool PaneModel::isConsistent() const
{
    QSet<QString> keys;
    for (int r = 0; r < count(); ++r) {
        const qsizetype b = qsizetype(r) * width();
        const Item it = makeItem(r);
        const QString where = u"row %1"_s.arg(r);
        // Keys have to be unique, or indexOfKey could not reach the later row.
        if (keys.contains(it.key)) {
            qCWarning(lcPanes) << where << "repeats the key" << it.key;
            return false;
        }
        keys.insert(it.key);
        if (m_kind == Kind::Archive) {
            const DecodedKey k = DecodeKey(it.key);
            const int kind = m_entries.at(r).EntryType;
            if (k.kind != kind || k.index != b || it.tag != m_entries.at(r).itemTag()) {
                qCWarning(lcPanes) << where << "key" << it.key << "does not name table position" << b;
                return false;
            }
            // A control entry is allowed in the first row only.
            if (kind < ControlEntry || kind > RoutingEntry || (kind == ControlEntry && r != 0)) {
                qCWarning(lcPanes) << where << "has kind" << kind;
                return false;
            }
            // Kinds may repeat or rise from row to row but never fall, so entries of one kind form
            // a block.
            if (r > 0 && m_entries.at(r - 1).EntryType > kind) {
                qCWarning(lcPanes) << where << "breaks the block order";
                return false;
            }
        } else {
            const DecodedKey k = DecodeKey(it.tag);
            // The index in a file tag only has to be a multiple of kFSWidth; unlike in the archive
            // pane, it is not compared with the row's own position.
            if (k.kind < DirBackEntry || k.kind > FileEntry || k.index % kFSWidth != 0) {
                qCWarning(lcPanes) << where << "has the tag" << it.tag;
                return false;
            }
            if (r > 0 && DecodeKey(m_table.at(b - kFSWidth + FSDescriptor).toString()).kind > k.kind) {
                qCWarning(lcPanes) << where << "breaks the block order";
                return false;
            }
        }
    }
    return true;
}

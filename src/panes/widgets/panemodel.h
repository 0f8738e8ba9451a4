#pragma once

#include "panes/entrytable.h"
#include "platform/ui/widgets/vblistview.h"

#include <unordered_map>
#include <vector>

/**
 * @brief A pane's list: the rows of its entry table, shown as they stand in the table.
 *
 * Answers from its own copy of the table (implicitly shared) and the pictures the fill chose, so
 * a fill is one model reset however many rows it has, and rows are turned into text only when
 * shown. Keys and tags follow the pane encodings (PaneEntry): an archive row's key names its
 * table position, a file row's tag the position the reading first wrote it at.
 *
 * Roles besides the list's own: KeyRole, TagRole, OrigKeyRole (archive panes), EntryTypeRole,
 * BaseIndexRole.
 */
class PaneModel : public VbListModel
{
public:
    enum Role
    {
        KeyRole = Qt::UserRole + 1,
        TagRole,
        OrigKeyRole,
        EntryTypeRole,
        BaseIndexRole,
    };
    enum class Kind
    {
        Archive,
        Files,
    };

    explicit PaneModel(Kind kind, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    int width() const { return m_kind == Kind::Archive ? PaneEntry::kMOXWidth : PaneEntry::kFSWidth; }

    /**
     * Shows the entries of an archive pane; icons[r] is the small picture of row r (its size must
     * be the row count) and subIcons[r] the picture of sub-item 1 (rules), 0 for none.
     */
    void setEntries(const QList<MOXListEntry>& entries, std::vector<int> icons, std::vector<int> subIcons = {},
                    bool displayHiddenChar = true);
    /** Shows the rows of the file pane's table, with their small pictures. */
    void setTable(const FlatTable& table, std::vector<int> icons);
    void clear();

    int count() const override
    {
        return m_kind == Kind::Archive ? int(m_entries.size()) : int(m_table.size() / width());
    }
    const Item* item(int position) const override;
    int indexOfKey(const QString& key) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /**
     * Shows another text in one cell (column 1 the text, 2… the sub-items) until the next fill;
     * the table keeps its values.
     */
    void setShownText(int position, int column, const QString& text);

    /** Every row agrees with the table: kind, key, tag and order; logs the first mismatch. */
    bool isConsistent() const;

private:
    Item makeItem(int row) const;

    void reset(std::vector<int> icons, std::vector<int> subIcons, bool displayHiddenChar);

    Kind m_kind;
    QList<MOXListEntry> m_entries; // archive panes
    FlatTable m_table;             // the file pane
    std::vector<int> m_icons;
    std::vector<int> m_subIcons;
    bool m_displayHiddenChar = true;
    mutable std::unordered_map<int, Item> m_items; // rows asked for as items, by row
};

/*
 * Finds and selects rows of a pane through the ListRows interface, so the same code serves the
 * archive panes and the file pane. The kind digit read by entryType steers the block searches and
 * the pattern selections. Finds only report a position, while SearchViewItem, ResetViewSelection
 * and the pattern functions also change the selection. Text comparisons lower both sides first.
 */
#include "panes/listrows.h"

#include "common/pathtext.h"
#include "panes/pattern.h"

int ListRows::entryType(int position) const
{
    // A second character of 3 gives kind 3; a shorter string or a non-digit there gives 0.
    const QString s = isFilePane() ? tag(position) : key(position);
    return s.size() >= 2 && s[1].isDigit() ? s[1].digitValue() : 0;
}

int SelectedRow(const ListRows& rows)
{
    // The current row may be unselected, for example after a pattern deselected it, so focus alone
    // is not enough.
    if (const int cur = rows.current(); cur >= 1 && rows.isSelected(cur))
        return cur;
    for (int i = 1; i <= rows.count(); ++i)
        if (rows.isSelected(i))
            return i;
    return 0;
}

void ResetViewSelection(ListRows& rows, bool selectFirst)
{
    for (int i = 1; i <= rows.count(); ++i)
        rows.setSelected(i, false);
    if (!selectFirst)
        return;
    if (rows.count() >= 1)
        rows.setSelected(1, true);
    // Runs after row 1 is selected, so the toolbar update sees the new selection.
    if (!rows.isFilePane())
        rows.updateToolbar();
    rows.ensureCurrentVisible();
}

namespace {

enum class Field
{
    Text,
    Key,
    Tag
};

QString field(const ListRows& rows, int i, Field f)
{
    switch (f) {
    case Field::Text: return rows.text(i);
    case Field::Key: return rows.key(i);
    case Field::Tag: return rows.tag(i);
    }
    return {};
}

/** Rows of one block compared by equality; the block after it ends the search. */
int findInBlock(const ListRows& rows, const QString& wanted, Field f, int kind, int stopKind)
{
    const QString lower = wanted.toLower();
    for (int i = 1; i <= rows.count(); ++i) {
        const int type = rows.entryType(i);
        // Relies on the rows standing in blocks: a wanted row placed after the first stopKind row
        // is not found. Rows of other kinds, such as the parent entry before the folders, are
        // passed over.
        if (type == stopKind)
            return -1;
        if (type == kind && field(rows, i, f).toLower() == lower)
            return i;
    }
    return -1;
}

} // namespace

int FindItemByTag(const ListRows& rows, const QString& tag)
{
    return findInBlock(rows, tag, Field::Tag, ArchiveEntry, MessageEntry);
}

int FindItemByText(const ListRows& rows, const QString& text)
{
    return findInBlock(rows, text, Field::Text, ArchiveEntry, MessageEntry);
}

int FindFSFolderItem(const ListRows& rows, const QString& path)
{
    return findInBlock(rows, path, Field::Key, DirEntry, FileEntry);
}

int FindFSFolderItemByText(const ListRows& rows, const QString& text)
{
    return findInBlock(rows, text, Field::Text, DirEntry, FileEntry);
}

int FindFSFileItemContaining(const ListRows& rows, const QString& text)
{
    const QString lower = text.toLower();
    for (int i = 1; i <= rows.count(); ++i)
        if (rows.entryType(i) == FileEntry && rows.key(i).toLower().contains(lower))
            return i;
    return -1;
}

void SelectItemsByPattern(ListRows& rows, bool select, const QString& pattern)
{
    // The current row loses its selection even if it does not match; other rows that do not match
    // keep theirs.
    if (const int cur = rows.current(); cur >= 1)
        rows.setSelected(cur, false);
    for (int i = 1; i <= rows.count(); ++i) {
        const int type = rows.entryType(i);
        if ((type == MessageEntry || type == RoutingEntry) && FindPatternPosition(rows.text(i), pattern, 1) > 0)
            rows.setSelected(i, select);
    }
}

void SelectFSItemsByPattern(ListRows& rows, bool select, const QString& pattern)
{
    if (const int cur = rows.current(); cur >= 1)
        rows.setSelected(cur, false);
    // Tests the key, which holds the file name, and not the displayed text.
    for (int i = 1; i <= rows.count(); ++i)
        if (rows.entryType(i) == FileEntry && MatchFileNamePattern(rows.key(i), pattern))
            rows.setSelected(i, select);
    rows.ensureCurrentVisible();
}

QString TypeAheadText(int keyCode)
{
    // Only codes that fit one UTF-16 unit become text: 65 gives "a", while Qt's special keys, from
    // 0x01000000 up, give an empty string.
    if (keyCode < 0 || keyCode > 0xFFFF)
        return {};
    return QString(QChar(char16_t(keyCode))).toLower();
}

int SearchViewItem(ListRows& rows, const QString& text)
{
    // Happens before the search, so the selection is gone even when nothing matches.
    if (const int cur = rows.current(); cur >= 1)
        rows.setSelected(cur, false);
    const QString lower = text.toLower();
    for (int i = 1; i <= rows.count(); ++i) {
        // An empty search text matches row 1 of a list that has rows.
        if (rows.text(i).left(lower.size()).toLower() == lower) {
            rows.setSelected(i, true);
            if (!rows.isFilePane())
                rows.updateToolbar();
            rows.ensureCurrentVisible();
            return i;
        }
    }
    return -1;
}

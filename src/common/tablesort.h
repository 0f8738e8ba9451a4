#pragma once

#include <QList>
#include <QVariant>

#include <vector>

/**
 * A flat table: rows of a fixed width w laid end to end, element r·w + k is slot k
 * of row r. Values are texts, numbers, dates, Booleans or empty (an invalid QVariant).
 */
using FlatTable = QList<QVariant>;

/** How a key slot is compared. */
enum class SortKeyKind
{
    Text,   ///< lower-cased (QString::toLower), then UTF-16 code units; never locale collation
    Date,   ///< date and time; texts read as German dates ("31.01.2004 09:00")
    Double, ///< number; texts read with German separators, a KB/MB/GB unit is honoured
    Int64,  ///< whole number (file sizes); like Double, rounded to a 64-bit integer
};

/** A row's key, built once before a sort; compared by the kind it was made for. */
struct SortKey
{
    QString text;           ///< Text: lower-cased (QString::toLower), or as it is with foldAscii
    bool foldAscii = false; ///< text is ASCII; its capitals count as small letters
    qint64 whole = 0;       ///< Date: local wall-clock milliseconds; Int64: the number
    double real = 0;        ///< Double: the number
    bool converted = true;  ///< false when the value did not convert (it then counts as empty)
};

/** The key of one value, as the table sort builds it. */
SortKey MakeSortKey(const QVariant& value, SortKeyKind kind);
/** The key of a text value (a SortKeyKind::Text key without the detour through a QVariant). */
SortKey TextSortKey(const QString& text);

/**
 * The exchange sort of SortFlatTableRows on its keys alone: order[p] is the position in keys of
 * the row that goes to place p. Empty when no row moves. Tables of typed rows sort with it.
 */
std::vector<qint32> SortKeyOrder(std::vector<SortKey> keys, bool ascending, SortKeyKind kind,
                                 bool skipWithoutMiddleDate = false);

/**
 * Sorts rows lo to hi (row indices, inclusive) of table in place by slot column.
 *
 * The partition is the classic middle-pivot exchange sort, so rows with equal keys
 * end up exactly where callers (and saved views) have always seen them; it runs with
 * an explicit stack, never deeper than log2 of the row count. Empty values are the
 * empty text, 30.12.1899 00:00 and 0; a value that does not convert counts as empty.
 * With skipWithoutMiddleDate, a (sub)range whose middle key is no date is left as it is.
 * Bad ranges, widths or columns change nothing.
 */
void SortFlatTableRows(FlatTable& table, qint32 lo, qint32 hi, bool ascending, qint32 width, qint32 column,
                       SortKeyKind kind, bool skipWithoutMiddleDate = false);

// Entry points. first and last are element indices of the first and the last row of
// the range; when first is not below last nothing changes. ascending: true smallest first.

/** Sub-archive list of a mail-archive index page: rows of 2, slot 0 as text. */
void SortIndexSubArchives(FlatTable& list, qint32 first, qint32 last, bool ascending);

/** File pane (rows of 4): name (slot 0), date (slot 1), size in bytes (slot 2, 64-bit). */
void SortFSViewByName(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortFSViewByDate(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortFSViewBySize(FlatTable& list, qint32 first, qint32 last, bool ascending);

/** Archive panes (rows of 8): name 0, date 2, from 4, recipient 5, attachments 6; rules: value 4, destination 5, enabled 6. */
void SortLeftViewByName(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByDate(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByFrom(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByRecipient(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByAttachmentList(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByConditionValue(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByRuleDestination(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortLeftViewByRuleEnabled(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByName(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByDate(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByFrom(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByRecipient(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByAttachmentList(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByConditionValue(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByRuleDestination(FlatTable& list, qint32 first, qint32 last, bool ascending);
void SortRightViewByRuleEnabled(FlatTable& list, qint32 first, qint32 last, bool ascending);

// The pane code knows some of these by shorter names.
inline void SortLeftViewByTo(FlatTable& l, qint32 f, qint32 t, bool a) { SortLeftViewByRecipient(l, f, t, a); }
inline void SortLeftViewByAttachments(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortLeftViewByAttachmentList(l, f, t, a);
}
inline void SortLeftViewByRuleValue(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortLeftViewByConditionValue(l, f, t, a);
}
inline void SortLeftViewByRuleTarget(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortLeftViewByRuleDestination(l, f, t, a);
}
inline void SortLeftViewByRuleActive(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortLeftViewByRuleEnabled(l, f, t, a);
}
inline void SortRightViewByTo(FlatTable& l, qint32 f, qint32 t, bool a) { SortRightViewByRecipient(l, f, t, a); }
inline void SortRightViewByAttachments(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortRightViewByAttachmentList(l, f, t, a);
}
inline void SortRightViewByRuleValue(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortRightViewByConditionValue(l, f, t, a);
}
inline void SortRightViewByRuleTarget(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortRightViewByRuleDestination(l, f, t, a);
}
inline void SortRightViewByRuleActive(FlatTable& l, qint32 f, qint32 t, bool a)
{
    SortRightViewByRuleEnabled(l, f, t, a);
}

/** Report, index-page and export rows of any width. */
void SortWorkTableByText(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column);
void SortWorkTableByDate(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column);
void SortWorkTableByNumber(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column);

/** Access entries of a folder (rows of 3 or 2), by text. */
void SortACLTable(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column);

/** File list of a folder (rows of 2: upper-case name, size), by text. */
void SortNameList(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column);

/** Releases a work table's rows; it then holds one empty element for its next user. */
void ClearWorkTable(FlatTable& table);

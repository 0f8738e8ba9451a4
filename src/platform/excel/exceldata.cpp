/*
 * Keeps a sheet's rows sparsely: a list of stored rows sorted by index, plus a separate count that
 * includes rows without cells. Reads and writes both locate a row through the same search.
 * Appending an empty row only raises the count, and a read of such a row yields a shared empty
 * list.
 */
#include "platform/excel/exceldata.h"

#include <algorithm>

ExcelRows::ExcelRows(std::initializer_list<QStringList> rows)
{
    for (const QStringList& row : rows)
        append(row);
}

ExcelRows::ExcelRows(const QList<QStringList>& rows) { append(rows); }

// Indexes are unique and ascending, so the result is the first stored row at or after the one
// asked for. With rows 0, 1 and 5 stored, find(3) gives position 2, where row 5 stands and row 3
// would be inserted.
qsizetype ExcelRows::find(qsizetype index) const
{
    // Sheets we write or read are mostly dense: then the row sits at its own index.
    if (index < m_rows.size() && m_rows[index].index == index)
        return index;
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), index,
                                     [](const Row& row, qsizetype i) { return row.index < i; });
    return it - m_rows.cbegin();
}

const QStringList& ExcelRows::at(qsizetype index) const
{
    static const QStringList none;
    const qsizetype pos = find(index);
    return pos < m_rows.size() && m_rows[pos].index == index ? m_rows[pos].cells : none;
}

// The reference lasts only until the next row is added or removed, as that may move the stored
// rows.
QStringList& ExcelRows::operator[](qsizetype index)
{
    m_count = std::max(m_count, index + 1);
    if (m_rows.isEmpty() || m_rows.last().index < index) {
        m_rows.append(Row{index, {}});
        return m_rows.last().cells;
    }
    const qsizetype pos = find(index);
    if (m_rows[pos].index != index)
        m_rows.insert(pos, Row{index, {}});
    return m_rows[pos].cells;
}

void ExcelRows::append(QStringList row)
{
    if (!row.isEmpty())
        m_rows.append(Row{m_count, std::move(row)});
    ++m_count;
}

void ExcelRows::append(const QList<QStringList>& rows)
{
    m_rows.reserve(m_rows.size() + rows.size());
    for (const QStringList& row : rows)
        append(row);
}

void ExcelRows::resize(qsizetype count)
{
    count = std::max<qsizetype>(0, count);
    // Cuts from the first stored row at or beyond count; when growing, nothing is erased.
    m_rows.erase(m_rows.begin() + find(count), m_rows.end());
    m_count = count;
}

void ExcelRows::resize(qsizetype count, const QStringList& fill)
{
    if (count <= m_count || fill.isEmpty()) {
        resize(count);
        return;
    }
    m_rows.reserve(m_rows.size() + (count - m_count));
    while (m_count < count)
        append(fill);
}

QList<QStringList> ExcelRows::toList() const
{
    QList<QStringList> out(m_count);
    for (const Row& row : m_rows)
        out[row.index] = row.cells;
    return out;
}

int ExcelSheet::columnCount() const
{
    qsizetype width = 0;
    for (const ExcelRows::Row& row : rows.stored())
        width = std::max(width, row.cells.size());
    return int(width);
}

DvError ExcelError::damaged() { return {Damaged, QStringLiteral("Die Excel-Arbeitsmappe ist beschädigt")}; }

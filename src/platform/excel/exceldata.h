#pragma once

#include "platform/core/dverror.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <iterator>

/**
 * @brief The rows of a sheet, of which only those holding cells take memory.
 *
 * A workbook may place one cell in the last of 65,536 rows; the rows above it are
 * counted but not kept. Reads of a row without cells give an empty row; writing
 * through operator[] makes the row. Rows holding cells are kept in row order.
 */
class ExcelRows
{
public:
    struct Row
    {
        qsizetype index;
        QStringList cells;
    };

    ExcelRows() = default;
    ExcelRows(std::initializer_list<QStringList> rows);
    ExcelRows(const QList<QStringList>& rows); // NOLINT: a plain list of rows is a sheet's rows

    /** Rows counted, kept or not. */
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    /** The row, empty when it holds no cells or lies beyond the last. */
    const QStringList& at(qsizetype index) const;
    const QStringList& operator[](qsizetype index) const { return at(index); }
    QStringList value(qsizetype index) const { return at(index); }
    const QStringList& first() const { return at(0); }
    const QStringList& last() const { return at(m_count - 1); }

    /** The row to change; it is made (and counted) when missing. */
    QStringList& operator[](qsizetype index);

    void append(QStringList row);
    void append(const QList<QStringList>& rows);
    /** Counts count rows; rows beyond it are dropped, new ones are empty. */
    void resize(qsizetype count);
    /** Counts count rows; new ones are copies of fill. */
    void resize(qsizetype count, const QStringList& fill);
    void reserve(qsizetype rowsWithCells) { m_rows.reserve(rowsWithCells); }

    /** The rows holding cells, in row order. */
    const QList<Row>& stored() const { return m_rows; }

    QList<QStringList> toList() const;

    friend bool operator==(const ExcelRows& a, const ExcelRows& b) { return a.toList() == b.toList(); }
    friend bool operator==(const ExcelRows& a, const QList<QStringList>& b) { return a.toList() == b; }

    /** Every row in order, the ones not kept as empty rows. */
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QStringList;
        using difference_type = qsizetype;
        using pointer = const QStringList*;
        using reference = const QStringList&;

        const_iterator() = default;
        const_iterator(const ExcelRows* rows, qsizetype index)
            : m_rows(rows)
            , m_index(index)
        {}
        reference operator*() const { return m_rows->at(m_index); }
        pointer operator->() const { return &m_rows->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }

    private:
        const ExcelRows* m_rows = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }

private:
    /** Position in m_rows of the row, or where it would go. */
    qsizetype find(qsizetype index) const;

    QList<Row> m_rows;
    qsizetype m_count = 0;
};

Q_DECLARE_TYPEINFO(ExcelRows::Row, Q_RELOCATABLE_TYPE);

/** @brief One sheet's cells as text; rows[0] is the header row. Rows may be shorter than the sheet is wide. */
struct ExcelSheet
{
    QString name;
    ExcelRows rows;

    /** Widest row; the sheet's column count. */
    int columnCount() const;
};

/** Limits of the Excel 97–2003 format. */
namespace ExcelLimits {
inline constexpr int MaxRows = 65536;
inline constexpr int MaxColumns = 256;
inline constexpr int MaxCellChars = 32767;
inline constexpr int MaxSheetNameChars = 31;
} // namespace ExcelLimits

/**
 * @brief Failures of the workbook layer: our own numbers and German texts.
 *
 * File-level failures use the numbers of the file-system layer (53, 70, 75, 76).
 */
namespace ExcelError {
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 AccessDenied = 70;
inline constexpr qint32 PathAccess = 75;
inline constexpr qint32 PathNotFound = 76;
inline constexpr qint32 NotAWorkbook = 31001;
inline constexpr qint32 Damaged = 31002;
inline constexpr qint32 SheetNotFound = 31003;
inline constexpr qint32 SheetEmpty = 31004;
inline constexpr qint32 FieldNotFound = 31005;
inline constexpr qint32 NoCurrentRecord = 31006;
inline constexpr qint32 NotOpen = 31007;
inline constexpr qint32 SheetFull = 31008;
inline constexpr qint32 CellTooLong = 31009;
inline constexpr qint32 Protected = 31010;
inline constexpr qint32 BadSheetName = 31011;
inline constexpr qint32 TooManyColumns = 31012;
/** A workbook that cannot be read as one, whatever reads it. */
DvError damaged();
// The program's module that reads workbooks is missing or of another build.
inline constexpr qint32 ReaderMissing = 31013;
} // namespace ExcelError

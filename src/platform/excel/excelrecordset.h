#pragma once

#include "platform/excel/excelworkbook.h"

/**
 * @brief One sheet opened as an updatable record set.
 *
 * The header row gives the field names (an empty header cell is "F" and its
 * column number, names compare without regard to case); every further row is a
 * record. Changes go into the workbook in memory and are written by `Close`
 * (or at the end of the running `ExcelBatch`).
 */
class ExcelRecordSet
{
public:
    ExcelRecordSet() = default;
    ExcelRecordSet(std::shared_ptr<ExcelWorkbook> book, int sheetIndex);
    ~ExcelRecordSet();
    ExcelRecordSet(ExcelRecordSet&& other) noexcept;
    ExcelRecordSet& operator=(ExcelRecordSet&& other) noexcept;
    ExcelRecordSet(const ExcelRecordSet&) = delete;
    ExcelRecordSet& operator=(const ExcelRecordSet&) = delete;

    bool isOpen() const { return m_book != nullptr; }

    /** Name of the field of a column (0-based) whose header cell is empty. */
    static QString unnamedField(int column) { return QStringLiteral("F%1").arg(column + 1); }

    int fieldCount() const { return int(m_fields.size()); }
    const QStringList& fieldNames() const { return m_fields; }
    /** -1 when the sheet has no such field. */
    int fieldIndex(const QString& name) const;

    int RecordCount() const;
    /** Past the last record (also when there is none). */
    bool isEOF() const;
    /** Before the first record (also when there is none). */
    bool isBOF() const;
    /** 0-based position of the current record; -1 at BOF or EOF. */
    int position() const;

    [[nodiscard]] DvResult<void> MoveFirst();
    [[nodiscard]] DvResult<void> MoveLast();
    [[nodiscard]] DvResult<void> MoveNext();
    [[nodiscard]] DvResult<void> MovePrevious();

    /** Appends an empty record and makes it current. */
    [[nodiscard]] DvResult<void> AddNew();
    /** Appends a record with these fields set and makes it current. */
    [[nodiscard]] DvResult<void> AddNew(const QString& field, const QString& value);
    [[nodiscard]] DvResult<void> AddNew(const QStringList& fields, const QStringList& values);

    /** Sets a field of the current record. */
    [[nodiscard]] DvResult<void> Update(const QString& field, const QString& value);
    [[nodiscard]] DvResult<void> Update(int fieldIndex, const QString& value);

    /** Value of a field of the current record; an empty cell is an empty text. */
    [[nodiscard]] DvResult<QString> value(const QString& field) const;
    [[nodiscard]] DvResult<QString> value(int fieldIndex) const;

    /** Writes the changes (or leaves them to the batch) and closes; closing a closed set does nothing. */
    [[nodiscard]] DvResult<void> Close();

private:
    [[nodiscard]] DvResult<void> requireOpen() const;
    [[nodiscard]] DvResult<void> requireCurrent() const;
    /** Appends a row holding cells, or an empty one when there are none. */
    [[nodiscard]] DvResult<void> appendRow(const QStringList* cells = nullptr);
    [[nodiscard]] DvResult<void> setCell(int field, const QString& value);
    ExcelSheet& sheet() const;

    std::shared_ptr<ExcelWorkbook> m_book;
    int m_sheet = -1;
    QStringList m_fields;
    int m_pos = 0; // record index; RecordCount() is EOF, -1 is BOF
    bool m_changed = false;
    mutable int m_lastField = -1; // where the next lookup starts
};

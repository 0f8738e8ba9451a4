/*
 * Presents one workbook sheet as a cursor over records, with row 0 supplying the field names and
 * record n living in sheet row n + 1. Moves only change the position; adding and updating check
 * their input, then edit the shared workbook's sheet in memory and mark both workbook and set as
 * changed. Closing lets go of the workbook and commits it only if this set changed something.
 * Errors come back as results, except in the destructor, which logs them.
 */
#include "platform/excel/excelrecordset.h"

namespace {

DvError notOpen() { return {ExcelError::NotOpen, QStringLiteral("Die Tabelle ist nicht geöffnet")}; }

DvError cellTooLong()
{
    return {ExcelError::CellTooLong, QStringLiteral("Ein Text ist länger als 32.767 Zeichen und passt in keine Zelle")};
}

DvError noCurrent() { return {ExcelError::NoCurrentRecord, QStringLiteral("Kein aktueller Datensatz")}; }

DvError unknownField(const QString& name)
{
    return {ExcelError::FieldNotFound, QStringLiteral("Das Feld '%1' ist in der Tabelle nicht vorhanden").arg(name)};
}

} // namespace

// The workbook must not be null, since its field names are read here. That read goes through
// m_book, which is declared before m_fields and so already holds the pointer moved out of the
// parameter.
ExcelRecordSet::ExcelRecordSet(std::shared_ptr<ExcelWorkbook> book, int sheetIndex)
    : m_book(std::move(book))
    , m_sheet(sheetIndex)
    , m_fields(m_book->fieldNames(sheetIndex))
{}

ExcelRecordSet::~ExcelRecordSet()
{
    // The path is copied first because Close gives up m_book, and the log entry still needs it.
    if (isOpen()) {
        // A set dropped without Close still keeps its rows.
        const QString file = m_book->path();
        if (auto closed = Close(); !closed)
            LogExcelError(file, closed.error());
    }
}

ExcelRecordSet::ExcelRecordSet(ExcelRecordSet&& other) noexcept
    : m_book(std::move(other.m_book))
    , m_sheet(other.m_sheet)
    , m_fields(std::move(other.m_fields))
    , m_pos(other.m_pos)
    , m_changed(other.m_changed)
{
    // The source now counts as closed, so its destructor commits nothing. The lookup hint
    // m_lastField is not carried over; it is checked against the names before use, so a stale one
    // costs only a scan.
    other.m_book.reset();
    other.m_changed = false;
}

ExcelRecordSet& ExcelRecordSet::operator=(ExcelRecordSet&& other) noexcept
{
    if (this != &other) {
        if (isOpen())
            (void)Close(); // callers that care close first
        m_book = std::move(other.m_book);
        m_sheet = other.m_sheet;
        m_fields = std::move(other.m_fields);
        m_pos = other.m_pos;
        m_changed = other.m_changed;
        other.m_book.reset();
        other.m_changed = false;
    }
    return *this;
}

ExcelSheet& ExcelRecordSet::sheet() const { return m_book->sheet(m_sheet); }

int ExcelRecordSet::fieldIndex(const QString& name) const
{
    // Callers nearly always spell the name as the header does, and set fields in header order.
    const int next = m_lastField + 1;
    // Starts at the field after the last exact match, so setting fields in header order takes one
    // comparison each. After field 3, the name of field 4 is found at once; other names fall
    // through to a full scan, exact spelling before any case.
    if (next < m_fields.size() && m_fields[next] == name)
        return m_lastField = next;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i] == name)
            return m_lastField = i;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int ExcelRecordSet::RecordCount() const
{
    if (!isOpen())
        return 0;
    // The header row is no record: 5 rows make 4 records. A sheet without rows would give -1,
    // hence the lower bound.
    return std::max(0, int(sheet().rows.size()) - 1);
}

bool ExcelRecordSet::isEOF() const { return !isOpen() || m_pos >= RecordCount(); }

bool ExcelRecordSet::isBOF() const { return !isOpen() || m_pos < 0 || RecordCount() == 0; }

int ExcelRecordSet::position() const { return (isEOF() || isBOF()) ? -1 : m_pos; }

DvResult<void> ExcelRecordSet::requireOpen() const
{
    if (!isOpen())
        return std::unexpected(notOpen());
    return {};
}

DvResult<void> ExcelRecordSet::requireCurrent() const
{
    if (auto open = requireOpen(); !open)
        return open;
    // As position() < 0, counting the records once: this runs for every cell written.
    if (m_pos < 0 || m_pos >= RecordCount())
        return std::unexpected(noCurrent());
    return {};
}

DvResult<void> ExcelRecordSet::MoveFirst()
{
    if (auto open = requireOpen(); !open)
        return open;
    // Succeeds without records too; position 0 is then already EOF. MoveLast reports an error in
    // that case.
    m_pos = 0;
    return {};
}

DvResult<void> ExcelRecordSet::MoveLast()
{
    if (auto open = requireOpen(); !open)
        return open;
    if (RecordCount() == 0)
        return std::unexpected(noCurrent());
    m_pos = RecordCount() - 1;
    return {};
}

DvResult<void> ExcelRecordSet::MoveNext()
{
    if (auto open = requireOpen(); !open)
        return open;
    // Stepping off the last record is allowed once: with 3 records, position 2 moves to 3, which
    // is EOF, and the next call fails.
    if (isEOF())
        return std::unexpected(noCurrent());
    ++m_pos;
    return {};
}

DvResult<void> ExcelRecordSet::MovePrevious()
{
    if (auto open = requireOpen(); !open)
        return open;
    // From EOF this returns to the last record, and from record 0 it goes to -1, which is BOF;
    // only a further step back fails.
    if (m_pos < 0 || RecordCount() == 0)
        return std::unexpected(noCurrent());
    --m_pos;
    return {};
}

DvResult<void> ExcelRecordSet::appendRow(const QStringList* cells)
{
    if (auto open = requireOpen(); !open)
        return open;
    // The header counts towards the limit, so a sheet holds at most 65,535 records. This check and
    // the next come before any change, so a refusal leaves sheet and position as they were.
    if (sheet().rows.size() >= ExcelLimits::MaxRows)
        return fail(ExcelError::SheetFull, QStringLiteral("Das Tabellenblatt ist voll (65.536 Zeilen)"));
    if (auto writable = m_book->checkWritable(); !writable)
        return writable;
    // The record's row is made at once, wide enough for every field, or shares the cells given.
    ExcelRows& rows = sheet().rows;
    // Indexing one past the end makes the row and counts it, even if it has no cells yet.
    if (cells)
        rows[rows.size()] = *cells;
    else
        rows[rows.size()].reserve(fieldCount());
    m_book->markDirty();
    m_changed = true;
    // The new record becomes current, which the AddNew overloads rely on when they call setCell
    // next. With 10 rows before, there are now 11, so 10 records and position 9.
    m_pos = RecordCount() - 1;
    return {};
}

// Callers make sure that a record is current and that field lies within the header; neither is
// checked here.
DvResult<void> ExcelRecordSet::setCell(int field, const QString& value)
{
    if (value.size() > ExcelLimits::MaxCellChars)
        return std::unexpected(cellTooLong());
    if (auto writable = m_book->checkWritable(); !writable)
        return writable;
    QStringList& row = sheet().rows[m_pos + 1];
    // Rows may be shorter than the header. Writing field 4 into a row of 2 cells extends it to 5,
    // with empty texts in between.
    if (row.size() <= field)
        row.resize(field + 1);
    row[field] = value;
    m_book->markDirty();
    m_changed = true;
    return {};
}

DvResult<void> ExcelRecordSet::AddNew() { return appendRow(); }

DvResult<void> ExcelRecordSet::AddNew(const QString& field, const QString& value)
{
    if (auto open = requireOpen(); !open)
        return open;
    // Checked first, so a refused record leaves no half row behind.
    const int index = fieldIndex(field);
    if (index < 0)
        return std::unexpected(unknownField(field));
    if (value.size() > ExcelLimits::MaxCellChars)
        return std::unexpected(cellTooLong());
    if (auto added = appendRow(); !added)
        return added;
    return setCell(index, value);
}

DvResult<void> ExcelRecordSet::AddNew(const QStringList& fields, const QStringList& values)
{
    if (auto open = requireOpen(); !open)
        return open;
    // Needs the exact header names and as many values as names; anything else is resolved name by
    // name below.
    if (fields == m_fields && values.size() == fields.size()) {
        // A whole record in header order, as exports append them: the row shares the caller's list.
        for (const QString& value : values) {
            if (value.size() > ExcelLimits::MaxCellChars)
                return std::unexpected(cellTooLong());
        }
        return appendRow(&values);
    }
    // Check everything first, so a refused record leaves no half row behind.
    QList<int> indexes;
    for (const QString& name : fields) {
        const int index = fieldIndex(name);
        if (index < 0)
            return std::unexpected(unknownField(name));
        indexes.append(index);
    }
    // Missing values count as empty texts and surplus ones are ignored: 3 fields with 2 values
    // leave the third field empty.
    for (int i = 0; i < fields.size(); ++i) {
        if (values.value(i).size() > ExcelLimits::MaxCellChars)
            return std::unexpected(cellTooLong());
    }
    if (auto added = appendRow(); !added)
        return added;
    for (int i = 0; i < indexes.size(); ++i) {
        if (auto set = setCell(indexes[i], values.value(i)); !set)
            return set;
    }
    return {};
}

DvResult<void> ExcelRecordSet::Update(const QString& field, const QString& value)
{
    if (auto current = requireCurrent(); !current)
        return current;
    const int index = fieldIndex(field);
    if (index < 0)
        return std::unexpected(unknownField(field));
    return setCell(index, value);
}

DvResult<void> ExcelRecordSet::Update(int field, const QString& value)
{
    if (auto current = requireCurrent(); !current)
        return current;
    if (field < 0 || field >= fieldCount())
        return std::unexpected(unknownField(QString::number(field)));
    return setCell(field, value);
}

DvResult<QString> ExcelRecordSet::value(const QString& field) const
{
    const int index = fieldIndex(field);
    // Closing clears the field names, so every lookup on a closed set fails. The isOpen test lets
    // such a call go on to the overload below, which reports the set as not open instead of the
    // field as unknown.
    if (isOpen() && index < 0)
        return std::unexpected(unknownField(field));
    return value(index);
}

DvResult<QString> ExcelRecordSet::value(int field) const
{
    if (auto current = requireCurrent(); !current)
        return std::unexpected(current.error());
    if (field < 0 || field >= fieldCount())
        return std::unexpected(unknownField(QString::number(field)));
    // A row shorter than the header yields an empty text for the cells it lacks.
    return sheet().rows.at(m_pos + 1).value(field);
}

DvResult<void> ExcelRecordSet::Close()
{
    if (!isOpen())
        return {};
    // The set is closed before the commit, whatever its outcome. If the commit fails, the error is
    // returned this once; a second Close finds the set closed and reports success.
    auto book = std::move(m_book);
    m_book.reset();
    const bool changed = m_changed;
    m_changed = false;
    m_fields.clear();
    m_pos = 0;
    if (!changed)
        return {};
    return ExcelWorkbook::commit(book);
}

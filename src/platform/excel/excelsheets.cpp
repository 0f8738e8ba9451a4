#include "platform/excel/excelsheets.h"

#include "platform/excel/biffwriter.h"
#include "platform/fs/fileio.h"

#include <algorithm>
#include <functional>

namespace {

QList<ExcelColumn> textColumns(const QStringList& names)
{
    QList<ExcelColumn> columns;
    columns.reserve(names.size());
    for (const QString& name : names)
        columns.append({name, ExcelTextColumn});
    return columns;
}

} // namespace

const QStringList& AddressSheetColumns()
{
    static const QStringList names = {
        QStringLiteral("Anzeigename"),  QStringLiteral("Fax"),           QStringLiteral("Nachname"),
        QStringLiteral("Vorname"),      QStringLiteral("Initialen"),     QStringLiteral("Anrede"),
        QStringLiteral("Titel"),        QStringLiteral("Geburtstag"),    QStringLiteral("Firma"),
        QStringLiteral("Straße"),       QStringLiteral("PLZ"),           QStringLiteral("Ort"),
        QStringLiteral("Land"),         QStringLiteral("Bundesland"),    QStringLiteral("WebSite"),
        QStringLiteral("Geschäftlich"), QStringLiteral("Privat"),        QStringLiteral("Mobil"),
        QStringLiteral("AltFax"),       QStringLiteral("EMail"),         QStringLiteral("VoiceBox"),
        QStringLiteral("SMS_Pager"),    QStringLiteral("Kommentar"),     QStringLiteral("Kategorien"),
        QStringLiteral("AltEMail"),     QStringLiteral("PDA_Kategorie"),
    };
    return names;
}

const QStringList& UserSheetColumns()
{
    static const QStringList names = {QStringLiteral("Name"), QStringLiteral("UserID"), QStringLiteral("EMail"),
                                      QStringLiteral("UserDir")};
    return names;
}

namespace {
/** A workbook's one sheet whose first row names the columns. */
ExcelSheet headerSheet(const QList<ExcelColumn>& columns, const QString& sheet)
{
    ExcelSheet data;
    data.name = sheet;
    QStringList header;
    header.reserve(columns.size());
    for (const ExcelColumn& column : columns) {
        // An empty header cell is not stored, and the column would be lost with it: it gets
        // the name the record set gives such a column.
        header.append(column.name.isEmpty() ? ExcelRecordSet::unnamedField(int(header.size())) : column.name);
    }
    data.rows.append(header);
    return data;
}
} // namespace

DvResult<void> CreateExcelSheet(const QList<ExcelColumn>& columns, const QString& file, const QString& sheet)
{
    // Not forced: a read-only file is not deleted, and the write below then fails on it too.
    if (BiffWriter::isWritableTarget(file))
        (void)FileIo::remove(file); // one that stays is replaced by the write below, or fails it
    return ExcelWorkbook::create(file, {headerSheet(columns, sheet)});
}

DvResult<void> CreateExcelSheet(const QList<ExcelColumn>& columns, const FolderAnchors::SharedFrame& in,
                                const QString& name, const QString& sheet)
{
    // As above, in the folder held.
    if (BiffWriter::isWritableTarget(*in, name))
        (void)FileIo::remove(*in, name, in->path()); // one that stays is replaced by the write below, or fails it
    return ExcelWorkbook::create(in, name, {headerSheet(columns, sheet)});
}

DvResult<void> OpenExcelConnection(const QList<ExcelColumn>& columns, const QString& file, const QString& sheet)
{
    return CreateExcelSheet(columns, file, sheet);
}

DvResult<void> CreateAddressSheet(const QString& file)
{
    return CreateExcelSheet(textColumns(AddressSheetColumns()), file, QStringLiteral("Adressen"));
}

DvResult<void> CreateAddressSheet(const FolderAnchors::SharedFrame& in, const QString& name)
{
    return CreateExcelSheet(textColumns(AddressSheetColumns()), in, name, QStringLiteral("Adressen"));
}

DvResult<void> CreateUserSheet(const QString& file)
{
    return CreateExcelSheet(textColumns(UserSheetColumns()), file, QStringLiteral("Benutzer"));
}

namespace {

/** Subject of a log entry about a sheet; made only when there is one to write. */
QString sheetSubject(const QString& file, const QString& sheet) { return file + QLatin1Char(':') + sheet; }

} // namespace

namespace {
/** The sheet of the workbook opened (book) as a record set; a failure logged with subject. */
DvResult<ExcelRecordSet> sheetOf(const std::function<QString()>& subject,
                                 const DvResult<std::shared_ptr<ExcelWorkbook>>& book, const QString& sheet)
{
    if (!book) {
        LogExcelError(subject(), book.error());
        return std::unexpected(book.error());
    }
    const int index = (*book)->sheetIndex(sheet);
    if (index < 0) {
        const DvError error{
            ExcelError::SheetNotFound,
            QStringLiteral("Das Tabellenblatt '%1' ist in der Arbeitsmappe nicht vorhanden").arg(sheet)};
        LogExcelError(subject(), error);
        return std::unexpected(error);
    }
    if ((*book)->columnCount(index) == 0) {
        // No header row, so no field names: nothing to read or append to.
        const DvError error{ExcelError::SheetEmpty, QStringLiteral("Das Tabellenblatt '%1' ist leer").arg(sheet)};
        LogExcelError(subject(), error);
        return std::unexpected(error);
    }
    return ExcelRecordSet(*book, index);
}
} // namespace

DvResult<ExcelRecordSet> OpenExcelSheet(const QString& file, const QString& sheet)
{
    return sheetOf([&] { return sheetSubject(file, sheet); }, ExcelWorkbook::open(file), sheet);
}

namespace {
/** AppendExcelRow into the sheet opened (rs); failures logged with subject. */
bool appendRow(const std::function<QString()>& subject, DvResult<ExcelRecordSet> rs, const QStringList& names,
               const QStringList& values)
{
    if (!rs) {
        LogExcelError(subject(), rs.error());
        return false;
    }
    (void)rs->MoveLast(); // an empty sheet has no last row; AddNew appends all the same
    bool stored = false;
    DvResult<void> step;
    const auto fits = [](const QString& value) { return value.size() <= ExcelLimits::MaxCellChars; };
    if (names == rs->fieldNames() && values.size() == names.size() && std::all_of(values.begin(), values.end(), fits)) {
        // Every field in header order and no step that could fail half-way: the record in one go.
        step = rs->AddNew(names, values);
        stored = bool(step);
    } else if (step = rs->AddNew(names.value(0), values.value(0)); step) {
        stored = true;
        for (int i = 1; i < names.size(); ++i) {
            step = rs->Update(names[i], values.value(i));
            if (!step) {
                stored = false;
                break;
            }
        }
    }
    if (!step)
        LogExcelError(subject(), step.error());
    // Without a batch this writes the file; a row that never reaches it is not stored.
    if (auto closed = rs->Close(); !closed) {
        if (step)
            LogExcelError(subject(), closed.error());
        stored = false;
    }
    return stored;
}
} // namespace

bool AppendExcelRow(const QString& file, const QString& sheet, const QStringList& names, const QStringList& values)
{
    return appendRow([&] { return sheetSubject(file, sheet); }, OpenExcelSheet(file, sheet), names, values);
}

bool AppendExcelRow(const FolderAnchors::SharedFrame& in, const QString& name, const QString& sheet,
                    const QStringList& names, const QStringList& values)
{
    const auto subject = [&] { return sheetSubject(in->path() + u'/' + name, sheet); };
    return appendRow(subject, sheetOf(subject, ExcelWorkbook::open(in, name), sheet), names, values);
}

DvResult<void> WriteViewListWorkbook(const QString& file, const QStringList& captions, const QList<QStringList>& rows)
{
    const QString sheet = QStringLiteral("Ansicht");
    // A workbook that cannot be made fails the open below, which reports it.
    (void)OpenExcelConnection(textColumns(captions), file, sheet);
    auto rs = OpenExcelSheet(file, sheet);
    if (!rs)
        return std::unexpected(rs.error());
    (void)rs->MoveLast(); // the new sheet has no rows; AddNew appends all the same
    for (const QStringList& row : rows) {
        if (!rs->AddNew())
            continue;
        // By position: two columns may carry the same caption.
        // A cell that cannot be stored (too long) stays empty; the rest of the row is kept.
        for (int c = 0; c < captions.size(); ++c)
            (void)rs->Update(c, row.value(c));
    }
    return rs->Close();
}

#pragma once

#include "platform/excel/excelrecordset.h"

/** Data-type number of a variable-length text column; every column we create is text. */
inline constexpr int ExcelTextColumn = 202;

struct ExcelColumn
{
    QString name;
    int type = ExcelTextColumn;
};

/** The 26 columns of the address sheet "Adressen", in record order. */
const QStringList& AddressSheetColumns();
/** The four columns of the user sheet "Benutzer". */
const QStringList& UserSheetColumns();

/**
 * Replaces the file with a new workbook holding one sheet whose first row names
 * the columns. Callers may ignore the result: a workbook that could not be made
 * shows itself when the sheet is opened.
 */
[[nodiscard]] DvResult<void> CreateExcelSheet(const QList<ExcelColumn>& columns, const QString& file,
                                              const QString& sheet);
/** The same as CreateExcelSheet (the pane-list export's name for it). */
[[nodiscard]] DvResult<void> OpenExcelConnection(const QList<ExcelColumn>& columns, const QString& file,
                                                 const QString& sheet);

[[nodiscard]] DvResult<void> CreateAddressSheet(const QString& file);
/** CreateExcelSheet of the workbook `name` in the folder `in` holds, made through it. */
[[nodiscard]] DvResult<void> CreateExcelSheet(const QList<ExcelColumn>& columns, const FolderAnchors::SharedFrame& in,
                                              const QString& name, const QString& sheet);
/** CreateAddressSheet of the workbook `name` in the folder `in` holds. */
[[nodiscard]] DvResult<void> CreateAddressSheet(const FolderAnchors::SharedFrame& in, const QString& name);
[[nodiscard]] DvResult<void> CreateUserSheet(const QString& file);

/**
 * Opens a sheet as a record set. On failure writes one "Fehler:" entry with the
 * subject file + ":" + sheet (LogErrNumber and LogErrText hold the failure) and
 * returns it.
 */
[[nodiscard]] DvResult<ExcelRecordSet> OpenExcelSheet(const QString& file, const QString& sheet);

/**
 * Appends one row: names[0] = values[0] as a new record, then one update per
 * further name. The first failing step is logged (subject file + ":" + sheet)
 * and ends the row; the cells set before it stay. True when the whole row is stored.
 */
bool AppendExcelRow(const QString& file, const QString& sheet, const QStringList& names, const QStringList& values);
/** AppendExcelRow to the workbook `name` in the folder `in` holds: read and written through it. */
bool AppendExcelRow(const FolderAnchors::SharedFrame& in, const QString& name, const QString& sheet,
                    const QStringList& names, const QStringList& values);

/**
 * Writes a pane list as the workbook sheet "Ansicht": the captions as header,
 * one record per row, cells by position. A cell that cannot be written is
 * skipped. Fails (after OpenExcelSheet's log entry) when the sheet cannot be opened.
 */
[[nodiscard]] DvResult<void> WriteViewListWorkbook(const QString& file, const QStringList& captions,
                                                   const QList<QStringList>& rows);

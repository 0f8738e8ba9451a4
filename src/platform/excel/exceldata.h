#pragma once

#include "platform/core/dverror.h"

#include <QList>
#include <QString>
#include <QStringList>

/** @brief One sheet's cells as text; rows[0] is the header row. Rows may be shorter than the sheet is wide. */
struct ExcelSheet
{
    QString name;
    QList<QStringList> rows;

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
} // namespace ExcelError

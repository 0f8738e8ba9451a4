#pragma once

#include "platform/excel/exceldata.h"

namespace FolderAnchors {
class Frame;
}

/**
 * @brief Reads every worksheet of an Excel 97–2003 workbook as text (BIFF8 in an OLE2 file, via libgsf).
 *
 * Numbers come out as a German CStr writes them ("1,5", "1234567"), dates as
 * short dates ("05.03.2004"), date-times as general dates, times as "hh:mm:ss";
 * Booleans as "Wahr"/"Falsch", formulas by their cached result; an empty cell
 * is an empty text. Rows end at their last non-empty cell.
 */
class XlsReader
{
public:
    [[nodiscard]] static DvResult<QList<ExcelSheet>> read(const QString& path);
    /** read of the workbook `name` in the frame's folder, opened from it without following a link. */
    [[nodiscard]] static DvResult<QList<ExcelSheet>> read(const FolderAnchors::Frame& in, const QString& name);
};

#pragma once

#include "platform/excel/exceldata.h"

#include <QByteArray>

namespace FolderAnchors {
class Frame;
}

/**
 * @brief Writes sheets of text cells as an Excel 97–2003 workbook (BIFF8).
 *
 * Every non-empty cell becomes a shared-string cell; the string table spills
 * into CONTINUE records as needed. Only values are written, no formatting.
 */
class BiffWriter
{
public:
    /** The "Workbook" stream. Fails when a sheet breaks a format limit (name, rows, columns, cell length). */
    [[nodiscard]] static DvResult<QByteArray> workbookStream(const QList<ExcelSheet>& sheets);

    /** The stream wrapped in an OLE2 compound file. */
    [[nodiscard]] static DvResult<QByteArray> compoundFile(const QByteArray& workbookStream);

    /** Writes the workbook to path, replacing the file only once the new one is complete. */
    [[nodiscard]] static DvResult<void> write(const QString& path, const QList<ExcelSheet>& sheets);
    /** write of the workbook `name` in the frame's folder: made through the folder held, never by a path. */
    [[nodiscard]] static DvResult<void> write(const FolderAnchors::Frame& in, const QString& name,
                                              const QList<ExcelSheet>& sheets);

    /**
     * Whether a workbook may be written at path: an existing file that is not
     * read-only (owner write bit) and that we may write, or a new file in a folder
     * we may write.
     */
    static bool isWritableTarget(const QString& path);
    /** isWritableTarget of the workbook `name` in the frame's folder, looked at from its descriptor. */
    static bool isWritableTarget(const FolderAnchors::Frame& in, const QString& name);

    /** 1 to 31 characters, none of : \ / ? * [ ], not enclosed in apostrophes. */
    static bool isValidSheetName(const QString& name);
};

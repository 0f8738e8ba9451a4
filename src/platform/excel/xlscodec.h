#pragma once

#include "platform/core/programmodule.h"
#include "platform/excel/exceldata.h"

/**
 * @brief What XlsReader asks of libgsf, behind one table: the program loads it from its module
 * "moxdesk-xls.so" on first use, so a start that reads no workbook never loads libgsf.
 */
struct XlsCodecCalls
{
    DvResult<QList<ExcelSheet>> (*read)(const QString& path);
    /** A workbook file's bytes, read by the caller. */
    DvResult<QList<ExcelSheet>> (*readBytes)(const QByteArray& file);

    static constexpr const char* kFile = "moxdesk-xls.so";
    /** const void* moxdeskXlsCodec(int version): this table for kVersion only. */
    static constexpr const char* kSymbol = "moxdeskXlsCodec";
    static constexpr int kVersion = 2;
};

using XlsCodec = CodecModule<XlsCodecCalls>;

/** The linked-in codec's table, for link(); defined beside the codec. */
const XlsCodecCalls* GsfXlsCodecCalls();

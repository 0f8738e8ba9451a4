#pragma once

#include "platform/excel/exceldata.h"

/**
 * @brief What XlsReader asks of libgsf, behind one table: the program loads it from its module
 * "moxdesk-xls.so" on first use, so a start that reads no workbook never loads libgsf.
 */
struct XlsCodecCalls
{
    DvResult<QList<ExcelSheet>> (*read)(const QString& path);
};

/** The module's entry: const void* moxdeskXlsCodec(int version), the table for kXlsCodecVersion only. */
inline constexpr const char* kXlsCodecSymbol = "moxdeskXlsCodec";
inline constexpr int kXlsCodecVersion = 1;

namespace XlsCodec {

/** The codec, loaded on the first call; the reason when its module cannot be loaded. */
std::expected<const XlsCodecCalls*, QString> calls();

/** A program that links the codec in hands it over before main (see codecslinked.cpp). */
void link(const XlsCodecCalls* linked);

} // namespace XlsCodec

/** The linked-in codec's table, for link(); defined beside the codec. */
const XlsCodecCalls* GsfXlsCodecCalls();

#include "platform/excel/xlsreader.h"
#include "platform/excel/xlscodec.h"

#include "platform/core/programmodule.h"

using namespace Qt::StringLiterals;

namespace {

// Set before main by a program that links the codec in, read only after.
const XlsCodecCalls* g_linked = nullptr;

std::expected<const XlsCodecCalls*, QString> load()
{
    if (g_linked)
        return g_linked;
    const auto table = ProgramModule::table(u"moxdesk-xls.so"_s, kXlsCodecSymbol, kXlsCodecVersion);
    if (!table)
        return std::unexpected(table.error());
    return static_cast<const XlsCodecCalls*>(*table);
}

} // namespace

namespace XlsCodec {

std::expected<const XlsCodecCalls*, QString> calls()
{
    // Once for the process, also when threads ask at once; a module that fails stays failed.
    static const std::expected<const XlsCodecCalls*, QString> loaded = load();
    return loaded;
}

void link(const XlsCodecCalls* linked) { g_linked = linked; }

} // namespace XlsCodec

DvResult<QList<ExcelSheet>> XlsReader::read(const QString& path)
{
    const auto calls = XlsCodec::calls();
    if (!calls)
        return std::unexpected(
            DvError{ExcelError::ReaderMissing, u"Das Excel-Modul kann nicht geladen werden: "_s + calls.error()});
    return (*calls)->read(path);
}

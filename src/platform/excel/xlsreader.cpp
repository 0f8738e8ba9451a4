#include "platform/excel/xlsreader.h"
#include "platform/excel/xlscodec.h"

using namespace Qt::StringLiterals;

DvResult<QList<ExcelSheet>> XlsReader::read(const QString& path)
{
    const auto calls = XlsCodec::calls();
    if (!calls)
        return std::unexpected(
            DvError{ExcelError::ReaderMissing, u"Das Excel-Modul kann nicht geladen werden: "_s + calls.error()});
    return (*calls)->read(path);
}

/*
 * Hands a workbook to the codec module and returns its sheets or its error. One overload lets the
 * codec open the path; the other checks and reads the file itself and passes on only bytes.
 */
#include "platform/excel/xlsreader.h"
#include "platform/excel/biffrecords.h"
#include "platform/excel/xlscodec.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
DvError readerMissing(const QString& why)
{
    return DvError{ExcelError::ReaderMissing, u"Das Excel-Modul kann nicht geladen werden: "_s + why};
}
} // namespace

DvResult<QList<ExcelSheet>> XlsReader::read(const QString& path)
{
    const auto calls = XlsCodec::calls();
    if (!calls)
        return std::unexpected(readerMissing(calls.error()));
    return (*calls)->read(path);
}

DvResult<QList<ExcelSheet>> XlsReader::read(const FolderAnchors::Frame& in, const QString& name)
{
    // Asked before the file is looked at, so a module that fails to load is reported even when the
    // file is missing too.
    const auto calls = XlsCodec::calls();
    if (!calls)
        return std::unexpected(readerMissing(calls.error()));
    if (!in.ok())
        return std::unexpected(DvError{ExcelError::PathNotFound, u"Pfad nicht gefunden"_s});
    struct ::stat st = {};
    if (!FolderAnchors::stat(in, name, st, false))
        return std::unexpected(DvError{ExcelError::FileNotFound, u"Datei nicht gefunden"_s});
    // The look above does not follow a link, so a link is refused here, like a folder.
    if (!S_ISREG(st.st_mode))
        return std::unexpected(DvError{ExcelError::PathAccess, u"Fehler beim Zugriff auf Pfad/Datei"_s});
    // Tested before reading, so an oversized file is never loaded; a size equal to the limit is
    // already refused.
    if (st.st_size >= kMaxWorkbookFile)
        return std::unexpected(ExcelError::damaged());
    const auto bytes = FileIo::readAll(in, name);
    if (!bytes || !*bytes)
        return std::unexpected(DvError{ExcelError::AccessDenied, u"Zugriff verweigert"_s});
    return (*calls)->readBytes(**bytes);
}

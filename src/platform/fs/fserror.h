#pragma once

#include "platform/core/dverror.h"

#include <QString>
#include <system_error>

/**
 * @brief File-system failures as the VB numbers and German texts callers test
 * (53 "Datei nicht gefunden", 70 "Zugriff verweigert" …).
 */
namespace FsError {

enum Number : qint32
{
    BadFileMode = 54,
    BadFileName = 52,
    FileNotFound = 53,
    DeviceIo = 57,
    FileExists = 58,
    DiskFull = 61,
    ReadPastEnd = 62,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
};

/** The standard German text of one of the numbers above. */
QString text(qint32 number);

/** A failure with its standard text. */
DvError make(qint32 number);

/**
 * errno → failure. With a path, ENOENT becomes 76 "Pfad nicht gefunden" when the
 * path's parent folder is missing, else 53.
 */
DvError fromErrno(int err, const QString& path = {});

DvError fromErrorCode(const std::error_code& ec, const QString& path = {});

} // namespace FsError

#pragma once

#include "platform/core/dverror.h"

#include <QString>

#include <sys/types.h>

/** @brief The file layer: the one door through which we read and write files (see fileio.h). */
namespace FileIo {
/** The failure numbers of the file layer. */
enum Error : qint32
{
    WriteFailed = 1014,
    ReadFailed = 1015,
    FolderLocked = 1024,
    /** A folder a walk listed is no longer the one its name leads to. */
    FolderReplaced = 1025,
};

/** WriteFailed as the layer's own writes fail: "Schreibfehler: path (the cause err names)". */
DvError writeFailure(const QString& path, int err);
/** FolderReplaced: "Archivordner wurde während der Bearbeitung ersetzt: folder". */
DvError replacedError(const QString& folder);
/**
 * The cause an errno value names, in German for those a user meets at files (no right, missing,
 * disk full …), else in the system's words.
 */
QString osText(int err);
/**
 * The cause a failure of the layer gives in its closing brackets ("Schreibfehler: path (cause)"),
 * for a caller that names the failure in its own words; a text without one is its own cause.
 */
QString causeOf(const DvError& error);
} // namespace FileIo

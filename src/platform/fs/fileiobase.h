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

/** FolderReplaced: "Archivordner wurde während der Bearbeitung ersetzt: folder". */
DvError replacedError(const QString& folder);
/** The system's text for an errno value. */
QString osText(int err);
/** This process's id, asked of the kernel once (again in a child after fork): temporary names carry it. */
pid_t processId();
} // namespace FileIo

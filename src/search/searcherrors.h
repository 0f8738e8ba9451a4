#pragma once

#include "platform/fs/fserror.h"

#include <QtGlobal>

/** @brief The failures of a search, each number said once; a caller tests these, never a text. */
namespace SearchErr {
enum Code : qint32
{
    BadQuery = 5,                 ///< the text typed cannot be searched as it stands
    Cancelled = 18,               ///< the user stopped it
    DiskFull = FsError::DiskFull, ///< no room left where the index lies; the index stays as it was
    NoIndex = 1101,               ///< the index's folder or file cannot be used (not ours, others may read it)
    IndexFailed = 1102,           ///< the index file failed to read or write
    IndexDamaged = 1103,          ///< damaged, foreign or of another version: set aside and built again
    IndexBusy = 1104,             ///< another search held the index longer than a search waits
};
} // namespace SearchErr

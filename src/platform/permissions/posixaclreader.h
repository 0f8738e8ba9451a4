#pragma once

#include "platform/core/dverror.h"

#include <QList>
#include <QString>

/**
 * @brief The access list of a file or folder in the form of Windows access entries.
 *
 * Entries stand in the order of the POSIX access ACL; the ACL mask limits named users, named
 * groups and the owning group. Read maps to 0x20089, write to 0x10156, execute to 0x20; the owner
 * also holds 0x1C0000 (read and write the access list, take ownership). Every entry allows.
 */
namespace PosixAclReader {

/** Windows rights of the POSIX permission bits r, w and x. */
enum : quint32
{
    ReadRights = 0x20089,
    WriteRights = 0x10156,
    ExecuteRights = 0x20,
    OwnerRights = 0x1C0000,
};

struct Entry
{
    QString account; ///< user or group name, "Jeder" for others, "SID: <id>" for an unknown id
    quint32 mask = 0;
    bool group = false; ///< the account is a group (the owning group or a named one)
};

/** The entries of the access ACL; fails when the path is missing or its ACL cannot be read. */
[[nodiscard]] DvResult<QList<Entry>> read(const QString& path);

/** The Windows rights of rwx bits (4, 2, 1). */
quint32 rightsOf(unsigned permissionBits);

} // namespace PosixAclReader

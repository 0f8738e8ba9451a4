#pragma once

#include <QString>

#include <sys/types.h>

/** @brief Accounts of this machine. */
namespace Accounts {

/** The login name of a user id; "SID: " and the decimal id when the machine does not know it. */
QString userName(uid_t uid);
/** The name of a group id; "SID: " and the decimal id when the machine does not know it. */
QString groupName(gid_t gid);

} // namespace Accounts

#pragma once

#include <QString>

/** @brief Accounts of this machine. */
namespace Accounts {

/**
 * True when the user is an administrator here: uid 0, or a member of adminGroup.
 * An empty user is the effective user; an empty server is this machine, and no other
 * server can be asked, so a non-empty server gives false. An unknown user gives false.
 */
bool isUserAdmin(const QString& server, const QString& user, const QString& adminGroup);

} // namespace Accounts

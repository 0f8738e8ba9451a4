/*
 * Passes the administrator question on to Accounts, with adminGroup moved last.
 */
#include "rights/useradmin.h"

#include "platform/security/accounts.h"

bool IsUserAdmin(const QString& adminGroup, const QString& server, const QString& userName)
{
    return Accounts::isUserAdmin(server, userName, adminGroup);
}

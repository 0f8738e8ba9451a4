#include "rights/useradmin.h"

#include "common/appcontext.h"
#include "platform/security/accounts.h"

bool IsUserAdmin(const QString& server, const QString& userName)
{
    const QString group = AppContext::hasCurrent() ? AppContext::current().settings.AdminGroup : Settings().AdminGroup;
    return Accounts::isUserAdmin(server, userName, group);
}

#include "rights/useradmin.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "platform/security/accounts.h"

bool IsUserAdmin(const QString& server, const QString& userName)
{
    const QString group = HasCurrentContext() ? CurrentContext().settings.AdminGroup : Settings().AdminGroup;
    return Accounts::isUserAdmin(server, userName, group);
}

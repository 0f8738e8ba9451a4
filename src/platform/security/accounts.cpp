/*
 * Decides whether a local user counts as an administrator, by uid 0 or by membership in a given
 * group. The user is looked up first, then the group's id, which is searched for in the user's
 * full group list.
 */
#include "platform/security/accounts.h"

#include <QByteArray>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Accounts {

bool isUserAdmin(const QString& server, const QString& user, const QString& adminGroup)
{
    if (!server.isEmpty())
        return false;

    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    int rc = 0;
    if (user.isEmpty())
        rc = ::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found);
    else
        rc = ::getpwnam_r(QFile::encodeName(user).constData(), &pw, buffer.data(), buffer.size(), &found);
    // An effective uid of 0 is enough even when it has no passwd entry; a named user must be
    // found.
    if (rc != 0 || !found)
        return user.isEmpty() && ::geteuid() == 0;
    if (found->pw_uid == 0)
        return true;
    if (adminGroup.isEmpty())
        return false;

    std::vector<char> groupBuffer(16384);
    group gr{};
    group* admin = nullptr;
    if (::getgrnam_r(QFile::encodeName(adminGroup).constData(), &gr, groupBuffer.data(), groupBuffer.size(), &admin)
            != 0
        || !admin)
        return false;
    const gid_t adminGid = admin->gr_gid;

    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // The primary group is passed in and becomes part of the list, so it counts as membership too.
    // When the array is too small, the call fails and sets count to the size needed.
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        // A failure that asks for no more room would repeat forever.
        if (count <= int(groups.size()))
            return false;
        groups.resize(size_t(count));
    }
    for (int i = 0; i < count; ++i)
        if (groups[size_t(i)] == adminGid)
            return true;
    return false;
}

} // namespace Accounts

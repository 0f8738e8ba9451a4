/*
 * Turns user and group ids into names through the reentrant passwd and group lookups, with a text
 * form of the number when no name is found.
 */
#include "platform/permissions/accountnames.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QString unknownId(unsigned long id)
{
    // The form the Windows reader gives an identifier it cannot map.
    return QStringLiteral("SID: ") + QString::number(id);
}

long bufferSize(int name)
{
    const long n = sysconf(name);
    // sysconf() gives -1 when the system states no size.
    return n > 0 ? n : 16384;
}

} // namespace

namespace Accounts {

QString userName(uid_t uid)
{
    std::vector<char> buffer(size_t(bufferSize(_SC_GETPW_R_SIZE_MAX)));
    passwd pw{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit: from 16384 bytes, six doublings reach the limit of 1
    // MiB.
    while (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The name points into buffer, so it is copied into the QString here.
    return found ? QString::fromLocal8Bit(found->pw_name) : unknownId(uid);
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(size_t(bufferSize(_SC_GETGR_R_SIZE_MAX)));
    group gr{};
    group* found = nullptr;
    while (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->gr_name) : unknownId(gid);
}

} // namespace Accounts

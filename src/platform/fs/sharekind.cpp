#include "platform/fs/fileio_p.h"

#include <QHash>

#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace FileIo::detail {
namespace {

/**
 * File systems another machine (or node, or a process behind a FUSE daemon) changes without this
 * process's kernel being told: network clients, cluster file systems and FUSE.
 */
bool sharedKind(unsigned long type)
{
    switch (type) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x65735546: // FUSE (sshfs, glusterfs …)
    case 0x01021997: // 9p
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x564C:     // NCP (NetWare)
    case 0x7461636F: // OCFS2
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
    case 0x20030528: // OrangeFS
    case 0x47504653: // GPFS
        return true;
    default: return false;
    }
}

struct Kinds
{
    std::mutex m;
    QHash<quint64, bool> shared;
};

Kinds& kinds()
{
    static Kinds k;
    return k;
}

} // namespace

bool onShare(int fd)
{
    if (faults().everyFolderOnShare)
        return true;
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return true; // not told: proved the long way
    return onShare(fd, quint64(st.st_dev));
}

bool onShare(int fd, quint64 dev)
{
    if (faults().everyFolderOnShare)
        return true;
    Kinds& k = kinds();
    {
        const std::lock_guard lock(k.m);
        if (const auto it = k.shared.constFind(dev); it != k.shared.cend())
            return *it;
    }
    struct statfs s = {};
    if (::fstatfs(fd, &s) != 0)
        return true;
    const bool shared = sharedKind((unsigned long)s.f_type);
    // A share's answer is kept (asking a network client costs a round trip); a local one only for
    // a disk's own device number, since an anonymous one (tmpfs, overlay) may go to a share mounted
    // later, and asking those again costs nothing that leaves the machine.
    if (shared || major(dev_t(dev)) != 0) {
        const std::lock_guard lock(k.m);
        k.shared.insert(dev, shared);
    }
    return shared;
}

} // namespace FileIo::detail

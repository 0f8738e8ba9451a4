/*
 * Translates the POSIX access ACL of a path into a list of accounts with Windows rights. read()
 * takes the owner ids from stat(), finds the ACL mask in a first pass and builds the entries in a
 * second, using bitsOf() for the rwx bits, qualifierOf() for named ids and rightsOf() for the
 * Windows mask.
 */
#include "platform/permissions/posixaclreader.h"

#include "platform/fs/fileiobase.h"
#include "platform/permissions/accountnames.h"

#include <QFile>

#include <acl/libacl.h>
#include <cerrno>
#include <memory>
#include <sys/acl.h>
#include <sys/stat.h>

namespace {

struct AclFree
{
    void operator()(void* p) const { acl_free(p); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// The rwx bits of an entry as 4, 2 and 1. A permission that cannot be read counts as not granted.
unsigned bitsOf(acl_entry_t entry)
{
    acl_permset_t set = nullptr;
    if (acl_get_permset(entry, &set) != 0)
        return 0;
    unsigned bits = 0;
    if (acl_get_perm(set, ACL_READ) == 1)
        bits |= 4;
    if (acl_get_perm(set, ACL_WRITE) == 1)
        bits |= 2;
    if (acl_get_perm(set, ACL_EXECUTE) == 1)
        bits |= 1;
    return bits;
}

template <typename Id>
std::optional<Id> qualifierOf(acl_entry_t entry)
{
    void* q = acl_get_qualifier(entry);
    if (!q)
        return std::nullopt;
    // libacl hands out an allocated copy of the id, which is freed once the value is taken.
    const Id id = *static_cast<Id*>(q);
    acl_free(q);
    return id;
}

} // namespace

namespace PosixAclReader {

quint32 rightsOf(unsigned bits)
{
    // Bits add up by OR: 6 (read and write) gives 0x20089 | 0x10156 = 0x301DF.
    quint32 mask = 0;
    if (bits & 4)
        mask |= ReadRights;
    if (bits & 2)
        mask |= WriteRights;
    if (bits & 1)
        mask |= ExecuteRights;
    return mask;
}

DvResult<QList<Entry>> read(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The entries of the owner and the owning group carry no id of their own; theirs come from
    // here.
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0)
        return fail(53, QStringLiteral("Datei nicht gefunden: ") + path);
    AclPtr acl(acl_get_file(native.constData(), ACL_TYPE_ACCESS));
    if (!acl)
        return fail(75, QStringLiteral("Pfad/Datei-Zugriffsfehler: ") + FileIo::osText(errno));

    // The mask limits every entry but the owner and others; without one nothing is limited.
    unsigned maskBits = 7;
    acl_entry_t entry = nullptr;
    // A pass of its own, because the mask can stand behind the entries it limits.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
            maskBits = bitsOf(entry);
    }

    QList<Entry> out;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0)
            continue;
        const unsigned bits = bitsOf(entry);
        switch (tag) {
        // The owner's bits are not cut by the mask, and the owner rights are added even when the
        // bits are 0.
        case ACL_USER_OBJ: out.append({Accounts::userName(st.st_uid), rightsOf(bits) | OwnerRights}); break;
        case ACL_USER:
            // A named user with rw (6) under a mask of r (4) keeps 6 & 4 = 4, so 0x20089. An entry
            // whose id cannot be read is left out.
            if (const auto uid = qualifierOf<uid_t>(entry))
                out.append({Accounts::userName(*uid), rightsOf(bits & maskBits)});
            break;
        case ACL_GROUP_OBJ: out.append({Accounts::groupName(st.st_gid), rightsOf(bits & maskBits), true}); break;
        case ACL_GROUP:
            if (const auto gid = qualifierOf<gid_t>(entry))
                out.append({Accounts::groupName(*gid), rightsOf(bits & maskBits), true});
            break;
        case ACL_OTHER: out.append({QStringLiteral("Jeder"), rightsOf(bits)}); break;
        default: break; // the mask itself is no entry
        }
    }
    return out;
}

} // namespace PosixAclReader

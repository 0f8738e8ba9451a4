/*
 * Reads the users' root and the user IDs once in the constructor; each test then only compares
 * strings. Root, IDs and tested paths are all lower-cased, so letter case never decides. Users
 * added later are not seen by an existing object. IsUserArchive reads everything again on each
 * call, so loops should keep one UserArchiveTest.
 */
#include "common/userarchive.h"

#include "common/appcontext.h"
#include "common/pathtext.h"

using namespace Qt::StringLiterals;

UserArchiveTest::UserArchiveTest(const DvServer& server)
{
    const auto root = server.GetArchiveByType(1);
    if (!root)
        return;
    m_root = RemoveBackslash(NormalizeUncPath(root->ArchiveID().value_or(QString())).toLower());
    const auto users = server.Users();
    // The root is already set here: without a user list mode 3 still works, while no folder is
    // found or orphaned.
    if (!users)
        return;
    const int n = users->Count().value_or(0);
    for (int i = 0; i < n; ++i) {
        const auto entry = users->Item(i);
        if (!entry)
            continue;
        const QString folder = FormatHexId(entry->ID()).toLower();
        m_folderNameLength = folder.size();
        m_userFolders.insert(folder);
    }
}

bool UserArchiveTest::test(const QString& path, int mode, const ReportOptions& options, QString* normalized) const
{
    const QString p = NormalizeUncPath(path.toLower());
    // Filled before the early returns, so callers get it even when the answer is false.
    if (normalized)
        *normalized = p;
    if (m_root.isEmpty())
        return false;
    if (mode >= 3)
        return RemoveBackslash(p) == m_root;
    // Only what continues the root with a separator: not the root itself, not a sibling "user2" of "user".
    const QString prefix = AddBackslash(m_root);
    if (!p.startsWith(prefix))
        return false;
    // With root "/a/user", the path "/a/user/0000001f/2004" leaves "0000001f/2004" and the folder
    // name "0000001f": true in mode 1 if that user exists, false in mode 2 because a separator
    // follows.
    const QString rest = p.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    const QString folderName = slash < 0 ? rest : rest.left(slash);
    bool found = m_userFolders.contains(folderName);
    if (mode == 2 && slash >= 0)
        found = false;
    if (mode == 1 || mode == 2)
        return found;
    const bool orphan = !found && m_folderNameLength > 0 && folderName.size() == m_folderNameLength;
    return (found && (options.ArcTypes == 1 || options.EnableActiveUsers)) || (orphan && options.EnableOldUsers);
}

bool IsUserArchive(AppContext& ctx, const QString& path, int mode, QString* normalized)
{
    return UserArchiveTest(ctx.session.DvSession).test(path, mode, ctx.options.reports, normalized);
}

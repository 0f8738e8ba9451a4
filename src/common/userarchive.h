#pragma once

#include <QSet>
#include <QString>

class DvServer;
struct AppContext;
struct ReportOptions;

/**
 * @brief Whether archive folders belong to a user's personal archive tree.
 *
 * The users' archives lie below the archive of type 1, each user's in a folder named by
 * the user's ID as eight hex digits; such a folder whose ID is no user's is orphaned.
 * Reads the users' root and the user list once, for walks that test many folders.
 *
 * Modes: 0 as the statistics scope says (ArcTypes 1 or EnableActiveUsers for a user's
 * tree, EnableOldUsers for an orphaned folder's tree), 1 inside an existing user's tree,
 * 2 an existing user's own folder, 3 and above the users' root folder itself.
 */
class UserArchiveTest
{
public:
    explicit UserArchiveTest(const DvServer& server);

    /** path in any case and form; normalized, when given, receives its lower-cased NormalizeUncPath form. */
    bool test(const QString& path, int mode, const ReportOptions& options, QString* normalized = nullptr) const;

    /** The users' root folder, lower-cased, without trailing separator; "" when it cannot be read. */
    const QString& usersRoot() const { return m_root; }

private:
    QString m_root;
    QSet<QString> m_userFolders; ///< lower-cased hex IDs
    qsizetype m_folderNameLength = 0;
};

/** One test with the session's server and the statistics options. */
bool IsUserArchive(AppContext& ctx, const QString& path, int mode, QString* normalized = nullptr);

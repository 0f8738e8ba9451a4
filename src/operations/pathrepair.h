#pragma once

// Rewriting the folder paths stored in record files: the offline migration to another server and
// the rebasing of an orphaned folder tree taken back into the archive tree. A file is copied to
// its backup and replaced in one rename under the folder lock; a record that cannot be rewritten
// (malformed, or the new path does not fit) stays as it is and is reported.

#include "dvhost/dvarchive.h"

#include <QString>
#include <QStringList>
#include <functional>

class ArcRecord;
class UiPort;
struct AppContext;
struct RepairSelection;

// ---- offline migration

enum class PathRewrite
{
    Unchanged,
    Changed,
    Kept, ///< malformed, or the rewrite does not fit: the record stays as it is
};

/** Replaces every old prefix (exact case, anywhere) in the record's first folder entry. */
PathRewrite MigrateRecordPath(ArcRecord& record, const QStringList& oldPrefixes, const QStringList& newPrefixes);

/** Results of MigrateArcDirFile. */
namespace MigrateResult {
constexpr int Done = 1;        ///< also when the file does not exist
constexpr int NotOpened = 0;   ///< unreadable, or its folder could not be locked
constexpr int NotWritten = -3; ///< backup or rewrite failed; the file is unchanged
constexpr int Kept = -4;       ///< written, but records that could not be rewritten stayed as they were
} // namespace MigrateResult

int MigrateArcDirFile(const QString& arcDirFile, const QStringList& oldPrefixes, const QStringList& newPrefixes,
                      const QString& within = {});
/** Migrates folder and, with recurse, every folder below it (links are not followed); one box per failing folder. */
void MigratePathStructure(UiPort& ui, const QString& folder, bool recurse, const QStringList& oldPrefixes,
                          const QStringList& newPrefixes);

/** The machine settings of the migration (section "Platform"). */
struct MigrationSettings
{
    QString oldPrefix;
    QString newPrefix;
    QString startFolder;
};
/** One run from the dialog: a missing start folder or an empty old prefix is reported and nothing is done. */
void RunMigration(UiPort& ui, const MigrationSettings& settings);

// ---- rebasing of an orphaned folder tree

/** Results of AdaptArchiveFilePaths. */
namespace AdaptResult {
constexpr int Done = 0;
constexpr int Missing = 1;    ///< no such file, or the backup could not be made
constexpr int NotOpened = 2;  ///< unreadable, or the folder could not be locked
constexpr int NotWritten = 4; ///< the rewrite failed; the file is unchanged
constexpr int Kept = 5;       ///< a record could not be rewritten: the file is left as it was
constexpr int Blocked = 6;    ///< archive.dat beside archivedat.bak (blocked content) is left alone
} // namespace AdaptResult

/** fileKind 1 archive.dir, 2 archive.dat, 3 archive.add. rulesFound is set when the folder has archive.urt. */
int AdaptArchiveFilePaths(const QString& folder, int fileKind, bool& rulesFound, const QString& within = {});
/** Rebases folder and every folder below it (links are not followed). */
void AdaptArchiveTreePaths(const QString& folder, bool& rulesFound);

/** What the archive-creation dialog gets and gives in its integration mode. */
struct OrphanRequest
{
    DvArchive parent;          ///< the archive of the folder's parent folder; LeftArchive becomes it only on OK
    QString name;              ///< CreateArcName
    QString folder;            ///< CreateArcFolder
    bool replaceFiles = false; ///< CreateArcReplaceFiles
};

/**
 * Takes folderName (a plain folder name below parent's folder; upper-cased in place) into the tree as
 * displayName: optionally rebases the stored paths first, creates the entry, warns about rules.
 * LeftArchive becomes parent. True when the entry was created.
 */
bool WarnIntegratedRules(AppContext& ctx, const DvArchive& parent, QString& folderName, const QString& displayName,
                         bool adaptPaths);

/**
 * The command "Verwaistes Archiv zum MOX hinzufügen" on the file pane's selection. showDialog shows the
 * creation dialog in its integration mode and returns true on OK (after calling WarnIntegratedRules).
 * LeftArchive stays as it was until then.
 */
void ActivateOrphanArchive(AppContext& ctx, const RepairSelection& selection,
                           const std::function<bool(OrphanRequest&)>& showDialog);

#pragma once

#include "platform/fs/realpath.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace FolderAnchors {
class Frame;
} // namespace FolderAnchors

class DvArchive;
class HtmlReport;
class UserArchiveTest;
struct AppContext;
struct ReportOptions;

/** One row of the archive and user statistics: an archive with its own and its tree's figures. */
struct ArcStatRecord
{
    QString name;             ///< full path, or the ArchiveID without a display name
    qint64 totalMessages = 0; ///< the archive's and every archive's counted below it
    qint64 ownMessages = 0;
    qint64 totalArchives = 1;        ///< the archive itself and every archive counted below it, links included
    std::optional<qint64> totalSize; ///< the folder with everything below it; empty when it cannot be listed
    std::optional<qint64> ownSize;   ///< the files lying directly in the folder
};

/** Sizes of every folder below a start folder, from one walk that follows no link. */
class FolderSizeTree
{
public:
    struct Sizes
    {
        qint64 own = 0;
        qint64 total = 0;
    };

    /** Walks folder; a folder that cannot be listed has no sizes and adds nothing to its parent. */
    void walk(const QString& folder);
    /**
     * By a folder path in any case, with or without trailing separator, or a link to one of the
     * folders walked: the sizes are kept by the folder's identity.
     */
    /** known: the folder's identity as the walk's listing saw it (DvArchive::listedFolder), when there is one. */
    std::optional<Sizes> find(const QString& folder, const std::optional<FileId>& known = std::nullopt) const;

private:
    /**
     * A level below, opened by its name from the frame of the level above (by its path where that
     * one found no folder); folder is its path.
     */
    qint64 walkFolder(const FolderAnchors::Frame& above, const QString& name, const QString& folder);
    /** Sizes of the folder here holds (folder its path; by it where here found none), its subfolders opened from here. */
    qint64 sizeOf(const FolderAnchors::Frame& here, const QString& folder);
    QHash<FileId, Sizes> m_sizes;
};

/** The options one part of a run changes, saved before it and restored after it. */
class StatOptionsGuard
{
public:
    explicit StatOptionsGuard(ReportOptions& options);
    ~StatOptionsGuard();
    StatOptionsGuard(const StatOptionsGuard&) = delete;
    StatOptionsGuard& operator=(const StatOptionsGuard&) = delete;

private:
    ReportOptions& m_options;
    qint16 m_sortWithSize, m_arcTypes, m_chartsLen;
    bool m_enableArcCharts;
    double m_chartsMinimumSize;
    bool m_enableUserStats, m_enableArchiveStats, m_singleArchiveRun, m_enableUserDetails, m_enableActiveUsers,
        m_enableOldUsers;
};

/**
 * @brief The archive and user statistics report: user summary, user details and archive
 * statistics of an archive tree, each a table of one row per archive.
 *
 * Each section reads its tree once: message and archive counts bottom-up through the
 * object API, folder sizes from one walk of the start folder. Links are counted with their
 * own messages but never entered; a sub-archive whose folder lies outside its parent's is
 * neither listed nor entered.
 */
class ArchiveStatistics
{
public:
    ArchiveStatistics(AppContext& ctx, HtmlReport& report);
    ~ArchiveStatistics();

    /**
     * Writes the report into fileName for the archive at archivePath. False when the file is
     * not opened (also after "Nein" to the overwrite question), when the start archive does
     * not exist (one error-log entry) or when the run was cancelled.
     */
    bool WriteArchiveStatistics(const QString& fileName, const QString& archivePath, bool includeSubArchives);

    void WriteArchiveStatsSection(const QString& archivePath, bool includeSubArchives);
    void WriteUserDetailSections();
    /**
     * Fills WorkTable with the section's records: the archive's own row when in scope, then
     * (with includeSubArchives or in the user statistics) the rows of the walk below it, depth first.
     */
    void CollectSectionRows(const DvArchive& archive, bool includeSubArchives);
    /** Sorts, cuts and writes WorkTable as the user table or the archive table. */
    void WriteStatsTable();

    /** Whether the statistics scope takes the archive folder. */
    bool IsInArcStatScope(const QString& archivePath) const;

    // Run state.
    QString ArcStatStartPath;
    qint64 ArcStatUserRootSize = 0;
    qint64 UserStatArchiveCount = 0;
    qint64 UserStatMessageCount = 0;
    std::vector<ArcStatRecord> WorkTable;
    QList<std::pair<QString, QString>> StatTocList; ///< user name and folder, by name
    QString UserStatAnchorA;
    int UserStatAnchorB = 0;

private:
    struct Node;
    ReportOptions& opt() const;
    Node buildTree(const DvArchive& archive, const FolderSizeTree& sizes);
    void collectRows(const Node& node);
    void WriteUserStatsRow(size_t r);
    void WriteArchiveStatsRow(size_t r);
    QString serverName() const;

    AppContext& m_ctx;
    HtmlReport& m_report;
    std::unique_ptr<UserArchiveTest> m_users;
};

/** Share of the users' root size as the user table writes it: "0", "12,3", "5,00", "0,500". */
QString FormatUserShare(double percent);

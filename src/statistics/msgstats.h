#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class DvArchive;
class FolderFileList;
class HtmlReport;
class UserArchiveTest;
struct AppContext;
struct DvItemIndex;
class DvItems;

/** One counted message of the message statistics. */
struct MsgStatRow
{
    QString subject;
    QString sender; ///< "Ext:" or "Int:" followed by the sender
    qint64 size = 0;
    qint64 attachmentSize = 0;
    QString archive; ///< full path of the archive that holds it
    qint64 date = 0; ///< wall-clock seconds, as the index holds them
};

/** Index of the document-type counter of an entry kind; unknown kinds count as 0. */
int DocTypeIndex(int kind);
/** Size class 0 to 16 of a physical size in bytes (bounds 100 KB, 500 KB, 1 MB … 10 MB, 20 … 50 MB). */
int SizeClassOf(qint64 size);
/** Lower bound in bytes of size class k, 0 to 16. */
qint64 SizeClassBound(int k);

/**
 * @brief The message statistics of an archive tree: the largest messages with their storage
 * totals, the size classes and the document types.
 *
 * Entries are read from the index; an entry's physical size comes from one listing of its
 * archive folder, the start archive's included. Only an entry that gets a row is opened, and
 * only when it has attachments.
 */
class MessageStatistics
{
public:
    MessageStatistics(AppContext& ctx, HtmlReport& report);
    ~MessageStatistics();

    /**
     * Writes the report of the archive at archivePath into reportFile. False when the file is
     * not opened (also after "Nein" to the overwrite question), when the start archive does not
     * exist or a date of the range is no date (nothing written, one error-log entry), or when the
     * run was cancelled.
     */
    bool WriteMessageStatistics(const QString& reportFile, const QString& archivePath, bool noOverwriteQuestion);

    /** Fills the rows (largest first), the counters and the archive count. */
    void CollectMessageStatistics(const DvArchive& start, bool walk);
    /** Whether the message-statistics scope takes the archive folder. */
    bool IsInMsgStatScope(const QString& folder) const;

    void WriteSizeDistribution();
    void WriteDocTypeDistribution();

    // Run state, kept until the next run.
    std::vector<MsgStatRow> WorkTable;
    std::array<qint64, 17> DocTypeTable{};
    std::array<qint64, 34> SizeClassCounts{};
    double SizeClassExtTotal = 0;
    double SizeClassIntTotal = 0;
    qint64 MsgStatArchiveCount = 0;
    double MsgStatTotalSize = 0, MsgStatTotalAttSize = 0;
    double MsgStatExtSize = 0, MsgStatExtAttSize = 0, MsgStatIntSize = 0, MsgStatIntAttSize = 0;
    qint64 MsgStatExtCount = 0, MsgStatIntCount = 0;

private:
    void WriteMessageStatisticsBody(const DvArchive& start, bool includeSubArchives);
    void WriteMessageList();
    /** The entries of one archive in scope; false on a cancel. */
    bool collectArchive(const DvArchive& archive, bool subArchive);
    void CollectSubArchiveStatistics(const DvArchive& archive);
    void CountSizeClass(qint64 size, bool external);

    AppContext& m_ctx;
    HtmlReport& m_report;
    std::unique_ptr<UserArchiveTest> m_users;
    qint64 m_start = 0, m_end = 0; ///< wall-clock seconds
};

/**
 * The statistics of one archive into the temporary "stat$temp.html", opened when written. Sets
 * the options of a single-archive run, which the dialog shows next time. Marks the main window
 * busy for the run, so no other command or hand-over starts a second report meanwhile.
 */
void WriteMsgStatReport(AppContext& ctx, const QString& archiveId, bool includeSubArchives);

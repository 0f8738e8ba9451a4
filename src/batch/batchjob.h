#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/** @brief The commands a control file can name. */
namespace BatchCommand {
inline constexpr qint16 None = -1;
inline constexpr qint16 ArchiveCopyMove = 1;
inline constexpr qint16 ArchiveStatistics = 2;
inline constexpr qint16 CopyDorvanLogs = 3;
inline constexpr qint16 Search = 4;
} // namespace BatchCommand

/** What the "comment" keyword and the report mail put in for "%1", "%2" and "%3". */
struct BatchClock
{
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::function<QString()> computerName;
};

/**
 * @brief Everything a control file said: the command, the archive list, the mail texts, and
 * each option the file set. An option the file did not set stays empty here; the runner then
 * gives it the value a batch run has without it.
 */
struct BatchJob
{
    qint16 command = BatchCommand::None;
    /** True when a "command" line named no command: reading stopped there and nothing runs. */
    bool unknownCommand = false;
    /** The archive list; its last element is the free entry. */
    QStringList archives{QString()};
    qint16 logType = 0; ///< 0 none, 1 receive log, 2 send log, 3 both
    bool sendMail = false;
    QString mailTo;
    QString mailFrom;
    QString mailSubject;
    QString mailBody;
    QString statFile;
    /** command=search: the query as typed in the search window, and the CSV file of the results. */
    QString query;
    QString dstFile;

    std::optional<QString> dstDirectory;
    std::optional<bool> deleteDst;
    std::optional<bool> dstNum;
    std::optional<qint32> copyMode;
    std::optional<bool> makeIdx;
    std::optional<bool> delArcs;
    std::optional<bool> onlyEml;
    std::optional<bool> saveEml;
    std::optional<bool> saveCmt;
    std::optional<bool> onlyCmt;
    std::optional<bool> saveAtt;
    std::optional<bool> onlyAtt;
    std::optional<bool> withErr;
    std::optional<bool> saveSmtp;
    std::optional<bool> linkedArcs;
    std::optional<bool> dateIndexSortedUp;
    std::optional<bool> addOnly;     ///< "addonly": only entries the folders do not hold yet
    std::optional<qint32> idxSize;   ///< "idxsize": rows per index page, 0 one page
    std::optional<bool> mailtoLinks; ///< "mailtolinks": addresses in the indexes as mail links
    std::optional<qint32> lockWait;  ///< "lockwait": seconds to wait for another run writing the target folder
    std::optional<QString> copyright;
    std::optional<QString> comment;
    std::optional<bool> enableUserStats;
    std::optional<bool> enableOldUsers;
    std::optional<bool> enableActiveUsers;
    std::optional<bool> enableUserDetails;
    std::optional<bool> enableArchiveStats;
    std::optional<qint16> arcTypes;
    std::optional<bool> enableArcCharts;
    std::optional<qint16> chartsLen;
    std::optional<double> chartsMinimumSize;
    std::optional<qint16> sortWithSize;

    /** The entries of the archive list without the free one. */
    QStringList listedArchives() const { return archives.mid(0, archives.size() - 1); }
    /** The first entry; empty when nothing filled it. */
    QString firstArchive() const { return archives.value(0); }
};

/**
 * @brief Reads a control file line by line into a BatchJob.
 *
 * Keys are compared in lower case, keys and values trimmed of blanks; a line splits at its
 * first "=". Unknown keys are ignored. A "command" value that names no command ends the reading.
 */
class BatchControlReader
{
public:
    explicit BatchControlReader(BatchClock clock = {});

    /** Takes one line (without its line end); false once reading has to stop. */
    bool addLine(const QString& line);
    const BatchJob& job() const { return m_job; }

private:
    BatchJob m_job;
    BatchClock m_clock;
};

/** The job of a whole control text (lines ended by CR LF or LF). */
BatchJob ParseBatchControl(const QString& text, const BatchClock& clock = {});

/** "%1" date, "%2" time, "%3" computer name, each replaced everywhere, in that order. */
QString ReplaceStampPlaceholders(QString text, const BatchClock& clock);

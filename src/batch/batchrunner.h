#pragma once

#include "batch/batchjob.h"

#include <QString>
#include <QStringList>

struct AppContext;

/** Exit statuses of a batch start, for schedulers. */
namespace BatchExit {
inline constexpr int Done = 0;          ///< the command did its work
inline constexpr int NoStart = 1;       ///< the logon failed or the program could not start
inline constexpr int OtherInstance = 2; ///< another instance is running
inline constexpr int Unreadable = 3;    ///< the control file cannot be read
inline constexpr int NoCommand = 4;     ///< the file names no valid command
inline constexpr int Stopped = 5;       ///< the command stopped before its work
inline constexpr int Failed = 6;        ///< statistics, a log copy or the report mail failed
inline constexpr int Busy = 7;          ///< another run writes the target folder
} // namespace BatchExit

/** How a batch run ended: the exit status and, when it is not 0, one line saying why. */
struct BatchOutcome
{
    int status = BatchExit::Done;
    QString reason;
    /** Things left undone on purpose, each worth a line on stderr; the status stays. */
    QStringList notes;
};

/** A control-file name without "/" is taken from the data folder. */
QString ResolveBatchFileName(const QString& fileName);

/** True for "/", a mount point, the home folder, or a folder that is or holds one of the program's folders. */
bool IsProtectedBatchFolder(const QString& folder);

/**
 * @brief Runs a control file: reads it whole, runs the one command it names, sends the report
 * mail when asked, and says how it ended. Shows nothing; the caller ends the program.
 *
 * Options the file does not set get the values a batch run has without them: the loaded
 * settings where the keyword table names one, else off, 0 or empty.
 */
class BatchRunner
{
public:
    BatchRunner(AppContext& ctx, BatchClock clock);

    BatchOutcome RunBatchFile(const QString& fileName);
    /** Runs an already read job; controlFile is the name the report mail shows. */
    BatchOutcome run(const BatchJob& job, const QString& controlFile);

    /** Gives every option of the keyword table the job's value, or its value without the keyword. */
    void ApplyBatchOptions(const BatchJob& job);

private:
    BatchOutcome archiveCopyMove();
    BatchOutcome archiveStatistics();
    BatchOutcome copyDorvanLogs();
    BatchOutcome search();
    /** Composes and sends the report; a failure turns a good outcome into Failed. */
    void sendReport(BatchOutcome& outcome, const QStringList& values, const QString& attachments);

    AppContext& m_ctx;
    BatchClock m_clock;
    BatchJob m_job;
    QString m_controlFile;
    QDateTime m_start;
};

/** RunBatchFile with the program's clock and computer name. */
BatchOutcome RunBatchFile(AppContext& ctx, const QString& fileName);

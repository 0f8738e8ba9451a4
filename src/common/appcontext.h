#pragma once

#include "common/errorlog.h"
#include "common/options.h"
#include "common/settings.h"
#include "dvhost/dvserver.h"

#include <QString>
#include <QTime>
#include <QVariant>

class UiPort;

/** @brief What a command line names for the panes (StartMode). */
enum StartModes : qint32
{
    StartNone = 0,
    StartMessageFile = 1, ///< "-e"
    StartArchive = 2,     ///< "-c"
    StartPath = 3,        ///< a file or folder path
};

/** @brief The logon and what the panes show; filled by the start-up and the logon. */
struct Session
{
    QString ServerName;
    QString FileViewPath;
    QString TempFolder; ///< the work folder in use, with a trailing separator
    QString MyDocumentsFolder;
    qint32 UserRights = 0;
    qint32 OriginalUserRights = 0; ///< as read at logon, before ForceStandardRights
    bool ForceStandardRights = false;
    qint32 ServerBackendType = 0;
    QString ServerDrive;
    QString ServerShare;
    bool BatchMode = false;
    QString BatchFileName;
    bool LogonFailed = false;
    bool Restarting = false;
    bool MainInitDone = false;

    // What the command line names (StartModes, StartArgKind 0 none, 1 archive or message, 2 path).
    qint32 StartMode = StartNone;
    qint32 StartArgKind = 0;
    QString StartItemArg;
    QString StartPathArg;
    bool IgnoreLastArchives = false;

    bool LeftLimitActive = false;
    bool RightLimitActive = false;
    qint16 SavedViewMode = 0;
    QString DefaultArchiveFormCopyRight;
    QString DefaultArchiveFormComment;

    std::optional<DvHostAPI> DvApi;
    DvServer DvSession;
    DvArchive RootArchive;
    DvArchive LeftArchive;
    DvArchive RightArchive;
};

/** @brief Counts of what the selection of an operation holds. */
struct ReportProfileCounts
{
    qint32 SelMessages = 0;
    qint32 SelArchives = 0;
    qint32 Messages = 0;
    qint32 Archives = 0;
};

struct FSReportProfileCounts
{
    qint32 SelFiles = 0;
    qint32 SelFolders = 0;
    qint32 Files = 0;
    qint32 Folders = 0;
};

/** @brief State of the running operation: counters, cancel flag, error-log hand-over values. */
struct OpState
{
    bool CancelRequested = false;
    bool CancelLogged = false;
    qint32 ErrorCount = 0;
    QVariant LogErrNumber;
    QString LogErrText;
    QString LogErrSubject;
    QTime OpStartTime;
    ReportProfileCounts ReportProfile;
    FSReportProfileCounts FSReportProfile;
};

/**
 * @brief Everything the program shares between windows and services.
 *
 * main() owns one, and so does each test that needs the program's state. The global accessor exists only for the few
 * services called from everywhere (error log, cancel flag, busy state).
 */
struct AppContext
{
    Session session;
    Settings settings;
    Options options;
    OpState op;
    /** Where WriteErrorLog writes while this context lives, unless a newer port is installed. */
    ErrorLogFile errorLog{op};
    UiPort* ui = nullptr;

    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    /** The context made most recently and still alive. */
    static AppContext& current();
    static bool hasCurrent();

private:
    AppContext* m_previous = nullptr;
    ErrorLogScope m_errorLogScope{errorLog};
};

#pragma once

#include "common/errorlog.h"
#include "common/options.h"
#include "common/settings.h"
#include "dvhost/dvserver.h"
#include "platform/volumes/volumes.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>

class UiPort;
class NetWareClient;
class HtmlReport;
class MainWindowPort;
class OperationWindowsPort;
class SessionPort;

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
    QString FileViewDrive;     ///< the volume key of the file pane's folder
    VolumeFolders LastFolders; ///< the file pane's last folder on each volume
    QString TempFolder;        ///< the work folder in use, with a trailing separator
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

    qint16 SavedViewMode = 0;
    QString DefaultArchiveFormCopyRight;
    QString DefaultArchiveFormComment;

    std::optional<DvHostAPI> DvApi;
    DvServer DvSession;
    DvArchive RootArchive;
    DvArchive LeftArchive;
    DvArchive RightArchive;

    // What the pane fillers found, read by the message-hiding panels of the status bar.
    qint32 LeftItemTotal = 0;
    qint32 RightItemTotal = 0;
    bool LeftLimitActive = true;
    bool RightLimitActive = true;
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

    // What the running operation did, for its summary; reset by ResetOpCounters.
    qint32 OpArchiveCount = 0;
    qint32 OpMessageCount = 0;
    qint32 OpMailCount = 0;
    qint32 OpAttachmentCount = 0;
    qint32 OpFaxCount = 0;
    qint32 OpVoiceMailCount = 0;
    qint32 OpAddressCount = 0;
    qint32 OpLinkCount = 0;
    qint32 OpRuleCount = 0;
    qint32 OpEmlFileCount = 0;
    qint32 OpFolderCount = 0;
    qint32 OpFileCount = 0;

    // What the running operation has processed, shown against the pre-count.
    qint32 ProgressMessagesDone = 0;
    qint32 ProgressArchivesDone = 0;
    qint32 ProgressFilesDone = 0;
    qint32 ProgressFoldersDone = 0;

    bool Busy = false;
    bool ViewUpdating = false;
    bool WaitShown = false;
    bool ProgressShown = false;

    /** The destination of the copy and import dialogs; null until OpenTargetArchive succeeds. */
    DvArchive TargetArchive;

    /** The time of day the counters and estimates use; tests set their own clock. */
    std::function<QTime()> TimeOfDay = [] { return QTime::currentTime(); };
};

/** @brief The folder permissions last read, and the NetWare client the readers use (null: none). */
struct RightsState
{
    QStringList ACLList;
    QString DispACLPath;
    NetWareClient* netWare = nullptr;
};

/** @brief The one HTML report and what outlives a documentation run, for later documents to navigate by. */
struct DocumentationState
{
    std::shared_ptr<HtmlReport> report; ///< made on first use by the reports
    bool DocRunning = false;
    QString SectionAnchor;
    std::array<QString, 12> NavState;
};

/**
 * @brief Everything the program shares between windows and services.
 *
 * main() owns one, and so does each test that needs the program's state, and passes it on. The global accessor
 * (common/currentcontext.h) exists only for the few services called from everywhere (error log, cancel flag, busy
 * state).
 */
struct AppContext
{
    Session session;
    Settings settings;
    Options options;
    OpState op;
    RightsState rights;
    DocumentationState doc;
    /** Where WriteErrorLog writes while this context lives, unless a newer port is installed. */
    ErrorLogFile errorLog{op};
    UiPort* ui = nullptr;
    /** The main window's side of the busy state; null in batch runs and logic tests. */
    MainWindowPort* mainWindow = nullptr;
    /** The wait and progress windows; null where no window may open (batch runs, logic tests). */
    OperationWindowsPort* opWindows = nullptr;
    /** Settings save and reset, restart and work folder of the logon; null without a start-up. */
    SessionPort* sessionPort = nullptr;

    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

private:
    AppContext* m_previous = nullptr;
    ErrorLogScope m_errorLogScope{errorLog};
};

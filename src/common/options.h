#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

// The dialog variables of each subsystem: a dialog's load shows them, its OK writes them back.
// InitDefaultOptions gives them their start values at every load of the main window.

/** Main window: keyboard state and the drive bar. */
struct MainWindowOptions
{
    qint16 ShiftState = 0;
    bool DriveChanging = true;
};

/** Panes: selection patterns and the mail-archive helper files. */
struct PaneOptions
{
    QString MOXSelectionPattern = QStringLiteral("*");
    QString FSSelectionPattern = QStringLiteral("*.*");
    bool MailArcFilesHidden = true;
    QString ViewListFileName; ///< the list file chosen last; not kept in the settings
    // What the dialog openers hand the operation dialogs.
    qint32 SelectedItemCount = 0;
    qint32 SelectedFSItemCount = 0;
    qint32 CopyMode = 0; ///< 0 copy, 1 move
};

/** Copy, move and delete, with the per-operation copies of their settings. */
struct CopyMoveOptions
{
    bool CopySaveOrgArcs = false;
    bool CopyProperties = false;
    bool CopyRoutings = true;
    bool CopyDblArcNames = false;
    bool CopyOnlyArcs = false;
    bool DeletePhysErase = false;
    bool RuleDelLostArcs = true;
    bool RuleUpdRouteArcs = true;
    bool RuleCreateArcs = false;
    bool CopyDstNum = true;   ///< from NoDuplicateFiles
    bool CopyDelArcs = true;  ///< from DeleteArchive
    bool FSDeleteDirs = true; ///< from DeleteFolder
};

/** Item property windows: the folders their save dialogs start in. */
struct PropertyOptions
{
    QString SaveTextFolder;
    QString TextFileFolder;
};

/** The template files of the chosen design set. */
struct DesignTemplates
{
    QString TreeIndexTemplate;
    QString IndexByDateTemplate;
    QString IndexBySubjectTemplate;
    QString IndexByAddressTemplate;
    QString MailFormTemplate;
    QString FaxFormTemplate;
    QString VoiceMailFormTemplate;
    QString ExcelAddressSheet;
    QString ExcelUserListSheet;
};

/** HTML mail-archive export. */
struct MailArchiveOptions
{
    bool CopySaveEml = true;
    bool CopyOnlyEml = false;
    bool CopySaveCmt = true;
    bool CopyOnlyCmt = false;
    bool CopySaveAtt = true;
    bool CopyOnlyAtt = false;
    bool CopyWithErr = false;
    bool CopySaveSmtp = true;
    bool CopyLinkedArcs = false;
    bool CopyMakeIdx = true; ///< from MakeIndex
    QString MailArcCopyRight;
    QString MailArcComment;
    DesignTemplates templates;
};

/** Import into archives. */
struct ImportOptions
{
    bool FSCopyOnlyDirs = false;
    bool FSOrgDirNames = true;
    bool FSOverwriteFiles = false;
    bool ExtFileList = false;
    bool ExtOrgDate = true;
    bool ExtDocPath = false;
    bool ExtMarkRead = true;
    qint32 ExtCopyMode = 0; ///< 0 copy, 1 move
    QString LinkPrefix;     ///< the link-name pattern
    QString LinkRoot;       ///< replaces the folder part of link targets when not empty
};

/** Archive maintenance. The archive-structure switches are 16-bit numbers, True being -1. */
struct MaintenanceOptions
{
    bool ChOnlyUnknown = true;
    bool ChSubArcs = false;
    qint16 ChViewed = 0;   ///< 0 unchanged, 1 read, 2 unread
    qint16 ChPriority = 0; ///< 0 unchanged, 1 high, 2 normal, 3 low
    QString ChOwnerName;   ///< empty: the owner stays
    QString ChOwnerId;
    QString ChCreatorName; ///< empty: the creator stays
    QString ChCreatorId;
    QDateTime ChStatusTime; ///< null: the time stays

    // The cleaning filter; kept for the run only. Null dates, false, empty: the criterion is off.
    QDateTime CleanStartDate;
    QDateTime CleanEndDate;
    bool CleanViewed = false;
    bool CleanUnviewed = false;
    bool CleanErrors = false;
    bool CleanSubArcs = false;
    QString CleanFrom;
    QString CleanTo;
    QString CleanRout;
    QString CleanSubject;
    QString CleanContent;
    std::array<qint16, 8> CleanAndOr{}; ///< CleanAndOr1 … CleanAndOr8: 0 Und, 1 Oder, 2 Und nicht, 3 Oder nicht
    qint16 ArcTreeExpRelPath = -1;
    qint16 ArcTreeExpRoot = 0;
    qint16 ArcTreeExpFieldNames = -1;
    bool ArcTreeImpSaveOrgDir = true;
    bool CreateArcReplaceFiles = false;
};

/** Reports, documentation and information lists; the documentation and statistics choices
 * get their start values from InitReportDefaults when the main window initialises. */
struct ReportOptions
{
    qint32 CxDocSubArc = 1;
    bool CxMsgDocExtProps = true;
    bool ListFormBroadcastMode = false;

    // Documentation
    bool DocInpSiteProp = true;
    bool DocInpUsrList = true;
    bool DocUserDetails = true;
    bool DocInpArcTree = true;
    qint32 TreeDepth = -1;
    bool SortedTree = true;
    bool DocInpACLTree = true;
    bool DocInpArchive = true;
    bool DocInpWithProp = true;
    bool DocInpWithRout = true;
    bool DocInpACL = true;
    bool DocInpDeCrypt = false;
    bool DocInpOnlyWithRout = false;
    bool DocInpOnlyWithRemoteAcc = false;
    bool DocInpDomains = true;
    bool DocInpDenDom = true;
    bool DocInpPermDom = true;
    bool DocInpAuthDom = true;
    bool DocInpEtrnDom = true;
    bool DocInpGrabPop3 = true;
    bool DocInpResources = true;

    // Archive and user statistics
    bool EnableArchiveStats = true;
    bool EnableUserStats = true;
    bool EnableActiveUsers = true;
    bool EnableOldUsers = false;
    bool EnableUserDetails = false;
    qint16 ArcTypes = 0;
    qint16 SortWithSize = 0;
    bool EnableArcCharts = false;
    qint16 ChartsLen = 0;
    double ChartsMinimumSize = 0;
    double ArcStatSizeSum = 0;
    double ArcStatMsgSum = 0;
    /// Writes only the archive statistics of the start archive's whole tree, without a question
    /// before overwriting; the batch run's ArcStatOldUsersRun.
    bool ArcStatSingleArchiveRun = false;
    /// The archive root's folder (lower case, no trailing separator) whose size a run left in ArcStatSizeSum.
    QString ArcStatCurrentName;

    // Message statistics
    qint16 MsgStatScope = 0;
    bool MsgStatWalk = true;
    bool MsgStatCharts = false;
    qint16 MsgStatChartsLen = 30;
    double MsgStatChartsSize = 0;
    bool MsgStatDateCheck = false;
    QDate MsgStatStartDate;
    QDate MsgStatEndDate;
    bool MsgStatSizeStat = true;
    bool MsgStatTypeStat = true;
    bool MsgStatArcStat = true;
    qint16 MsgStatKind = 0;
};

/** Address books and user lists. */
struct AddressBookOptions
{
    qint16 AddrExportScope = 0;
    qint16 AddrExportFormat = 2;
    qint16 AddrImportFormat = 6;
    qint16 UserExportFormat = 2;
    QString AddrCsvSeparator = QStringLiteral(";");
    QString AddrNabSeparator = QStringLiteral(",");
    QString UserCsvSeparator = QStringLiteral(";");
};

/** Rights, remote access and notifier. */
struct RightsOptions
{
    QString RemoteAccUserName;
    QString RemoteAccPassword;
    bool RemoteAccNewAcc = false;
    bool RemoteAccUseStartArc = true;
    bool RemoteAccOn = false;
    bool RemoteAccOff = false;
    bool RemoteAccDelete = false;
    bool RemoteAccOnlyEnabledArcs = true;
    bool RemoteAccAccIni = true;
    bool RemoteAccArcIni = false;
    bool RemoteAccActivate = true;
    bool RemoteAccSubArcs = true;
    /** "ARCHIVE.INI initialisieren": write archive.ini from the template; for the session, never saved. */
    bool RemoteAccNewArcIni = false;
    QString ACLExportFolder;
};

/** Common services. */
struct CommonOptions
{
    QString SizeFormat = QStringLiteral("#,#0.000");
};

/** One options struct per subsystem. */
struct Options
{
    CommonOptions common;
    MainWindowOptions mainWindow;
    PaneOptions panes;
    CopyMoveOptions copyMove;
    PropertyOptions properties;
    MailArchiveOptions mailArchive;
    ImportOptions import;
    MaintenanceOptions maintenance;
    ReportOptions reports;
    AddressBookOptions addressBook;
    RightsOptions rights;
};

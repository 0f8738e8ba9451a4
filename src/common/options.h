#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <memory>

// The dialog variables of each subsystem: a dialog's load shows them, its OK writes them back.
// InitDefaultOptions gives them their start values at every load of the main window. The structs
// that more than one subsystem reads are defined here; each of the others lives in the one
// subsystem that uses it and is held here by name only (OptionsSlot).

struct ImportOptions;      // mailarchive/importoptions.h
struct MainWindowOptions;  // panes/paneoptions.h
struct MaintenanceOptions; // operations/maintenanceoptions.h
struct PaneOptions;        // panes/paneoptions.h
struct RightsOptions;      // rights/rightsoptions.h

/**
 * @brief One subsystem's options struct, held without its definition: code that includes the
 * subsystem's header reaches it through `->` and `*`, code that does not cannot. It is made with
 * its defaults on first use.
 */
template <typename T>
class OptionsSlot
{
public:
    OptionsSlot() = default;
    // A copy would share the struct, not copy it.
    OptionsSlot(const OptionsSlot&) = delete;
    OptionsSlot& operator=(const OptionsSlot&) = delete;

    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    T& get() const
    {
        if (!m_value)
            m_value = std::make_shared<T>();
        return *m_value;
    }

    // shared_ptr: destroyed where the struct is not defined (the context's destructor).
    mutable std::shared_ptr<T> m_value;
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
    bool AddOnly = false;    ///< "nur neue Nachrichten hinzufügen"
    qint32 IdxSize = 0;      ///< rows per index page; 0: one page, however many
    bool MailtoLinks = true; ///< addresses in the indexes as mail links
    QString MailArcCopyRight;
    QString MailArcComment;
    DesignTemplates templates;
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

/** Common services. */
struct CommonOptions
{
    QString SizeFormat = QStringLiteral("#,#0.000");
};

/** One options struct per subsystem. */
struct Options
{
    CommonOptions common;
    OptionsSlot<MainWindowOptions> mainWindow;
    OptionsSlot<PaneOptions> panes;
    CopyMoveOptions copyMove;       ///< copy/move (operations), the mail-archive copy, the imports, batch runs
    PropertyOptions properties;     ///< property windows, the text window of common, information lists
    MailArchiveOptions mailArchive; ///< mail archives, copy/move and delete (linked archives), the panes' pre-count
    OptionsSlot<ImportOptions> import;
    OptionsSlot<MaintenanceOptions> maintenance;
    ReportOptions reports;          ///< reports, statistics, information lists, trash (user archives)
    AddressBookOptions addressBook; ///< address books, the mail-archive writer's address cards
    OptionsSlot<RightsOptions> rights;
};

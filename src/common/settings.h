#pragma once

#include "platform/settings/settingvalue.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <variant>
#include <vector>

class SettingsStore;

/** The view-tab slots of one pane: five records of eight slots, kept as texts. */
using TabItemTable = std::array<QString, 40>;
/** The recently used servers, 0 the most recent. */
using ServerListTable = std::array<QString, 10>;

/**
 * @brief Every stored setting, typed and named after its key.
 *
 * The defaults live in the key table (settingsKeys()); the constructor applies the fixed
 * ones. Defaults that depend on the machine or the session (the documents folder, the
 * design folder, the archive root, the default footer) come from SettingsRuntimeDefaults
 * when a key is loaded; until then those members are empty.
 */
struct Settings
{
    Settings();

    // "Options", per user
    bool AutoSaveSettings{};
    QString LastUsedServer;  ///< copied into Session::ServerName by the start-up
    qint32 LastUserRights{}; ///< saved from Session::UserRights
    bool DisplayFileIcons{};
    bool DisplayArcSize{};
    bool DisplayCircularReferences{};
    bool DisplayHiddenChar{};
    bool HideMailArcHelperFiles{};
    qint32 SizeCheck{};
    bool ViewTabs{};
    qint16 LMOXViewModeRouting{};
    qint16 RMOXViewModeRouting{};
    qint16 LMOXViewMode{};
    qint16 RMOXViewMode{};
    qint32 DvItemFilter{};
    bool DvInhibitItems{};
    qint32 LMOXSortingMode{};
    bool LMOXSortingDirection{};
    qint32 LMOXRoutingSortingMode{};
    bool LMOXRoutingSortingDirection{};
    qint32 RMOXSortingMode{};
    bool RMOXSortingDirection{};
    qint32 RMOXRoutingSortingMode{};
    bool RMOXRoutingSortingDirection{};
    qint32 FSSortingMode{};
    bool FSSortingDirection{};
    bool SeparateAttachmentsFolder{};
    QString AttachmentFolder;
    QString HTMLMailFolder;
    QString FaxFolder;
    QString EMLFolder;
    QString VCFFolder;
    QString VoiceMailFolder;
    QString CommentFolder;
    bool MakeIndex{};
    bool CreateAutorunInf{};
    bool DateIndexSortedUp{};
    QString DesignPath;
    QString ArchiveDesign;
    QString ArchiveFormCopyRight;
    QString ArchiveFormComment;
    bool NoDuplicateFiles{};
    bool DeleteArchive{};
    bool DeleteFolder{};
    bool ClearErrorLog{};
    bool CopyAsViewed{};
    qint16 MaxItemCount{};
    bool RefreshArchiveSyncToTreeView{};
    bool TICIntegration{};
    bool TICDisplayFile{};
    bool MultiPartFiles{};
    qint32 AddressExportFormat{};
    qint32 AddressImportFormat{};
    QString CSVSeparator;
    QString NABSeparator;
    QString ExcelAddressForm;
    QString CSVAddressForm;
    QString GWAddressForm;
    QString ExcelAddressPath;
    QString CSVAddressPath;
    QString VCFAddressPath;
    QString GWAddressPath;
    QString DefaultAddressbookName;
    bool AddressOverwrite{};
    bool AddressEnableSubarchive{};
    qint32 UserListExportFormat{};
    QString UserListSeparator;
    QString ExcelUserListPath;
    QString CSVUserListPath;
    QString ExcelUserListForm;
    QString CSVUserListForm;
    bool UserListOverwrite{};
    QString ExternalApplication;
    QString LastDocFile;
    QString LastExpFile;
    QString LastImpFile;
    QString LastArcStatFile;
    QString LastMsgStatFile;
    QString LastMailExportFile;

    // "Options", machine-wide
    bool ForceStandardRights{};

    // "GlobalSettings"
    qint16 ViewMode{};
    qint32 FrmWidth{};
    qint32 FrmHeight{};
    qint32 FrmTop{};
    qint16 WindowsState{};
    qint32 VwWidth{};
    qint32 VwHeight{};
    qint32 VwTop{};
    qint32 VwlLeft{};
    qint32 VwrLeft{};
    qint32 DnWidth{};
    qint32 DnTop{};
    qint16 LastActiveView{};
    bool EnableBalloonTips{};
    bool DisplayLMOXArchiveFullPath{};
    bool DisplayRMOXArchiveFullPath{};
    bool DisplayFolderShareName{};
    ServerListTable ServerList; ///< keys DvServer0 … DvServer9
    qint16 SaveCmdLineInFile{};
    QString DvServerDirectory;

    // "ServerSettings_" + server name
    QString LastUsedCArchive;
    QString LastUsedDArchive;
    QString LastUsedPath;
    QString TempDirPath;
    qint16 RestoreViewTabsMode{};
    qint16 LMOXTabItemCount{};
    qint16 RMOXTabItemCount{};
    qint16 RFSTabItemCount{};
    TabItemTable LMOXTabItems;
    TabItemTable RMOXTabItems;
    TabItemTable RFSTabItems;

    // "Information": the program that saved last; written by WriteAppInformation, never reset
    QString Application;
    QString CopyRight;
    qint16 MajorVersion{};
    qint16 MinorVersion{};
    qint16 Revison{};

    // "Platform": per user, and AdminGroup and the migration machine-wide
    QString TextEditor;  ///< empty: the first desktop editor found
    QString NetworkRoot; ///< empty: worked out from the network volumes
    QString AdminGroup;
    // The offline migration (machine-wide): stored folder paths beginning with the old prefix get the new one.
    QString MigrateOldPrefix;
    QString MigrateNewPrefix;
    QString MigrateStartFolder;
};

/** Where a key lives; the store's section name comes from sectionName(). */
enum class SettingsSection : quint8
{
    Options,
    MachineOptions,
    GlobalSettings,
    Server, ///< "ServerSettings_" + the connected server's name
    Information,
    Platform,
    MachinePlatform,
};

/** How a key is stored and converted. */
enum class SettingForm : quint8
{
    Flag,      ///< "1" / "0"; on exactly when the value read is "1"
    Text,      ///< REG_SZ
    Number,    ///< REG_DWORD into a 32-bit member
    Number16,  ///< REG_DWORD into a 16-bit member
    TabRecord, ///< eight quoted slots, joined by commas
};

/** Defaults that are not fixed values. */
enum class SettingDefault : quint8
{
    Fixed,
    MyDocuments,
    DesignFolder,
    ArchiveRoot,
    DefaultFooter,
    DefaultComment,
    ServerDirectory,
    NoRecord, ///< a missing tab record sets no slot
};

/** What the defaults of the non-fixed kinds are in this run. */
struct SettingsRuntimeDefaults
{
    QString MyDocumentsFolder;
    QString DesignFolder;                ///< the program's design folder
    QString ArchiveRootPath;             ///< DvArchive.FullPath of RootArchive
    QString DefaultArchiveFormCopyRight; ///< from BuildVersionText
    QString DefaultArchiveFormComment;
    QString ServerDirectory;

    /** The documents folder and the server directory of this user; the rest stays empty. */
    static SettingsRuntimeDefaults standard();
};

using SettingMember = std::variant<bool Settings::*, qint16 Settings::*, qint32 Settings::*, QString Settings::*,
                                   TabItemTable Settings::*, ServerListTable Settings::*>;

/** One row of the key table. */
struct SettingsKey
{
    SettingsSection section;
    QString name;
    SettingForm form;
    SettingValue defaultValue; ///< for SettingDefault::Fixed
    SettingDefault defaultKind;
    SettingMember member;
    int index = -1; ///< record number of a tab record, entry of the server list

    bool isMachine() const
    {
        return section == SettingsSection::MachineOptions || section == SettingsSection::MachinePlatform;
    }
    QString sectionName(const QString& serverName) const;
    SettingValue defaultFor(const SettingsRuntimeDefaults& defaults) const;

    /** The value as it is stored: flags as "1"/"0", numbers as integers. */
    SettingValue storedValue(const Settings& s) const;
    /**
     * Converts a value read into the member. A value that does not fit the member's type
     * (no number, or outside 16 bits) leaves it as it was and returns false.
     */
    bool apply(Settings& s, const SettingValue& value) const;

    /** Reads the key (its default when missing) into the member; false when it kept its value. */
    bool load(Settings& s, SettingsStore& store, const QString& serverName,
              const SettingsRuntimeDefaults& defaults) const;
    void save(const Settings& s, SettingsStore& store, const QString& serverName) const;
    void remove(SettingsStore& store, const QString& serverName) const;
};

/** Every key, in the order of the key table. */
const std::vector<SettingsKey>& settingsKeys();

/** The row of a key, found case-blind; nullptr when there is none. */
const SettingsKey* findSettingsKey(SettingsSection section, QStringView name);

/** A flag as read: on exactly when the value is "1" ("true" and "yes" are off). */
bool settingFlag(const SettingValue& value);
/** A value as a number, as a conversion to a 32-bit integer would give it; nullopt when it is none. */
std::optional<qint32> settingNumber(const SettingValue& value);

/** The stored text of tab record `record` of a pane's table. */
QString tabRecordText(const TabItemTable& table, int record);
/** Spreads a stored tab record over the slots from 8 × record on; pieces past slot 39 are dropped. */
void applyTabRecord(TabItemTable& table, int record, const QString& text);

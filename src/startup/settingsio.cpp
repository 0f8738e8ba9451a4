/*
 * Moves the stored settings between the settings store, the Settings members and the running
 * session. Every access goes by section and name through findSettingsKey, whose entry knows which
 * member and stored value belong together. LoadSettings reads the keys and copies many of them
 * into Session and Options, so it needs the server name, user rights and root archive in place
 * first. SaveSettings goes the other way: it copies the session state into the members, then
 * writes them. CheckSettingsVersion, DeleteAllSettings and WriteAppInformation let StartUp drop
 * the settings of another program version before the load.
 */
#include "common/filehelpers.h"
#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "platform/core/appinfo.h"
#include "platform/core/programfolders.h"
#include "platform/fs/filesystem.h"
#include "platform/settings/settingsstore.h"
#include "rights/useradmin.h"
#include "startup/startup.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

using Sec = SettingsSection;

// LoadSettings reaches these through textMember, so each name must be a text key of "Options" in
// the key table.
const QStringList kFolderKeys{u"AttachmentFolder"_s, u"HTMLMailFolder"_s,  u"FaxFolder"_s,    u"EMLFolder"_s,
                              u"VCFFolder"_s,        u"VoiceMailFolder"_s, u"CommentFolder"_s};
const QStringList kPathBoxKeys{u"DisplayLMOXArchiveFullPath"_s, u"DisplayRMOXArchiveFullPath"_s,
                               u"DisplayFolderShareName"_s};
const QStringList kDisplayKeys{u"DisplayFileIcons"_s, u"DisplayArcSize"_s, u"DisplayCircularReferences"_s,
                               u"DisplayHiddenChar"_s, u"SeparateAttachmentsFolder"_s};
// One list drives loading, saving and deleting these keys, and DeleteAllSettings also uses it to
// leave them out of its main pass. A name added here must be a text key of "Options".
const QStringList kLastFileKeys{u"LastDocFile"_s,     u"LastExpFile"_s,     u"LastImpFile"_s,
                                u"LastArcStatFile"_s, u"LastMsgStatFile"_s, u"LastMailExportFile"_s};
// Used for the save. LoadWindowGeometry holds the same twelve names in its own order, so a new key
// has to go into both lists.
const QStringList kGeometryKeys{u"VwWidth"_s, u"VwHeight"_s, u"VwTop"_s,    u"VwlLeft"_s,
                                u"VwrLeft"_s, u"ViewMode"_s, u"FrmWidth"_s, u"FrmHeight"_s,
                                u"FrmTop"_s,  u"DnWidth"_s,  u"DnTop"_s,    u"WindowsState"_s};
const QStringList kAddressKeys{u"ExcelAddressForm"_s,     u"CSVAddressForm"_s,         u"GWAddressForm"_s,
                               u"ExcelAddressPath"_s,     u"CSVAddressPath"_s,         u"VCFAddressPath"_s,
                               u"GWAddressPath"_s,        u"DefaultAddressbookName"_s, u"ExcelUserListPath"_s,
                               u"CSVUserListPath"_s,      u"ExcelUserListForm"_s,      u"CSVUserListForm"_s,
                               u"UserListExportFormat"_s, u"UserListSeparator"_s};
const QStringList kSortKeys{
    u"LMOXSortingMode"_s, u"LMOXSortingDirection"_s, u"LMOXRoutingSortingMode"_s, u"LMOXRoutingSortingDirection"_s,
    u"RMOXSortingMode"_s, u"RMOXSortingDirection"_s, u"RMOXRoutingSortingMode"_s, u"RMOXRoutingSortingDirection"_s,
    u"FSSortingMode"_s,   u"FSSortingDirection"_s};
const QStringList kViewModeKeys{u"LMOXViewModeRouting"_s, u"RMOXViewModeRouting"_s, u"LMOXViewMode"_s,
                                u"RMOXViewMode"_s};

// Ties together what the load and save loops need for one pane, so that all three panes run
// through the same code.
struct TabPane
{
    QString countKey;
    QString recordPrefix;
    // A pointer to member: LoadSettings loads countKey and then reads the number through it with
    // st.*pane.count.
    qint16 Settings::*count;
};
const TabPane kTabPanes[] = {
    {u"LMOXTabItemCount"_s, u"LMOXTabItem"_s, &Settings::LMOXTabItemCount},
    {u"RMOXTabItemCount"_s, u"RMOXTabItem"_s, &Settings::RMOXTabItemCount},
    {u"RFSTabItemCount"_s, u"RFSTabItem"_s, &Settings::RFSTabItemCount},
};

/** The member of a text key of "Options". */
QString& textMember(Settings& s, const QString& name)
{
    // The name must exist in the key table, since the lookup result is used without a test, and
    // its member must be a QString: std::get throws std::bad_variant_access for another type. The
    // result is a reference, so callers change the setting in place.
    return s.*std::get<QString Settings::*>(findSettingsKey(Sec::Options, name)->member);
}

// Builds the name of one record, counted from 0: prefix "LMOXTabItem" with n = 2 gives
// "LMOXTabItem(2)". Load and save both use it, which keeps their names the same.
QString tabKey(const TabPane& pane, int n) { return pane.recordPrefix + u'(' + QString::number(n) + u')'; }

} // namespace

// Covers the defaults that stay the same during a load, which is why LoadSettings can work them
// out once and keep them. The archive root is left empty if the root archive yields no path.
SettingsRuntimeDefaults Startup::fixedDefaults() const
{
    SettingsRuntimeDefaults d = SettingsRuntimeDefaults::standard();
    d.DesignFolder = AddBackslash(ProgramFolders::installFolder()) + u"Designs"_s;
    d.ArchiveRootPath = m_ctx.session.RootArchive.FullPath().value_or(QString());
    return d;
}

// Loads one key into its member of settings(). An unknown name stops a debug build at the
// assertion; a release build returns false and leaves the members alone.
bool Startup::loadKey(SettingsSection section, const QString& name)
{
    const SettingsKey* key = findSettingsKey(section, name);
    Q_ASSERT(key);
    if (!key)
        return false;
    SettingsRuntimeDefaults d = m_loadDefaults ? *m_loadDefaults : fixedDefaults();
    // These three come from the session on each call, even when the kept defaults are used:
    // LoadSettings fills in the footer texts only after it has stored m_loadDefaults, so the kept
    // copy would lack them.
    d.MyDocumentsFolder = session().MyDocumentsFolder;
    d.DefaultArchiveFormCopyRight = session().DefaultArchiveFormCopyRight;
    d.DefaultArchiveFormComment = session().DefaultArchiveFormComment;
    return key->load(settings(), m_store, session().ServerName, d);
}

// Writes what the member holds at this moment, so a caller must bring settings() up to date first.
void Startup::saveKey(SettingsSection section, const QString& name)
{
    const SettingsKey* key = findSettingsKey(section, name);
    Q_ASSERT(key);
    if (key)
        key->save(settings(), m_store, session().ServerName);
}

// Touches the store alone; the member in settings() keeps its value, and a later saveKey would
// write it again.
void Startup::removeKey(SettingsSection section, const QString& name)
{
    const SettingsKey* key = findSettingsKey(section, name);
    Q_ASSERT(key);
    if (key)
        key->remove(m_store, session().ServerName);
}

void Startup::LoadWindowGeometry()
{
    for (const QString& name :
         {u"ViewMode"_s, u"FrmWidth"_s, u"FrmHeight"_s, u"FrmTop"_s, u"WindowsState"_s, u"VwWidth"_s, u"VwHeight"_s,
          u"VwTop"_s, u"VwlLeft"_s, u"VwrLeft"_s, u"DnWidth"_s, u"DnTop"_s}) {
        loadKey(Sec::GlobalSettings, name);
        // The session keeps this as -1 or 0: a stored ViewMode of 1 becomes -1, while 0 or 2
        // becomes 0.
        if (name == u"ViewMode")
            session().SavedViewMode = settings().ViewMode == 1 ? -1 : 0;
    }
}

void Startup::LoadSettings()
{
    Session& s = session();
    Settings& st = settings();
    // A hundred keys and more: one lock of the settings file for all of them, and the folders
    // their defaults name looked up once (the root archive stays what the logon found).
    const SettingsStore::ReadScope reads(m_store);
    m_loadDefaults = fixedDefaults();
    // Drops the kept defaults however the method is left, so a later loadKey works them out anew
    // from the root archive of that time.
    const auto forget = qScopeGuard([this] { m_loadDefaults.reset(); });
    SettingsRuntimeDefaults footer;
    // Has to run before the ArchiveForm keys are loaded further down, because loadKey hands these
    // session texts on as defaults.
    BuildVersionText(footer);
    s.DefaultArchiveFormCopyRight = footer.DefaultArchiveFormCopyRight;
    s.DefaultArchiveFormComment = footer.DefaultArchiveFormComment;
    loadKey(Sec::Options, u"AutoSaveSettings"_s);
    // Needed early: the choice between the last archives and the root archive below compares it
    // with the present rights.
    loadKey(Sec::Options, u"LastUserRights"_s);
    LoadWindowGeometry();
    loadKey(Sec::GlobalSettings, u"LastActiveView"_s);
    loadKey(Sec::GlobalSettings, u"EnableBalloonTips"_s);

    if (s.StartArgKind == 2) {
        const qsizetype slash = s.StartPathArg.lastIndexOf(u'/');
        // Keeps the folder part with its slash: "/data/in/a.txt" gives "/data/in/". Without a
        // slash the path is empty and the folder check further down decides.
        s.FileViewPath = slash < 0 ? QString() : s.StartPathArg.left(slash + 1);
    } else {
        loadKey(Sec::Server, u"LastUsedPath"_s);
        // The stored folder gets its trailing separator back.
        st.LastUsedPath = AddBackslash(st.LastUsedPath);
        s.FileViewPath = st.LastUsedPath;
    }

    // Loaded even if the folder is not made now, because EnsureTempFolder later reads
    // settings().TempDirPath to make it.
    loadKey(Sec::Server, u"TempDirPath"_s);
    // A batch run makes it only for a command that needs one (a search does not), not for nothing.
    m_tempFolderPending = s.BatchMode && m_batchStart;
    if (!m_tempFolderPending)
        InitTempFolder(st.TempDirPath);
    loadKey(Sec::Options, u"TICDisplayFile"_s);

    if (s.StartArgKind == 0 || s.StartArgKind == 2) {
        // The last archives are reopened only if the user has the same rights as at the last full
        // save; otherwise both sides start at the root archive.
        if (!s.IgnoreLastArchives && st.LastUserRights == s.UserRights) {
            // Falls back to the root archive in two cases: the stored archive cannot be got, or it
            // is restricted and the user lacks the Admin right.
            const auto restore = [&](const QString& stored) {
                auto found = s.DvSession.GetArchive(stored);
                DvArchive archive = found ? *found : s.RootArchive;
                if (!(s.UserRights & DvUserRight::Admin) && archive.Restricted())
                    archive = s.RootArchive;
                return archive;
            };
            loadKey(Sec::Server, u"LastUsedCArchive"_s);
            s.LeftArchive = restore(st.LastUsedCArchive);
            loadKey(Sec::Server, u"LastUsedDArchive"_s);
            s.RightArchive = restore(st.LastUsedDArchive);
        } else {
            s.LeftArchive = s.RootArchive;
            s.RightArchive = s.RootArchive;
        }
    } else if (s.StartArgKind == 1) {
        OpenStartArchives();
    }

    loadKey(Sec::Server, u"RestoreViewTabsMode"_s);
    for (const TabPane& pane : kTabPanes) {
        loadKey(Sec::Server, pane.countKey);
        // A stored count of 2 loads records 0 and 1; a count of 7 loads 0 to 4, and the count
        // member itself stays 7. Zero or less loads none.
        const int count = st.*pane.count;
        // Records beyond the fifth have no slots and change nothing.
        for (int n = 0; n < count && n < 5; ++n)
            loadKey(Sec::Server, tabKey(pane, n));
    }

    // Comes after both branches that set FileViewPath, so it catches a vanished folder from the
    // start argument as well as from the store.
    if (!FileSystem::FolderExists(s.FileViewPath))
        s.FileViewPath = AddBackslash(ProgramFolders::dataFolder());

    for (const QString& name : kPathBoxKeys)
        loadKey(Sec::GlobalSettings, name);

    for (const QString& name : kDisplayKeys)
        loadKey(Sec::Options, name);
    for (const QString& name : kFolderKeys) {
        loadKey(Sec::Options, name);
        QString& folder = textMember(st, name);
        // "Files/" loads as "Files".
        if (folder.endsWith(u'/'))
            folder.chop(1);
    }
    Options& o = m_ctx.options;
    loadKey(Sec::Options, u"NoDuplicateFiles"_s);
    // From here on, several settings are also copied into Options. Each copy must follow its
    // loadKey, or it would carry the value from before the load.
    o.copyMove.CopyDstNum = st.NoDuplicateFiles;
    loadKey(Sec::Options, u"MakeIndex"_s);
    o.mailArchive.CopyMakeIdx = st.MakeIndex;
    loadKey(Sec::Options, u"CreateAutorunInf"_s);
    // Without this right the stored value is not even read and the setting is off. The copy to
    // CopyDelArcs comes afterwards so that it takes this result.
    if (s.UserRights & DvUserRight::CopyMoveArchives)
        loadKey(Sec::Options, u"DeleteArchive"_s);
    else
        st.DeleteArchive = false;
    loadKey(Sec::Options, u"DeleteFolder"_s);
    o.copyMove.CopyDelArcs = st.DeleteArchive;
    o.copyMove.FSDeleteDirs = st.DeleteFolder;
    for (const QString& name :
         {u"ClearErrorLog"_s, u"CopyAsViewed"_s, u"RefreshArchiveSyncToTreeView"_s, u"DateIndexSortedUp"_s,
          u"TICIntegration"_s, u"MultiPartFiles"_s, u"HideMailArcHelperFiles"_s, u"SizeCheck"_s})
        loadKey(Sec::Options, name);

    s.LeftLimitActive = true;
    s.RightLimitActive = true;
    // Needs TICIntegration, which the loop just above has loaded.
    SetDicIntegration(st.TICIntegration);

    loadKey(Sec::Options, u"AddressExportFormat"_s);
    o.addressBook.AddrExportFormat = qint16(st.AddressExportFormat);
    loadKey(Sec::Options, u"AddressImportFormat"_s);
    o.addressBook.AddrImportFormat = qint16(st.AddressImportFormat);
    loadKey(Sec::Options, u"CSVSeparator"_s);
    o.addressBook.AddrCsvSeparator = st.CSVSeparator;
    loadKey(Sec::Options, u"NABSeparator"_s);
    o.addressBook.AddrNabSeparator = st.NABSeparator;
    for (const QString& name : {u"DvItemFilter"_s, u"DvInhibitItems"_s, u"MaxItemCount"_s})
        loadKey(Sec::Options, name);
    for (const QString& name : kViewModeKeys)
        loadKey(Sec::Options, name);

    loadKey(Sec::Options, u"DesignPath"_s);
    // The default in fixedDefaults does not help when a path is stored but its folder is gone, so
    // the same folder is set again here. This happens before LoadDesignTemplates runs.
    if (!FileSystem::FolderExists(st.DesignPath))
        st.DesignPath = AddBackslash(ProgramFolders::installFolder()) + u"Designs"_s;
    loadKey(Sec::Options, u"ArchiveDesign"_s);
    LoadDesignTemplates();

    for (const QString& name : kAddressKeys)
        loadKey(Sec::Options, name);
    for (const QString& name : kSortKeys)
        loadKey(Sec::Options, name);
    for (const QString& name :
         {u"AddressOverwrite"_s, u"AddressEnableSubarchive"_s, u"UserListOverwrite"_s, u"ViewTabs"_s,
          u"ExternalApplication"_s, u"ArchiveFormCopyRight"_s, u"ArchiveFormComment"_s})
        loadKey(Sec::Options, name);
    LoadLastFiles();
    LoadServerList();

    // Our own keys: the editor, the network root and the administrators' group.
    loadKey(Sec::Platform, u"TextEditor"_s);
    loadKey(Sec::Platform, u"NetworkRoot"_s);
    // Startup::IsUserAdmin tests against this group, and SaveSettings and DeleteAllSettings call
    // it before they touch "MachineOptions".
    loadKey(Sec::MachinePlatform, u"AdminGroup"_s);
    // Set last on purpose: ShutDown saves only if this is true, so a start that ends before this
    // point does not write half-loaded settings over the stored ones.
    m_settingsLoaded = true;
}

// Works in two stages. AutoSaveSettings, the machine option and the program information are
// written on every call; the rest follows only with force or with AutoSaveSettings on.
void Startup::SaveSettings(bool force)
{
    Session& s = session();
    Settings& st = settings();
    SettingsStore::Transaction transaction(m_store);
    // Stands before the early return so that switching automatic saving off is itself remembered.
    saveKey(Sec::Options, u"AutoSaveSettings"_s);
    // Both tests must pass: the Admin right in OriginalUserRights and membership as IsUserAdmin
    // sees it.
    const bool machineAdmin = (s.OriginalUserRights & DvUserRight::Admin) && IsUserAdmin(QString(), QString());
    if (machineAdmin) {
        st.ForceStandardRights = s.ForceStandardRights;
        saveKey(Sec::MachineOptions, u"ForceStandardRights"_s);
    }
    WriteAppInformation();
    if (!force && !st.AutoSaveSettings)
        return;

    // What the variables stand for at this moment.
    st.LastUsedCArchive = s.LeftArchive.FullPath().value_or(QString());
    // Like the lines around it, this refreshes a member from the session, because saveKey reads
    // only settings(). It must stay ahead of the saveKey calls below.
    st.LastUsedDArchive = s.RightArchive.FullPath().value_or(QString());
    st.LastUsedPath = s.FileViewPath;
    // Not the folder in use: if InitTempFolder had to fall back to its private default, this still
    // holds the path it was given, so the fallback is not stored.
    st.TempDirPath = m_tempDirPathToStore;
    // Belongs with the two archive paths: the next load restores them only if these rights match.
    st.LastUserRights = s.UserRights;
    st.LastUsedServer = s.ServerName;

    for (const QString& name : kGeometryKeys)
        saveKey(Sec::GlobalSettings, name);
    saveKey(Sec::GlobalSettings, u"LastActiveView"_s);
    saveKey(Sec::GlobalSettings, u"EnableBalloonTips"_s);
    for (const QString& name : {u"LastUsedCArchive"_s, u"LastUsedDArchive"_s, u"LastUsedPath"_s, u"TempDirPath"_s})
        saveKey(Sec::Server, name);
    for (const TabPane& pane : kTabPanes) {
        saveKey(Sec::Server, pane.countKey);
        // Goes through all five slots whatever the count says, unlike the load, which stops at the
        // count.
        for (int n = 0; n < 5; ++n)
            saveKey(Sec::Server, tabKey(pane, n));
    }
    for (const QString& name : kPathBoxKeys)
        saveKey(Sec::GlobalSettings, name);
    for (const QString& name : kDisplayKeys)
        saveKey(Sec::Options, name);
    for (const QString& name : kFolderKeys)
        saveKey(Sec::Options, name);
    for (const QString& name :
         {u"NoDuplicateFiles"_s, u"MakeIndex"_s, u"CreateAutorunInf"_s, u"DeleteArchive"_s, u"DeleteFolder"_s,
          u"ClearErrorLog"_s, u"CopyAsViewed"_s, u"RefreshArchiveSyncToTreeView"_s, u"DateIndexSortedUp"_s,
          u"TICIntegration"_s, u"TICDisplayFile"_s, u"MultiPartFiles"_s, u"HideMailArcHelperFiles"_s, u"SizeCheck"_s})
        saveKey(Sec::Options, name);
    // Applies the setting again, as it may have changed since LoadSettings did so.
    SetDicIntegration(st.TICIntegration);
    for (const QString& name :
         {u"AddressExportFormat"_s, u"AddressImportFormat"_s, u"CSVSeparator"_s, u"NABSeparator"_s, u"DvItemFilter"_s,
          u"DvInhibitItems"_s, u"MaxItemCount"_s, u"DesignPath"_s, u"ArchiveDesign"_s})
        saveKey(Sec::Options, name);
    for (const QString& name : kAddressKeys)
        saveKey(Sec::Options, name);
    for (const QString& name : kSortKeys)
        saveKey(Sec::Options, name);
    for (const QString& name :
         {u"UserListOverwrite"_s, u"AddressOverwrite"_s, u"AddressEnableSubarchive"_s, u"ViewTabs"_s})
        saveKey(Sec::Options, name);
    saveKey(Sec::Server, u"RestoreViewTabsMode"_s);
    saveKey(Sec::Options, u"ExternalApplication"_s);
    saveKey(Sec::Options, u"LastUserRights"_s);
    for (const QString& name : kViewModeKeys)
        saveKey(Sec::Options, name);
    // LastUsedServer is read back by Main before the logon, to choose the server, and so has no
    // line in LoadSettings.
    for (const QString& name : {u"ArchiveFormCopyRight"_s, u"ArchiveFormComment"_s, u"LastUsedServer"_s})
        saveKey(Sec::Options, name);
    SaveLastFiles();
    UpdateServerList();
}

// Clears the store but not settings(). StartUp calls it before LoadSettings, which then finds the
// removed keys missing.
void Startup::DeleteAllSettings()
{
    Session& s = session();
    SettingsStore::Transaction transaction(m_store);
    if ((s.OriginalUserRights & DvUserRight::Admin) && IsUserAdmin(QString(), QString()))
        removeKey(Sec::MachineOptions, u"ForceStandardRights"_s);

    // "GlobalSettings": every key of the program's but the server list, which goes only as far
    // as this process has read it. The server directory is ours and stays.
    for (const SettingsKey& key : settingsKeys())
        if (key.section == Sec::GlobalSettings && key.index < 0 && key.name != u"DvServerDirectory")
            key.remove(m_store, s.ServerName);
    // Entries are named by position: a list of two removes "DvServer0" and "DvServer1".
    if (m_serverListLoaded)
        for (int i = 0; i < int(settings().ServerList.size()); ++i)
            removeKey(Sec::GlobalSettings, u"DvServer"_s + QString::number(i));

    for (const QString& name : {u"LastUsedCArchive"_s, u"LastUsedDArchive"_s, u"LastUsedPath"_s, u"TempDirPath"_s})
        removeKey(Sec::Server, name);

    // "Options" but AutoSaveSettings; the client entries go before the address keys, the
    // last-used files last of all.
    for (const SettingsKey& key : settingsKeys()) {
        if (key.section != Sec::Options || key.name == u"AutoSaveSettings" || kLastFileKeys.contains(key.name))
            continue;
        // Hooked to this key's turn in the loop, so the order of settingsKeys() decides when the
        // integration is switched off.
        if (key.name == u"AddressExportFormat")
            SetDicIntegration(false);
        key.remove(m_store, s.ServerName);
    }
    DeleteLastFiles();
}

// True if the stored major and minor numbers equal the program's; a key that fails to load counts
// as a mismatch. The revision is not compared: going from 3.2.1 to 3.2.5 keeps the settings, going
// to 3.3.0 makes StartUp delete them.
bool Startup::CheckSettingsVersion()
{
    // A local object takes the loaded numbers, so the check leaves the members in settings()
    // unchanged.
    Settings stored;
    const SettingsKey* major = findSettingsKey(Sec::Information, u"MajorVersion");
    const SettingsKey* minor = findSettingsKey(Sec::Information, u"MinorVersion");
    const SettingsRuntimeDefaults none;
    if (!major->load(stored, m_store, QString(), none) || !minor->load(stored, m_store, QString(), none))
        return false;
    return stored.MajorVersion == AppInfo::versionMajor() && stored.MinorVersion == AppInfo::versionMinor();
}

// Records the running version, which is what lets CheckSettingsVersion succeed at the next start.
void Startup::WriteAppInformation()
{
    Settings& st = settings();
    st.Application = AppInfo::product();
    st.CopyRight = AppInfo::copyright();
    st.MajorVersion = qint16(AppInfo::versionMajor());
    st.MinorVersion = qint16(AppInfo::versionMinor());
    st.Revison = qint16(AppInfo::versionRevision());
    // The names are lookup keys and must be spelled exactly as in the key table.
    for (const QString& name : {u"Application"_s, u"CopyRight"_s, u"MajorVersion"_s, u"MinorVersion"_s, u"Revison"_s})
        saveKey(Sec::Information, name);
}

void Startup::LoadLastFiles()
{
    for (const QString& name : kLastFileKeys) {
        loadKey(Sec::Options, name);
        QString& value = textMember(settings(), name);
        // The trailing separator goes first; otherwise the last slash would be the final character
        // and the path itself would be checked instead of its parent. A path whose folder is gone
        // becomes empty, and the next full save stores it that way.
        value = CheckLastFileFolder(RemoveBackslash(value));
    }
}

void Startup::SaveLastFiles()
{
    for (const QString& name : kLastFileKeys)
        saveKey(Sec::Options, name);
}

void Startup::DeleteLastFiles()
{
    for (const QString& name : kLastFileKeys)
        removeKey(Sec::Options, name);
}

// Returns the normalized path if its folder can be got, otherwise an empty string. The file itself
// need not exist.
QString Startup::CheckLastFileFolder(const QString& path)
{
    const QString p = NormalizeUncPath(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // "/data/out/list.txt" gives the folder "/data/out". For "/list.txt" the slash is at 0 and the
    // part before it would be empty, so "/" is set explicitly.
    const QString folder = slash == 0 ? u"/"_s : p.left(slash);
    return FileSystem::GetFolder(folder) ? p : QString();
}

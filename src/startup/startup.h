#pragma once

#include "common/appcontext.h"
#include "common/sessionport.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/silentui.h"
#include "properties/sendstatustable.h"

#include <QString>
#include <functional>
#include <optional>

class SettingsStore;
class StartupHost;
class InstanceLock;

/**
 * @brief The program's spine: entry, start-up, restart and shutdown, the command line and
 * the hand-over of a second start, the logon, loading and saving the settings, the file
 * types and the client integration, the design templates and the dialogs' start values.
 *
 * The procedures keep their state in the AppContext (Session, Settings, Options); boxes go
 * through AppContext::ui, windows through the StartupHost. "Ending the program" marks this
 * object ended and asks the host to leave the event loop; every procedure that may end the
 * program stops there, so nothing runs after an end.
 */
class Startup : public SessionPort
{
public:
    Startup(AppContext& context, SettingsStore& store, StartupHost& host, QString commandLine,
            InstanceLock* instanceLock = nullptr);
    ~Startup() override;
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Program entry, start-up and shutdown

    /** Takes the way of this start; afterwards ended() tells whether the program lives on in its windows. */
    void Main();
    bool StartUp();
    void RestartSession() override;
    void ShutDown();
    void DeleteTempFolder() override;
    void ConfirmExit(bool ask);
    void InitFileSystem();
    void InitTempFolder(const QString& folder) override;
    void EnsureTempFolder() override;
    void InitTabArrays();
    QString BuildWindowTitle() const;

    // Second-start hand-over

    void WriteHandOverFile();
    bool HandOverFileExists() const;
    QString ReadHandOverFile() const;
    void DeleteHandOverFile() const;
    /** MoxDeskDisplayParms.mox in the runtime folder. */
    QString handOverFilePath() const;
    /**
     * The interchange timer's tick, less the pane work: when a hand-over file waits, handles its
     * line and opens what it names. True when a line was handled (the panes need a refresh).
     */
    bool HandleHandOver();

    // Command line and saved command line

    void ParseCommandLine();
    void ReadSaveCmdLineMode();
    void WriteSaveCmdLineMode();
    void OpenStartArchives();
    /** MoxDeskLine.txt in the data folder. */
    static QString savedCommandLinePath();
    /** The help box text of "-?" and "-h". */
    static QString helpText();

    // Logon, session and server change

    bool LogonDvHost();
    void ApplyForceStandardRights();
    void FindArchiveRootDrive();
    void LoadServerList();
    void UpdateServerList();
    bool ChangeDorvanServer();

    // Settings load, save and reset

    void LoadSettings();
    void SaveSettings(bool force) override;
    void DeleteAllSettings() override;
    bool CheckSettingsVersion();
    void WriteAppInformation();
    void LoadLastFiles();
    void SaveLastFiles();
    void DeleteLastFiles();
    static QString CheckLastFileFolder(const QString& path);
    void LoadWindowGeometry();

    // File types and client integration

    void RegisterFileTypes();
    void UnregisterFileTypes();
    void RegisterFileType(const QString& extension);
    void UnregisterFileType(const QString& extension);
    void DeleteLogFiles();
    void SetDicIntegration(bool enable);
    void BackupOmbrelIni();
    void EditOmbrelIniCommand(const QString& entryName, const QString& option, bool enable);
    /** ombrel.ini in the folder named by windir (else WINDIR); empty when neither is set. */
    static QString ombrelIniPath();

    // Design templates and option defaults

    void LoadDesignTemplates() override;
    void InitDefaultOptions();

    /** IsUserAdmin of the rights code. */
    bool IsUserAdmin(const QString& server, const QString& userName) override;

    /** True once the program has been ended; nothing further runs. */
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }
    /** True once this process has loaded its settings (a shutdown before that saves nothing). */
    bool settingsLoaded() const { return m_settingsLoaded; }

    const SendStatusTable& sendStatusTable() const { return m_sendStatus; }
    AppContext& context() { return m_ctx; }
    SettingsStore& store() { return m_store; }

    /** True for a command line that starts a batch run ("-b" with a ":"). */
    static bool isBatchLine(const QString& line);
    /** Where a batch start says why it did not succeed (stderr unless replaced). */
    void setBatchMessageSink(std::function<void(const QString&)> sink) { m_batchMessages = std::move(sink); }

    /** Writes a whole file in place of the old one; the old one stays on failure. */
    using FileWriter = std::function<bool(const QString& path, const QByteArray& data)>;
    static bool replaceFileAtomically(const QString& path, const QByteArray& data);
    /** How ombrel.ini is rewritten (tests inject failures). */
    void setOmbrelWriter(FileWriter writer) { m_ombrelWriter = std::move(writer); }

private:
    void end(int exitCode = 0);
    /** A batch start that cannot run: one line on stderr, then the end with that status. */
    void batchFailed(int status, const QString& reason);
    Session& session() { return m_ctx.session; }
    Settings& settings() { return m_ctx.settings; }
    UiPort& ui();
    int msgBox(const QString& text, int style, const QString& title);

    SettingsRuntimeDefaults fixedDefaults() const;
    bool loadKey(SettingsSection section, const QString& name);
    void saveKey(SettingsSection section, const QString& name);
    void removeKey(SettingsSection section, const QString& name);

    AppContext& m_ctx;
    SettingsStore& m_store;
    StartupHost& m_host;
    QString m_commandLine;
    InstanceLock* m_instanceLock = nullptr;
    SilentUi m_silentUi;
    SendStatusTable m_sendStatus;
    FileWriter m_ombrelWriter;
    bool m_batchStart = false; ///< the command line starts a batch run: no window, not even for the logon
    /// A batch run's start reads the settings file under one lock, until its command runs.
    std::optional<SettingsStore::ReadScope> m_batchStartReads;
    std::function<void(const QString&)> m_batchMessages;

    bool m_ended = false;
    int m_exitCode = 0;
    bool m_settingsLoaded = false;
    bool m_serverListLoaded = false;
    bool m_tempFolderOwned = false;   ///< TempFolder is a work folder this program made and marked
    bool m_tempFolderPending = false; ///< a batch run's work folder, made when its command needs one
    QString m_tempDirPathToStore;     ///< what the save writes into TempDirPath
    /// While LoadSettings runs: the defaults that do not change during it, looked up once.
    std::optional<SettingsRuntimeDefaults> m_loadDefaults;
    int m_startGeneration = 0;
    bool m_lastStartUpResult = false;
    bool m_ignoreSavedLine = false;
    bool m_useSavedLineWithoutAsking = false;
};

/** The client-integration edit of one entry kind on the text of ombrel.ini; nullopt when nothing changes. */
std::optional<QString> EditOmbrelIniText(const QString& text, const QString& entryName, const QString& entryLine,
                                         bool enable);

/** Marks a folder as a work folder of this program, and tells one so marked. */
namespace WorkFolder {
inline constexpr QStringView MarkerName = u".moxdesk-workfolder";
/** The default work folder: the system's temporary folder + "/$$MoxDesk-" + uid. */
QString defaultPath();
bool isMarked(const QString& folder);
/** Creates the folder's last level (mode 0700) and marks it; uses it when it is ours and marked already. */
bool createMarked(const QString& folder);
/** The default made and marked, or a fresh private folder when the default is not ours; "" on failure. */
QString privateDefault();
} // namespace WorkFolder

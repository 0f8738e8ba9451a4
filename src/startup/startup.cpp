#include "startup/startup.h"

#include "batch/batchrunner.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "platform/core/appinfo.h"
#include "platform/core/programfolders.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/instance/instancelock.h"
#include "platform/settings/settingsstore.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "rights/useradmin.h"
#include "startup/startuphost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Startup::Startup(AppContext& context, SettingsStore& store, StartupHost& host, QString commandLine,
                 InstanceLock* instanceLock)
    : m_ctx(context)
    , m_store(store)
    , m_host(host)
    , m_commandLine(std::move(commandLine))
    , m_instanceLock(instanceLock)
    , m_ombrelWriter(&Startup::replaceFileAtomically)
    , m_batchStart(isBatchLine(m_commandLine))
    , m_batchMessages([](const QString& line) {
        const QByteArray text = u"moxdesk: "_s.toLocal8Bit() + line.toLocal8Bit() + '\n';
        std::fputs(text.constData(), stderr);
    })
{
    m_ctx.sessionPort = this;
}

Startup::~Startup()
{
    m_host.ReleaseWindows();
    if (m_ctx.sessionPort == this)
        m_ctx.sessionPort = nullptr;
}

bool Startup::isBatchLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.left(2).toLower() == u"-b" && trimmed.contains(u':');
}

void Startup::batchFailed(int status, const QString& reason)
{
    m_batchMessages(reason);
    end(status);
}

UiPort& Startup::ui()
{
    if (session().BatchMode || m_batchStart || !m_ctx.ui)
        return m_silentUi;
    return *m_ctx.ui;
}

int Startup::msgBox(const QString& text, int style, const QString& title) { return ui().msgBox(text, style, title); }

void Startup::end(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    m_batchStartReads.reset();
    m_host.EndProgram(exitCode);
}

// --- entry

void Startup::Main()
{
    const QString line = m_commandLine.trimmed().toLower();
    const bool another = m_instanceLock && m_instanceLock->anotherInstanceRuns();
    if (line == u"-migrate") {
        if (another) {
            msgBox(u"Im Migrationsmode ist der Mehrfachstart nicht erlaubt."_s, VbMsg::Critical, u"Fehler"_s);
            end(1);
            return;
        }
        InitFileSystem();
        m_host.ShowMigrationDialog();
        end(0);
        return;
    }

    // No dialog waits on a batch start's logon: its reads take the file's lock once, not once each.
    if (m_batchStart)
        m_batchStartReads.emplace(m_store);
    loadKey(SettingsSection::Options, u"LastUsedServer"_s);
    session().ServerName = settings().LastUsedServer;

    if (another && m_batchStart) {
        // A running instance never takes over a control file; the scheduler has to know.
        batchFailed(BatchExit::OtherInstance, u"MOX Desk läuft bereits; die Steuerdatei wird nicht ausgeführt"_s);
        return;
    }
    if (another) {
        // A second start hands its line to the running instance and ends: no log-off, no save.
        LogonDvHost();
        if (m_ended)
            return;
        InitFileSystem();
        LoadSettings();
        WriteHandOverFile();
        m_host.ActivateRunningInstance(BuildWindowTitle());
        end(0);
        return;
    }

    // The first instance clears a hand-over that no one picked up.
    DeleteHandOverFile();
    if (!StartUp()) {
        if (m_batchStart && !m_ended)
            batchFailed(BatchExit::NoStart, u"Die Anmeldung am DvHost ist fehlgeschlagen"_s);
        end(m_ended ? m_exitCode : 1);
    }
}

bool Startup::StartUp()
{
    const int generation = ++m_startGeneration;
    bool result = false;
    const bool logon = LogonDvHost();
    if (m_ended)
        return false;
    // A server change from the logon's dialog has run a whole start-up of its own.
    if (generation != m_startGeneration)
        return m_lastStartUpResult;
    if (!logon) {
        m_lastStartUpResult = false;
        return false;
    }
    FindArchiveRootDrive();
    ParseCommandLine();
    if (m_ended)
        return false;
    {
        // One look at the settings file for the file types, the version and the load.
        const SettingsStore::ReadScope reads(m_store);
        RegisterFileTypes();
        if (!CheckSettingsVersion()) {
            // What stays is this version's, and the record says so: otherwise every start that ends
            // without a save (a batch run, "-w2") deletes again what was stored since.
            SettingsStore::Transaction once(m_store);
            DeleteAllSettings();
            WriteAppInformation();
        }
        InitTabArrays();
        LoadSettings();
    }
    result = true;
    session().Restarting = false;
    session().MainInitDone = false;
    m_lastStartUpResult = result;
    if (session().BatchMode) {
        // A command may run long: another instance's save never waits on it.
        m_batchStartReads.reset();
        const BatchOutcome outcome = RunBatchFile(m_ctx, session().BatchFileName);
        for (const QString& note : outcome.notes)
            m_batchMessages(note);
        if (outcome.status != BatchExit::Done)
            m_batchMessages(outcome.reason);
        // No shutdown (nothing the file set is saved), but no work files and no session are left behind.
        DeleteTempFolder();
        (void)session().DvSession.Logoff();
        end(outcome.status);
        return result;
    }
    m_host.ShowMainWindow();
    return result;
}

void Startup::RestartSession()
{
    m_host.UnloadAllWindows();
    if (m_ended)
        return;
    (void)session().DvSession.Logoff();
    if (!StartUp())
        end(m_ended ? m_exitCode : 1);
}

void Startup::ShutDown()
{
    if (m_ended)
        return;
    DeleteTempFolder();
    if (!session().Restarting) {
        DeleteHandOverFile();
        // Before this process loaded its settings there is nothing of its own to save.
        if (m_settingsLoaded)
            SaveSettings(false);
    }
    (void)session().DvSession.Logoff();
    if (!session().Restarting)
        end(0);
}

void Startup::DeleteTempFolder()
{
    const QString folder = RemoveBackslash(session().TempFolder);
    if (folder.isEmpty() || !FileSystem::FolderExists(folder))
        return;
    // Only a folder this program made and marked is ours to delete (never a user's folder or a root).
    if (!m_tempFolderOwned || !WorkFolder::isMarked(folder) || folder == u"/" || QDir(folder) == QDir::home())
        return;
    ShowWait(true, u"Temporäre Dateien werden gelöscht"_s);
    // Our own work files: what cannot go now is left to the next start, nothing else depends on it.
    (void)FileSystem::DeleteFolder(folder, false);
    ShowWait(false);
    Pump::letEventsRun();
}

bool Startup::IsUserAdmin(const QString& server, const QString& userName)
{
    return ::IsUserAdmin(settings().AdminGroup, server, userName);
}

void Startup::ConfirmExit(bool ask)
{
    if (ask
        && msgBox(u"MOX Desk wirklich beenden?"_s, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton1, u"Ende"_s)
               != VbMsg::Yes)
        return;
    m_host.UnloadAllWindows();
    if (!session().Restarting)
        end(0);
}

void Startup::InitFileSystem()
{
    // The file-system object cannot fail to exist here; only the documents folder is looked up.
    session().MyDocumentsFolder = AddBackslash(ProgramFolders::specialFolder(5, true));
}

void Startup::InitTempFolder(const QString& folder)
{
    const QString given = RemoveBackslash(folder);
    QString chosen;
    if (given.isEmpty())
        chosen = WorkFolder::privateDefault();
    else if (WorkFolder::isMarked(given) || !QFileInfo::exists(given))
        chosen = given; // ours already, or made (and marked) now
    else
        chosen = AddBackslash(given) + u"$$MoxDesk"_s; // a user's folder is never the work folder itself

    m_tempFolderPending = false;
    m_tempFolderOwned = !chosen.isEmpty() && WorkFolder::createMarked(chosen);
    if (m_tempFolderOwned) {
        session().TempFolder = AddBackslash(chosen);
        m_tempDirPathToStore = session().TempFolder;
    } else {
        // Neither found nor creatable: the private default for this run, which the save does not store.
        chosen = WorkFolder::privateDefault();
        m_tempFolderOwned = !chosen.isEmpty();
        session().TempFolder = m_tempFolderOwned ? AddBackslash(chosen) : u"/"_s;
        m_tempDirPathToStore = folder;
    }
    // The folder exists (made above): the call cannot fail, and the API keeps its own folder if it did.
    if (session().DvApi && m_tempFolderOwned)
        (void)session().DvApi->SetTempFolder(RemoveBackslash(session().TempFolder));
}

void Startup::EnsureTempFolder()
{
    if (!m_tempFolderPending)
        return;
    m_tempFolderPending = false;
    InitTempFolder(settings().TempDirPath);
}

void Startup::InitTabArrays()
{
    settings().LMOXTabItems = {};
    settings().RMOXTabItems = {};
    settings().RFSTabItems = {};
}

QString Startup::BuildWindowTitle() const
{
    const DvServer& dv = m_ctx.session.DvSession;
    QString name;
    QString mail;
    if (auto user = dv.CurrentUser()) {
        name = user->Name().value_or(QString());
        mail = user->EMail().value_or(QString());
    }
    QString title = AppInfo::product() + u' ' + QString::number(AppInfo::versionMajor()) + u'.'
                    + QString::number(AppInfo::versionMinor()) + u" - "_s + name + u" ("_s + mail + u')';
    if (dv.Product().value_or(0) == 9)
        title += u" Mobil Offline"_s;
    return title;
}

// --- work folder

namespace WorkFolder {

QString defaultPath() { return QDir::tempPath() + u"/$$MoxDesk-"_s + QString::number(::geteuid()); }

bool isMarked(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    struct stat st
    {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const QString marker = folder + u'/' + MarkerName.toString();
    struct stat mk
    {};
    return ::lstat(QFile::encodeName(marker).constData(), &mk) == 0 && S_ISREG(mk.st_mode) && mk.st_uid == ::geteuid();
}

bool createMarked(const QString& folder)
{
    if (isMarked(folder))
        return true;
    const QByteArray native = QFile::encodeName(folder);
    // Only the last level is made; an existing folder that is not marked belongs to someone else.
    if (::mkdir(native.constData(), 0700) != 0)
        return false;
    // The marker is its name; nothing is written in it.
    if (!FileIo::openNew(folder + u'/' + MarkerName.toString())) {
        (void)FileIo::removeFolder(folder); // ours, made just now: an unmarked one would stay foreign
        return false;
    }
    return true;
}

QString privateDefault()
{
    const QString path = defaultPath();
    if (createMarked(path))
        return path;
    // Taken by something that is not ours (another owner, a link): a fresh folder of our own.
    QByteArray pattern = QFile::encodeName(path + u"-XXXXXX"_s);
    if (!::mkdtemp(pattern.data()))
        return {};
    const QString fresh = QFile::decodeName(pattern);
    if (!FileIo::openNew(fresh + u'/' + MarkerName.toString()))
        return {};
    return fresh;
}

} // namespace WorkFolder

// --- hand-over

QString Startup::handOverFilePath() const
{
    const QString folder =
        m_instanceLock ? m_instanceLock->folder() : ProgramFolders::runtimeFolder().value_or(QString());
    return folder.isEmpty() ? QString() : folder + u"/MoxDeskDisplayParms.mox"_s;
}

void Startup::WriteHandOverFile()
{
    const QString path = handOverFilePath();
    if (path.isEmpty())
        return;
    // Written whole under a temporary name and renamed, so the reader never sees half a line. A line
    // that cannot be handed over changes nothing: the running instance is only brought to the front.
    (void)replaceFileAtomically(path, Cp1252::encode(m_commandLine.trimmed()) + "\r\n");
}

bool Startup::HandOverFileExists() const
{
    const QString path = handOverFilePath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString Startup::ReadHandOverFile() const
{
    auto stream = FileSystem::OpenTextFile(handOverFilePath(), TextStream::ForReading, false);
    if (!stream)
        return {};
    auto line = stream->ReadLine();
    (void)stream->Close();
    return line.value_or(QString());
}

void Startup::DeleteHandOverFile() const
{
    const QString path = handOverFilePath();
    // In our own runtime folder, outside the tree: a file that stays only hands its line over once more,
    // which opens the same archives again and changes nothing.
    if (!path.isEmpty())
        (void)FileIo::remove(path);
}

bool Startup::HandleHandOver()
{
    if (m_ended || !HandOverFileExists())
        return false;
    ParseCommandLine();
    if (m_ended)
        return true;
    OpenStartArchives();
    return true;
}

bool Startup::replaceFileAtomically(const QString& path, const QByteArray& data)
{
    return FileIo::writeAtomic(path, data).has_value();
}

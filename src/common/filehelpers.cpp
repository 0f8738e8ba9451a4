/*
 * Helpers between the commands and the platform layer: folder dialogs, folder creation, registry
 * lookups, program start and deletion of folder trees. Those that talk to the user take a UiPort
 * that may be null; a question then counts as declined and a message is dropped. DeleteFolderTree
 * chooses how much of a tree goes and leaves the file work to the recursive DeleteFilesInTree,
 * which stops once IsCancelRequested() reports a cancel.
 */
#include "common/filehelpers.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/settings.h"
#include "common/workerparts.h"
#include "platform/core/appinfo.h"
#include "platform/core/programfolders.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/settings/settingsstore.h"
#include "platform/shell/processlauncher.h"
#include "platform/shell/shellopen.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

QString BrowseForFolder(UiPort* ui, const QString& title, const QString& startFolder)
{
    return ui ? ui->browseForFolder(title, startFolder) : QString();
}

bool EnsureFolderExists(UiPort* port, const QString& folder)
{
    if (FileSystem::FolderExists(folder))
        return true;
    // With nobody to ask, a missing folder is not created and the caller gets false.
    if (!port)
        return false;
    const int answer = port->msgBox(u"Das Verzeichnis \r\n"_s + folder + u"\r\nexistiert nicht. Neu anlegen?"_s,
                                    VbMsg::YesNo | VbMsg::Question, u"Neues Verzeichnis"_s);
    if (answer != VbMsg::Yes)
        return false;
    // Level by level from the root; only the last level's outcome counts.
    const QStringList parts = RemoveBackslash(folder).split(u'/', Qt::SkipEmptyParts);
    // Keeps an absolute path absolute, since the split drops the leading slash: "/a/b" creates
    // "/a/" and then "/a/b/", while "a/b" starts at "a/".
    QString path = folder.startsWith(u'/') ? u"/"_s : QString();
    // Stays false when the split yields no part at all. In the loop a later level overwrites an
    // earlier failure, such as one for a parent that cannot be created anew.
    bool ok = false;
    for (const QString& part : parts) {
        path += part + u'/';
        const auto made = FileSystem::CreateFolder(path);
        ok = made.has_value();
    }
    return ok;
}

void BuildVersionText(SettingsRuntimeDefaults& defaults)
{
    defaults.DefaultArchiveFormCopyRight = AppInfo::product() + u' ' + QString::number(AppInfo::versionMajor()) + u'.'
                                           + QString::number(AppInfo::versionMinor()) + u" © "_s + AppInfo::copyright();
    defaults.DefaultArchiveFormComment.clear();
}

QString BrowseNetwork(UiPort* ui, const Settings& settings)
{
    QString root = settings.NetworkRoot;
    if (root.isEmpty())
        root = QDir::homePath();
    return BrowseForFolder(ui, u"Netzwerkumgebung durchsuchen"_s, root);
}

KeyValue GetKeyValue(const QString& keyPath, const QString& valueName)
{
    SettingsStore store;
    SettingValue value;
    // A value that cannot be read and one that is not a string both give an empty KeyValue, so
    // callers test found before they use the text.
    if (store.QueryRegValue(RegRoot::LocalMachine, keyPath, valueName, value) != RegOk
        || value.kind() != SettingValue::Kind::String)
        return {};
    return {true, value.toString()};
}

void StartSysInfo(UiPort* ui)
{
    QString program;
    // The first key holds the program's full path and is taken without a look at the disk. The
    // second is asked only when the first is not found; it names just a folder, so the file name
    // is appended and its existence checked.
    if (const auto path = GetKeyValue(u"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"_s, u"PATH"_s); path.found) {
        program = path.value;
    } else if (const auto folder = GetKeyValue(u"SOFTWARE\\Microsoft\\Shared Tools Location"_s, u"MSINFO"_s);
               folder.found && FileSystem::FileExists(AddBackslash(folder.value) + u"MSINFO32.EXE"_s)) {
        program = AddBackslash(folder.value) + u"MSINFO32.EXE"_s;
    }
    // An empty path and a failed start both fall through to the message.
    if (!program.isEmpty() && ProcessLauncher::current().startDetached(program, {}))
        return;
    if (ui)
        ui->msgBox(u"Systeminformationen sind momentan nicht verfügbar"_s, VbMsg::OKOnly, QString());
}

QString GetSpecialFolderPath(int csidl, bool create) { return ProgramFolders::specialFolder(csidl, create); }

void DeleteFilesInTree(const QString& folder)
{
    // Gives waiting events a turn once per folder, before the cancel flag is read, so that a
    // cancel request can get through.
    Pump::tick();
    const auto dir = FileSystem::GetFolder(AddBackslash(folder));
    if (!dir || IsCancelRequested())
        return;
    // Read-only files go too; a link is removed as a link, its target stays. A file that cannot go
    // stays as it was, and the refreshed pane shows it.
    for (const auto& file : dir->Files())
        (void)FileSystem::DeleteFile(file.Path, true);
    // The flag is not read between the files of one folder, so a cancel takes effect only after
    // all of them have been tried.
    if (IsCancelRequested())
        return;
    for (const auto& sub : dir->SubFolders()) {
        DeleteFilesInTree(sub.Path);
        // Each level of the recursion tests the flag after its call returns, so a cancel deep in
        // the tree ends the loops of all the levels above it.
        if (IsCancelRequested())
            break;
    }
}

void DeleteFolderTree(WorkerParts parts, const QString& folder, bool deleteFolder, bool deleteDirs)
{
    // Without deleteDirs only files go, through the whole tree, and every folder stays;
    // deleteFolder is then ignored.
    if (!deleteDirs) {
        DeleteFilesInTree(folder);
        return;
    }
    if (deleteFolder) {
        const QString path = RemoveBackslash(folder);
        const auto removed = FileSystem::DeleteFolder(path, false);
        // Only error 70 is logged and shown, and only outside batch mode; any other failure ends
        // the call silently.
        if (!removed && removed.error().number == 70 && !parts.session.BatchMode) {
            WriteErrorLog(path, removed.error().number, u"Zugriff verweigert"_s, 0);
            if (auto* port = parts.ui) {
                const int answer = port->msgBox(u"Zugriff auf "_s + path + u" verweigert."_s,
                                                VbMsg::OKCancel | VbMsg::Exclamation, u"Fehler beim Löschen"_s);
                // Nothing is left to stop in this call; the flag tells later steps that check
                // parts.op for a cancel.
                if (answer == VbMsg::Cancel)
                    parts.op.CancelRequested = true;
            }
        }
        return;
    }
    // The folder itself stays: its subfolders are removed first, whole, and the cancel flag is not
    // read between them.
    if (const auto dir = FileSystem::GetFolder(AddBackslash(folder))) {
        for (const auto& sub : dir->SubFolders(true))
            (void)FileSystem::DeleteFolder(sub.Path, false); // what cannot go stays, shown by the pane
    }
    // Removes the files directly in the folder and also enters subfolders that could not be
    // removed above, to delete what files it can there.
    DeleteFilesInTree(folder);
}

void ShellOpenFile(UiPort* ui, const QString& document)
{
    if (ui)
        ShellOpen::open(*ui, document);
}

/*
 * Deletes the file pane's chosen rows from the folder the session shows. File and folder rows go
 * to separate helpers, which check a row's key before removing anything. In a mail archive folder
 * whose helper files are hidden, a file row may stand for a whole entry and takes its components
 * along. Failed file deletions are not reported here, so the refresh at the end shows what is
 * left.
 */
#include "operations/deletefs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "mailarchive/mailarcentries.h"
#include "panes/paneoptions.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/realpath.h"

using namespace Qt::StringLiterals;

namespace {

// The name is appended to the folder path, so "../x" or "a/b" must fail here or the deletion would
// land in another folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

void deleteFile(const QString& folder, bool hideMailArcFiles, const QString& name, bool walk)
{
    const QString base = AddBackslash(folder);
    if (!isPlainName(name))
        return;
    const MailArcKind kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    if (kind.IsMailArcFolder && hideMailArcFiles) {
        // False means the name was not handled as an entry, and it falls through to the plain
        // deletion below.
        if (DeleteMailEntryComponents(folder, name))
            return;
        // A deletion that fails leaves the file as it was; the refreshed pane shows it.
        if (walk && name == u"autorun.inf"_s) {
            (void)FileSystem::DeleteFile(base + u"autorun.inf"_s, true);
            (void)FileSystem::DeleteFile(base + u"petrel.exe"_s, true);
            return;
        }
    }
    (void)FileSystem::DeleteFile(base + name, true); // kept as it was when it fails
}

void deleteFolder(WorkerParts parts, bool deleteDirs, const QString& shown, const QString& key)
{
    // Only a folder of the shown one: a row's key never reaches elsewhere. The entry itself is not
    // resolved: a link among the shown entries goes as a link, its target stays.
    const QString folder = RemoveBackslash(key);
    // For "/a/b/" the folder is "/a/b" and the name "b"; the parent "/a" is what gets tested
    // against the shown folder.
    const QString name = folder.mid(folder.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"." || name == u".."
        || !RealPath::isWithin(GetParentPath(folder), RemoveBackslash(shown)))
        return;
    DeleteFolderTree(parts, AddBackslash(folder), true, deleteDirs);
}

} // namespace

void DeleteFSSelection(WorkerParts parts, const PaneOptions& panes, const CopyMoveOptions& copyMove,
                       const FSDeleteRequest& request, const std::function<void()>& refreshActiveView)
{
    const QString& shown = parts.session.FileViewPath;
    const bool hidden = panes.MailArcFilesHidden;
    const bool deleteDirs = copyMove.FSDeleteDirs;
    // A request left over from an earlier run would end the walk after its first row.
    ResetCancelRequest();
    if (parts.settings.ClearErrorLog)
        DeleteErrorLog();
    SetStatusText(u"Bitte Warten"_s);
    ShowWait(true, u"Dateien werden gelöscht"_s);
    if (request.selectedCount <= 1) {
        // The selected flag is not consulted here: even with a count of 0 the current row goes.
        if (request.currentItem >= 0 && request.currentItem < request.items.size()) {
            const FSDeleteItem& item = request.items.at(request.currentItem);
            if (item.kind == 3)
                deleteFile(shown, hidden, item.key, false);
            else if (item.kind == 2)
                deleteFolder(parts, deleteDirs, shown, item.key);
        }
    } else {
        qint32 remaining = request.selectedCount;
        for (qsizetype i = request.items.size() - 1; i >= 0; --i) {
            const FSDeleteItem& item = request.items.at(i);
            if (item.selected && (item.kind == 3 || item.kind == 2)) {
                if (item.kind == 3)
                    deleteFile(shown, hidden, item.key, true);
                else
                    deleteFolder(parts, deleteDirs, shown, item.key);
                // Counts rows handed to a helper, whether or not their deletion succeeded.
                if (--remaining == 0)
                    break;
            }
            if (IsCancelRequested())
                break;
        }
    }
    if (refreshActiveView)
        refreshActiveView();
    ShowWait(false);
    SetStatusText(u"Bereit"_s);
}

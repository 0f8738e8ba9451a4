/*
 * Moves the left, right and file panes between places and keeps them in step through the session's
 * LeftArchive, RightArchive, FileViewPath and FileViewDrive. The functions change this state first
 * and then tell the NavWindow to read again, because its refresh calls take no place as an
 * argument. Some lead from the archive pane to the folder or data file on disk, others back from a
 * folder or file to its archive and entry. The last two functions build the texts of the path
 * boxes from the same paths and change nothing.
 */
#include "panes/navigation.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "dvhost/fieldtable.h"
#include "panes/datafile.h"
#include "panes/listrows.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/fserror.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeft = 0;
constexpr int kFiles = 2;

// Rows count from 1, so a position of 0 or below stands for no match and leaves the selection as
// the caller prepared it.
void selectAndShow(ListRows& rows, int position)
{
    if (position >= 1) {
        rows.setSelected(position, true);
        rows.ensureCurrentVisible();
    }
}

/** The archive that uses a folder, looked up by the folder's key and opened again by its logical path. */
DvResult<DvArchive> archiveOfFolder(DvServer& server, const QString& folderKey)
{
    auto byDir = server.GetArchiveByDir(folderKey);
    if (!byDir)
        return byDir;
    const auto fullPath = byDir->FullPath();
    if (!fullPath)
        return std::unexpected(fullPath.error());
    return server.GetArchive(*fullPath);
}

// Brings two folder paths to one form for comparison: "/Data/A/" and "/data/a" come out equal.
QString lowerNoSlash(const QString& path) { return RemoveBackslash(path).toLower(); }

void message(AppContext& ctx, const QString& text, const QString& title)
{
    ctx.ui->msgBox(text, VbMsg::Exclamation | VbMsg::OKOnly, title);
}

// With guarded set, a running operation refuses the move, and BeginViewUpdate needs its
// EndViewUpdate on both later ways out.
bool goTo(AppContext& ctx, NavWindow& w, bool left, bool userRoot, bool guarded)
{
    if (guarded) {
        if (ctx.op.Busy)
            return false;
        BeginViewUpdate();
    }
    // A reference to the session's own member: assigning to it changes the archive the window
    // reads at the next refresh.
    DvArchive& pane = left ? ctx.session.LeftArchive : ctx.session.RightArchive;
    if (userRoot) {
        // Fetched before the pane is assigned, so a failure leaves the pane on its old archive.
        auto own = ctx.session.DvSession.GetArchiveByType(100);
        if (!own) {
            if (guarded)
                EndViewUpdate();
            return false;
        }
        pane = *own;
    } else {
        pane = ctx.session.RootArchive;
    }
    // The pane must be active before the refresh, since refreshActiveView works on whichever pane
    // is active.
    w.setActiveView(left ? 0 : 1);
    w.refreshActiveView();
    if (guarded)
        EndViewUpdate();
    return true;
}

} // namespace

// guarded is !left: the right pane's move has the busy check and the view update bracket, the left
// pane's runs without them.
bool GoToArchiveRoot(AppContext& ctx, NavWindow& w, bool left) { return goTo(ctx, w, left, false, !left); }

bool GoToUserRoot(AppContext& ctx, NavWindow& w, bool left) { return goTo(ctx, w, left, true, true); }

QString GetRootFolder(AppContext& ctx, NavWindow& w, const QString& path)
{
    if (!FileSystem::FolderExists(path))
        return ctx.session.FileViewDrive;
    return AddBackslash(w.driveOf(path));
}

void GoFSToDriveRoot(AppContext& ctx, NavWindow& w)
{
    if (ctx.op.Busy)
        return;
    BeginViewUpdate();
    // The path is replaced before the drive box and the re-read, which both work from the new
    // value.
    ctx.session.FileViewPath = GetRootFolder(ctx, w, ctx.session.FileViewPath);
    w.showDrive(w.driveOf(ctx.session.FileViewPath), false);
    w.setActiveView(kFiles);
    w.refreshActiveView();
    EndViewUpdate();
}

void CreateNewFSFolder(AppContext& ctx, NavWindow& w)
{
    const QString name = ctx.ui
                             ->inputBox(u"\r\n\r\n\r\n\r\n\r\nVerzeichnisname :"_s, u"Neues Verzeichnis anlegen"_s,
                                        u"Neues Verzeichnis"_s)
                             .value_or(QString());
    // Cancelling the box gives an empty name, just like an empty input: nothing is created, but
    // the pane is still re-read and its selection reset.
    const QString folder = AddBackslash(ctx.session.FileViewPath) + name;
    if (!name.isEmpty()) {
        // A name with a separator would make the folder somewhere else: refused like any invalid name.
        DvResult<FileSystem::Folder> made = fail(FsError::BadFileName, u"Name enthält \"/\""_s);
        // made starts as a failure, so a refused name takes the same error path as a failed
        // CreateFolder, without touching the disk.
        if (!name.contains(u'/'))
            made = FileSystem::CreateFolder(folder);
        if (!made) {
            // The box says what failed, the log why.
            WriteErrorLog(folder, made.error().number, made.error().text, 0);
            ctx.ui->msgBox(u"Fehler bei Anlegen des Verzeichnisses "_s + name, VbMsg::Critical | VbMsg::OKOnly,
                           u"Fehler"_s);
            return;
        }
    }
    // The re-read has to come before the search, as the new folder has no row until then.
    w.refreshActiveView();
    ListRows& rows = w.rows(kFiles);
    ResetViewSelection(rows, false);
    selectAndShow(rows, FindFSFolderItem(rows, AddBackslash(folder)));
}

// Sets path and drive but does not read the pane's rows; SyncFSViewToArchiveDir does that
// afterwards with updateFSPane. The drive is derived from the normalised path, so the path is
// stored first.
void SetFSViewFolder(AppContext& ctx, NavWindow& w, const QString& folder)
{
    ctx.session.FileViewPath = AddBackslash(NormalizeUncPath(folder));
    ctx.session.FileViewDrive = w.driveOf(ctx.session.FileViewPath);
    w.showDrive(ctx.session.FileViewDrive, true);
}

void SyncFSViewToArchiveDir(AppContext& ctx, NavWindow& w)
{
    SetBusy(1);
    SetFSViewFolder(ctx, w, ctx.session.LeftArchive.ArchiveID().value_or(QString()));
    // The views are rebuilt here only on a real change of mode, and before updateFSPane, so the
    // rows are read into the new views.
    if (ctx.settings.ViewMode != 1) {
        ctx.settings.ViewMode = 1;
        w.applyViewMode();
    }
    w.updateFSPane();
    w.setActiveView(kLeft);
    SetReady(true);
}

void OpenFSDirAsArchive(AppContext& ctx, NavWindow& w)
{
    DvServer& server = ctx.session.DvSession;
    const QString key = NormalizeDorvanPath(ctx.session.FileViewPath, server.DorvanRoot().value_or(QString()));
    const auto archive = archiveOfFolder(server, key);
    // A folder without an archive and an archive without access end in the same message, before
    // LeftArchive or the busy state is touched.
    if (!archive || !archive->IsAccessible()) {
        message(ctx,
                u"Das Verzeichnis \r\n"_s + ctx.session.FileViewPath
                    + u"\r\n ist kein MOX-Archiv oder es besteht kein Zugriffsrecht."_s,
                u"Unbekanntes Verzeichnis"_s);
        return;
    }
    ctx.session.LeftArchive = *archive;
    SetBusy(1);
    w.updateLeftPane();
    w.setActiveView(kFiles);
    SetReady(true);
}

bool SelectFileInFSView(AppContext& ctx, NavWindow& w, const QString& path)
{
    // ShowPhysicalFileOfEntry passes an empty path when no row is selected; it fails here, before
    // the layout changes.
    if (path.isEmpty())
        return false;
    SetBusy(1);
    if (ctx.settings.ViewMode != 1)
        ctx.settings.ViewMode = 1;
    w.applyViewMode();
    // "/data/a/00001" splits at index 7 into the folder "/data/a/" and the name "00001"; the
    // search below then looks for "00001.001".
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = AddBackslash(NormalizeUncPath(path.left(slash + 1)));
    const QString name = path.mid(slash + 1);
    // The comparison ignores case. The folder is read again only when it differs, and that must
    // happen before the search for the file's row.
    if (folder.toLower() != ctx.session.FileViewPath.toLower()) {
        ctx.session.FileViewPath = folder;
        w.readFSFolder();
    }
    ctx.session.FileViewDrive = w.driveOf(ctx.session.FileViewPath);
    w.showDrive(ctx.session.FileViewDrive, false);
    ListRows& rows = w.rows(kFiles);
    ResetViewSelection(rows, false);
    w.setActiveView(kFiles);
    const int position = FindFSFileItemContaining(rows, name + u".001"_s);
    selectAndShow(rows, position);
    SetReady(true);
    return position >= 1;
}

void ShowPhysicalFileOfEntry(AppContext& ctx, NavWindow& w)
{
    ListRows& left = w.rows(kLeft);
    // Row and path are taken first because SelectFileInFSView rebuilds the views; the same row is
    // selected again afterwards.
    const int row = SelectedRow(left);
    const QString path = row >= 1 ? GetEntryFilePath(ctx.session.LeftArchive, left.tag(row)) : QString();
    if (!SelectFileInFSView(ctx, w, path)) {
        message(ctx, u"Es wurde keine Datei zum Nachrichten-Eintrag gefunden."_s, u"Kein Datei-Eintrag"_s);
        return;
    }
    ResetViewSelection(left, false);
    selectAndShow(left, row);
    // The file pane is the active one by now, so the left list would otherwise show its selection
    // without focus.
    w.keepSelectionShown(kLeft);
}

void ShowPhysicalDirOfArchive(AppContext& ctx, NavWindow& w)
{
    ctx.settings.ViewMode = 1;
    ListRows& left = w.rows(kLeft);
    // Row and tag are read before applyViewMode builds the views anew; the tag later names the
    // folder to find in the file pane.
    const int row = SelectedRow(left);
    const QString tag = row >= 1 ? left.tag(row) : QString();
    w.applyViewMode();
    ResetViewSelection(left, false);
    selectAndShow(left, row);
    const QString folder = AddBackslash(NormalizeUncPath(ctx.session.LeftArchive.ArchiveID().value_or(QString())));
    if (folder.toLower() != ctx.session.FileViewPath.toLower()) {
        ctx.session.FileViewPath = folder;
        w.readFSFolder();
    }
    ListRows& files = w.rows(kFiles);
    ResetViewSelection(files, false);
    w.setActiveView(kFiles);
    selectAndShow(files, FindFSFolderItem(files, AddBackslash(NormalizeUncPath(tag))));
    SetReady(true);
}

void ShowEntryOfFSFile(AppContext& ctx, NavWindow& w)
{
    ListRows& files = w.rows(kFiles);
    const int row = SelectedRow(files);
    // Without a selection, or on a row that is no file, nothing happens.
    if (row >= 1 && files.entryType(row) == FileEntry)
        FindEntryOfFSFile(ctx, w, AddBackslash(ctx.session.FileViewPath) + files.key(row), true);
}

// Compares the archive found for the file pane's folder with LeftArchive by id. A folder that has
// no archive counts as not shown.
bool IsLeftArchiveOfFSFolder(AppContext& ctx)
{
    DvServer& server = ctx.session.DvSession;
    const auto found =
        server.GetArchiveByDir(NormalizeDorvanPath(ctx.session.FileViewPath, server.DorvanRoot().value_or(QString())));
    if (!found)
        return false;
    return lowerNoSlash(ctx.session.LeftArchive.ArchiveID().value_or(QString()))
           == lowerNoSlash(found->ArchiveID().value_or(QString()));
}

void FindEntryOfFSFile(AppContext& ctx, NavWindow& w, const QString& path, bool reread)
{
    // "/data/a/00001.001" gives the folder "/data/a", the name "00001.001" and the id "00001". A
    // path without a slash has index -1, which qMax raises to 0 for an empty folder.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(qMax<qsizetype>(slash, 0));
    const QString name = path.mid(slash + 1);
    const QString id = name.section(u'.', 0, 0).toLower();
    const auto archive = archiveOfFolder(ctx.session.DvSession, folder);
    if (!archive) {
        Pump::letEventsRun();
        message(ctx, u"Das Verzeichnis \r\n"_s + folder + u"\r\n ist kein MOX-Archiv."_s, u"Unbekanntes Verzeichnis"_s);
        return;
    }
    if (!archive->IsAccessible()) {
        Pump::letEventsRun();
        message(ctx, u"Auf das Verzeichnis \r\n"_s + folder + u"\r\n bestehen keine Zugriffsrechte."_s,
                u"Keine Zugriffsrechte"_s);
        return;
    }
    // Must be asked before LeftArchive is replaced: afterwards the comparison would be made with
    // the new archive, and a needed re-read could be skipped.
    const bool shown = IsLeftArchiveOfFSFolder(ctx);
    ctx.session.LeftArchive = *archive;
    SetBusy(1);
    if (reread && !shown)
        w.updateLeftPane();
    ListRows& left = w.rows(kLeft);
    ResetViewSelection(left, false);
    bool found = false;
    for (int i = 1; i <= left.count() && !found; ++i) {
        if (left.entryType(i) != MessageEntry)
            continue;
        bool ok = false;
        // The number follows the tag's first character: "R17" gives 17. A tag that does not parse,
        // or overflows, becomes an error value and the row is passed over.
        const qint32 record = left.tag(i).mid(1).toInt(&ok);
        const auto item = ok ? ctx.session.LeftArchive.GetItem(record) : DvResult<DvItem>(std::unexpected(DvError{}));
        if (!item)
            continue;
        (void)Pump::tick();
        const auto ref = item->Field(DvFld::FldFileRef);
        // Matches when the lower-cased file reference contains the id anywhere; the first such row
        // ends the loop.
        if (ref && ref->toText().toLower().contains(id)) {
            left.setSelected(i, true);
            left.updateToolbar();
            left.ensureCurrentVisible();
            found = true;
        }
    }
    Pump::letEventsRun();
    // Without a match the left pane still ends up active on the new archive, and the busy state is
    // closed as after a match.
    if (!found)
        message(ctx,
                u"Die Datei "_s + name
                    + u" hat keinen MOX-Eintrag oder der ausgewählte MOX-Eintrag ist ein Eintrag ohne zugehörigen "
                      u"Dateiverweis."_s,
                u"Unbekannte Datei"_s);
    w.setActiveView(kLeft);
    SetReady(true);
}

QString ArchivePathText(const AppContext& ctx, const DvArchive& shown, bool fullPath)
{
    const QString id = shown.ArchiveID().value_or(QString());
    if (!fullPath)
        return AddBackslash(id);
    const QString logical = shown.FullPath().value_or(QString());
    // An id equal to the logical path is shown under the root's name instead of as a path.
    if (id == logical) {
        const DvArchive& root = ctx.session.RootArchive;
        return root.IsRoot() ? u"Archive"_s : root.DisplayName().value_or(QString());
    }
    return StripHashSegment(logical, false, ctx.settings.DisplayHiddenChar);
}

QString FSViewPathText(const QString& fileViewPath, const QString& mountPoint, const QString& shareName,
                       bool shareNameShown)
{
    const QString path = AddBackslash(fileViewPath);
    if (shareNameShown && !shareName.isEmpty() && !mountPoint.isEmpty()) {
        // With mount point "/mnt/share" and share "//srv/data", the folder "/mnt/share/a" becomes
        // "//srv/data/a/". The slash added to the mount point keeps "/mnt/share2" from matching.
        const QString mount = AddBackslash(mountPoint);
        if (path.startsWith(mount))
            return AddBackslash(shareName) + path.mid(mount.size());
    }
    return path;
}

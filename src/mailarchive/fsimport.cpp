/*
 * Brings files and folders selected in a file system pane into the archive in one of three ways:
 * as plain copies in the archive's folder, as imported documents, or as link entries pointing at
 * the files. Each command resets the cancel flag and the record of visited folders, opens a batch,
 * and lets walkSelection hand over the items. A selected folder becomes a sub-archive and is
 * descended recursively, files before sub-folders. Counters and the target travel through the
 * shared context, where the selection count is used up by the walk. After the walk the batch is
 * settled, then progress is closed and the pane refreshed. The link name formatting at the end
 * stands apart and works on its arguments alone.
 */
#include "mailarchive/fsimport.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvconstants.h"
#include "mailarchive/importoptions.h"
#include "panes/paneoptions.h"
#include "platform/core/chandles.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An ID that cannot be read becomes an empty string, so callers get text for a path or a log line
// without testing for an error.
QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** Whether a walk over several selected items visits item: the selected files and folders. */
bool walked(const ImportPaneItem& item) { return item.selected && (item.kind == 2 || item.kind == 3); }

/**
 * The paths of the files a walk over several selected items visits, in its order; none when a folder
 * is among them, as a folder's import clears the work folder that mails read ahead keep their copies in.
 */
QStringList filesAloneOf(qint32 count, const ImportSelection& selection)
{
    // The count is a copy, so counting down here leaves the walk's own count untouched. Below two
    // selected items the list stays empty and nothing is read ahead.
    QStringList files;
    if (count < 2)
        return files;
    for (const ImportPaneItem& item : selection.items) {
        if (!walked(item))
            continue;
        // Kind 2 is treated as a folder and kind 3 as a file throughout the walks. One folder
        // discards the whole list, including files already gathered.
        if (item.kind == 2)
            return {};
        files << AddBackslash(selection.folder) + item.key;
        // Stops where walkSelection stops, so both cover the same items: with a count of 3, the
        // third visited item ends the list.
        if (--count == 0)
            break;
    }
    // Reached with fewer files than the count when the list has fewer matching items than the
    // count claims; what was found is still used.
    return files;
}

/** Runs the selected items of the pane: the current one alone below two selected items, else each in list order. */
template <typename Fn>
bool walkSelection(AppContext& ctx, const ImportSelection& selection, Fn&& each)
{
    // A reference into the pane options: the walk counts the stored value down. Whoever needs the
    // original number must read it before calling.
    qint32& count = ctx.options.panes->SelectedFSItemCount;
    if (count < 2) {
        // The current item runs whether or not it is marked selected; an index outside the list,
        // such as -1 for none, does nothing.
        if (selection.current >= 0 && selection.current < selection.items.size())
            each(selection.items[selection.current]);
        // False tells the caller that a single item ran, so no summary is due for a walk over
        // several.
        return false;
    }
    for (const ImportPaneItem& item : selection.items) {
        if (walked(item)) {
            each(item);
            // Ends the walk after the last selected item instead of passing over the rest of the
            // list. With a count of 2, the second call brings it to 0 and leaves the loop.
            if (--count == 0)
                break;
        }
        // The tick comes before the check, so a cancel that arrives during it stops the walk
        // before the next item. Items that are not visited get a tick too.
        Pump::tick();
        if (IsCancelRequested())
            break;
    }
    // Also true after a cancel, so the callers still show a summary of what was done up to then.
    return true;
}

/**
 * Copies a regular file of any size into an archive folder through the tree's one safe writer: the
 * folder must really lie in the server's tree, nothing is written through a link, and a file
 * replaced keeps its owner, mode and access list (a new one takes the archive's).
 */
DvResult<void> copyIntoTree(const QString& source, const QString& target, bool overwrite, const QString& treeRoot)
{
    // Without O_NONBLOCK a FIFO would wait for a writer; it is refused below anyway.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // The error is built at once because a later system call could overwrite errno.
    if (in < 0)
        return std::unexpected(FsError::fromErrno(errno, source));
    // Closes the source on each later return; it is created after the check, so it holds a valid
    // descriptor.
    const UniqueFd closeIn(in);
    struct stat st = {};
    // The check asks the open descriptor, not the path, so it concerns the very file that is read
    // below, even if the name is given to another file meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(FsError::make(FsError::FileNotFound));
    struct stat old = {};
    // lstat does not follow links, so even a dangling link counts as an existing target and needs
    // overwrite. If lstat fails, no decision is made here and the writer meets the condition
    // itself.
    if (::lstat(QFile::encodeName(target).constData(), &old) == 0) {
        if (!overwrite)
            return std::unexpected(FsError::make(FsError::FileExists));
        // A file the administrator made read-only stays, as the plain copy left it.
        if (S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR))
            return std::unexpected(FsError::make(FsError::PermissionDenied));
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    FileIo::AtomicWrite how;
    // Takes over the nine permission bits only; set-user-ID, set-group-ID and sticky bits of the
    // source are masked off. A source of mode 04755 gives 0755.
    how.newMode = int(st.st_mode & 0777);
    const QString folder = QFileInfo(target).path();
    // The archive's data file may be spelled in another case on disk, so its real name is looked
    // up first; the lower-case name is the fallback when none is found.
    how.newFileModel =
        folder + u'/' + FileSystem::findCaseInsensitive(folder, u"archive.dat"_s).value_or(u"archive.dat"_s);
    how.within = treeRoot;
    return FileIo::writeAtomicWith(
        target,
        [&](int fd) -> DvResult<void> {
            // One buffer of 1 MiB on the heap serves the whole copy, so memory use does not grow
            // with the file.
            std::unique_ptr<char[]> piece(new char[1 << 20]);
            qint64 offset = 0;
            for (;;) {
                const ssize_t n = ::read(in, piece.get(), 1 << 20);
                // A signal may interrupt the read before any data arrives; that is no failure, and
                // the same read is tried again.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return std::unexpected(FsError::fromErrno(errno, source));
                // Zero bytes means end of file. An empty source gets here on the first pass and
                // yields an empty target.
                if (n == 0)
                    return {};
                if (auto w = FileIo::writeFully(fd, piece.get(), n, offset, target); !w)
                    return w;
                // read may return less than a full piece, so the position grows by what really
                // came: pieces of 1048576 and 500 bytes leave the offset at 1049076.
                offset += n;
            }
        },
        how);
}

/** Ends an import's batch; a failed sync is logged: the import did not store what it reported. */
void settle(DvBatch& batch, const QString& target)
{
    // Called once the walk is over and before the summary, so a failure is in the log by the time
    // the user sees the counts.
    if (auto r = batch.finish(); !r)
        WriteErrorLogFailure(u"Import "_s + target, r.error());
}
} // namespace

FsImporter::FsImporter(AppContext& ctx)
    : m_ctx(ctx)
    , m_entries(ctx)
{}

// Folder trees

bool FsImporter::copyFileInto(const QString& source, const QString& archiveFolder)
{
    // Only the last path component is kept, so the file lands directly in archiveFolder wherever
    // it came from. False means it was not copied, and the reason is in the error log; the tree
    // walks ignore the result and go on with the next file.
    const QString name = QFileInfo(source).fileName();
    // The store's own files in an archive folder would be replaced by strangers of the same name.
    if (IsStoreOwnFileName(name)) {
        WriteErrorLog(source, QString(), u"Dateiname ist dem Archiv vorbehalten"_s, 0);
        return false;
    }
    auto copied = copyIntoTree(source, AddBackslash(archiveFolder) + name, m_ctx.options.import->FSOverwriteFiles,
                               m_ctx.session.DvSession.DorvanRoot().value_or(QString()));
    if (!copied) {
        WriteErrorLogFailure(source, copied.error());
        return false;
    }
    // Counts only finished copies, so refused and failed files are missing from the total in the
    // summary.
    ++m_ctx.op.OpFileCount;
    return true;
}

// Copies selected files straight into the target archive's folder and turns selected folders into
// sub-archives. The target comes from op.TargetArchive, which must be set before the call, and it
// also becomes the session's left archive.
void FsImporter::CopyFSTreeToMOX(const ImportSelection& selection, const ImportHooks& hooks)
{
    InitFSProgress(u"Verzeichnisstruktur kopieren"_s, 1);
    ResetCancelRequest();
    m_entries.clearVisited();
    m_ctx.session.LeftArchive = m_ctx.op.TargetArchive;
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    const DvArchive target = m_ctx.session.LeftArchive;
    DvBatch batch(m_ctx.session.DvSession); // one sync for the tree, not one per file
    const bool summary = walkSelection(m_ctx, selection, [&](const ImportPaneItem& item) {
        if (item.kind == 3) {
            const QString source = AddBackslash(selection.folder) + item.key;
            // A folder, a FIFO or a file that has vanished since the pane was filled fails this
            // test and is logged instead of copied.
            if (QFileInfo(source).isFile())
                copyFileInto(source, NormalizeUncPath(idOf(target)));
            else
                WriteErrorLog(source, QString(), u"Keine reguläre Datei"_s, 0);
        } else if (item.kind == 2) {
            // For a folder the key is taken as its path by itself, while a file's key above is
            // joined to the selection's folder.
            CopyFSFolderToMOX(AddBackslash(item.key), u"*.*"_s, target);
        }
    });
    settle(batch, idOf(target));
    CloseProgress();
    if (summary)
        ShowSummary(SummaryKind::FSCopy, m_ctx.op, m_ctx.session, m_ctx.ui);
    if (hooks.updateLeftPane)
        hooks.updateLeftPane();
    SetStatusText(u"Bereit"_s);
}

// Makes the sub-archive for one folder and fills it. A folder that cannot be looked up is logged
// and given up alone, so the other selected items still run.
void FsImporter::CopyFSFolderToMOX(const QString& folderPath, const QString& filePattern, const DvArchive& parent)
{
    const QString folder = AddBackslash(folderPath);
    auto f = FileSystem::GetFolder(folder);
    if (!f) {
        WriteErrorLogFailure(folder, f.error());
        return;
    }
    // The name comes from the folder lookup rather than from the text of the path passed in.
    const QString name = f->Name;
    auto archive = m_entries.subArchiveFor(parent, m_entries.nameKeepingFolder(parent, name, name), name);
    if (archive)
        CopyFSFolderContents(folder, filePattern, *archive);
}

// Copies one folder level, then calls itself for each sub-folder. The archive for this level
// already exists; each child's archive is obtained before descending, and without one that whole
// branch is skipped. The pattern filters files only, so sub-folders are entered whatever their
// names.
void FsImporter::CopyFSFolderContents(const QString& folderPath, const QString& filePattern, const DvArchive& archive)
{
    Pump::tick();
    const QString folder = AddBackslash(folderPath);
    // A refused folder ends this branch with all below it. The record behind this is emptied by
    // clearVisited at the start of each command, so a second run can enter the same folders again.
    if (!m_entries.enterFolder(folder) || IsCancelRequested())
        return;
    // With only folders wanted, no file is listed or copied, but the descent below still builds
    // the archive structure.
    if (!m_ctx.options.import->FSCopyOnlyDirs) {
        const QString target = NormalizeUncPath(idOf(archive));
        for (const FileSystem::File& f : PlainFilesOf(folder))
            if (MatchFileNamePattern(f.Name, filePattern))
                copyFileInto(f.Path, target);
    }
    if (IsCancelRequested())
        return;
    // Counted after the files and after the cancel check, so a folder whose copying was cancelled
    // does not count as done.
    ++m_ctx.op.ProgressFoldersDone;
    ++m_ctx.op.OpFolderCount;
    UpdateFSProgress(QDir(folder).dirName(), true, 1);
    for (const FileSystem::Folder& sub : PlainSubFoldersOf(folder)) {
        auto child =
            m_entries.subArchiveFor(archive, m_entries.nameKeepingFolder(archive, sub.Name, sub.Name), sub.Name);
        if (child)
            CopyFSFolderContents(folder + sub.Name, filePattern, *child);
        // The cancel may have come deep in the recursion; testing here lets each level stop
        // instead of going on with its next sibling.
        if (IsCancelRequested())
            break;
    }
}

// External documents

void FsImporter::ImportExtFilesToMOX(const ImportSelection& selection, const ImportHooks& hooks)
{
    InitFSProgress(u"Dateien als Dokumente in MOX aufnehmen"_s, 0);
    m_ctx.op.OpStartTime = m_ctx.op.TimeOfDay();
    // A cancel of an earlier operation must not stop this one before its first file.
    ResetCancelRequest();
    m_entries.clearVisited();
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    m_ctx.session.LeftArchive = m_ctx.op.TargetArchive;
    const DvArchive target = m_ctx.session.LeftArchive;
    // Read once, so a change of the option while the walk runs does not split one import between
    // two modes.
    const int mode = m_ctx.options.import->ExtCopyMode;
    DvBatch batch(m_ctx.session.DvSession); // one sync for the files; a moved file goes once its entry is durable
    // An optional rather than a plain local, so that the readers can be ended by hand before the
    // batch is settled, not only at the end of the method.
    std::optional<MailArcImporter::FilesAhead> ahead;
    ahead.emplace(m_entries, filesAloneOf(m_ctx.options.panes->SelectedFSItemCount, selection));
    // Taken before the walk, which counts the selection down item by item.
    const bool several = m_ctx.options.panes->SelectedFSItemCount >= 2;
    const bool summary = walkSelection(m_ctx, selection, [&](const ImportPaneItem& item) {
        if (item.kind == 3) {
            const bool stored = ahead->importFile(AddBackslash(selection.folder) + item.key, target, mode, 2);
            // A single file leaves the counters and the progress alone, since no summary follows
            // for it.
            if (several) {
                // Every file handled counts as progress, stored or not; only a stored one enters
                // the total. Three files with one failure give 3 done and 2 stored.
                ++m_ctx.op.ProgressFilesDone;
                if (stored)
                    ++m_ctx.op.OpFileCount;
                UpdateFSProgress(item.key, false, 0);
            }
        } else if (item.kind == 2) {
            ImportExtFolder(AddBackslash(item.key), target, mode);
        }
    });
    ahead.reset(); // no reader left behind a stopped walk
    settle(batch, idOf(target));
    CloseProgress();
    if (summary)
        ShowSummary(SummaryKind::FSCopy, m_ctx.op, m_ctx.session, m_ctx.ui);
    if (hooks.updateLeftPane)
        hooks.updateLeftPane();
    SetStatusText(u"Bereit"_s);
}

// Clears the import work folder first, then makes the sub-archive named after the folder and
// imports the tree into it. The sweep is why no files may be read ahead by the caller when this
// runs.
void FsImporter::ImportExtFolder(const QString& folderPath, const DvArchive& targetArchive, int mode)
{
    m_entries.SweepImportWorkFolder();
    const QString folder = AddBackslash(folderPath);
    auto f = FileSystem::GetFolder(folder);
    if (!f) {
        WriteErrorLogFailure(folder, f.error());
        return;
    }
    if (auto archive = m_entries.subArchiveFor(targetArchive, f->Name, f->Name))
        ImportExtFolderTree(folder, *archive, mode);
}

void FsImporter::ImportExtFolderTree(const QString& folderPath, const DvArchive& archive, int mode)
{
    const QString folder = AddBackslash(folderPath);
    // Each level looks its folder up again, because a sub-folder listed by its parent may be gone
    // by the time its turn comes.
    if (auto f = FileSystem::GetFolder(folder); !f) {
        WriteErrorLogFailure(folder, f.error());
        return;
    }
    if (!m_entries.enterFolder(folder) || IsCancelRequested())
        return;
    ++m_ctx.op.ProgressFoldersDone;
    ++m_ctx.op.OpFolderCount;
    UpdateFSProgress(folder, true, 0);
    {
        // The listing is kept, so the paths announced for reading ahead and the import loop below
        // follow the same files in the same order.
        const QList<FileSystem::File> files = PlainFilesOf(folder);
        QStringList paths;
        for (const FileSystem::File& f : files)
            paths << f.Path;
        // Its threads end with the folder's files, before the sub-folders start their own.
        MailArcImporter::FilesAhead ahead(m_entries, paths);
        for (const FileSystem::File& f : files) {
            if (ahead.importFile(f.Path, archive, mode, 2))
                ++m_ctx.op.OpFileCount;
            ++m_ctx.op.ProgressFilesDone;
            UpdateFSProgress(f.Name, false, 0);
            // Leaves the method, not just the loop, so the sub-folders are skipped as well;
            // leaving the block also ends the reading ahead.
            if (IsCancelRequested())
                return;
        }
    }
    for (const FileSystem::Folder& sub : PlainSubFoldersOf(folder)) {
        Pump::tick();
        if (auto child = m_entries.subArchiveFor(archive, sub.Name, sub.Name))
            ImportExtFolderTree(sub.Path, *child, mode);
        if (IsCancelRequested())
            break;
    }
}

// Link entries

void FsImporter::CreateLinks(const ImportSelection& selection, const ImportHooks& hooks)
{
    // A cancel left by an earlier operation must not swallow this command.
    ResetCancelRequest();
    // Unlike the two imports, this command works on the session's left archive as it stands and
    // does not take op.TargetArchive.
    m_entries.clearVisited();
    InitFSProgress(u"Links anlegen"_s, 0);
    const ImportOptions& o = *m_ctx.options.import;
    const DvArchive left = m_ctx.session.LeftArchive;
    DvBatch batch(m_ctx.session.DvSession);
    // A single selected folder can yield many links, so it earns a summary even though
    // walkSelection returns false for it. A single file gets none.
    bool folderSelected = false;
    const bool several = walkSelection(m_ctx, selection, [&](const ImportPaneItem& item) {
        Pump::tick();
        if (item.kind == 3) {
            CreateLinkEntry(left, AddBackslash(selection.folder), item.key, o.LinkPrefix, o.LinkRoot);
        } else if (item.kind == 2) {
            folderSelected = true;
            // The folder's path is put together from the selection's folder and the item's text,
            // since the text also names the new sub-archive.
            CreateLinksFolder(left, item.text, selection.folder);
        }
    });
    settle(batch, idOf(left));
    CloseProgress();
    if (several || folderSelected)
        ShowSummary(SummaryKind::Archive, m_ctx.op, m_ctx.session, m_ctx.ui);
    if (hooks.updateLeftPane)
        hooks.updateLeftPane();
}

// Handles the top folder of a selection: its sub-archive, its own files, then everything deeper
// through CreateLinksSubFolders, which repeats the same steps per level. A change to how files are
// linked belongs in both.
void FsImporter::CreateLinksFolder(const DvArchive& parent, const QString& folderName, const QString& parentPath)
{
    Pump::tick();
    const QString folder = AddBackslash(AddBackslash(parentPath) + folderName);
    ++m_ctx.op.ProgressFoldersDone;
    UpdateFSProgress(parent.FullPath().value_or(QString()), true, 1);
    // The trailing separator is removed for the link test, because a path ending in one resolves
    // to the directory behind the link. A missing folder and a linked one are both refused with
    // the same message.
    if (!QFileInfo(folder).isDir() || QFileInfo(RemoveBackslash(folder)).isSymLink()) {
        WriteErrorLog(folder, QString(), u"Verzeichnis nicht gefunden"_s, 0);
        return;
    }
    auto archive = parent.CreateSubArchive(folderName);
    if (!archive) {
        WriteErrorLogFailure(folderName, archive.error());
        return;
    }
    if (!m_entries.enterFolder(folder) || IsCancelRequested())
        return;
    for (const FileSystem::File& f : PlainFilesOf(folder)) {
        Pump::tick();
        ++m_ctx.op.ProgressFilesDone;
        UpdateFSProgress(f.Path, false, 0);
        if (IsCancelRequested())
            break;
        CreateLinkEntry(*archive, folder, f.Name, m_ctx.options.import->LinkPrefix, m_ctx.options.import->LinkRoot);
    }
    // Also called after the file loop was cancelled; the test at the top of the callee then ends
    // it.
    CreateLinksSubFolders(*archive, folder);
}

// Creates the archives and links for all levels below folderPath; folderArchive already stands for
// folderPath itself, whose own files are not touched here.
void FsImporter::CreateLinksSubFolders(const DvArchive& folderArchive, const QString& folderPath)
{
    if (m_ctx.op.CancelRequested)
        return;
    const QString folder = AddBackslash(folderPath);
    for (const FileSystem::Folder& sub : PlainSubFoldersOf(folder)) {
        const QString subFolder = AddBackslash(sub.Path);
        // Tested before the archive is created, so a refused folder leaves no sub-archive behind;
        // its siblings go on.
        if (!m_entries.enterFolder(subFolder))
            continue;
        auto archive = folderArchive.CreateSubArchive(sub.Name);
        if (!archive) {
            // Without an archive the branch has nowhere to go: it is logged and skipped, and the
            // loop continues with the next sibling.
            WriteErrorLogFailure(sub.Name, archive.error());
        } else {
            ++m_ctx.op.ProgressFoldersDone;
            UpdateFSProgress(archive->FullPath().value_or(QString()), true, 0);
            Pump::tick();
            for (const FileSystem::File& f : PlainFilesOf(subFolder)) {
                if (IsCancelRequested())
                    break;
                Pump::tick();
                ++m_ctx.op.ProgressFilesDone;
                UpdateFSProgress(subFolder + f.Name, false, 0);
                CreateLinkEntry(*archive, subFolder, f.Name, m_ctx.options.import->LinkPrefix,
                                m_ctx.options.import->LinkRoot);
            }
            CreateLinksSubFolders(*archive, subFolder);
        }
        if (IsCancelRequested())
            break;
    }
}

// Creates one link entry for an existing file and returns true only once it is saved. Each failure
// is logged here, so callers need not look at the result.
bool FsImporter::CreateLinkEntry(const DvArchive& archive, const QString& folderPath, const QString& fileName,
                                 const QString& pattern, const QString& root)
{
    const QString path = AddBackslash(folderPath) + fileName;
    // Looked up before the entry is created, so a vanished file leaves no entry behind; the lookup
    // also supplies the date for the name.
    auto file = FileSystem::GetFile(path);
    if (!file) {
        WriteErrorLogFailure(path, file.error());
        return false;
    }
    auto item = archive.CreateItem(DvKind::Link);
    if (!item) {
        WriteErrorLogFailure(path, item.error());
        return false;
    }
    // A new entry's fields refuse nothing its save would not refuse too; the save is tested.
    (void)item->SetSubject(FormatLinkName(pattern, fileName, file->DateLastModified));
    // A configured root replaces the whole folder path, and a missing slash is added: root
    // "/srv/docs" and file "a.pdf" give "/srv/docs/a.pdf". Without a root the link points at the
    // file's own folder.
    const QString folderPart = root.isEmpty() ? AddBackslash(folderPath) : (root.endsWith(u'/') ? root : root + u'/');
    if (auto link = item->AsLinkItem())
        (void)link->SetLinkTarget(folderPart + fileName);
    if (auto saved = item->Save(); !saved) {
        WriteErrorLogFailure(path, saved.error());
        return false;
    }
    ++m_ctx.op.OpLinkCount;
    return true;
}

// Link names

QString FormatLinkDate(const QDateTime& value, const QString& format)
{
    // Reads the format from left to right in runs of equal letters, ignoring case. Months are m
    // and minutes are n, so 5 March 2024, 09:07 with "dd.mm.yyyy hh:nn" gives "05.03.2024 09:07".
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    qsizetype i = 0;
    // Counts how many times c repeats from position i, which it sees by reference; the result is
    // at least 1, as c was taken from that position.
    const auto run = [&](QChar c) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        return n;
    };
    const auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    while (i < format.size()) {
        const QChar c = format[i].toLower();
        qsizetype n = run(c);
        // One or two letters: the number, two of them with a leading zero.
        const auto number = [&](int v) {
            out += n >= 2 ? two(v) : QString::number(v);
            // At most two letters are consumed; any further ones start a new run. "ddd" on the 5th
            // is read as "dd" and "d" and gives "055".
            n = std::min<qsizetype>(n, 2);
        };
        switch (c.unicode()) {
        case 'd': number(d.day()); break;
        case 'm': number(d.month()); break;
        case 'y':
            // Four letters give the full year, two or three the last two digits, and a single one
            // the day of the year: for 1 February 2024 "yyyy" is 2024, "yy" is 24 and "y" is 32.
            if (n >= 4) {
                out += QString::number(d.year());
                n = 4;
            } else if (n >= 2) {
                out += two(d.year() % 100);
                n = 2;
            } else {
                out += QString::number(d.dayOfYear());
            }
            break;
        case 'h': number(t.hour()); break;
        case 'n': number(t.minute()); break;
        case 's': number(t.second()); break;
        default:
            // Characters without a meaning, such as dots, colons and spaces, are copied one at a
            // time in their original case.
            out += format[i];
            n = 1;
            break;
        }
        // n now holds the letters really consumed, never less than one, so the loop always moves
        // on.
        i += n;
    }
    return out;
}

// Builds a link's name from a pattern: %f is the name up to its first dot, %l the full file name,
// %d the modification date, optionally with a format as in %d(yyyy). For "plan.v2.pdf", %f gives
// "plan". An empty pattern gives the same short name.
QString FormatLinkName(const QString& pattern, const QString& fileName, const QDateTime& lastModified)
{
    const qsizetype firstDot = fileName.indexOf(u'.');
    const QString stem = firstDot < 0 ? fileName : fileName.left(firstDot);
    if (pattern.isEmpty())
        return stem;
    QString r = pattern;
    r.replace(u"%f"_s, stem);
    r.replace(u"%l"_s, fileName);
    // Only the first %d decides the format and the token to replace.
    const qsizetype at = r.indexOf(u"%d"_s);
    if (at < 0)
        return r;
    QString format = u"dd.mm.yyyy"_s;
    QString token = u"%d"_s;
    if (at + 2 < r.size() && r[at + 2] == u'(') {
        if (at + 3 >= r.size()) {
            // The pattern ends right after the bracket, so there is no format to read; the default
            // applies and the bracket goes with the token.
            token = u"%d("_s;
        } else {
            // Brackets inside the format are counted, so the closing one is found at the right
            // level: "%d(dd(mm))" ends at index 9 and leaves the format "dd(mm)".
            int depth = 1;
            qsizetype j = at + 3;
            for (; j < r.size(); ++j) {
                if (r[j] == u'(')
                    ++depth;
                else if (r[j] == u')')
                    --depth;
                if (depth == 0)
                    break;
            }
            if (depth == 0) {
                format = r.mid(at + 3, j - at - 3);
                // The token includes both brackets, so the replacement below removes them along
                // with the format.
                token = r.mid(at, j - at + 1);
            } else {
                // Unclosed: the reading stopped at the last character, which the format leaves out.
                format = r.mid(at + 3, r.size() - 1 - (at + 3));
                token = r.mid(at);
            }
        }
    }
    // Replaces each occurrence of this exact token, so the same %d(yyyy) used twice is filled in
    // twice, while a later %d with another format stays as text after it.
    r.replace(token, FormatLinkDate(lastModified, format));
    return r;
}

#include "operations/pathrepair.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvserver.h"
#include "operations/archiverepair.h"
#include "operations/maintenanceoptions.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/realpath.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

/** A record file read whole, its records patched in place and written back in one rename. */
struct RecordFileImage
{
    QString path;
    QByteArray bytes;

    int count() const { return int(bytes.size() / ArcRecord::Size); }
    ArcRecord record(int i) const
    {
        return ArcRecord(QByteArrayView(bytes).sliced(qsizetype(i) * ArcRecord::Size, ArcRecord::Size));
    }
    void set(int i, const ArcRecord& r) { bytes.replace(qsizetype(i) * ArcRecord::Size, ArcRecord::Size, r.bytes()); }
};

/**
 * The backup beside the file, then the file replaced; either failure leaves the file as it was. Both
 * stay within the folder the walk started from.
 */
DvResult<void> writeWithBackup(const RecordFileImage& image, const QByteArray& original, const QString& backupName,
                               const QString& within, const FolderLock& lock)
{
    const QString backup = QFileInfo(image.path).path() + u'/' + backupName;
    FileIo::AtomicWrite how;
    how.within = within;
    how.folderListed = lock.id(); // into the folder locked or nowhere
    if (auto written = FileIo::writeAtomic(backup, original, how); !written)
        return written;
    return FileIo::writeAtomic(image.path, image.bytes, how);
}

/**
 * Offers each record to rewrite(record, number), which changes it in place; a changed record goes into
 * the image. False as soon as rewrite returns false (the image may then be partly rewritten).
 */
template <typename Rewrite>
bool rewriteRecords(RecordFileImage& image, Rewrite&& rewrite)
{
    for (int i = 0; i < image.count(); ++i) {
        const ArcRecord before = image.record(i);
        ArcRecord rec = before;
        if (!rewrite(rec, i + 1))
            return false;
        if (!(rec == before))
            image.set(i, rec);
    }
    return true;
}

int lastSeparator(const QString& s) { return qMax(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\')); }

/** Subfolders in the order the file system lists them; links to folders are not entered. */
QStringList subFolders(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(
             QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden | QDir::System, QDir::Unsorted))
        out << dir.filePath(name);
    return out;
}

/**
 * Visits folder, then (when visit returns true) its sub-folders depth first, in the order the file system
 * lists them; links are not followed and no folder is visited twice.
 */
void walkTree(const QString& folder, const std::function<bool(const QString& dir)>& visit)
{
    // By identity: a folder's resolved name costs a look at every folder above it.
    QSet<FileId> visited;
    const std::function<void(const QString&)> walk = [&](const QString& path) {
        const auto id = FileId::of(path);
        if (!id || visited.contains(*id))
            return;
        visited.insert(*id);
        const QString dir = QFileInfo(path).absoluteFilePath();
        if (visit(dir))
            for (const QString& sub : subFolders(dir))
                walk(sub);
    };
    walk(folder);
}

} // namespace

// ---- offline migration

PathRewrite MigrateRecordPath(ArcRecord& record, const QStringList& oldPrefixes, const QStringList& newPrefixes)
{
    auto list = record.entries();
    if (!list) {
        // A damaged string list is never rewritten; it matters only when it holds an old prefix.
        const QByteArray area = record.bytes().mid(ArcRecord::StringStart, ArcRecord::StringArea);
        for (const QString& old : oldPrefixes)
            if (!old.isEmpty() && area.contains(Cp1252::encode(old)))
                return PathRewrite::Kept;
        return PathRewrite::Unchanged;
    }
    for (ArcRecord::Entry& e : *list) {
        if (e.tag != ArcTag::Folder)
            continue;
        QString path = Cp1252::decode(e.text);
        bool applied = false;
        for (int i = 0; i < oldPrefixes.size() && i < newPrefixes.size(); ++i) {
            if (oldPrefixes[i].isEmpty() || !path.contains(oldPrefixes[i], Qt::CaseSensitive))
                continue;
            path.replace(oldPrefixes[i], newPrefixes[i], Qt::CaseSensitive);
            applied = true;
        }
        if (!applied)
            return PathRewrite::Unchanged;
        e.text = Cp1252::encode(path);
        return record.setEntries(*list) ? PathRewrite::Changed : PathRewrite::Kept;
    }
    return PathRewrite::Unchanged;
}

int MigrateArcDirFile(const QString& arcDirFile, const QStringList& oldPrefixes, const QStringList& newPrefixes,
                      const QString& within)
{
    if (!QFileInfo(arcDirFile).isFile() && !QFileInfo::exists(arcDirFile))
        return MigrateResult::Done;
    auto lock = FolderLock::acquire(QFileInfo(arcDirFile).path());
    if (!lock)
        return MigrateResult::NotOpened;
    auto data = FileIo::readAll((*lock)->frame(), QFileInfo(arcDirFile).fileName());
    if (!data || !*data)
        return MigrateResult::NotOpened;
    RecordFileImage image{arcDirFile, **data};
    bool changed = false, kept = false;
    rewriteRecords(image, [&](ArcRecord& rec, int) {
        const PathRewrite r = MigrateRecordPath(rec, oldPrefixes, newPrefixes);
        changed |= r == PathRewrite::Changed;
        kept |= r == PathRewrite::Kept;
        return true;
    });
    if (changed && !writeWithBackup(image, **data, u"archivedir.bak"_s, within, **lock))
        return MigrateResult::NotWritten;
    return kept ? MigrateResult::Kept : MigrateResult::Done;
}

void MigratePathStructure(UiPort& ui, const QString& folder, bool recurse, const QStringList& oldPrefixes,
                          const QStringList& newPrefixes)
{
    walkTree(folder, [&](const QString& dir) {
        const QString file =
            AddSlash(dir) + FileSystem::findCaseInsensitive(dir, u"archive.dir"_s).value_or(u"archive.dir"_s);
        const int r = MigrateArcDirFile(file, oldPrefixes, newPrefixes, folder);
        if (r < MigrateResult::Done)
            ui.msgBox(u"Fehler beim Migrieren der Pfadstruktur in Verzeichnis "_s + dir,
                      VbMsg::Critical | VbMsg::OKOnly, u"Abbruch"_s);
        // A file that could not be read or written keeps its sub-folders out of the run; one whose
        // records were all kept or rewritten does not.
        return (r == MigrateResult::Done || r == MigrateResult::Kept) && recurse;
    });
}

void RunMigration(UiPort& ui, const MigrationSettings& s)
{
    if (s.startFolder.isEmpty() || !QFileInfo(s.startFolder).isDir()) {
        ui.msgBox(u"Das Startverzeichnis der Migration "_s + s.startFolder + u" ist nicht vorhanden."_s,
                  VbMsg::Critical | VbMsg::OKOnly, u"Abbruch"_s);
        return;
    }
    if (s.oldPrefix.isEmpty()) {
        ui.msgBox(u"Es ist kein alter Pfadanfang für die Migration eingestellt."_s, VbMsg::Critical | VbMsg::OKOnly,
                  u"Abbruch"_s);
        return;
    }
    MigratePathStructure(ui, s.startFolder, true, {s.oldPrefix}, {s.newPrefix});
}

// ---- rebasing

namespace {

/** The record rebuilt for physicalFolder (with a trailing "/"); Kept when malformed or too long. */
PathRewrite rebaseRecord(ArcRecord& record, const QString& physicalFolder, int fileKind)
{
    auto list = record.entries();
    if (!list)
        return record.isAllZero() ? PathRewrite::Unchanged : PathRewrite::Kept;
    QString directoryPart;
    bool changed = false;
    for (ArcRecord::Entry& e : *list) {
        if (e.tag != ArcTag::Folder && e.tag != ArcTag::FilingTarget)
            continue;
        QByteArray raw = e.text;
        QByteArray plus;
        if (e.tag == ArcTag::FilingTarget && raw.startsWith('+')) {
            plus = "+";
            raw.remove(0, 1);
        }
        const QString s = Cp1252::decode(raw);
        const int sep = lastSeparator(s);
        if (e.tag == ArcTag::Folder)
            directoryPart = sep >= 0 ? s.left(sep + 1) : QString();
        else if (!s.contains(directoryPart, Qt::CaseInsensitive))
            continue;
        const QString rewritten = e.tag == ArcTag::Folder && fileKind == 3
                                      ? RemoveSlash(physicalFolder)
                                      : physicalFolder + (sep >= 0 ? s.mid(sep + 1) : s);
        const QByteArray text = plus + Cp1252::encode(rewritten);
        if (text != e.text) {
            e.text = text;
            changed = true;
        }
    }
    if (!changed)
        return PathRewrite::Unchanged;
    return record.setEntries(*list) ? PathRewrite::Changed : PathRewrite::Kept;
}

} // namespace

int AdaptArchiveFilePaths(const QString& folder, int fileKind, bool& rulesFound, const QString& within)
{
    static const QString names[] = {u"archive.dir"_s, u"archive.dat"_s, u"archive.add"_s};
    static const QString backups[] = {u"archivedir.bak"_s, u"archivedat.bak"_s, u"archiveadd.bak"_s};
    if (fileKind < 1 || fileKind > 3)
        return AdaptResult::Missing;
    if (FileSystem::findCaseInsensitive(folder, u"archive.urt"_s))
        rulesFound = true;
    const auto name = FileSystem::findCaseInsensitive(folder, names[fileKind - 1]);
    if (!name || !QFileInfo(AddSlash(folder) + *name).isFile())
        return AdaptResult::Missing;
    const QString path = AddSlash(folder) + *name;
    // archivedat.bak beside archive.dat is blocked content: its only copy must not become a backup.
    if (fileKind == 2 && FileSystem::findCaseInsensitive(folder, backups[1])) {
        WriteErrorLog(path, 0, u"Gesperrter Archivinhalt (archivedat.bak) vorhanden, archive.dat nicht angepasst"_s, 1);
        return AdaptResult::Blocked;
    }
    auto lock = FolderLock::acquire(folder);
    if (!lock)
        return AdaptResult::NotOpened;
    auto data = FileIo::readAll((*lock)->frame(), *name);
    if (!data || !*data)
        return AdaptResult::NotOpened;
    RecordFileImage image{path, **data};
    const QString physicalFolder = AddSlash(folder);
    bool changed = false;
    const bool complete = rewriteRecords(image, [&](ArcRecord& rec, int n) {
        const PathRewrite r = rebaseRecord(rec, physicalFolder, fileKind);
        changed |= r == PathRewrite::Changed;
        if (r == PathRewrite::Kept)
            WriteErrorLog(path, n, u"Datensatz nicht anpassbar, Datei unverändert"_s, 0);
        return r != PathRewrite::Kept;
    });
    if (!complete)
        return AdaptResult::Kept;
    if (!changed)
        return AdaptResult::Done;
    if (auto written = writeWithBackup(image, **data, backups[fileKind - 1], within, **lock); !written) {
        WriteErrorLog(path, 0,
                      QString(u"Schreibfehler, Datei unverändert ("_s + FileIo::causeOf(written.error()) + u')'), 0);
        return AdaptResult::NotWritten;
    }
    return AdaptResult::Done;
}

void AdaptArchiveTreePaths(const QString& folder, bool& rulesFound)
{
    walkTree(folder, [&rulesFound, &folder](const QString& dir) {
        for (int kind : {1, 2, 3})
            (void)AdaptArchiveFilePaths(dir, kind, rulesFound, folder); // logs each file it leaves unchanged
        return true;
    });
}

// ---- integration of an orphaned folder

namespace {

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\')
           && !name.contains(u'{') && !name.contains(u'}');
}

/**
 * For an archive that a record names but no chain of records reaches from the root (its holder, or
 * one above, lost its own record): the folder of the archive the chain climbs to, the one no record
 * names, which taken in reaches it again. Empty where the chain runs in a circle; nullopt where it
 * reaches the root after all.
 */
std::optional<QString> unreachedFrom(const DvArchive& archive)
{
    const auto id = archive.ArchiveID();
    const auto full = archive.FullPath();
    // Only an archive the root does not reach has its folder for its path.
    if (!id || !full || *full != *id)
        return std::nullopt;
    QSet<QString> seen;
    DvArchive at = archive;
    for (;;) {
        const QString folder = RemoveSlash(at.ArchiveID().value_or(QString()));
        if (at.IsRoot())
            return std::nullopt;
        if (folder.isEmpty() || seen.contains(folder))
            return QString();
        seen.insert(folder);
        auto up = at.Parent();
        if (!up)
            return folder;
        at = *up;
    }
}

} // namespace

bool WarnIntegratedRules(AppContext& ctx, const DvArchive& parent, QString& folderName, const QString& displayName,
                         bool adaptPaths)
{
    folderName = folderName.toUpper();
    bool rulesFound = false;
    const QString parentFolder = parent.ArchiveID().value_or(QString());
    // The folder field names one folder beside the others of the parent, nothing else.
    if (parent.isNull() || !isPlainName(folderName)) {
        WriteErrorLog(QString(AddSlash(parentFolder) + folderName), 0, u"Ungültiger Verzeichnisname"_s, 0);
        return false;
    }
    const auto onDisk = FileSystem::findCaseInsensitive(parentFolder, folderName);
    if (adaptPaths && onDisk)
        AdaptArchiveTreePaths(AddSlash(parentFolder) + *onDisk, rulesFound);
    ctx.session.LeftArchive = parent;
    auto created = parent.CreateSubArchive(displayName + u'{' + folderName + u'}');
    // Nothing is set on it: the records are written by the creation, the save writes nothing.
    if (created)
        (void)created->Save();
    else
        WriteErrorLogFailure(AddSlash(parentFolder) + folderName, created.error());
    if (rulesFound)
        ctx.ui->msgBox(u"Es existieren Regeln im eingebundenen Archiv.Diese wurden nicht abgepasst.\r\n"
                       u"Bitte kontrollieren Sie die Zielarchive der Regeln und korrigieren Sie diese, wenn nötig."_s,
                       VbMsg::Exclamation | VbMsg::OKOnly, u"Warnung"_s);
    return created.has_value();
}

void ActivateOrphanArchive(AppContext& ctx, const RepairSelection& sel,
                           const std::function<bool(OrphanRequest&)>& showDialog)
{
    if (!HasRightBit10(ctx.session))
        return;
    UiPort& ui = *ctx.ui;
    const QString title = u"Verwaistes Archiv aktivieren"_s;
    const auto box = [&](const QString& text) { ui.msgBox(text, VbMsg::Exclamation | VbMsg::OKOnly, title); };
    if (ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    if (sel.selectedCount != 1) {
        box(u"Bitte nur ein Verzeichnis markieren."_s);
        return;
    }
    if (!sel.isFolder) {
        box(u"Es ist kein Verzeichnis markiert."_s);
        return;
    }
    DvServer& server = ctx.session.DvSession;
    const QString notUsable =
        u"Das Verzeichnis \r\n"_s + sel.key + u"\r\n ist kein MOX-Archiv oder es besteht kein Zugriffsrecht."_s;
    auto byDir = server.GetArchiveByDir(RemoveSlash(sel.key));
    if (!byDir) {
        box(notUsable);
        return;
    }
    const QString fullPath = byDir->FullPath().value_or(QString());
    auto byPath = server.GetArchive(fullPath);
    if (byPath && !byPath->DisplayName().value_or(QString()).isEmpty()) {
        // Its record is no proof that it is in the tree: the records above may not lead to it.
        if (const auto top = unreachedFrom(*byPath)) {
            QString text = u"Das Verzeichnis \r\n"_s + sel.key
                           + u"\r\nist als Archiv eingetragen, aber im MOX nicht erreichbar."_s;
            if (!top->isEmpty())
                text += u"\r\nBitte zuerst das Verzeichnis\r\n"_s + *top + u"\r\nzum MOX hinzufügen."_s;
            box(text);
            return;
        }
        box(u"Das Verzeichnis \r\n"_s + byPath->ArchiveID().value_or(QString()) + u"\r\nist bereits als Archiv\r\n"_s
            + fullPath + u"\r\nim MOX integriert."_s);
        return;
    }
    if (!byPath || !byPath->IsAccessible()) {
        box(notUsable);
        return;
    }
    const QString id = RemoveSlash(byPath->ArchiveID().value_or(QString()));
    const int sep = id.lastIndexOf(u'/');
    // Without a parent archive there is nothing to take the folder in; nothing changes.
    const DvResult<DvArchive> parent =
        sep > 0 ? server.GetArchive(id.left(sep)) : DvResult<DvArchive>(std::unexpected(DvError{}));
    if (sep <= 0 || !parent) {
        box(u"Das Verzeichnis \r\n"_s + (sep > 0 ? id.left(sep) : id)
            + u"\r\n ist kein MOX-Archiv oder es besteht kein Zugriffsrecht."_s);
        return;
    }
    OrphanRequest request;
    request.parent = *parent;
    request.name = id.mid(sep + 1);
    request.folder = request.name;
    request.replaceFiles = ctx.options.maintenance->CreateArcReplaceFiles;
    if (showDialog)
        (void)showDialog(request);
}

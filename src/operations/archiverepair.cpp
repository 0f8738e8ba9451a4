#include "operations/archiverepair.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvserver.h"
#include "dvhost/recordfile.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/realpath.h"
#include "platform/ui/uiport.h"

#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

const QString kMoxError = u"MoxDesk Error"_s;
const QString kArchiveDir = u"\"Archive.dir\""_s;

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

void logError(const QString& subject, int code = 0, const QString& text = kMoxError)
{
    WriteErrorLog(subject, code, text, 0);
}

/**
 * The first record of path's archive.dir that matches; with preferLink a link record wins, else
 * one without the link flag wins; the first match otherwise.
 */
bool findPreferring(DvServer& server, const QString& path, bool ownFolder, const QString& entryFolder,
                    const std::optional<QString>& name, bool preferLink, int& number, ArcRecord& record)
{
    int first = -1;
    ArcRecord firstRecord;
    int n = 0;
    ArcRecord rec;
    while (RecordFile::FindArcDirRecord(server, path, n, rec, ownFolder, entryFolder, name)) {
        if (rec.linkFlag() == preferLink) {
            number = n;
            record = rec;
            return true;
        }
        if (first < 0) {
            first = n;
            firstRecord = rec;
        }
        ++n;
    }
    if (first < 0)
        return false;
    number = first;
    record = firstRecord;
    return true;
}

/** The archive the selected archive entry of an archive pane names, as its full path reaches it. */
struct Selected
{
    DvArchive archive;
    QString folder;
    QString fullPath;
};
std::optional<Selected> selectedArchive(DvServer& server, const QString& tag)
{
    auto a = server.GetArchive(tag);
    if (!a)
        return std::nullopt;
    Selected s;
    s.folder = idOf(*a);
    s.fullPath = a->FullPath().value_or(QString());
    auto again = server.GetArchive(s.fullPath);
    s.archive = again ? *again : *a;
    return s;
}

/** The selected archive unless it is a link, which is refused with a box. */
std::optional<Selected> selectedNonLink(AppContext& ctx, const QString& tag)
{
    auto selected = selectedArchive(ctx.session.DvSession, tag);
    if (selected && !selected->archive.IsLink())
        return selected;
    ctx.ui->msgBox(QString::fromUtf16(RepairText::linkSelected), VbMsg::Critical | VbMsg::OKOnly, u"Falsche Auswahl"_s);
    return std::nullopt;
}

bool archivePaneCommand(const Session& session, const RepairSelection& sel)
{
    // Each command tests its right itself: keys and context menus reach it too.
    return HasRightBit10(session) && (sel.view == 0 || sel.view == 1) && sel.hasItem;
}

QString plural(int count, const QString& one, const QString& more) { return count == 1 ? one : more; }

/** The closing boxes' line for failures, as the summaries write it; none without failures. */
QString errorsLine(int errors)
{
    return errors > 0 ? u"\r\nmit "_s + QString::number(errors) + u" Fehler(n) (siehe Fehlerprotokoll)"_s : QString();
}

/** One log line for records of `file` that stayed: the rewrite changes all of them or none. */
void logRemovalFailure(const QString& what, const QString& file, ArcDirDelete result)
{
    QString why;
    switch (result) {
    case ArcDirDelete::NoArchive: why = u"Archiv nicht erreichbar oder nicht beschreibbar"_s; break;
    case ArcDirDelete::BadRecordNumber: why = u"Datensatz nicht mehr vorhanden"_s; break;
    case ArcDirDelete::BackupFailed:
        // The backup is never written through a link: one planted there stops every rewrite.
        why = QFileInfo(QFileInfo(file).path() + u"/archivedir.bak"_s).isSymLink()
                  ? u"archivedir.bak ist eine Verknüpfung und wird nicht überschrieben"_s
                  : u"Sicherung archivedir.bak nicht schreibbar"_s;
        break;
    case ArcDirDelete::RewriteFailed: why = u"archive.dir nicht ersetzbar"_s; break;
    case ArcDirDelete::BackupUnreadable: why = u"archive.dir nicht lesbar"_s; break;
    case ArcDirDelete::Removed: break;
    }
    logError(u"Fehler beim Entfernen der "_s + what + u" aus "_s + file + u", Datei unverändert"_s, int(result), why);
}

} // namespace

QString RepairText::recordMissing(const QString& folder)
{
    return u"Record für "_s + folder + u" in archive.dir nicht gefunden"_s;
}

// ---- records of links and entries

bool CopyArcDirRecord(DvServer& server, const QString& sourceFolder, const QString& copyFolder)
{
    int sourceNumber = 0;
    ArcRecord source;
    if (!RecordFile::FindArcDirRecord(server, sourceFolder, sourceNumber, source, true)) {
        // A source held by a parent other than its physical one is found through the object API.
        auto a = server.GetArchive(sourceFolder);
        DvArchive parent;
        if (a)
            parent = a->Parent().value_or(DvArchive());
        sourceNumber = 0;
        if (parent.isNull()
            || !findPreferring(server, idOf(parent), false, idOf(*a), std::nullopt, false, sourceNumber, source)) {
            logError(RepairText::recordMissing(sourceFolder));
            return false;
        }
    }
    int copyNumber = 0;
    ArcRecord copy;
    if (!RecordFile::FindArcDirRecord(server, copyFolder, copyNumber, copy, true)) {
        logError(RepairText::recordMissing(copyFolder));
        return false;
    }
    RecordFile::CopyArcDirRecordData(source, copy);
    const ArcDirWrite r = RecordFile::WriteArcDirRecord(server, copyFolder, copyNumber, copy, true, true, false);
    if (r != ArcDirWrite::Written) {
        logError(u"Fehler beim Schreiben des Records für "_s + copyFolder, int(r));
        return false;
    }
    return true;
}

bool CreateArchiveLink(DvServer& server, const QString& entryFolder, const QString& destinationFolder,
                       const QString& sourcePath, const QString& sourceName, bool fromArchive, const QString& linkName)
{
    const QString name = fromArchive ? linkName : sourceName;
    // The link's name is one element of its full path, as an archive's is; else it cannot be reached.
    if (!DvArchive::IsValidName(name)) {
        logError(u"Fehler beim Anlegen der Verknüpfung \""_s + name + u'"', 0, u"Ungültiger Name: "_s + name);
        return false;
    }
    auto destination = server.GetArchive(destinationFolder);
    if (!destination) {
        WriteErrorLogFailure(destinationFolder, destination.error());
        return false;
    }
    auto temp = destination->CreateSubArchive(u"$$MOXDESK$$"_s);
    if (!temp) {
        WriteErrorLogFailure(destinationFolder, temp.error());
        return false;
    }
    (void)temp->Save(); // nothing set on it: the creation wrote its records
    const QString tempFolder = idOf(*temp);
    // The failure that ends the link is logged; an empty "$$MOXDESK$$" that stays holds nothing.
    const auto dropTemp = [&temp] { (void)temp->Delete(); };

    int sourceNumber = 0;
    ArcRecord source;
    if (!RecordFile::FindArcDirRecord(server, sourcePath, sourceNumber, source, fromArchive, entryFolder, sourceName)) {
        logError(RepairText::recordMissing(sourcePath));
        dropTemp();
        return false;
    }
    int tempNumber = 0;
    ArcRecord tempRecord;
    if (!RecordFile::FindArcDirRecord(server, tempFolder, tempNumber, tempRecord, true)) {
        logError(RepairText::recordMissing(temp->FullPath().value_or(tempFolder)));
        dropTemp();
        return false;
    }
    // A failed write must not leave the temporary archive behind as a counted link.
    ArcDirWrite written = ArcDirWrite::NoArchive;
    const bool fits = RecordFile::SetArcDirRecordName(source, name);
    if (fits)
        written = RecordFile::WriteArcDirRecord(server, tempFolder, tempNumber, source, true, false, fromArchive);
    if (written != ArcDirWrite::Written) {
        logError(u"Fehler beim Anlegen der Verknüpfung \""_s + name + u'"', fits ? int(written) : 0);
        dropTemp();
        return false;
    }
    // The temporary folder is ours, made just now directly below the destination; no record names it
    // now, so one that cannot be removed is an empty, unlisted folder.
    if (IsBelowPath(tempFolder, destinationFolder, false, false)
        || IsBelowPath(tempFolder, idOf(*destination), false, false))
        (void)FileIo::removeTree(tempFolder, idOf(*destination));
    server.Invalidate(idOf(*destination));
    return true;
}

namespace {

/** Removes the record of entryFolder from parentFolder's archive.dir; logs a missing record or a failure. */
bool removeEntryRecord(DvServer& server, const QString& parentFolder, const QString& entryFolder,
                       const std::optional<QString>& name, bool link, const QString& missingFolder,
                       const QString& failedSubject)
{
    int number = 0;
    ArcRecord rec;
    if (!findPreferring(server, parentFolder, false, entryFolder, name, link, number, rec)) {
        logError(RepairText::recordMissing(missingFolder));
        return false;
    }
    const ArcDirDelete r = RecordFile::DeleteArcDirRecords(server, parentFolder, number, false);
    if (r != ArcDirDelete::Removed) {
        logError(failedSubject, int(r));
        return false;
    }
    return true;
}

} // namespace

bool DeleteArchiveLink(DvServer& server, const QString& entryFolder, const QString& parentFolder,
                       const QString& displayName)
{
    return removeEntryRecord(server, parentFolder, entryFolder, displayName, true, entryFolder,
                             u"Fehler beim Löschen der Verknüpfung \""_s + displayName + u'"');
}

bool DeleteArchiveEntryRecord(DvServer& server, const QString& parentFolder, const QString& entryFolder,
                              const QString& displayName)
{
    return removeEntryRecord(server, parentFolder, entryFolder, std::nullopt, false, parentFolder,
                             u"Fehler beim Löschen des Archiveintrages \""_s + displayName + u'"');
}

bool DeleteArchiveEntry(AppContext& ctx, const RepairSelection& sel)
{
    if (!archivePaneCommand(ctx.session, sel))
        return false;
    UiPort& ui = *ctx.ui;
    if (sel.isLink) {
        ui.msgBox(u"Archivverknüpfungen werden von dieser Funktion nicht berücksichtigt."_s,
                  VbMsg::Information | VbMsg::OKOnly, u"Hinweis"_s);
        return false;
    }
    DvServer& server = ctx.session.DvSession;
    auto archive = server.GetArchive(sel.tag);
    if (!archive) {
        const QString text = u"Fehler beim Zugriff auf den Archiveintrag "_s + sel.tag;
        WriteErrorLog(text, archive.error().number, archive.error().text, 0);
        ui.msgBox(text, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
        return false;
    }
    const QString name = archive->DisplayName().value_or(QString());
    if (ui.msgBox(u"Archiveintrag \""_s + name
                      + u"\" wirklich löschen?\r\n"
                        u"(Der Inhalt des Archivverzeichnisses wird nicht verändert)"_s,
                  VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2, u"Eintrag löschen"_s)
        != VbMsg::Yes)
        return false;
    DeleteArchiveEntryRecord(server, sel.paneFolder, sel.tag, name); // logs its own failure
    return true;
}

// ---- duplicates

QList<int> ListArcDirEntries(DvServer& server, const QString& folder)
{
    QList<int> numbers;
    int n = 0;
    ArcRecord rec;
    while (RecordFile::FindArcDirRecord(server, folder, n, rec, true)) {
        // A link to the archive is no duplicate of its record.
        if (!rec.linkFlag())
            numbers << n;
        ++n;
    }
    return numbers;
}

int DeleteDoubleArchiveEntries(DvServer& server, const QString& folder)
{
    const QList<int> numbers = ListArcDirEntries(server, folder);
    if (numbers.size() < 2)
        return 0;
    const QList<int> extra = numbers.mid(1);
    const ArcDirDelete r = RecordFile::DeleteArcDirRecordSet(server, folder, extra, true);
    if (r != ArcDirDelete::Removed) {
        logRemovalFailure(u"Mehrfacheinträge"_s, RecordFile::arcDirPath(folder, true), r);
        return 0;
    }
    return int(extra.size());
}

std::optional<DoubleEntries> CheckDoubleArchiveEntries(AppContext& ctx, const RepairSelection& sel)
{
    if (!archivePaneCommand(ctx.session, sel))
        return std::nullopt;
    DvServer& server = ctx.session.DvSession;
    const QList<int> numbers = ListArcDirEntries(server, sel.tag);
    if (numbers.size() < 2) {
        ctx.ui->msgBox(u"Das ausgewählte Archiv ist korrekt mit nur einem Eintrag im MOX-Tree ("_s + kArchiveDir
                           + u") notiert."_s,
                       VbMsg::Information | VbMsg::OKOnly, u"Kein doppelter Eintrag vorhanden"_s);
        return std::nullopt;
    }
    const auto selected = selectedNonLink(ctx, sel.tag);
    if (!selected)
        return std::nullopt;
    return DoubleEntries{selected->fullPath, int(numbers.size())};
}

QString DoubleEntriesRemovedText(int count, int errors)
{
    return u"Es wurden "_s + QString::number(count) + u" Mehrfacheintr"_s + plural(count, u"ag"_s, u"äge"_s)
           + u" aus "_s + kArchiveDir + u" entfernt."_s + errorsLine(errors);
}

// ---- circular references

namespace {

struct CircularWalk
{
    DvServer& server;
    bool useFolders;
    QStringList pairs;
    QSet<QString> onPath; // folders being walked, by identity, so no record chain or link can loop

    /**
     * The folder's identity where it exists (as the walk's listing saw it, when it did), else its
     * resolved text.
     */
    static QString keyOf(const QString& folder, const std::optional<FileId>& listed = std::nullopt)
    {
        if (listed)
            return u"#%1:%2"_s.arg(listed->dev).arg(listed->ino);
        if (const FileSig s = FolderAnchors::sig(folder); s.exists)
            return u"#%1:%2"_s.arg(s.dev).arg(s.ino);
        return RealPath::resolve(folder).value_or(folder).toCaseFolded();
    }

    /** Below archive, the one the walk took from its holder's listing, handed down, not looked up again. */
    void scan(const DvArchive& taken)
    {
        const DvArchive* archive = &taken;
        Pump::letEventsRun();
        if (archive->isNull() || archive->IsLink())
            return;
        const QString id = idOf(*archive);
        const QString key = keyOf(id, archive->listedFolder());
        if (onPath.contains(key))
            return;
        auto subs = archive->SubArchives();
        if (!subs)
            return;
        onPath.insert(key);
        for (int i = 0; i < subs->Count(); ++i) {
            auto sub = subs->Item(i);
            if (!sub || sub->IsLink())
                continue;
            const QString subId = idOf(*sub);
            Pump::letEventsRun();
            if (IsBelowArchive(*sub, *archive, false, false)) {
                scan(*sub);
            } else {
                pairs << (useFolders ? id : archive->FullPath().value_or(id))
                      << (useFolders ? subId : sub->FullPath().value_or(subId));
            }
        }
        onPath.remove(key);
    }
};

/** Records of folder's own archive.dir that name no folder below it and are no links. */
QList<int> ListOutsideArcDirEntries(DvServer& server, const QString& folder)
{
    QList<int> numbers;
    int n = 0;
    ArcRecord rec;
    while (RecordFile::FindArcDirRecord(server, folder, n, rec, false, {}, std::nullopt, true)) {
        if (!rec.linkFlag())
            numbers << n;
        ++n;
    }
    return numbers;
}

} // namespace

QStringList CollectCircularReferences(DvServer& server, const QString& folder, bool useFolders)
{
    auto archive = server.GetArchive(folder);
    if (!archive)
        return {};
    const DvTreeWalk treeWalk(server);
    CircularWalk walk{server, useFolders, {}, {}};
    walk.scan(*archive);
    return walk.pairs;
}

int DeleteCircularEntries(DvServer& server, const QString& folder)
{
    const QStringList pairs = CollectCircularReferences(server, folder, true);
    QStringList done;
    int count = 0;
    for (int k = 0; k + 1 < pairs.size(); k += 2) {
        const QString& parent = pairs[k];
        if (done.contains(parent, Qt::CaseInsensitive))
            continue;
        done << parent;
        const QList<int> numbers = ListOutsideArcDirEntries(server, parent);
        if (numbers.isEmpty())
            continue;
        if (const ArcDirDelete r = RecordFile::DeleteArcDirRecordSet(server, parent, numbers, false);
            r == ArcDirDelete::Removed)
            count += int(numbers.size());
        else
            logRemovalFailure(u"zirkularen Einträge"_s, RecordFile::arcDirPath(parent, false), r);
    }
    return count;
}

std::optional<CircularEntries> FindCircularReferences(AppContext& ctx, const RepairSelection& sel)
{
    if (!archivePaneCommand(ctx.session, sel))
        return std::nullopt;
    DvServer& server = ctx.session.DvSession;
    ShowWait(true, u"Zirkulare Referenzen suchen"_s);
    const QStringList pairs = CollectCircularReferences(server, sel.tag, false);
    ShowWait(false);
    if (pairs.isEmpty()) {
        ctx.ui->msgBox(u"Das ausgewählte Archiv und alle Unterarchive enthalten keine zirkularen Referenzen."_s,
                       VbMsg::Information | VbMsg::OKOnly, u"Keine zirkularen Referenzen"_s);
        return std::nullopt;
    }
    const auto selected = selectedNonLink(ctx, sel.tag);
    if (!selected)
        return std::nullopt;
    CircularEntries out;
    out.fullPath = selected->fullPath;
    for (int k = 0; k + 1 < pairs.size(); k += 2)
        out.listText += u"+Parent:"_s + pairs[k] + u"\r\n  ---Child: "_s + pairs[k + 1] + u"\r\n"_s;
    out.count = int(pairs.size() / 2);
    return out;
}

QString CircularEntriesRemovedText(int count, const QString& fullPath, int errors)
{
    return u"Es wurden "_s + QString::number(count) + u" zirkulare Eintr"_s + plural(count, u"ag"_s, u"äge"_s)
           + u" aus "_s + kArchiveDir + u" von\r\n"_s + fullPath + u" entfernt."_s + errorsLine(errors);
}

// ---- content blocking

void ToggleArchiveContentAccess(AppContext& ctx, const RepairSelection& sel)
{
    // Only an archive entry names a folder; a message's tag would name a path nobody chose.
    if (!archivePaneCommand(ctx.session, sel) || !sel.isArchive)
        return;
    DvServer& server = ctx.session.DvSession;
    auto archive = server.GetArchive(NormalizeUncPath(sel.tag));
    if (!archive)
        return;
    const QString folder = idOf(*archive);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QString fullPath = archive->FullPath().value_or(folder);
    UiPort& ui = *ctx.ui;
    // Renamed only in a folder that really lies in the tree: a record or link leading out names
    // another program's files.
    const QString root = server.DorvanRoot().value_or(QString());
    const QString datName = u"archive.dat"_s, bakName = u"archivedat.bak"_s;
    const QString dat = AddSlash(folder) + FileSystem::findCaseInsensitive(folder, datName).value_or(datName);
    const QString bak = AddSlash(folder) + FileSystem::findCaseInsensitive(folder, bakName).value_or(bakName);
    const int ask = VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2;
    // Under the folder's lock, as every change of the record files: a removal or compaction that read
    // one index then acts on that one, never on the other the rename brings back.
    const auto renameLocked = [&](const QString& from, const QString& to, bool replace) -> DvResult<void> {
        auto lock = FolderLock::acquire(folder);
        if (!lock)
            return std::unexpected(lock.error());
        // The rename acts on the folder locked, whatever its name names by then.
        return FileIo::renameIn(from, to, replace, root, (*lock)->id());
    };
    QString result;
    if (FileSystem::FileExists(bak)) {
        if (ui.msgBox(u"Den Zugriff auf den Archivinhalt durch Umbenennen der \"archivedat.bak\" in \"archive.dat\" "
                      u"wieder zulassen?"_s,
                      ask, QString())
            != VbMsg::Yes)
            return;
        const QString failed = u"Fehler beim Zurückkopieren von "_s + fullPath + u" : archivedat.bak\r\n"_s;
        if (!FileSystem::FileExists(dat)) {
            auto r = renameLocked(bak, dat, false);
            result = r ? QString(fullPath + u" : archivedat.bak in archive.dat zurück kopiert."_s)
                       : QString(failed + r.error().text);
        } else {
            if (ui.msgBox(u"Es existiert bereits eine neue \"archive.dat\". Trotzdem die wieder herstellen?"_s, ask,
                          u"Achtung"_s)
                != VbMsg::Yes)
                return;
            // One rename over the newer file: a failure leaves both. A read-only archive.dat stays, as a
            // delete without force would leave it.
            DvResult<void> r = QFileInfo(dat).isWritable()
                                   ? renameLocked(bak, dat, true)
                                   : DvResult<void>(std::unexpected(DvError{70, u"Zugriff verweigert"_s}));
            result = r ? QString(fullPath + u" : archivedat.bak in archive.dat zurückkopiert."_s)
                       : QString(failed + r.error().text);
        }
    } else if (FileSystem::FileExists(dat)) {
        if (ui.msgBox(u"Zugriff auf den Inhalt von \""_s + fullPath
                          + u"\" durch Umbenennen der \"archive.dat\" in \"archivedat.bak\" verhindern?"_s,
                      ask, QString())
            != VbMsg::Yes)
            return;
        auto r = renameLocked(dat, bak, false);
        result = r ? QString(fullPath + u" : archive.dat in archivedat.bak gesichert und gelöscht."_s)
                   : QString(u"Fehler beim Umbenennen von "_s + fullPath + u" : archive.dat\r\n"_s + r.error().text);
    } else {
        result = u"Im Archiv "_s + fullPath + u" ist keine archive.dat vorhanden."_s;
    }
    server.Invalidate(folder);
    ui.msgBox(result, VbMsg::Information | VbMsg::OKOnly, u"Resultat"_s);
}

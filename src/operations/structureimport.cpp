/*
 * Recreates an archive tree from CSV lines. ImportArchiveTree first lets ReadArcTreeCsvKind find
 * the kind, which only words the question to the user, then opens the file again and hands each
 * line to ImportArchiveTreeRow. That method splits the line, picks the starting archive by the
 * line's own mark and walks down the path, making each level it does not find. A failing line is
 * logged and counted while the next ones still run. The whole run shares one DvBatch, whose finish
 * is checked before the result is shown.
 */
#include "operations/structureimport.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvserver.h"
#include "operations/maintenanceoptions.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace {

/** Folder elements of the file split at "\" (and "/", which native exports may hold). */
QStringList folderElements(const QString& dirPath)
{
    QString s = dirPath;
    s.replace(u'/', u'\\');
    // Empty parts are kept, so that positions still match those of the archive path: "\a\b" gives
    // "", "a" and "b".
    return s.split(u'\\');
}

/** A folder name from the file may name one plain folder only; anything else is not used. */
bool isPlainFolderName(const QString& name)
{
    // Braces are refused because ImportArchiveTreeRow puts the name between "{" and "}" behind the
    // display name.
    return !name.trimmed().isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
           && !name.contains(u'\\') && !name.contains(u'{') && !name.contains(u'}');
}

} // namespace

QStringList SplitArcTreeCsvLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Example: the line "a;b";"c""d" gives the two fields a;b and c"d. A quotation mark that is
    // not closed takes the rest of the line into its field, separators included.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    field += u'"';
                    // Steps over the second mark of the pair, which would otherwise be read as the
                    // closing one.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no separator behind it. An empty line therefore gives one empty field,
    // and a ";" at the end of a line adds an empty field.
    fields << field;
    return fields;
}

std::optional<QString> ReadArcTreeCsvKind(const QString& csvFile)
{
    auto stream = FileSystem::OpenTextFile(csvFile);
    if (!stream)
        return std::nullopt;
    while (!stream->AtEndOfStream()) {
        auto line = stream->ReadLine();
        if (!line)
            return std::nullopt;
        const QStringList f = SplitArcTreeCsvLine(*line);
        // Short lines are passed over here, which also keeps f[3] in range.
        if (f.size() < 4)
            continue;
        if (f[3] == u"R"_s || f[3] == u"A"_s)
            return f[3];
    }
    return std::nullopt;
}

bool ImportArchiveTreeRow(DvServer& server, const QString& line, QString& targetFolder, bool keepFolderNames)
{
    targetFolder = NormalizeUncPath(targetFolder);
    if (line.trimmed().isEmpty())
        return true;
    const QStringList f = SplitArcTreeCsvLine(line);
    // The header line counts as done and creates nothing.
    if (f.size() == 4 && f[3].toUpper() == u"H"_s)
        return true;
    // A line of other than four fields would create archives from shifted values.
    if (f.size() != 4) {
        WriteErrorLog(line, 0, u"Zeile hat nicht vier Felder"_s, 0);
        return false;
    }
    const QStringList path = f[0].split(u'/');
    const QStringList folders = folderElements(f[2]);
    const QString displayName = f[1];
    // Only "A" starts at the archive root; any other mark in the fourth field is taken as relative
    // to targetFolder.
    const bool absolute = f[3].toUpper() == u"A"_s;
    // Path and folder elements line up: both begin with the level above the first archive of the line
    // (an empty element before the leading separator of a relative line, "Archive" and the archive root's
    // folder in an absolute one).
    int start = 0;
    DvResult<DvArchive> current = std::unexpected(DvError{});
    if (absolute) {
        // Example: "D:\data\archive\0001" has "archive" at index 2, so start becomes 2 and path
        // element 1 belongs to folder element 3, "0001". Without such an element start stays 0.
        for (int k = 0; k < folders.size(); ++k)
            if (folders[k].compare(u"archive"_s, Qt::CaseInsensitive) == 0) {
                start = k;
                break;
            }
        current = server.GetArchiveByType(0);
    } else if (targetFolder.isEmpty()) {
        current = std::unexpected(DvError{1001, u"Kein Zielarchiv gewählt"_s});
    } else {
        current = server.GetArchive(targetFolder);
    }
    if (!current) {
        WriteErrorLog(targetFolder, current.error().number, current.error().text, 0);
        return false;
    }
    DvArchive archive = *current;
    // Element 0 stands for the starting archive itself, so the walk begins at 1. From here on
    // archive is the level reached so far, and the next element is looked up below it.
    for (int i = 1; i < path.size(); ++i) {
        const QString element = path[i].isEmpty() ? u" "_s : path[i];
        const QString base = archive.FullPath().value_or(QString());
        if (auto found = server.GetArchive(base + u'/' + element)) {
            archive = *found;
        } else {
            QString name = displayName;
            const int k = start + i;
            // A missing or unusable folder element only leaves the suffix out; the archive is
            // still made. With it, "Akten" and "0001" become "Akten{0001}".
            if (keepFolderNames && k < folders.size() && isPlainFolderName(folders[k]))
                name += u'{' + folders[k] + u'}';
            auto created = archive.CreateSubArchive(name);
            // Save runs only on an archive that was made. Otherwise the creation error is carried
            // over, so that one branch handles both failures.
            DvResult<void> saved = created ? created->Save() : DvResult<void>(std::unexpected(created.error()));
            if (!created || !saved) {
                const DvError e = created ? saved.error() : created.error();
                WriteErrorLog(QString(base + u'/' + path[i]), e.number, e.text, 0);
                return false;
            }
            archive = *created;
        }
        Pump::letEventsRun();
    }
    return true;
}

void ImportArchiveTree(AppContext& ctx, const QString& csvFile, int activeView)
{
    UiPort& ui = *ctx.ui;
    SetStatusText(u"Bitte Warten"_s);
    ShowWait(true, u"Archivstruktur wird importiert"_s);
    if (ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    Pump::letEventsRun();
    DvArchive target;
    if (activeView == 0)
        target = ctx.session.LeftArchive;
    else if (activeView == 1)
        target = ctx.session.RightArchive;
    // Stays empty when the pane has no archive. Relative lines then fail in ImportArchiveTreeRow
    // with error 1001, while absolute ones do not need it.
    QString targetFolder = target.isNull() ? QString() : target.ArchiveID().value_or(QString());
    const QString targetPath = target.isNull() ? QString() : target.FullPath().value_or(QString());

    const auto kind = ReadArcTreeCsvKind(csvFile);
    // A second stream is needed because the first one was read up to the line that gave the kind.
    // A file without a kind ends in the same message as one that cannot be opened.
    auto stream = kind ? FileSystem::OpenTextFile(csvFile) : DvResult<TextStream>(std::unexpected(DvError{}));
    if (!stream) {
        ShowWait(false);
        ui.msgBox(u"Fehler beim Öffnen von "_s + csvFile, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
        SetStatusText(u"Bereit"_s);
        return;
    }
    const bool root = *kind == u"A"_s;
    // No is the default button, so pressing Enter alone does not start the import.
    if (ui.msgBox(u"Archivstruktur aus "_s + csvFile + u"\r\nin Archiv \""_s + (root ? u"Archive"_s : targetPath)
                      + u"\" importieren ?"_s,
                  VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                  u"Import"_s + (root ? u" in Archiv-Root"_s : u" in aktuelles Archiv"_s))
        != VbMsg::Yes) {
        ShowWait(false);
        SetStatusText(u"Bereit"_s);
        return;
    }
    DvServer& server = ctx.session.DvSession;
    int errors = 0;
    {
        // One sync for the whole structure instead of several per archive made.
        DvBatch batch(server);
        while (!stream->AtEndOfStream()) {
            Pump::letEventsRun();
            auto line = stream->ReadLine();
            if (!line)
                break;
            // targetFolder goes in by reference, so the form normalised for one line is the one
            // the next line starts with.
            if (!ImportArchiveTreeRow(server, *line, targetFolder, ctx.options.maintenance->ArcTreeImpSaveOrgDir))
                ++errors;
        }
        // The archives made may not be on the disk: the import must not be reported whole.
        if (auto synced = batch.finish(); !synced) {
            WriteErrorLog(csvFile, synced.error().number, synced.error().text, 0);
            ++errors;
        }
    }
    ShowWait(false);
    QString text = u"Archivstruktur aus "_s + csvFile + u" importiert"_s;
    if (errors > 0)
        text += u"\r\nmit "_s + QString::number(errors) + u" Fehler(n) (siehe Fehlerprotokoll)"_s;
    ui.msgBox(text, (errors > 0 ? VbMsg::Exclamation : VbMsg::Information) | VbMsg::OKOnly,
              errors > 0 ? u"Beendet"_s : u"Erfolgreich"_s);
    SetStatusText(u"Bereit"_s);
}

/*
 * Exports an archive tree as semicolon-separated text with quoted fields. ExportArchiveTree puts
 * the wait display and status text around the run, and WriteArchiveTreeCsv does the work. It
 * collects archives into one flat table, either from the root or from the selected pane entries,
 * and then turns the table into lines. The table is reset before collecting and cleared once the
 * text is built; the file is written last, in one atomic step.
 */
#include "operations/structureexport.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvserver.h"
#include "operations/maintenanceoptions.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "reports/systemdoc.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Quotes inside the value are doubled, so a"b becomes "a""b", and a semicolon in a name cannot
// split the field.
QString quoted(const QString& value) { return u'"' + QString(value).replace(u"\""_s, u"\"\""_s) + u'"'; }

// The base a relative path is cut from: the folder in lower case, without a trailing separator.
QString baseFolderOf(const QString& id) { return RemoveBackslash(NormalizeUncPath(id)).toLower(); }

} // namespace

QString ArcTreeCsvHeader() { return u"\"ArchivePath\";\"DisplayName\";\"DirPath\";\"H\""_s; }

QString ArcTreeCsvLine(const QString& path, const QString& name, const QString& folder, const QString& mode)
{
    return quoted(path) + u';' + quoted(name) + u';' + quoted(folder) + u';' + quoted(mode);
}

// False covers an unknown pane, a declined overwrite, a refused root and a failed write. An empty
// selection still writes the file, with the header at most.
bool WriteArchiveTreeCsv(AppContext& ctx, const ArcTreeExportSource& source, const QString& file)
{
    if (source.activeView != 0 && source.activeView != 1)
        return false;
    const DvArchive paneArchive = source.activeView == 0 ? ctx.session.LeftArchive : ctx.session.RightArchive;
    UiPort& ui = *ctx.ui;
    const MaintenanceOptions& o = *ctx.options.maintenance;
    if (QFileInfo::exists(file)
        && ui.msgBox(u"Eine Exportdatei "_s + file + u" existiert bereits.\r\nDatei überschreiben ?"_s,
                     VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Dokumentation schreiben"_s)
               == VbMsg::No)
        return false;

    FlatTable rows;
    qint32 depth = 0;
    ResetArchiveList(rows, depth, ctx.options.reports.TreeDepth);
    QString text;
    if (o.ArcTreeExpFieldNames)
        text += ArcTreeCsvHeader() + u"\r\n"_s;

    QString baseFolder, basePath;
    // Administrators only: a hidden box exports the selection.
    if (o.ArcTreeExpRoot && HasRightBit10(ctx.session)) {
        const auto root = ctx.session.DvSession.GetArchiveByType(0);
        if (!root) {
            const QString refused = u"Der Zugriff auf die Archive-Root ist nicht möglich."_s;
            WriteErrorLogFailure(refused, root.error());
            ui.msgBox(refused, VbMsg::Critical, u"Zugriff verweigert"_s);
            return false;
        }
        const QString rootId = root->ArchiveID().value_or(QString());
        baseFolder = baseFolderOf(rootId);
        basePath = root->FullPath().value_or(QString());
        CollectArchiveTree(ctx, rows, depth, RemoveBackslash(NormalizeUncPath(rootId)), true);
    } else {
        bool any = false;
        for (const ArcTreeExportSource::Item& item : source.items) {
            // The second character of the key tells the kind of entry; a shorter key yields a null
            // character, which matches neither test below.
            const QChar kind = item.key.size() > 1 ? item.key.at(1) : QChar();
            if (kind == u'3')
                break; // messages follow the archives
            // A link's tag names its target; a link has no line of its own.
            if (kind == u'2' && item.selected && !item.key.endsWith(u'S')) {
                CollectArchiveTree(ctx, rows, depth, RemoveBackslash(NormalizeUncPath(item.tag)), true);
                any = true;
            }
            Pump::tick();
        }
        // With nothing collected both bases stay empty, as no row will need them.
        if (any) {
            baseFolder = baseFolderOf(paneArchive.ArchiveID().value_or(QString()));
            basePath = paneArchive.FullPath().value_or(QString());
        }
    }

    const bool relative = o.ArcTreeExpRelPath;
    const QString mode = relative ? u"R"_s : u"A"_s;
    // The placeholder of an empty list is no archive.
    for (qsizetype r = 0; r + 3 < rows.size(); r += 4) {
        // Four cells make one row; the loop bound skips an incomplete group, so the reads up to r
        // + 2 stay in range.
        QString path = rows[r].toString();
        const QString name = rows[r + 1].toString();
        QString folder = rows[r + 2].toString();
        if (relative) {
            // With the base "Root/A", "Root/A/B" becomes "/B" and the base itself an empty path.
            if (path.startsWith(basePath))
                path = path.mid(basePath.size());
            // Lower case serves the comparison only: \\Srv\Arc\Sales under the base \\srv\arc
            // gives \Sales, with its case kept.
            if (folder.toLower().startsWith(baseFolder))
                folder = folder.mid(baseFolder.size());
        }
        text += ArcTreeCsvLine(path, name, folder, mode) + u"\r\n"_s;
        Pump::tick();
    }
    ClearWorkTable(rows);
    return FileIo::writeAtomic(file, Cp1252::encode(text)).has_value();
}

void ExportArchiveTree(AppContext& ctx, const ArcTreeExportSource& source, const QString& file)
{
    SetStatusText(u"Bitte Warten"_s);
    ShowWait(true, u"Archivstruktur wird exportiert"_s);
    Pump::letEventsRun();
    const bool written = WriteArchiveTreeCsv(ctx, source, file);
    ShowWait(false);
    // A declined overwrite also returns false, so only success is announced here; the status text
    // is reset either way.
    if (written)
        ctx.ui->msgBox(u"Archivstruktur nach "_s + file + u" exportiert"_s, VbMsg::Information, u"Erfolgreich"_s);
    SetStatusText(u"Bereit"_s);
}

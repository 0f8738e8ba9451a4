/*
 * Saves the rows of a pane as a text list or a workbook. ViewListCells turns the rows into plain
 * cells first; SaveViewAsList then asks for the file name and hands the cells to WriteViewList,
 * which picks the format from that name.
 */
#include "panes/viewlist.h"

#include "common/appcontext.h"
#include "panes/paneoptions.h"
#include "platform/excel/excelsheets.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

QList<QStringList> ViewListCells(const QList<ViewListRow>& rows, int columnCount)
{
    QList<QStringList> out;
    for (const ViewListRow& r : rows) {
        if (r.key == u".." || r.tag == u"..")
            continue;
        QStringList cells{r.text};
        // Column 0 is the row's text, so column c takes sub-item c - 1. A missing sub-item becomes
        // an empty cell, which keeps the rows equally long.
        for (int c = 1; c < columnCount; ++c)
            cells << r.subItems.value(c - 1);
        if (r.ruleActive && columnCount > 1)
            cells[1] = *r.ruleActive ? u"Aktiviert"_s : u"Deaktiviert"_s;
        out << cells;
    }
    return out;
}

QString ViewListCsvLine(const QStringList& fields)
{
    QStringList quoted;
    // Each field is taken by value because replace changes it in place: a"b becomes "a""b".
    for (QString f : fields)
        quoted << u'"' + f.replace(u"\""_s, u"\"\""_s) + u'"';
    return quoted.join(u';');
}

void WriteViewList(AppContext& ctx, const QString& file, const QStringList& captions, const QList<QStringList>& cells)
{
    // The question comes only for an existing file and defaults to No; any answer but Yes leaves
    // the file untouched.
    if (FileSystem::FileExists(file)
        && ctx.ui->msgBox(u"Die Datei "_s + file + u" existiert bereits. Überschreiben?"_s,
                          VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Überschreiben"_s)
               != VbMsg::Yes)
        return;
    const QString kind = file.right(3).toLower();
    if (kind == u"csv") {
        auto stream = FileSystem::CreateTextFile(file, true, false);
        if (!stream)
            return;
        // The list is a copy of what the pane shows; a line that cannot be written is skipped.
        (void)stream->WriteLine(ViewListCsvLine(captions));
        for (const QStringList& row : cells)
            (void)stream->WriteLine(ViewListCsvLine(row));
        (void)stream->Close();
    } else if (kind == u"xls") {
        if (!WriteViewListWorkbook(file, captions, cells))
            ctx.ui->msgBox(u"Fehler beim Zugriff auf "_s + file, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
    }
}

void SaveViewAsList(AppContext& ctx, const QStringList& captions, const QList<QStringList>& cells)
{
    QString& last = ctx.options.panes->ViewListFileName;
    const auto name =
        ctx.ui->saveFileName(u"Ansicht als Liste speichern"_s,
                             u"Excel-Arbeitsmappe (*.xls)|*.xls|CSV (Trennzeichen getrennt) (*.csv)|*.csv"_s, last);
    if (!name || name->isEmpty())
        return;
    // Stored through the reference into the options before writing, so the next dialog starts with
    // this name even if replacing the file is declined.
    last = *name;
    WriteViewList(ctx, *name, captions, cells);
}

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct AppContext;

// A pane saved as a list: ";"-separated text in Windows-1252 or an Excel 8.0 workbook with the
// sheet "Ansicht", chosen by the file name's last three characters.

/** One list row as the pane shows it. */
struct ViewListRow
{
    QString key;
    QString tag;
    QString text;
    QStringList subItems;
    /** For a routing rule: whether it is active (the entry's Detail6); the second column then names it. */
    std::optional<bool> ruleActive;
};

/** The cells of the rows: the parent entry left out, a rule's second column "Aktiviert"/"Deaktiviert". */
QList<QStringList> ViewListCells(const QList<ViewListRow>& rows, int columnCount);

/** One CSV line: every field in quotes, a quote inside doubled, joined by ";". */
QString ViewListCsvLine(const QStringList& fields);

/** Writes the list to file: asks before replacing it; "csv" text, "xls" workbook, anything else nothing. */
void WriteViewList(AppContext& ctx, const QString& file, const QStringList& captions, const QList<QStringList>& cells);

/** Asks for the file (start: the name chosen last) and writes the list there. */
void SaveViewAsList(AppContext& ctx, const QStringList& captions, const QList<QStringList>& cells);

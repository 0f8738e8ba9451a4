#pragma once

// The archive-structure CSV: one line per archive with its path, display name and folder, every
// field in quotation marks (a quotation mark inside doubled), ";" between, CR LF after each line.

#include <QList>
#include <QString>

struct AppContext;

/** What the export takes of the active pane. */
struct ArcTreeExportSource
{
    int activeView = 0; ///< 0 left, 1 right; anything else exports nothing
    struct Item
    {
        QString key; ///< the pane key: its second character is the kind ("2" archive, "3" message)
        QString tag; ///< an archive item's folder
        bool selected = false;
    };
    QList<Item> items; ///< in list order
};

/** The header line without its line end (41 characters). */
QString ArcTreeCsvHeader();
/** One line without its line end. */
QString ArcTreeCsvLine(const QString& path, const QString& name, const QString& folder, const QString& mode);

/**
 * Writes the structure of the selected archives (or, for administrators with ArcTreeExpRoot, of the
 * whole tree) into file as the options say. False when nothing was written: other view, overwrite
 * declined, root unreachable (with its message) or the file not writable.
 */
bool WriteArchiveTreeCsv(AppContext& ctx, const ArcTreeExportSource& source, const QString& file);
/** The command: wait window, the writer and its success message. */
void ExportArchiveTree(AppContext& ctx, const ArcTreeExportSource& source, const QString& file);

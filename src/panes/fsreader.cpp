/*
 * Fills the file pane's table in two passes that can share one directory listing. ReadFSFolders
 * empties the table, writes the parent row and the sub-folder rows and leaves its listing in
 * folderScan; ReadFSFiles cuts off the old file rows and appends new ones, using that listing when
 * the path matches. A failed listing leaves its reason in Unreadable. FSFileCount is set by the
 * file pass alone, so a full rebuild runs the folder pass first and the file pass after it.
 */
#include "panes/fsreader.h"

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "panes/panereader.h"
#include "platform/core/pump.h"
#include "platform/fs/dirscan.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using PaneEntry::FSDescriptorText;
using PaneEntry::kFSWidth;

namespace {

QDateTime wholeSeconds(const QDateTime& t)
{
    // One conversion to local time per file; the milliseconds are cut before it.
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::LocalTime);
}

/** "#,#0" of a byte count: digits grouped by "." in threes, 64-bit. */
QString groupedSize(qint64 size)
{
    QString digits = QString::number(size);
    // Works from the right, so an insertion does not shift the places still to come: 1234567
    // becomes 1234.567, then 1.234.567. The digit test keeps a separator from following a minus
    // sign, as in -123.456.
    for (qsizetype i = digits.size() - 3; i > 0 && digits.at(i - 1).isDigit(); i -= 3)
        digits.insert(i, u'.');
    return digits;
}

QDateTime folderTime(const QString& path)
{
    const QFileInfo fi(path);
    const QDateTime born = fi.birthTime();
    return wholeSeconds(born.isValid() ? born : fi.lastModified());
}

} // namespace

namespace FSReader {

bool IsRootFolder(const QString& folder) { return QDir::cleanPath(folder) == u"/"_s; }

void ReadFSFolders(FSPaneTable& table, const QString& folder, const FSReadOptions& options)
{
    table.list.clear();
    table.FSFolderCount = 0;
    const QString path = AddBackslash(folder);
    // FSFolderCount leaves this row out, which keeps it outside the sorted block and on top.
    if (!IsRootFolder(path))
        table.list << u" [..]"_s << u".."_s << QVariant() << FSDescriptorText(PaneEntry::DirBackEntry, 0);
    table.folderScan.reset();
    table.Unreadable.clear();
    auto entries = DirScan::scan(path);
    if (!entries) {
        // Not an empty folder: the pane says why it lists nothing.
        table.Unreadable = PaneReader::UnreadableText(entries.error());
        if (table.Unreadable.isEmpty())
            table.Unreadable = entries.error().text;
        // folderScan stays empty on this path, so a following ReadFSFiles takes a listing of its
        // own.
        return;
    }
    // One listing serves both reads: a large folder costs most in its listing, not in its rows.
    table.folderScan = std::move(*entries);
    table.folderScanPath = path;
    for (const ::DirEntry& e : *table.folderScan) {
        if (!e.isDir())
            continue;
        const QString full = path + e.name;
        const qint32 base = table.size();
        table.list << e.name << folderTime(full) << AddBackslash(full) << FSDescriptorText(PaneEntry::DirEntry, base);
        ++table.FSFolderCount;
    }
    if (table.FSFolderCount == 0)
        return;
    // Both bounds are the index of a row's first cell, and last is inclusive. With four cells a
    // row, a parent row and three folders fill 16 cells, so first is 4 and last is 12.
    const qint32 first = table.size() - table.FSFolderCount * kFSWidth;
    const qint32 last = table.size() - kFSWidth;
    if (options.sortMode == 1)
        SortFSViewByName(table.list, first, last, options.ascending);
    else if (options.sortMode == 2)
        SortFSViewByDate(table.list, first, last, options.ascending);
}

bool ReadFSFiles(FSPaneTable& table, const QString& folder, const FSReadOptions& options)
{
    const QString path = AddBackslash(folder);
    const bool mailArc = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, path)).IsMailArc;
    const bool hideHelpers = options.mailArcFilesHidden && mailArc;
    table.FSListFolder = path;
    qint32 start = table.GetFirstFSFileIndex();
    if (start < 0)
        start = table.GetLastFSFolderIndex() + kFSWidth;
    // Drops the old file rows and keeps what stands before them; without file rows the block
    // starts one row after the last folder. The clamp keeps the new length between zero and the
    // current one.
    table.list.resize(std::max(0, std::min(start, table.size())));
    table.FSFileCount = 0;
    // The folder read's listing when it is of this folder, taken once; else a listing of our own.
    DvResult<QList<::DirEntry>> entries = fail(76, QString());
    if (table.folderScan && table.folderScanPath == path)
        entries = std::move(*table.folderScan);
    else
        entries = DirScan::scan(path);
    // Another file read therefore lists the folder afresh instead of reusing old entries.
    table.folderScan.reset();
    if (!entries && table.Unreadable.isEmpty()) {
        table.Unreadable = PaneReader::UnreadableText(entries.error());
        if (table.Unreadable.isEmpty())
            table.Unreadable = entries.error().text;
    }
    if (entries) {
        for (const ::DirEntry& e : *entries) {
            if (e.isDir() || e.name.isEmpty() || (hideHelpers && IsMailArcOwnFile(e.name))) {
                Pump::tick();
                continue;
            }
            const qint32 base = table.size();
            table.list << e.name << wholeSeconds(e.lastWriteUtc) << groupedSize(e.size)
                       << FSDescriptorText(PaneEntry::FileEntry, base);
            // Counted before the tick, so rows and count agree whenever it runs.
            ++table.FSFileCount;
            Pump::tick();
        }
    }
    if (table.FSFileCount > 0) {
        const qint32 first = table.size() - table.FSFileCount * kFSWidth;
        const qint32 last = table.size() - kFSWidth;
        switch (options.sortMode) {
        case 1: SortFSViewByName(table.list, first, last, options.ascending); break;
        case 2: SortFSViewByDate(table.list, first, last, options.ascending); break;
        case 3: SortFSViewBySize(table.list, first, last, options.ascending); break;
        default: break;
        }
    }
    // Depends on the path alone: neither the hiding option nor a failed listing changes it.
    return mailArc;
}

QString FileCountText(qint32 files) { return u"%1 File%2"_s.arg(files).arg(files == 1 ? QString() : u"s"_s); }

} // namespace FSReader

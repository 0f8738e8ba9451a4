#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <vector>

// The physical size of an archive entry: the files of its archive folder that carry the
// name of its data file, whatever their extension. Sizes are 64-bit throughout.

/**
 * Total size in bytes of the files of folder whose names match a Windows wildcard pattern
 * ("00A1.*" also matches "00A1"). Folders and links are not counted and never entered.
 * 0 when nothing matches or the folder cannot be listed; a cancel request ends the count
 * with the total reached so far.
 */
qint64 SumFolderFileSizes(const QString& folder, const QString& pattern);

struct DirEntry;

namespace FolderAnchors {
class Frame;
}

/**
 * @brief One folder's files by name, for looking up many entries after one listing.
 *
 * A file's row name is its name before the last "." in upper case ("" without a "."), so
 * X.DAT and X.TXT share the row name X and X.Y.Z is found as X.Y.
 */
class FolderFileList
{
public:
    /** Replaces the list with the files of folder; empty when it cannot be listed. */
    void ReadFolderFileList(const QString& folder);
    /** As above, the folder listed from its frame, handed down by the walk that holds it (DvArchive::heldFolder). */
    void ReadFolderFileList(const FolderAnchors::Frame& folder);
    /** Total size of the rows whose name equals name, ignoring case; 0 when there is none. */
    qint64 FindFileInList(const QString& name) const;

    bool isEmpty() const { return m_rows.empty(); }
    void clear() { m_rows.clear(); }

private:
    struct Row
    {
        QString name;
        qint64 size = 0;
    };
    /** Replaces the list with the files listed; empty when nothing was. */
    void take(const QList<DirEntry>* entries);
    std::vector<Row> m_rows;
};

#pragma once

#include "panes/entrytable.h"

#include <QString>

/** @brief How the file pane reads a folder: sort column and direction, and whether helper files are hidden. */
struct FSReadOptions
{
    qint32 sortMode = 1; ///< 1 name, 2 date, 3 size, other values: listing order
    bool ascending = true;
    bool mailArcFilesHidden = true;
};

/**
 * @brief Reads a folder into the file pane's table: " [..]" (missing only in "/"), the folders,
 * the files, each block sorted on its own.
 *
 * Folders show their creation time where the file system keeps one (else their last change),
 * files their last write, both local and to the second; sizes are 64-bit, grouped "#,#0".
 */
namespace FSReader {

/** Rebuilds the table with the parent entry and the sub-folders of @p folder. */
void ReadFSFolders(FSPaneTable& table, const QString& folder, const FSReadOptions& options);

/**
 * Replaces the file block with the files of @p folder, from the listing ReadFSFolders took of
 * the same folder when it came just before (a refresh), else from a listing of its own. Returns whether the folder is an exported
 * mail-archive folder of any kind (its helper files are left out when the options say so).
 */
bool ReadFSFiles(FSPaneTable& table, const QString& folder, const FSReadOptions& options);

/** " File" or " Files" after the count: the file pane's panel text. */
QString FileCountText(qint32 files);

/** True for the root folder, which has no parent entry. */
bool IsRootFolder(const QString& folder);

} // namespace FSReader

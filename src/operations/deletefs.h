#pragma once

#include "common/workerparts.h"
#include "panes/paneoptions.h"

#include <QList>
#include <QString>

#include <functional>

// Deleting the selection of the file pane: files, folder trees, and in a mail archive whose
// helper files are hidden whole entries with their components.

/** One row of the file pane as the deletion reads it. */
struct FSDeleteItem
{
    int kind = 0; ///< 1 the parent row, 2 folder, 3 file
    QString key;  ///< a folder's full path, a file's name in the folder
    bool selected = false;
};

struct FSDeleteRequest
{
    QList<FSDeleteItem> items; ///< in list order
    int currentItem = -1;
    qint32 selectedCount = 0; ///< SelectedFSItemCount of the opener
};

/**
 * Deletes the selected rows in the session's FileViewPath; panes tells whether mail-archive helper
 * files are hidden, copyMove whether folders go (FSDeleteDirs). refreshActiveView re-reads the pane
 * afterwards.
 */
void DeleteFSSelection(WorkerParts parts, const PaneOptions& panes, const CopyMoveOptions& copyMove,
                       const FSDeleteRequest& request, const std::function<void()>& refreshActiveView = {});

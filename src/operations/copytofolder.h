#pragma once

#include "operations/copymove.h"

#include <functional>

// Copying and moving the selection of the left archive pane into the file pane's folder as an
// HTML mail archive. State: the options, counters and session of the current context.

/** The panes the worker refreshes afterwards; unset ones are skipped. */
struct CopyToFolderHooks
{
    std::function<void()> refreshActiveView;
    std::function<void()> refreshFSView; ///< re-reads the file pane and selects its first item
};

/**
 * Writes the selected messages of LeftArchive as entries of FileViewPath, marked as a root folder
 * for LeftArchive, and each selected archive as a tree of sub-archive folders; rebuilds the index
 * pages when CopyMakeIdx is on and ends with the summary of the export.
 */
void CopyMoveToFolder(const CopyMoveRequest& request, const CopyToFolderHooks& hooks = {});

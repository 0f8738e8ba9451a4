#pragma once

#include "operations/copymove.h"

#include <functional>

struct AppContext;

// Copying and moving the selection of the left archive pane into the file pane's folder as an
// HTML mail archive. It runs the mail-archive export and takes the context that export works on.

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
void CopyMoveToFolder(AppContext& ctx, const CopyMoveRequest& request, const CopyToFolderHooks& hooks = {});

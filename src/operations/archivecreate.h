#pragma once

// Creating archives and archive links from the active archive pane.

#include "dvhost/dvarchive.h"

#include <QString>
#include <optional>

struct AppContext;

/**
 * Creates the archive name in the archive of the active pane (0 left, 1 right; any other view has
 * none), in folderName when it is given. A folder another archive uses already is reported with
 * that archive's path and nothing is created; then that archive is returned to be selected.
 * Failures are shown; nullopt then, and the pane stays as it is.
 */
std::optional<DvArchive> CreateNewArchive(AppContext& ctx, int activeView, const QString& name,
                                          const QString& folderName);

/**
 * Links the archive at targetPath into the archive of the active pane under linkName. False, after
 * the message, when the path names no archive; true once the link was tried (its own failures are
 * reported by the link maker).
 */
bool CreateArchiveShortCut(AppContext& ctx, int activeView, const QString& targetPath, const QString& linkName);

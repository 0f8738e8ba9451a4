#pragma once
// Services of neighbouring work that the pane code calls before it exists. Each keeps the
// name and contract of the real one; whoever builds the real one deletes it here.

#include <QString>
#include <optional>

struct AppContext;

namespace standin {

/** Renames an entry page of an exported mail archive with its helper files; nothing yet: false. */
bool RenameMailArcEntry(const QString& folder, const QString& oldName, const QString& newName);

/** Rebuilds the index pages of an exported mail-archive folder; nothing yet. */
void UpdateMailArcIndex(const QString& folder, bool subFolders, bool advanceProgress, bool dateSortedUp);

} // namespace standin

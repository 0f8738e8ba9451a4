#pragma once
// Services of neighbouring work that the property windows call before it exists. Each keeps
// the name and contract of the real one; whoever builds the real one deletes it here.

#include <QString>

namespace standin {

/**
 * Total size in bytes of the files of a folder (not of its sub-folders) whose names match the
 * pattern, case-blind; 0 when none matches or the folder cannot be read. 64-bit, links are
 * listed with their target's size but never entered.
 */
qint64 CountFolderEntries(const QString& folder, const QString& pattern);

} // namespace standin

#pragma once
// Services of neighbouring work that the pane code calls before it exists. Each keeps the
// name and contract of the real one; whoever builds the real one deletes it here.

#include <QString>

class DvArchive;

namespace standin::panes {

/** The helper files of an exported mail archive ("index2.html", descriptors, ".add" …); not "index.html". */
bool IsMailArcOwnFile(const QString& fileName);

/** The path of a message's data file (the entry's file reference), "" when it cannot be read. */
QString GetEntryFilePath(const DvArchive& archive, const QString& itemTag);

} // namespace standin::panes

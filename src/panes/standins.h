#pragma once
// Services of neighbouring work that the pane code calls before it exists. Each keeps the
// name and contract of the real one; whoever builds the real one deletes it here.

#include <QString>

class DvArchive;

namespace standin::panes {

/** The kind of exported mail-archive folder by its descriptor: 1 root, 2 sub, 3 data, 4 address book, 0 none. */
struct MailArcKindResult
{
    int kind = 0;
    bool IsMailArc = false;       ///< kinds 1 to 4
    bool IsMailArcFolder = false; ///< kinds 1 and 2
    QString MailArcDescriptorFile;
};
MailArcKindResult GetMailArcKind(const QString& folderPath);

/** The helper files of an exported mail archive ("index2.html", descriptors, ".add" …); not "index.html". */
bool IsMailArcOwnFile(const QString& fileName);

/** The path of a message's data file (the entry's file reference), "" when it cannot be read. */
QString GetEntryFilePath(const DvArchive& archive, const QString& itemTag);

} // namespace standin::panes

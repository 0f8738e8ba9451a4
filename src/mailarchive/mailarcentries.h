#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Deleting and renaming one entry of an exported mail archive together with the files its
// descriptor names. The file pane calls these for pages of a root or sub-archive folder.

/** Where a delete or move of an entry's file is made to fail; tests only. */
struct MailArcEntrySeams
{
    std::function<DvResult<void>(const QString& path)> deleteFile;
    std::function<DvResult<void>(const QString& from, const QString& to)> moveFile;
    std::function<DvResult<void>(const QString& path, const QByteArray& bytes)> writeFile;
};

/** The text of path up to its last "\" or "/", then newBase, then path from its last dot (in the name). */
QString ReplaceBaseName(const QString& path, const QString& newBase);

/**
 * Deletes the entry whose page is fileName in folder with every file its descriptor names, then
 * the component folders that hold nothing but their data descriptor. Page and descriptor go only
 * when every component was deleted or already missing; true then. False (nothing deleted) for a
 * page without a readable descriptor. A stored path leading outside the folder is logged and left.
 */
bool DeleteMailEntryComponents(const QString& folder, const QString& fileName, const MailArcEntrySeams& seams = {});

/**
 * Renames the entry whose page is oldFileName to the page name newFileName: its main part, EML and
 * SMTP files and its comment follow the new base name, the descriptor and the page are rewritten.
 * Refused (false, nothing changed) without a readable descriptor and page, for a name that is no
 * plain file name or one the descriptor cannot record as it is, or when a new name is taken by
 * another file in any letter case. A move or rewrite that fails (a file already missing aside) is
 * logged, everything done before it is undone, and the result is false.
 */
bool RenameMailArcEntry(const QString& folder, const QString& oldFileName, const QString& newFileName,
                        const MailArcEntrySeams& seams = {});

/**
 * folder + stored (a descriptor's relative path with "\"), or "" when it would lie outside folder,
 * by its text or through a folder on the way that is a link leading out.
 */
QString MailArcStoredPath(const QString& folder, const QString& stored);

#pragma once

#include "mailarchive/mailarcimport.h"

#include <QDateTime>
#include <QString>

/**
 * @brief The file pane's folders and files into the archive tree: copied as they are into
 * archive folders, imported as documents and messages, or entered as link entries.
 *
 * Walks never enter a link; counters rise only for what was stored or copied, and each
 * failure is one error-log line.
 */
class FsImporter
{
public:
    explicit FsImporter(AppContext& ctx);

    MailArcImporter& entries() { return m_entries; }

    // Folder trees copied into archive folders.
    void CopyFSTreeToMOX(const ImportSelection& selection, const ImportHooks& hooks);
    void CopyFSFolderToMOX(const QString& folderPath, const QString& filePattern, const DvArchive& parent);
    void CopyFSFolderContents(const QString& folderPath, const QString& filePattern, const DvArchive& archive);

    // External documents.
    void ImportExtFilesToMOX(const ImportSelection& selection, const ImportHooks& hooks);
    void ImportExtFolder(const QString& folderPath, const DvArchive& targetArchive, int mode);
    void ImportExtFolderTree(const QString& folderPath, const DvArchive& archive, int mode);

    // Link entries.
    void CreateLinks(const ImportSelection& selection, const ImportHooks& hooks);
    void CreateLinksFolder(const DvArchive& parent, const QString& folderName, const QString& parentPath);
    void CreateLinksSubFolders(const DvArchive& folderArchive, const QString& folderPath);
    bool CreateLinkEntry(const DvArchive& archive, const QString& folderPath, const QString& fileName,
                         const QString& pattern, const QString& root);

private:
    /** One file copied into an archive folder; the store's own names are never replaced. */
    bool copyFileInto(const QString& source, const QString& archiveFolder);

    AppContext& m_ctx;
    MailArcImporter m_entries;
};

/** The name of a link entry from its pattern: %f name to its first ".", %l whole name, %d or %d(format) the date. */
QString FormatLinkName(const QString& pattern, const QString& fileName, const QDateTime& lastModified);

/** A date in a link-name format: d dd, m mm, y yy yyyy, h hh, n nn, s ss; other characters stay. */
QString FormatLinkDate(const QDateTime& value, const QString& format);

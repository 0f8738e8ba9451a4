#pragma once

#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "platform/core/dverror.h"
#include "platform/fs/filesystem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

struct AppContext;

/** One item of the file pane as the import workers walk it. */
struct ImportPaneItem
{
    int kind = 0; ///< 1 the parent entry, 2 a folder, 3 a file
    QString key;  ///< a folder's full path, a file's bare name
    QString text; ///< the name shown
    bool selected = false;
};

/** The file pane's items in list order, its current item and its folder. */
struct ImportSelection
{
    QList<ImportPaneItem> items;
    int current = -1; ///< index into items, -1 for none
    QString folder;   ///< FileViewPath
};

/** What the workers ask of the windows when they end. */
struct ImportHooks
{
    std::function<void()> updateLeftPane;
};

/** Test seams of the importers. */
struct ImportSeams
{
    /** A failure for an attachment the store is to refuse; nullopt lets the store decide. */
    std::function<std::optional<DvError>(const QString& filePath)> refuseAttachment;
    /** Worker threads that read and parse mails ahead of their save; -1 the usual number, 0 none. */
    int readAheadThreads = -1;
};

/**
 * @brief Brings files and exported mail archives into the archive tree as entries and archives.
 *
 * Every entry is built complete (fields, recipients, attachments) and then saved once, so an
 * entry is stored whole or not at all; a source is deleted only after its entry was stored and
 * read back. Each failure is one error-log line and counters rise only for what was stored.
 * Names and paths read from descriptors and mails never leave their folder, walks never follow
 * links. Needs no window: progress, boxes and panes go through their services and hooks.
 */
class MailArcImporter
{
public:
    explicit MailArcImporter(AppContext& ctx);
    ~MailArcImporter();

    ImportSeams& seams() { return m_seams; }

    // One entry.

    /** One file as an entry: ".eml" a message, an ".smtp" beside its ".eml" nothing, anything else a document. */
    bool ImportFileAsItem(const QString& filePath, const DvArchive& archive, int moveMode, qint16 kind,
                          const QString& commentFile);
    bool ImportEmlMessage(const QString& filePath, const QString& fullPath, const QString& pathNoExt,
                          const DvArchive& archive, int moveMode, qint16 kind, const QString& commentFile);
    /**
     * Files to import with ImportFileAsItem in a known order, the mails among them read and parsed ahead on
     * worker threads (never the store, the log or the counters there). Destroying it stops the workers;
     * what was read ahead and not imported leaves no work files.
     */
    class FilesAhead
    {
    public:
        FilesAhead(MailArcImporter& importer, const QStringList& paths);
        ~FilesAhead();
        FilesAhead(const FilesAhead&) = delete;
        FilesAhead& operator=(const FilesAhead&) = delete;
        /** ImportFileAsItem(path, …), with what was read of it ahead when path is the next of the list. */
        bool importFile(const QString& path, const DvArchive& archive, int moveMode, qint16 kind);

    private:
        struct Impl;
        std::unique_ptr<Impl> d;
    };

    /** A mail file read, parsed and its attachments written out, ready for its one save. */
    struct PreparedEml;
    /** A file looked at ahead of its import and, when it is an ".eml", its mail. */
    struct PreparedFile;
    /** An exported entry's descriptor and, for a mail, its file read ahead of the save. */
    struct PreparedPage;
    bool ImportDocumentItem(const QString& filePath, const FileSystem::File& file, const DvArchive& archive,
                            int moveMode);
    bool ImportMailArcFaxEntry(const QString& pagePath, const DvArchive& archive);
    bool ImportMailArcVoiceEntry(const QString& pagePath, const DvArchive& archive);

    // Mail archives.

    void ImportMailArcToMOX(const ImportSelection& selection, const ImportHooks& hooks);
    void ImportMailArcFolder(const QString& folderPath, const QString& parentArchiveFolder);
    void ImportMailArcSubtree(const QString& folderPath, const QString& archiveFolder);
    void ImportMailArcEntry(const QString& pagePath, const QString& archiveFolder);

    /** The folder that receives the temporary attachment copies; created on demand. */
    QString importWorkFolder();
    /** Deletes the files the import left in its own work folder; nothing else. */
    void SweepImportWorkFolder();

    /** Whether the folder was entered before in this run (a bind mount or hard-linked tree would loop). */
    bool enterFolder(const QString& folder);
    void clearVisited() { m_visited.clear(); }

    /** The archive of a folder by its path; a failure is logged with the subject given. */
    std::optional<DvArchive> openArchive(const QString& archiveFolder, const QString& logSubject);
    /** "Display{dir}" when the option keeps folder names, dir is one plain name and no archive of parent lives in
     *  a folder of that name; else the display name alone and the store names the folder. */
    QString nameKeepingFolder(const DvArchive& parent, const QString& displayName, const QString& dirName) const;
    /** A sub-archive of parent named name, reused when CopyDblArcNames finds one of displayName. */
    std::optional<DvArchive> subArchiveFor(const DvArchive& parent, const QString& name, const QString& displayName);

    AppContext& ctx() const { return m_ctx; }

private:
    bool importFileAsItem(const QString& filePath, const DvArchive& archive, int moveMode, qint16 kind,
                          const QString& commentFile, PreparedFile* prepared);
    /** The number of read-ahead threads this importer uses. */
    int readAheadThreads() const;
    bool storeEmlMessage(PreparedEml& eml, const QString& filePath, const DvArchive& archive, int moveMode,
                         qint16 kind);
    void importMailArcEntry(const QString& pagePath, const QString& archiveFolder, PreparedPage& prepared);
    /** The pages of one exported folder as entries of archive; false when the import was stopped. */
    bool importMailArcPages(const QString& folder, const DvArchive& archive);
    /** The work folder's path without creating it; safe to hand to other threads. */
    QString workFolderPath();
    bool importMailArcBodyEntry(const QString& pagePath, const DvArchive& archive, bool voice);
    [[nodiscard]] DvResult<void> addAttachment(DvItem& item, const QString& filePath, const QVariant& second);
    std::optional<DvArchive> archiveForMailArcFolder(const DvArchive& parent, const QString& folder);
    bool mailArcImportStopped() const;
    /** Deletes a stored entry again after a later step failed. */
    void dropEntry(DvItem& item);

    AppContext& m_ctx;
    ImportSeams m_seams;
    std::unique_ptr<QTemporaryDir> m_ownTemp;
    QStringList m_tempFiles;
    QSet<QString> m_visited;
};

/** A name from a mail or a foreign archive as one safe file name: last component, no control characters. */
QString SafeComponentName(const QString& name, const QString& fallback);

/** A path a descriptor names, relative to folder; nullopt when it is empty or leads outside the folder. */
std::optional<QString> PathInsideFolder(const QString& folder, const QString& relative);

/** A folder name that CreateSubArchive may take between braces: one plain component. */
bool IsPlainFolderName(const QString& name);

/** True for the names the store keeps in an archive folder ("archive.dir", "M0000002A.001" …). */
bool IsStoreOwnFileName(const QString& name);

/** Regular files of a folder in listing order; links and special files are passed over. */
QList<FileSystem::File> PlainFilesOf(const QString& folder);
/** Real sub-folders in listing order; links are never entered. */
QList<FileSystem::Folder> PlainSubFoldersOf(const QString& folder);

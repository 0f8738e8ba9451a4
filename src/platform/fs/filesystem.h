#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/realpath.h"
#include "platform/fs/textstream.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/**
 * @brief The file-system object: folders and files by path, with failures numbered
 * as callers test them (52, 53, 58, 70, 75, 76; see FsError).
 *
 * The last component of a copy, move or delete source may hold wildcards (WinWildcard).
 * A destination ending in "/" names the folder to put the items into. Tree walks
 * never follow symbolic links; deleting a link deletes the link. Read-only is the
 * owner's write bit, and non-forced deletes refuse read-only items before removing
 * anything. Sizes are 64-bit.
 */
namespace FolderAnchors {
class Frame;
}

class FileSystem
{
public:
    struct File
    {
        QString Path;
        QString Name;
        QString ParentFolder;
        qint64 Size = 0;
        int Attributes = 0;
        QDateTime DateCreated; // local, whole seconds; the last write where no birth time is kept
        QDateTime DateLastModified;
    };

    class Folder
    {
    public:
        QString Path;
        QString Name;
        QString ParentFolder;
        bool IsRootFolder = false;
        int Attributes = 0;
        QDateTime DateCreated;
        QDateTime DateLastModified;

        /** Files (and links to files), sorted by name ignoring case. */
        QList<File> Files() const;
        /** Real sub-folders, sorted by name ignoring case; links to folders only when asked. */
        QList<Folder> SubFolders(bool includeLinks = false) const;
        /** Sum of all file sizes below, links not followed. */
        [[nodiscard]] DvResult<qint64> Size() const;
    };

    static bool FileExists(const QString& path);
    /** FileExists of name in the folder of a frame a walk hands down (FolderAnchors), reached from it. */
    static bool FileExists(const FolderAnchors::Frame& in, const QString& name);
    static bool FolderExists(const QString& path);

    [[nodiscard]] static DvResult<File> GetFile(const QString& path);
    [[nodiscard]] static DvResult<Folder> GetFolder(const QString& path);

    /** Fails with 58 when the path exists, 76 when its parent is missing. */
    [[nodiscard]] static DvResult<Folder> CreateFolder(const QString& path);

    /** Keeps the source's mode and times; replaces the destination atomically. */
    [[nodiscard]] static DvResult<void> CopyFile(const QString& source, const QString& destination,
                                                 bool overwrite = true);
    /** Copies a tree; links inside are copied as links. A destination inside the source fails with 75. */
    [[nodiscard]] static DvResult<void> CopyFolder(const QString& source, const QString& destination,
                                                   bool overwrite = true);

    /** Never overwrites (58); across volumes it copies, then deletes the source. */
    [[nodiscard]] static DvResult<void> MoveFile(const QString& source, const QString& destination);
    [[nodiscard]] static DvResult<void> MoveFolder(const QString& source, const QString& destination);
    /**
     * Moves a file over an existing one in one rename (ours): readers see the old file or the
     * new one, never neither. Across volumes the copy goes beside the destination first.
     */
    [[nodiscard]] static DvResult<void> ReplaceFile(const QString& source, const QString& destination);

    [[nodiscard]] static DvResult<void> DeleteFile(const QString& path, bool force = false);
    [[nodiscard]] static DvResult<void> DeleteFolder(const QString& path, bool force = false);
    /**
     * Empties a folder in one walk and keeps the folder itself (ours): links inside are removed,
     * never followed; a link or a file at `path` is refused (76). Read-only entries go too. With
     * `listed`, only the folder of that identity. The folder must lie beneath `within` (a root, as
     * writes take it) when given, and every folder of the walk where the walk found it while it
     * removes anything there: one moved away meanwhile (out of the root, say) stops the walk at once
     * with FolderReplaced naming it; at most the removal in flight as it moves lands there.
     */
    [[nodiscard]] static DvResult<void>
    DeleteFolderContents(const QString& path, const std::optional<FileId>& listed = {}, const QString& within = {});

    /** The text streams, as the file-system object hands them out. */
    [[nodiscard]] static DvResult<TextStream> OpenTextFile(const QString& path,
                                                           TextStream::IOMode mode = TextStream::ForReading,
                                                           bool create = false,
                                                           TextStream::Tristate format = TextStream::TristateFalse)
    {
        return TextStream::OpenTextFile(path, mode, create, format);
    }
    [[nodiscard]] static DvResult<TextStream> CreateTextFile(const QString& path, bool overwrite = true,
                                                             bool unicode = false)
    {
        return TextStream::CreateTextFile(path, overwrite, unicode);
    }

    static QString GetParentFolderName(const QString& path);
    static QString GetFileName(const QString& path);
    static QString GetBaseName(const QString& path);
    static QString GetExtensionName(const QString& path);
    static QString GetAbsolutePathName(const QString& path);
    static QString BuildPath(const QString& path, const QString& name);

    /** The name as it is on disk of the entry of the folder whose name equals name ignoring case (the name as
     *  written first); nullopt when none does, or several do (RealPath::caseMatch). */
    static std::optional<QString> findCaseInsensitive(const QString& folder, const QString& name);
    /** findCaseInsensitive in the folder of a frame a walk hands down, reached from it. */
    static std::optional<QString> findCaseInsensitive(const FolderAnchors::Frame& in, const QString& name);
    /** findCaseInsensitive for each of names, listing the folder at most once; "" where there is none. */
    static QStringList findEachCaseInsensitive(const QString& folder, const QStringList& names);
    static QStringList findEachCaseInsensitive(const FolderAnchors::Frame& in, const QStringList& names);

    /** Sum of the file sizes below a folder, links not followed, each folder counted once. */
    [[nodiscard]] static DvResult<qint64> folderSize(const QString& path);
};

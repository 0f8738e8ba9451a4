#pragma once

#include "dvhost/dvarchive.h"
#include "platform/core/dverror.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/runlock.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct AppContext;
struct MailArcDescriptorValues;
struct MailArchiveOptions;
class MailArcWriter;

/** What a folder descriptor of an exported archive holds: its names, its folder, the run's texts. */
MailArcDescriptorValues ExportDescriptorValues(const DvArchive& archive, const MailArchiveOptions& options);

/** Texts of the archive-tree export. */
namespace MailArcExportText {
inline constexpr QStringView LinkCycle = u"Verknüpfung führt in den eigenen Pfad und wird nicht exportiert";
inline constexpr QStringView NotEmpty = u"Archiv enthält noch Einträge und wird nicht gelöscht";
} // namespace MailArcExportText

/**
 * The lock of an export run in its target folder: one run at a time writes a mail archive, from
 * whichever session, account or machine (the folder may lie on a share). Its name is one of the
 * archive's own files (".qvr"), so no list, index or import takes it for an entry.
 */
namespace MailArcExportLock {
inline constexpr QStringView FileName = u"MoxDeskExport.qvr";
/**
 * Takes the folder for this run, waiting waitMs (negative: RunLock's default, 10 s) for another run
 * that holds it; refused with one German line that names the folder and who writes it.
 */
[[nodiscard]] DvResult<std::unique_ptr<RunLock>> take(const QString& folder, int waitMs = -1);
} // namespace MailArcExportLock

/**
 * @brief Writes Dorvan archives with their sub-archives as a tree of sub-archive folders of an
 * HTML mail archive, one folder per archive, the entries through the run's entry writer.
 *
 * Works on the session's LeftArchive and FileViewPath, which follow the archive being written
 * and are put back at the end. A move deletes each entry through the writer and an exported
 * archive only when it holds nothing any more (under every entry type) and no cancel came, both
 * at finishMoves, when the run has written its last file.
 * Links are followed only with CopyLinkedArcs and never into an archive on the current path.
 */
class MailArcTreeExport
{
public:
    MailArcTreeExport(AppContext& ctx, MailArcWriter& writer);
    /** Ends the moves not ended yet (finishMoves). */
    ~MailArcTreeExport();
    MailArcTreeExport(const MailArcTreeExport&) = delete;
    MailArcTreeExport& operator=(const MailArcTreeExport&) = delete;

    /** Exports the archive of archiveKey into a folder below FileViewPath; copyMode 1 moves. */
    void ExportArchiveToMailArc(const QString& archiveKey, int copyMode, bool isLink);
    /**
     * The sub-archives of archive into sub-folders of destination's folder (a copy: FileViewPath
     * moves on), looked at and made from its frame; one that found no folder (a path given,
     * Frame::noFolder) by its path. The archive is the one the walk took from its holder's listing,
     * handed down, not looked up again by its key.
     */
    void ExportSubArchivesToMailArc(const DvArchive& archive, const FolderAnchors::Frame& destination, int copyMode);

    /**
     * Ends the moves of the run so far, once it has written its last file into their folders: the
     * writer settles the moved entries (MailArcWriter::settleMoves), then the emptied archives go,
     * each sub-archive before its parent.
     */
    void finishMoves();

    /** The folder name of an archive: the "#…#" part cut, the name made valid; its folder's name when empty. */
    static QString FolderNameOf(const DvArchive& archive, bool replaceHash);

private:
    void exportSubArchives(const DvArchive& archive, const FolderAnchors::Frame& destination, int copyMode);
    /**
     * Makes the archive's folder below destination's (looked at and made from its frame; by its path
     * where it found none) with its descriptor; the folder with a trailing separator, none for a
     * move whose mark failed (logged): its entries stay. With a folder, `made` gets its frame for the
     * level below, opened from the destination's; one by its path for a copy whose mark failed.
     */
    std::optional<QString> makeFolder(const DvArchive& archive, const FolderAnchors::Frame& destination,
                                      bool replaceHash, int copyMode, FolderAnchors::SharedFrame& made);
    /** Writes the entries by record number (taken before the first one is moved); false on cancel. */
    /** held: the folder's frame as makeFolder made it, which every file of the entries goes through. */
    bool writeEntries(const DvArchive& archive, const DvItems* items, int copyMode, bool backwards,
                      const FolderAnchors::SharedFrame& held);
    void deleteExported(const DvArchive& archive);
    std::vector<DvArchive> m_emptied; ///< exported archives to delete once their entries are gone, in order
    /**
     * True when the folder the linked archive holds is one the walk stands in or lies above one
     * (PathFolders::reaches); where it found none, the folder its path names now.
     */
    bool entersOwnPath(const FolderAnchors::Frame& held) const;

    AppContext& m_ctx;
    MailArcWriter& m_writer;
    PathFolders m_path; ///< archive folders on the current path, the holder of the selection first
    bool m_linkedArcs = false;
    bool m_deleteArchives = false;
};

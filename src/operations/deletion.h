#pragma once

#include "operations/copymove.h"
#include "platform/fs/realpath.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

// Deleting the selection of an archive pane: messages, and archive trees logically, by
// structure or by erasing their folders. The worker takes the counters, the panes, the boxes
// and its options from whoever starts it.

/** The neighbours the deletion reaches; defaults are the program's services. */
struct DeleteHooks
{
    std::function<void()> refreshActiveView;
    /** DvItem::Delete; tests cancel or fail here. */
    std::function<DvResult<void>(DvItem&)> deleteItem;
};

/** Texts of the deletion. */
namespace DeleteText {
inline constexpr QStringView Caption = u"Archive/Messages löschen";
inline constexpr QStringView CircularTitle = u"Zirkulare Referenz";
inline constexpr QStringView LinkCycle = u"Verknüpfung führt in den eigenen Pfad und wird nicht gelöscht";
} // namespace DeleteText

/** The item filter under which an archive's folder may be erased on disk. */
inline constexpr quint32 DefaultItemFilter = 0x301FB;

/**
 * @brief Deletes an archive pane's selection in one batch: messages through the store; archives entry
 * by entry, depth first, or (erase option, administrator, default filter) by emptying their real
 * folders on disk. The emptied archives go at the end when the options allow, once the batch is on the
 * disk; the store refuses one that kept anything, and the refreshed pane shows it.
 */
class DeleteWorker
{
public:
    /** mailArchive gives the one switch the deletion shares with the export: whether links are followed. */
    DeleteWorker(WorkerParts parts, const CopyMoveOptions& options, const MailArchiveOptions& mailArchive,
                 DeleteHooks hooks = {});

    /** Deletes the selected messages and archives of the active pane (request.activeView). */
    void DeleteSelection(const CopyMoveRequest& request);

    void DeleteArchiveFolders(const QString& archivePath, bool deleteArchives, bool isLink,
                              const QString& parentArchiveId, const QString& displayName);
    /** taken: the archive as the walk took it from its holder's listing (never a link), handed down. */
    void DeleteSubArchives(const QString& archiveId, bool deleteArchives, const DvArchive* taken = nullptr);

private:
    DvServer& server() const { return m_parts.session.DvSession; }
    quint32 itemFilter() const { return quint32(m_parts.settings.DvItemFilter); }
    DvArchive open(const QString& key) const;
    /** False when the walk must end (cancel). */
    bool deleteEntries(const DvArchive& archive);
    /** Erases the archive's folder tree on disk; false when it may not (then it is deleted logically). */
    bool erase(const DvArchive& arc, const QString& parentId);
    void circularBox(const DvArchive& holder, const QString& name);
    /**
     * True when a followed link leads onto the walk's own path or above it, told by the folder of the
     * frame the linked archive holds (where it found none, the folder its path names now).
     */
    bool entersOwnPath(const FolderAnchors::Frame& held) const;
    /** True when the progress window's item line is due again (a time budget). */
    bool progressDue();
    /** Deletes the archive (opened by key again, else as given) with the others the walk emptied. */
    void requestDelete(const QString& key, const DvArchive& archive);
    /** Deletes the archives the walk emptied, in the order it emptied them. */
    void deleteEmptied(DvBatch& batch);

    WorkerParts m_parts;
    const CopyMoveOptions& m_options;
    const MailArchiveOptions& m_mailArchive;
    DeleteHooks m_hooks;
    QElapsedTimer m_progressShown;
    PathFolders m_path; ///< folders of the archives on the current path, the holder of the selection first
    /** Emptied archives to delete at the end of the run: key to open again, the handle else. */
    QList<std::pair<QString, DvArchive>> m_emptied;
};

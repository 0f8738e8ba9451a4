#pragma once

#include "common/workerparts.h"
#include "dvhost/dvarchive.h"
#include "platform/fs/realpath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Copying and moving the selection of an archive pane into another archive. The worker takes
// what it works on from whoever starts it: the counters, the panes and the boxes, and its options.

/** One item of the source pane's list, as the pane hands it over. */
struct CopyMoveItem
{
    int kind = 0; ///< 2 archive, 3 message; other kinds are passed over
    QString tag;  ///< an archive's ArchiveID, or "R" + a message's record number
    bool isLink = false;
    QString caption; ///< the list text
    bool selected = false;
};

/** What the dialog hands the worker: the list in list order and how the selection was counted. */
struct CopyMoveRequest
{
    int mode = 0;       ///< 0 copy, 1 move
    int activeView = 0; ///< 0 left archive pane, 1 right
    QList<CopyMoveItem> items;
    int currentItem = -1;         ///< index of the list's current item
    qint32 selectedItemCount = 0; ///< SelectedItemCount of the opener
};

/** The neighbours the worker reaches; defaults are the program's services. */
struct CopyMoveHooks
{
    std::function<void()> refreshActiveView;
    std::function<void()> updateLeftPane;
    std::function<void()> updateRightPane;
    /** DvItem::CopyTo; tests inject failures here. */
    std::function<DvResult<DvItem>(DvItem&, const DvArchive&, bool)> copyItem;
    /** DvArchive::Save of a new copy's properties; tests inject failures here. */
    std::function<DvResult<void>(DvArchive&)> saveArchive;
};

/** Texts of the copy and move worker. */
namespace CopyMoveText {
inline constexpr QStringView RecursiveTitle = u"Rekursive Kopie";
inline constexpr QStringView DuplicateDirTitle = u"Doppelter Verzeichnisname";
inline constexpr QStringView LinkCycle = u"Verknüpfung führt in den eigenen Pfad und wird nicht kopiert";
inline constexpr QStringView NotEmpty = u"Archiv enthält noch Einträge und wird nicht gelöscht";
} // namespace CopyMoveText

class DvBatch;

/**
 * @brief Copies or moves an archive pane's selection into the target archive in one batch: each entry
 * anew through DvItem::CopyTo (a new record number), each archive as a new sub-archive with the files
 * the options name, links as links unless followed. A move deletes a source archive only once all of
 * it was copied; failures go to the error log, not to the caller.
 */
class CopyMoveWorker
{
public:
    /** mailArchive gives the one switch the copy shares with the export: whether links are followed. */
    CopyMoveWorker(WorkerParts parts, const CopyMoveOptions& options, const MailArchiveOptions& mailArchive,
                   CopyMoveHooks hooks = {});

    /** Copies or moves the selection into op.TargetArchive; the other pane then shows it. */
    void CopyMoveBetweenViews(const CopyMoveRequest& request);

    void CopyMOXMessage(qint64 recordNumber, const DvArchive& source, const DvArchive& destination, int mode);
    void CopyMoveMOXArchive(const QString& archiveId, const QString& destinationArchiveId, int mode, bool isLink,
                            const QString& parentArchiveId, const QString& caption);
    void CopyMoveMOXSubArchives(const QString& sourceArchiveId, const QString& destinationArchiveId, bool isMove);

    /** FullPath of a same-named sub-archive of parent ("" when off or none). */
    QString FindSameNamedSubArchive(const DvArchive& parent, const QString& archiveName) const;
    /** "{folder}" to keep the source's folder name, or "" (box when it is taken). */
    QString CheckDuplicateDirName(const QString& sourceArchiveId, const QString& destinationArchiveId) const;

private:
    DvServer& server() const { return m_parts.session.DvSession; }
    DvArchive open(const QString& key) const;
    int box(const QString& text, int style, QStringView title) const;
    void refuseRecursion(const QString& sourceId, const QString& destinationId) const;
    /** Reuses or creates the destination of one source archive; null when it could not be made (why in failure). */
    DvArchive destinationFor(const DvArchive& source, const QString& name, const DvArchive& parent, bool& refused,
                             DvError& failure);
    /** False when the walk must end (cancel). `locked`: the destination is locked; logged once, the rest not tried. */
    bool copyEntries(const DvItems& items, const DvArchive& destination, bool move, const QString& subjectPrefix,
                     bool& locked);
    /** The copy hook, except into a destination found locked before in this operation: that fails at once. */
    [[nodiscard]] DvResult<DvItem> copyInto(DvItem& item, const DvArchive& destination, bool move);
    void deleteSource(const DvArchive& source);
    /**
     * The progress window's message line and counts, at most once per Pump::IntervalMs (what a
     * repaint can show); showPending() sets those of the last message held back.
     */
    void showMessage(const QString& subject);
    void showPending();
    /** One failure, logged for an administrator with its own text and counted. */
    void logFailure(const QString& subject, const DvError& error);
    /** Logs the moved entries whose source the batch could not delete after its sync. */
    void logDeferred(DvBatch& batch);
    /**
     * True when a link to linkFolder leads to the destination or into it, or onto the walk's own
     * path, told by the folder of the frame the linked archive holds (where it found none, the
     * folder its path names now).
     */
    bool entersOwnPath(const QString& linkFolder, const FolderAnchors::Frame& held) const;

    WorkerParts m_parts;
    const CopyMoveOptions& m_options;
    const MailArchiveOptions& m_mailArchive;
    CopyMoveHooks m_hooks;
    int m_progressMode = 0;
    QString m_destinationRoot; ///< the target's folder
    PathFolders m_path;        ///< source folders on the current path, by identity
    // The options of the running operation, fixed at its start.
    bool m_onlyArcs = false;
    bool m_linkedArcs = false;
    bool m_deleteSources = false;
    QElapsedTimer m_shown;
    std::optional<QString> m_unshown; ///< the message line held back, if any
    QHash<QString, DvError> m_locked; ///< destination folders another process holds locked, with the failure
    QSet<QString> m_incomplete;       ///< source folders whose copy lacks something of theirs: a move keeps them
    DvBatch* m_batch = nullptr;       ///< the run's batch while it runs
};

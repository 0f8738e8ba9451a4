#pragma once

#include "dvhost/dvbatch.h"
#include "platform/fs/descriptorbudget.h"
#include "platform/fs/filechanges.h"
#include "platform/fs/filesig.h"
#include "platform/fs/treepath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

/**
 * @brief What a running batch (DvBatch) keeps in its store: its policy and deferred sync, the
 * high-water marks and entry files that wait for the next sync, the work queued behind it, its
 * failures, and per archive folder the lock, the held archive.dat and what the last save saw.
 *
 * Exists only while a batch runs (DvStore::runningBatch()); the store's batch functions ask it first.
 */
struct BatchState
{
    int depth = 0;
    DvBatchPolicy policy;
    std::unique_ptr<FileIo::DeferredSync> sync;
    int entries = 0; ///< saved since the last sync
    QElapsedTimer sinceSync;
    /** Per archive folder: the highest number taken there, not yet in archive.add. */
    struct HighWater
    {
        QString folder;
        quint32 number = 0;
        std::optional<FileId> id; ///< the folder locked when the number was taken
    };
    QHash<TreePath, HighWater> highWater;
    /**
     * Files of deleted entries, each with the identity of the folder locked when it was deleted:
     * they go once the tombstones naming them are on the disk, from that folder only.
     */
    QList<std::pair<QString, std::optional<FileId>>> removals;
    /** Per archive folder: the numbers whose files are among the removals. */
    QHash<TreePath, QSet<quint32>> owed;
    /** Work that waits for the next sync, in order. */
    QList<std::function<void()>> afterSync;
    QList<DvBatchFailure> failures;
    std::optional<DvError> failure;
    /** What a batch keeps of an archive folder it saves in, from one save to the next. */
    struct Folder
    {
        /** The descriptor budget's part for lock and index; without it neither is kept. */
        DescriptorBudget::Share share;
        /** When it was last used (BatchState::uses): the one used longest ago is let go first. */
        quint64 used = 0;
        FolderLock::Kept lock;
        /** Its archive.dat held open for the index records written. */
        std::unique_ptr<FileIo::HeldFile> index;
        /** The folder's signature as our last save in it left it. */
        FileSig after;
        /** archive.dat's signature after our last record in it, and since when (invalid after a sync). */
        FileSig datAfter;
        QElapsedTimer datAfterAt;
        /**
         * When a save last looked on disk at what it trusts while the folder and archive.dat are as
         * our last save left them (the archive's record, archive.add, the model for new files);
         * invalid after a sync. The archive reached (holder, folder named, link name) and the model.
         */
        QElapsedTimer checked;
        QString checkedHolder, checkedId, checkedLink;
        int checkedKind = -1;
        std::optional<FileIo::NewFileModel> model;
        /** FileIo::changes() as our last save in the folder ended. */
        quint64 changesAfter = 0;
    };
    /** Per archive folder, for the last few folders saved in. */
    std::map<TreePath, Folder> folders;
    quint64 uses = 0;
    /** What a kept folder holds open: its lock, archive.dat and the folder that file was opened in. */
    static constexpr int kFolderDescriptors = 3;
    /** The folder's entry, made when missing. */
    Folder& folder(const QString& path);
    /**
     * The entry of the folder at key with its share of the descriptor budget, to keep its lock and
     * archive.dat open; nullptr when the budget has no room. With mayLetGo, the folders used
     * longest ago are let go of to make room (and to keep at most kBatchFolders): only while no
     * lock is held, as one might be on a descriptor let go of.
     */
    Folder* keeping(const TreePath& key, bool mayLetGo);

    /** Keeps number as folder's high-water mark for the next sync (the folder locked under id). */
    void deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked);
    /** The highest number taken in folder and not yet written to archive.add; 0 when none. */
    quint32 pendingHighWater(const QString& folder) const;
    /** Queues a deleted entry's file for removal after the next sync, and owes its number. */
    void removeAfterSync(const QString& path, const std::optional<FileId>& folderLocked);
    /** The numbers of folder whose files wait for removal. */
    QSet<quint32> removalsOwed(const QString& folder) const;
};

/**
 * @brief The batch's trust rule: the file layer's one (FileIo::TrustWindow), with the changed paths
 * handed out as keys the batch's caches compare under.
 */
class BatchTrust
{
public:
    /** How long a batch trusts what it has seen. */
    static constexpr int kTrustMs = FileIo::TrustWindow::kTrustMs;

    using Drop = FileIo::TrustWindow::Drop;
    /**
     * What the cache must drop now; for Changed, the paths changed, each as TreePath::lexical gives
     * it: a cached path is matched with them in that form too.
     */
    Drop refresh(QList<TreePath>& changed);
    /** No change of ours ran since refresh(): an answer taken meanwhile holds. */
    bool keepable() const { return m_window.keepable(); }
    /** The cache keeps an answer under key: refresh() hands out every change that may hold it. */
    void kept(const TreePath& key) { m_longestKey = std::max(m_longestKey, key.key().size()); }

private:
    FileIo::TrustWindow m_window;
    qsizetype m_longestKey = 0; ///< of the keys kept so far
};

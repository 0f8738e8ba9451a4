#pragma once

#include "dvhost/archiveref.h"
#include "dvhost/batchtrust.h"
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

/** Copies a batch takes back once the work of its sync has run (kept by the store, dvhost/takeback.h). */
struct MoveNotes;

/**
 * @brief What a running batch (DvBatch) keeps in its store: its policy and deferred sync, the
 * high-water marks and entry files that wait for the next sync, the work queued behind it, its
 * failures, and per archive folder the lock, the held archive.dat and what the last save saw.
 *
 * Exists only while a batch runs (StoreBatch::runningBatch()); the batch's functions ask it first.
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
    /** Work queued by that work, run once all of it has, before the sync returns. */
    QList<std::function<void()>> afterWork;
    /**
     * The notes in the tree that name a move's copies: they go once a sync covers the work they
     * name (the sources deleted, the copies taken back).
     */
    QList<std::function<void()>> noteRemovals;
    /** Work run at the start of the next sync, before its flush: what the flush must cover. */
    QList<std::function<void()>> beforeFlush;
    /** The copies moves made in this batch, and the notes naming them; null when none. */
    std::shared_ptr<MoveNotes> moveNotes;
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
        /** The highest number whose entry file names were handed to FileIo::lookUpSoon. */
        quint32 lookedAheadTo = 0;
    };
    /** Per archive folder, for the last few folders saved in. */
    std::map<TreePath, Folder> folders;
    /**
     * Tied to every lock the batch hands out (FolderLock::tie): while one is held, a folder's
     * descriptors may be locked or in use, and none is let go of.
     */
    std::shared_ptr<const bool> locksOut = std::make_shared<const bool>(true);
    bool lockHeld() const { return locksOut.use_count() > 1; }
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

class StorePaths;

/**
 * @brief The store's batch: the running batch (BatchState, from the first DvBatch entered to the
 * last one left) and what it lets a save skip while it runs. Signatures seen are trusted for a
 * while (batchStat), folder locks and archive.dat stay open from one save to the next, and
 * high-water marks and the files of deleted entries wait for the next sync.
 *
 * Outside a batch each function does what a single save does, at once. Made from the paths alone:
 * what it writes into archive.add at a sync its caller writes (HighWaterWriter).
 */
class StoreBatch
{
public:
    explicit StoreBatch(StorePaths& paths)
        : m_paths(paths)
    {}
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    /** How many archive folders a batch keeps descriptors of (lock, archive.dat) at most. */
    static constexpr size_t kBatchFolders = 32;
    /** How long a batch trusts a signature it has seen. */
    static constexpr int kBatchSigMs = BatchTrust::kTrustMs;

    /** The running batch's state; nullptr outside a batch. */
    BatchState* runningBatch() { return m_batch.get(); }
    const BatchState* runningBatch() const { return m_batch.get(); }
    /**
     * A DvBatch starts a batch with policy, or joins the running one: true when it started it. The
     * paths hear that one runs (StorePaths::inBatch), and again when the last one ends.
     */
    bool enterBatch(const DvBatchPolicy& policy);
    /** A DvBatch ends: the batch ends with the last of those that entered it. */
    void leaveBatch();
    /** The failure of the running batch's last sync: every later save fails with it. */
    [[nodiscard]] DvResult<void> batchHealthy() const
    {
        if (m_batch && m_batch->failure)
            return std::unexpected(*m_batch->failure);
        return {};
    }
    /** Inside a batch: the number goes to archive.add at the next sync; outside it goes there now. */
    bool deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked);
    /** The highest number a batch has taken in folder and not yet written to archive.add; 0 when none. */
    quint32 pendingHighWater(const QString& folder) const;
    /**
     * Moves folder's high-water mark in archive.add up to number, under the folder's lock, which the
     * caller holds (the store's DvInternal::writeHighWaterLocked): how a sync writes a batch's marks.
     */
    using HighWaterWriter = std::function<void(const QString& folder, quint32 number, const FolderLock& lock)>;
    /** Writes folder's pending high-water mark now with write, under the folder's lock, which the caller holds. */
    void writeHighWaterLocked(const QString& folder, const FolderLock& lock, const HighWaterWriter& write);
    /** An entry was saved: a batch syncs when its policy says so (batchSync). Call with no folder locked. */
    void entrySaved(const HighWaterWriter& write);
    /**
     * Removes a deleted entry's file, best effort. Inside a batch after the next sync: a power loss
     * before it may undo the tombstone, and the record must not then name a file already gone.
     */
    void removeEntryFile(const QString& path, const std::optional<FileId>& folderLocked);
    /** The numbers of folder whose files the running batch removes after its next sync. */
    QSet<quint32> removalsOwed(const QString& folder) const;
    /**
     * The batch's sync: high-water marks (written with write), one flush, then the work that waited
     * for it. behind: the flush runs on while the batch goes on (FileIo::DeferredSync::flushBehind);
     * only while no work waits for it.
     */
    [[nodiscard]] DvResult<void> batchSync(const HighWaterWriter& write, bool behind = false);
    /**
     * Locks the folder `held` holds (an archive's handle), reached through it and no path; in a batch
     * on the descriptor kept from the last lock of that folder, and proven to lie in the tree still.
     * A frame that found no folder is locked by its path, as the kernel finds it now. With the
     * identity a walk listed it under, any other folder there fails the lock (FolderReplaced).
     * timeoutMs as FolderLock's.
     */
    [[nodiscard]] DvResult<std::unique_ptr<FolderLock>>
    lockFolder(const FolderAnchors::Frame& held, const std::optional<FileId>& listed = {}, int timeoutMs = -1);
    /**
     * Under folder's lock in a batch: true when no entry file of number lies in the folder (a look at
     * the names in the locked folder, cheaper than a look by path), so the save writes its files
     * without looking at each first; false: look as outside a batch.
     */
    bool entryFilesKnownAbsent(const FolderLock& lock, quint32 number) const;
    /** A save in folder wrote its files and is about to give up the lock. */
    void entryFilesWritten(const QString& folder, const FolderLock& lock);
    /**
     * Under folder's lock in a batch, with archive.dat checked just now (datSig its signature): the
     * folder's names and archive.dat are as our last save in it left them, and a save looked on disk
     * at the archive `ref` names, at archive.add and at the model less than kBatchSigMs ago, since
     * the last sync, and nothing of ours changed the holder's folder or this one through FileIo
     * since. What it saw then still holds: another process changes none of it without a trace in the
     * folder or in archive.dat, and a change elsewhere shows within that time. nullptr: look again
     * (and call folderChecked); else the folder's batch state, whose model may be used.
     */
    BatchState::Folder* folderAsLeft(const QString& folder, const FolderLock& lock, const FileSig& datSig,
                                     const ArchiveRef* ref);
    /** A save looked on disk at what folderAsLeft trusts; model as read for new files there. nullptr outside a batch. */
    BatchState::Folder* folderChecked(const QString& folder, const ArchiveRef* ref,
                                      std::optional<FileIo::NewFileModel> model);
    /** A save in folder failed: what the batch knows of the folder is asked again. */
    void folderSaveFailed(const QString& folder);
    /**
     * Inside a batch: folder's archive.dat, whose signature is now `now`, is the file our last record
     * went into, held open since, at the size we left it. Then no record was appended and the file
     * was not replaced (its inode cannot pass to another file while held), whatever its stamps say;
     * the numbers it holds are all there are. nowUnderLock: `now` was taken on disk under the
     * folder's lock (through its frame); else only for as long as the batch trusts what it saw
     * (kBatchSigMs) and not past a sync.
     */
    bool datAsLeft(const QString& folder, const FileSig& now, bool nowUnderLock) const;
    /**
     * Stat of a file; inside a batch the same few files are asked about on every call of a bulk
     * operation, so what was seen is trusted again for a short while (kBatchSigMs) unless the
     * process changed that file or its folder through FileIo since (a change of ours of unknown
     * reach, through FileSystem, forgets all), and never through a folder lock's frame (`at`
     * FolderLock::frame()): what is read under a lock to be rewritten is always checked on disk. A change by another process shows
     * within that time, and at the batch's next sync at the latest. A missing file is asked every
     * time: one made by other code of ours is seen at once.
     * path is a file in the folder `in` holds, looked at from there; from "/" where `in` found no folder.
     */
    FileSig batchStat(const FolderAnchors::Frame& in, const QString& path) const;

private:
    /** The signature kept for path in the running batch, else look()'s, kept where it may be. */
    FileSig keptSig(const QString& path, const std::function<FileSig()>& look) const;
    StorePaths& m_paths;
    std::unique_ptr<BatchState> m_batch;
    // batchStat's signatures, each with its path in the form BatchTrust hands changed paths.
    struct BatchSig
    {
        FileSig sig;
        TreePath path;
    };
    mutable QHash<QString, BatchSig> m_batchSigs;
    mutable BatchTrust m_batchSigTrust;
};

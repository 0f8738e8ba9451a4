#pragma once

#include "dvhost/dvfwd.h"
#include "platform/fs/fileio.h"

#include <QList>
#include <functional>
#include <memory>

/** When a batch makes its writes durable. */
struct DvBatchPolicy
{
    /** At least every this many saved entries. */
    int entries = 1000;
    /** And at least this often while entries are saved. */
    int milliseconds = 2000;
    FileIo::SyncMethod method = FileIo::SyncMethod::FileSystem;
};

/**
 * Work the batch could not do after a sync: a move's source that stayed where it was, or one another
 * run had taken first (ItemDeleted; the text says whether the copy went back or names it), or the
 * files of deleted entries that stayed in their folder (one per folder; their tombstones owe them still).
 */
struct DvBatchFailure
{
    QString subject; ///< the entry's subject; the folder for files that stayed
    DvError error;
};

/**
 * @brief Bulk work on one session's store, made durable together instead of entry by entry.
 *
 * While a batch lives, saves write and rename without waiting for the disk, and the batch makes
 * everything durable every policy.entries entries or policy.milliseconds and at its end, with one
 * flush per file system. The record-number high-water mark of each archive written goes to
 * archive.add at those points, not at every save. What a power failure can lose: the entries saved
 * since the last sync, never one saved before it; a move's source is deleted only after the sync
 * that covers its copy. A failed sync fails the batch: finish() reports it and every later save of
 * the session fails with it. Outside a batch each save is durable on its own, as ever.
 *
 * A batch made while another of the same session lives joins it: only the outermost one syncs at
 * its end. One thread, like the store.
 */
class DvBatch
{
public:
    explicit DvBatch(const DvServer& server);
    DvBatch(const DvServer& server, const DvBatchPolicy& policy);
    /** Ends the batch; the outermost one syncs (a failure then stays for the session's later saves). */
    ~DvBatch();
    DvBatch(const DvBatch&) = delete;
    DvBatch& operator=(const DvBatch&) = delete;

    /** Makes everything written so far durable, then runs the work that waited for it. */
    [[nodiscard]] DvResult<void> sync();
    /**
     * Two syncs: the first runs the deletes that waited for their copies, the second makes those
     * deletes (tombstones, then files) durable. After it an emptied folder may go.
     */
    [[nodiscard]] DvResult<void> settle();
    /**
     * Ends the batch: the outermost one syncs. The batch's first failed sync, if any; a joined batch
     * reports the failure so far and leaves the sync to the outermost.
     */
    [[nodiscard]] DvResult<void> finish();
    /** Runs fn after the next sync that succeeds; never when the batch fails first. */
    void whenDurable(std::function<void()> fn);
    /**
     * Runs fn once what server's session wrote so far is durable: after the running batch's next
     * sync, at once outside a batch (each save is durable on its own there), never when the batch
     * has failed. For deleting a source whose copy was just saved.
     */
    static void whenDurable(const DvServer& server, std::function<void()> fn);
    /** Work after a sync that failed, since the last call. */
    QList<DvBatchFailure> takeFailures();
    /**
     * Copies that a move into one of targets, cut off after it made them (by any account, on any machine),
     * still owed to take back: taken back now (said as takeFailures says it where their source had
     * gone, silently where it is still there) or named where they stay; those gone already are not
     * named again. Notes of a run still going are left to it. So are copies a move of this user
     * noted in the data folder of an earlier version. In a batch, what this takes back is removed
     * with the batch's next sync.
     */
    static QList<DvBatchFailure> finishCutTakeBacks(const DvServer& server, const QList<DvArchive>& targets);
    /**
     * The notes naming the copies of this batch's moves, written into the tree before the sync that
     * covers the copies, go into target's folder (the run's target, where every later run into it
     * finds them), not into each copy's own archive.
     */
    void keepNotesIn(const DvArchive& target);
    /** Whether a sync of this batch has failed. */
    bool failed() const;
    /** The policy of batches made without one (tests, benches). */
    static void setDefaultPolicy(const DvBatchPolicy& policy);
    static DvBatchPolicy defaultPolicy();

private:
    std::shared_ptr<DvStore> m_store;
    bool m_outermost = false;
    bool m_finished = false;
};

/**
 * @brief Reads that belong together, such as one entry's export, see each store file as at their start.
 *
 * Every public read asks the disk whether archive.dat or the entry's data file changed; inside this
 * scope each file is asked once, as inside a single call, so twenty reads of one entry cost two
 * looks instead of forty. A change by another process shows in the next scope. Nothing may be saved
 * or deleted through the store while one lives: end it first. One thread, like the store.
 */
class DvReadScope
{
public:
    explicit DvReadScope(const DvServer& server);
    /** The scope of the archive's session. */
    explicit DvReadScope(const DvArchive& archive);
    ~DvReadScope();
    DvReadScope(const DvReadScope&) = delete;
    DvReadScope& operator=(const DvReadScope&) = delete;

private:
    void open(std::shared_ptr<DvStore> store);
    /** The records' read scope, and the store it reads kept alive while it lives. */
    struct Held;
    std::unique_ptr<Held> m_scope;
};

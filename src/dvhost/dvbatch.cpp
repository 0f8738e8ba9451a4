/*
 * Implements the batch that postpones durability for one session's store, and the read scope that
 * holds several reads together. The running batch and its failure live in the store's batch
 * object, so a DvBatch itself carries just the store pointer and two flags. Construction enters
 * the batch, finish() or else the destructor syncs when this is the outermost one, and destruction
 * leaves it. Work given to whenDurable() waits in the running batch's afterSync list.
 */
#include "dvhost/dvbatch.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"
#include "dvhost/takeback.h"

namespace {
DvBatchPolicy& defaults()
{
    // A function-local static is built on first use, so a batch made during another file's static
    // initialisation still finds its policy.
    static DvBatchPolicy p;
    return p;
}
/** Outside a batch the work runs at once; in a failed one never (what it would delete may not be on disk). */
void deferUntilDurable(DvStore* store, std::function<void()> fn)
{
    BatchState* batch = store ? store->batch().runningBatch() : nullptr;
    if (!batch) {
        fn();
        return;
    }
    // With a failure on record fn is dropped without a word; the caller learns of it through
    // failed() or finish().
    if (!batch->failure)
        batch->afterSync.append(std::move(fn));
}
} // namespace

void DvBatch::setDefaultPolicy(const DvBatchPolicy& policy) { defaults() = policy; }

DvBatchPolicy DvBatch::defaultPolicy() { return defaults(); }

DvBatch::DvBatch(const DvServer& server)
    : DvBatch(server, defaults())
{}

DvBatch::DvBatch(const DvServer& server, const DvBatchPolicy& policy)
    : m_store(server.store())
{
    // A batch that joins a running one gets false here, which keeps its finish() and destructor
    // from syncing.
    if (m_store)
        m_outermost = m_store->batch().enterBatch(policy);
}

DvBatch::~DvBatch()
{
    if (!m_store || !m_store->batch().runningBatch())
        return;
    if (m_outermost && !m_finished)
        (void)finish(); // the caller did not ask; what was written is made durable all the same
    m_store->batch().leaveBatch();
}

DvResult<void> DvBatch::sync()
{
    if (!m_store)
        return {};
    return m_store->batchSync();
}

DvResult<void> DvBatch::settle()
{
    if (auto first = sync(); !first)
        return first;
    return sync();
}

DvResult<void> DvBatch::finish()
{
    if (!m_store || !m_store->batch().runningBatch())
        return {};
    if (m_finished || !m_outermost)
        return m_store->batch().batchHealthy();
    // Set before the sync, so a failed one is not tried again by the destructor or by a second
    // finish().
    m_finished = true;
    auto synced = m_store->batchSync();
    // What waited for that sync (a move's deletes) is made durable too, so the batch leaves nothing behind.
    const BatchState* batch = m_store->batch().runningBatch();
    if (synced && (batch->sync->pending() > 0 || !batch->removals.isEmpty() || !batch->noteRemovals.isEmpty()))
        synced = m_store->batchSync();
    return synced;
}

void DvBatch::whenDurable(std::function<void()> fn) { deferUntilDurable(m_store.get(), std::move(fn)); }

void DvBatch::whenDurable(const DvServer& server, std::function<void()> fn)
{
    deferUntilDurable(server.store().get(), std::move(fn));
}

QList<DvBatchFailure> DvBatch::takeFailures()
{
    BatchState* batch = m_store ? m_store->batch().runningBatch() : nullptr;
    if (!batch)
        return {};
    // The list is emptied as it is handed over, so a failure is reported once.
    return std::exchange(batch->failures, {});
}

QList<DvBatchFailure> DvBatch::finishCutTakeBacks(const DvServer& server, const QList<DvArchive>& targets)
{
    QList<DvBatchFailure> out = DvInternal::finishTakeBackNotes(server);
    for (const DvArchive& target : targets)
        if (target.impl())
            out += DvInternal::finishMoveNotes(server, *target.impl());
    return out;
}

void DvBatch::keepNotesIn(const DvArchive& target)
{
    if (m_store && target.impl())
        DvInternal::keepMoveNotesIn(*m_store, target.impl());
}

bool DvBatch::failed() const
{
    const BatchState* batch = m_store ? m_store->batch().runningBatch() : nullptr;
    return batch && batch->failure.has_value();
}

DvReadScope::DvReadScope(const DvServer& server) { open(server.store()); }

DvReadScope::DvReadScope(const DvArchive& archive)
{
    if (archive.impl())
        open(archive.impl()->store);
}

struct DvReadScope::Held
{
    explicit Held(std::shared_ptr<DvStore> s)
        : store(std::move(s))
        , scope(store->records())
    {}
    std::shared_ptr<DvStore> store; // before scope: it outlives it
    RecordCaches::ReadScope scope;
};

void DvReadScope::open(std::shared_ptr<DvStore> store)
{
    // Without a store m_scope stays null and the scope has no effect.
    if (store)
        m_scope = std::make_unique<Held>(std::move(store));
}

// Defaulted here because unique_ptr needs the complete Held to delete it.
DvReadScope::~DvReadScope() = default;

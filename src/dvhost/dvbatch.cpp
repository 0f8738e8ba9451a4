#include "dvhost/dvbatch.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitementry.h"
#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"

namespace {
DvBatchPolicy& defaults()
{
    static DvBatchPolicy p;
    return p;
}
/** Outside a batch the work runs at once; in a failed one never (what it would delete may not be on disk). */
void deferUntilDurable(DvStore* store, std::function<void()> fn)
{
    BatchState* batch = store ? store->runningBatch() : nullptr;
    if (!batch) {
        fn();
        return;
    }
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
    if (m_store)
        m_outermost = m_store->enterBatch(policy);
}

DvBatch::~DvBatch()
{
    if (!m_store || !m_store->runningBatch())
        return;
    if (m_outermost && !m_finished)
        (void)finish(); // the caller did not ask; what was written is made durable all the same
    m_store->leaveBatch();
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
    if (!m_store || !m_store->runningBatch())
        return {};
    if (m_finished || !m_outermost)
        return m_store->batchHealthy();
    m_finished = true;
    auto synced = m_store->batchSync();
    // What waited for that sync (a move's deletes) is made durable too, so the batch leaves nothing behind.
    const BatchState* batch = m_store->runningBatch();
    if (synced && (batch->sync->pending() > 0 || !batch->removals.isEmpty()))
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
    BatchState* batch = m_store ? m_store->runningBatch() : nullptr;
    if (!batch)
        return {};
    return std::exchange(batch->failures, {});
}

bool DvBatch::failed() const
{
    const BatchState* batch = m_store ? m_store->runningBatch() : nullptr;
    return batch && batch->failure.has_value();
}

// --- the store's side

bool DvStore::enterBatch(const DvBatchPolicy& policy)
{
    const bool starts = !m_batch;
    if (starts) {
        auto b = std::make_unique<BatchState>();
        b->policy = policy;
        b->sync = std::make_unique<FileIo::DeferredSync>(policy.method);
        b->sinceSync.start();
        m_batch = std::move(b);
    }
    ++m_batch->depth;
    return starts;
}

void DvStore::leaveBatch()
{
    if (m_batch && --m_batch->depth == 0)
        m_batch.reset();
}

DvResult<std::unique_ptr<FolderLock>> DvStore::lockFolder(const QString& folder, const std::optional<FileId>& listed,
                                                          int timeoutMs)
{
    if (!m_batch)
        return FolderLock::acquire(folder, timeoutMs, listed);
    // Bounded: a run through many archives keeps the last ones it saved in, as many as the
    // descriptor budget has room for; past it the lock is taken and let go as outside a batch.
    BatchState::Folder* kept = m_batch->keeping(DvStoreKeys::pathOf(folder), FolderLock::held() == 0);
    if (!kept)
        return FolderLock::acquire(folder, timeoutMs, listed);
    // The batch writes through the folder's descriptors it keeps (archive.dat, the folder): only
    // while the folder is still the one the root reaches by its path, as a write outside a batch
    // would open it. One look from the root per lock, in place of the look by path.
    return FolderLock::acquire(folder, kept->lock, timeoutMs, listed, realDorvanRoot());
}

bool DvStore::entryFilesKnownAbsent(const FolderLock& lock, quint32 number) const
{
    if (!m_batch)
        return false;
    // Looked at under the lock, in the folder it holds (cheaper than by path): what our last save in
    // it saw of its names may miss one another process made in the same tick of its time stamps.
    const QByteArray base = DvInternal::entryBase(number).toLatin1();
    for (const char* ext : {".001", ".000", ".$01"})
        if (lock.holds(base + ext))
            return false;
    return true;
}

void DvStore::entryFilesWritten(const QString& folder, const FolderLock& lock)
{
    if (!m_batch)
        return;
    BatchState::Folder& f = m_batch->folder(folder);
    f.after = lock.sigNow();
    f.changesAfter = FileIo::changes();
}

BatchState::Folder* DvStore::folderAsLeft(const QString& folder, const FolderLock& lock, const DatCache& dat,
                                          const ArchiveRef* ref)
{
    if (!m_batch)
        return nullptr;
    BatchState::Folder& f = m_batch->folder(folder);
    if (!FileIo::TrustWindow::stillTrusted(f.checked) || !f.datAfter.exists || !(f.datAfter == dat.sig)
        || !(f.after == lock.sigAtLock()))
        return nullptr;
    if (ref
        && (int(ref->kind) != f.checkedKind || ref->holder != f.checkedHolder || ref->archiveId != f.checkedId
            || ref->linkName != f.checkedLink))
        return nullptr;
    if (FileIo::changes() != f.changesAfter) {
        // Changes of ours since (another session, a log): none may touch the holder's folder or this
        // one, nor lie above them.
        QStringList changed;
        if (!FileIo::changedSince(f.changesAfter, changed))
            return nullptr;
        const TreePath scopes[] = {
            DvStoreKeys::lexicalPathOf(folder),
            DvStoreKeys::lexicalPathOf(ref && !ref->holder.isEmpty() ? ref->holder : folder + QStringLiteral("/.."))};
        for (const QString& p : std::as_const(changed)) {
            const TreePath k = DvStoreKeys::lexicalPathOf(p);
            for (const TreePath& scope : scopes)
                if (k.isEmpty() || k.isWithin(scope) || scope.isWithin(k))
                    return nullptr;
        }
    }
    return &f;
}

BatchState::Folder* DvStore::folderChecked(const QString& folder, const ArchiveRef* ref,
                                           std::optional<FileIo::NewFileModel> model)
{
    if (!m_batch)
        return nullptr;
    BatchState::Folder& f = m_batch->folder(folder);
    f.checked.start();
    f.checkedKind = ref ? int(ref->kind) : -1;
    f.checkedHolder = ref ? ref->holder : QString();
    f.checkedId = ref ? ref->archiveId : QString();
    f.checkedLink = ref ? ref->linkName : QString();
    f.model = std::move(model);
    return &f;
}

bool DvStore::datAsLeft(const QString& folder, const FileSig& now) const
{
    if (!m_batch)
        return false;
    const auto it = m_batch->folders.find(DvStoreKeys::pathOf(folder));
    if (it == m_batch->folders.end())
        return false;
    const BatchState::Folder& f = it->second;
    return f.index && f.datAfter.exists && f.datAfter == now && f.index->dev() == now.dev && f.index->ino() == now.ino
           && (FolderLock::held() > 0 || FileIo::TrustWindow::stillTrusted(f.datAfterAt));
}

DvResult<DatCache*> DvStore::datFor(const QString& folder, quint32 number)
{
    auto d = dat(folder);
    if (!d || !(*d)->byOwnWrite)
        return d;
    const EntryIdx* e = (*d)->find(number);
    if (!e || (*d)->dirty.contains(e->pos))
        return d;
    auto onDisk = RecordFile::read(*entryRoot(), (*d)->path, e->pos);
    if (onDisk && *onDisk && (*onDisk)->bytes() == (*d)->record(*e).bytes())
        return d;
    cacheFor(folder).dat.reset();
    return dat(folder);
}

void DvStore::folderSaveFailed(const QString& folder)
{
    if (!m_batch)
        return;
    BatchState::Folder& f = m_batch->folder(folder);
    f.checked.invalidate();
    f.model.reset();
}

bool DvStore::deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked)
{
    if (!m_batch)
        return false;
    m_batch->deferHighWater(folder, number, folderLocked);
    return true;
}

quint32 DvStore::pendingHighWater(const QString& folder) const
{
    return m_batch ? m_batch->pendingHighWater(folder) : 0;
}

void DvStore::writeHighWaterLocked(const QString& folder)
{
    if (!m_batch)
        return;
    const auto mark = m_batch->highWater.take(DvStoreKeys::pathOf(folder));
    if (mark.number == 0)
        return;
    quint32 stored = 0;
    if (auto a = add(folder); a && (*a)->record)
        stored = (*a)->record->highWater();
    DvEntry::raiseHighWater(*this, folder, mark.number, stored);
}

void DvStore::entrySaved()
{
    if (!m_batch)
        return;
    ++m_batch->entries;
    if (m_batch->entries >= m_batch->policy.entries || m_batch->sinceSync.elapsed() >= m_batch->policy.milliseconds)
        (void)batchSync(); // a failure stays in the batch: the next save and finish() report it
}

void DvStore::removeEntryFile(const QString& path, const std::optional<FileId>& folderLocked)
{
    if (!m_batch) { // the entry's record is gone: a file left is litter, not data
        (void)FileIo::remove(path, realDorvanRoot(), folderLocked);
        return;
    }
    m_batch->removeAfterSync(path, folderLocked);
}

QSet<quint32> DvStore::removalsOwed(const QString& folder) const
{
    return m_batch ? m_batch->removalsOwed(folder) : QSet<quint32>();
}

DvResult<void> DvStore::batchSync()
{
    if (!m_batch)
        return {};
    BatchState& b = *m_batch;
    if (b.failure)
        return std::unexpected(*b.failure);
    // The marks only guard against reusing a number; archive.dat holds every number taken, so a
    // folder that cannot be locked (or is gone) keeps its entries all the same.
    const auto marks = b.highWater;
    for (const BatchState::HighWater& mark : marks) {
        // Into the folder the numbers were taken in only: another one under its name has its own.
        if (auto lock = lockFolder(mark.folder, mark.id))
            writeHighWaterLocked(mark.folder);
        else
            b.highWater.remove(DvStoreKeys::pathOf(mark.folder));
    }
    auto flushed = b.sync->flush();
    m_batchSigs.clear(); // another process's changes show at the latest here
    // What a batch trusted of its folders for a while is looked at again.
    for (auto& [key, f] : b.folders) {
        Q_UNUSED(key);
        f.checked.invalidate();
        f.model.reset();
        f.datAfterAt.invalidate();
    }
    b.entries = 0;
    b.sinceSync.restart();
    if (!flushed) {
        b.failure = flushed.error();
        b.afterSync.clear(); // a move's source stays: its copy may not be on the disk
        return std::unexpected(*b.failure);
    }
    for (const auto& [path, folder] : std::exchange(b.removals, {}))
        // Best effort, as outside a batch: the entry is deleted all the same. Only from the folder it
        // was deleted in: another one under that name since holds another archive's entries.
        (void)FileIo::remove(path, realDorvanRoot(), folder);
    b.owed.clear();
    // Work may add more: it waits for the next sync.
    const auto work = std::exchange(b.afterSync, {});
    for (const auto& fn : work)
        fn();
    return {};
}

DvReadScope::DvReadScope(const DvServer& server) { open(server.store()); }

DvReadScope::DvReadScope(const DvArchive& archive)
{
    if (archive.impl())
        open(archive.impl()->store);
}

void DvReadScope::open(std::shared_ptr<DvStore> store)
{
    if (store)
        m_scope = std::shared_ptr<void>(new DvStore::ReadScope(*store),
                                        [store](void* p) { delete static_cast<DvStore::ReadScope*>(p); });
}

DvReadScope::~DvReadScope() = default;

#include "dvhost/storebatch.h"

#include "dvhost/entrynames.h"
#include "dvhost/storekeys_p.h"
#include "dvhost/storepaths.h"

#include <QFileInfo>
#include <algorithm>

// --- what a running batch keeps

BatchState::Folder& BatchState::folder(const QString& path)
{
    Folder& f = folders[DvStoreKeys::pathOf(path)];
    f.used = ++uses;
    return f;
}

namespace {
/** Drops the entry used longest ago, other than except's (only one keeping something with onlyKeeping). */
bool letGoOldest(std::map<TreePath, BatchState::Folder>& folders, const TreePath& except, bool onlyKeeping)
{
    auto oldest = folders.end();
    for (auto it = folders.begin(); it != folders.end(); ++it)
        if (it->first != except && (!onlyKeeping || it->second.share)
            && (oldest == folders.end() || it->second.used < oldest->second.used))
            oldest = it;
    if (oldest == folders.end())
        return false;
    // Its descriptors close with it, the lock's as at the batch's end: no lock is held on them now.
    folders.erase(oldest);
    return true;
}
} // namespace

BatchState::Folder* BatchState::keeping(const TreePath& key, bool mayLetGo)
{
    if (const auto it = folders.find(key); it != folders.end() && it->second.share) {
        it->second.used = ++uses;
        return &it->second;
    }
    // Another key is there to let go of each time: key is not among them.
    while (mayLetGo && !folders.contains(key) && folders.size() >= StoreBatch::kBatchFolders
           && letGoOldest(folders, key, false)) {
    }
    auto share = DescriptorBudget::Share::take(kFolderDescriptors);
    while (!share && mayLetGo && letGoOldest(folders, key, true))
        share = DescriptorBudget::Share::take(kFolderDescriptors);
    if (!share)
        return nullptr;
    Folder& f = folders[key];
    f.share = std::move(share);
    f.used = ++uses;
    return &f;
}

void BatchState::deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked)
{
    const TreePath key = DvStoreKeys::pathOf(folder);
    auto it = highWater.find(key);
    if (it == highWater.end() || it->id != folderLocked)
        highWater.insert(key, {folder, number, folderLocked});
    else
        it->number = qMax(it->number, number);
}

quint32 BatchState::pendingHighWater(const QString& folder) const
{
    return highWater.value(DvStoreKeys::pathOf(folder)).number;
}

void BatchState::removeAfterSync(const QString& path, const std::optional<FileId>& folderLocked)
{
    removals.append({path, folderLocked});
    const qsizetype slash = path.lastIndexOf(u'/');
    if (const auto number = DvInternal::entryNumberOf(path.mid(slash + 1)); number && slash > 0)
        owed[DvStoreKeys::pathOf(path.left(slash))].insert(*number);
}

QSet<quint32> BatchState::removalsOwed(const QString& folder) const { return owed.value(DvStoreKeys::pathOf(folder)); }

// --- the store's batch

bool StoreBatch::enterBatch(const DvBatchPolicy& policy)
{
    const bool starts = !m_batch;
    if (starts) {
        auto b = std::make_unique<BatchState>();
        b->policy = policy;
        b->sync = std::make_unique<FileIo::DeferredSync>(policy.method);
        b->sinceSync.start();
        m_batch = std::move(b);
        m_paths.inBatch(true);
    }
    ++m_batch->depth;
    return starts;
}

void StoreBatch::leaveBatch()
{
    if (m_batch && --m_batch->depth == 0) {
        m_batch.reset();
        m_paths.inBatch(false);
    }
}

namespace {
/** The lock, tied to the batch's token while it is held. */
DvResult<std::unique_ptr<FolderLock>> tiedTo(BatchState& b, DvResult<std::unique_ptr<FolderLock>> lock)
{
    if (lock)
        (*lock)->tie(b.locksOut);
    return lock;
}
} // namespace

DvResult<std::unique_ptr<FolderLock>> StoreBatch::lockFolder(const FolderAnchors::Frame& held,
                                                             const std::optional<FileId>& listed, int timeoutMs)
{
    if (!held.ok()) {
        // No folder found: by its path, as the kernel finds it now.
        const QString& folder = held.path();
        if (!m_batch)
            return FolderLock::acquire(folder, timeoutMs, listed);
        // Bounded: a run through many archives keeps the last ones it saved in, as many as the
        // descriptor budget has room for; past it the lock is taken and let go as outside a batch. A
        // folder is let go of only while none of the batch's locks is held: one may sit on its descriptor.
        BatchState::Folder* kept = m_batch->keeping(DvStoreKeys::pathOf(folder), !m_batch->lockHeld());
        if (!kept)
            return tiedTo(*m_batch, FolderLock::acquire(folder, timeoutMs, listed));
        // The batch writes through the folder's descriptors it keeps (archive.dat, the folder): only
        // while the folder is still the one the root reaches by its path, as a write outside a batch
        // would open it. One look from the root per lock, in place of the look by path.
        return tiedTo(*m_batch, FolderLock::acquire(folder, kept->lock, timeoutMs, listed, m_paths.realDorvanRoot()));
    }
    // The writes under the lock go through what it holds of the folder (in a batch archive.dat and
    // the folder kept): only while the folder still lies in the tree, told under the lock from where
    // the kernel keeps it. A handle got outside a walk outlives a move, as a path does not.
    const QString within = m_paths.realDorvanRoot();
    if (!m_batch)
        return FolderLock::acquire(held, timeoutMs, listed, within);
    BatchState::Folder* kept = m_batch->keeping(DvStoreKeys::pathOf(held.path()), !m_batch->lockHeld());
    return tiedTo(*m_batch, kept ? FolderLock::acquire(held, kept->lock, timeoutMs, listed, within)
                                 : FolderLock::acquire(held, timeoutMs, listed, within));
}

bool StoreBatch::entryFilesKnownAbsent(const FolderLock& lock, quint32 number) const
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

void StoreBatch::entryFilesWritten(const QString& folder, const FolderLock& lock)
{
    if (!m_batch)
        return;
    BatchState::Folder& f = m_batch->folder(folder);
    f.after = lock.sigNow();
    f.changesAfter = FileIo::changes();
}

BatchState::Folder* StoreBatch::folderAsLeft(const QString& folder, const FolderLock& lock, const FileSig& datSig,
                                             const ArchiveRef* ref)
{
    if (!m_batch)
        return nullptr;
    BatchState::Folder& f = m_batch->folder(folder);
    if (!FileIo::TrustWindow::stillTrusted(f.checked) || !f.datAfter.exists || !(f.datAfter == datSig)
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

BatchState::Folder* StoreBatch::folderChecked(const QString& folder, const ArchiveRef* ref,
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

bool StoreBatch::datAsLeft(const QString& folder, const FileSig& now, bool nowUnderLock) const
{
    if (!m_batch)
        return false;
    const auto it = m_batch->folders.find(DvStoreKeys::pathOf(folder));
    if (it == m_batch->folders.end())
        return false;
    const BatchState::Folder& f = it->second;
    return f.index && f.datAfter.exists && f.datAfter == now && f.index->dev() == now.dev && f.index->ino() == now.ino
           && (nowUnderLock || FileIo::TrustWindow::stillTrusted(f.datAfterAt));
}

void StoreBatch::folderSaveFailed(const QString& folder)
{
    if (!m_batch)
        return;
    BatchState::Folder& f = m_batch->folder(folder);
    f.checked.invalidate();
    f.model.reset();
}

bool StoreBatch::deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked)
{
    if (!m_batch)
        return false;
    m_batch->deferHighWater(folder, number, folderLocked);
    return true;
}

quint32 StoreBatch::pendingHighWater(const QString& folder) const
{
    return m_batch ? m_batch->pendingHighWater(folder) : 0;
}

void StoreBatch::writeHighWaterLocked(const QString& folder, const FolderLock& lock, const HighWaterWriter& write)
{
    if (!m_batch)
        return;
    const auto mark = m_batch->highWater.take(DvStoreKeys::pathOf(folder));
    if (mark.number == 0)
        return;
    write(folder, mark.number, lock);
}

void StoreBatch::entrySaved(const HighWaterWriter& write)
{
    if (!m_batch)
        return;
    ++m_batch->entries;
    if (m_batch->entries >= m_batch->policy.entries || m_batch->sinceSync.elapsed() >= m_batch->policy.milliseconds) {
        // A failure stays in the batch: the next save and finish() report it. Where nothing waits for
        // the flush (no delete owed), it runs behind the next saves: the disk works while they are
        // composed, and finish() waits for it.
        const bool owesNothing = m_batch->removals.isEmpty() && m_batch->afterSync.isEmpty();
        (void)batchSync(write, owesNothing);
    }
}

void StoreBatch::removeEntryFile(const QString& path, const std::optional<FileId>& folderLocked)
{
    if (!m_batch) { // the entry's record is gone: a file left is litter, not data
        (void)FileIo::remove(path, m_paths.realDorvanRoot(), folderLocked);
        return;
    }
    m_batch->removeAfterSync(path, folderLocked);
}

QSet<quint32> StoreBatch::removalsOwed(const QString& folder) const
{
    return m_batch ? m_batch->removalsOwed(folder) : QSet<quint32>();
}

DvResult<void> StoreBatch::batchSync(const HighWaterWriter& write, bool behind)
{
    if (!m_batch)
        return {};
    BatchState& b = *m_batch;
    if (b.failure)
        return std::unexpected(*b.failure);
    // What the flush must cover first: the notes naming the copies whose sources go after it.
    for (const auto& fn : std::exchange(b.beforeFlush, {}))
        fn();
    // The marks only guard against reusing a number; archive.dat holds every number taken, so a
    // folder that cannot be locked (or is gone) keeps its entries all the same.
    const auto marks = b.highWater;
    for (const BatchState::HighWater& mark : marks) {
        // Into the folder the numbers were taken in only: another one under its name has its own.
        if (auto lock = lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, mark.folder), mark.id))
            writeHighWaterLocked(mark.folder, **lock, write);
        else
            b.highWater.remove(DvStoreKeys::pathOf(mark.folder));
    }
    auto flushed = behind && b.removals.isEmpty() && b.afterSync.isEmpty() ? b.sync->flushBehind() : b.sync->flush();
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
    // Per folder, in the order met: the files that stayed and the last cause.
    QList<std::pair<QString, std::pair<int, DvError>>> stayed;
    for (const auto& [path, folder] : std::exchange(b.removals, {})) {
        // Best effort, as outside a batch: the entry is deleted all the same, and its tombstone owes
        // the file to a later removal. Only from the folder it was deleted in: another one under that
        // name since holds another archive's entries.
        const auto removed = FileIo::remove(path, m_paths.realDorvanRoot(), folder);
        if (removed)
            continue;
        const QString in = path.left(path.lastIndexOf(u'/'));
        auto it = std::ranges::find_if(stayed, [&](const auto& s) { return s.first == in; });
        if (it == stayed.end())
            stayed.append({in, {1, removed.error()}});
        else
            it->second = {it->second.first + 1, removed.error()};
    }
    // Nothing is lost, but the run that deleted the entries says what it left and why.
    for (const auto& [in, counted] : std::as_const(stayed))
        b.failures.append(
            {in, DvError{DvErr::WriteFailed,
                         QStringLiteral("%1 Datei(en) gelöschter Einträge nicht entfernt, werden später entfernt (%2)")
                             .arg(counted.first)
                             .arg(FileIo::causeOf(counted.second)),
                         counted.second.osError}});
    b.owed.clear();
    // The work a note names is on the disk now: the note has said all it had to.
    for (const auto& fn : std::exchange(b.noteRemovals, {}))
        fn();
    // Work may add more: it waits for the next sync.
    const auto work = std::exchange(b.afterSync, {});
    for (const auto& fn : work)
        fn();
    for (const auto& fn : std::exchange(b.afterWork, {}))
        fn();
    return {};
}

FileSig StoreBatch::batchStat(const FolderAnchors::Frame& in, const QString& path) const
{
    // in is the frame of path's folder: the file is looked at from there. Read through a lock's own
    // frame: what is read under a lock to be rewritten is on disk.
    // No folder found: by its path.
    if (!in.ok())
        return keptSig(path, [&] { return FolderAnchors::sig(path); });
    const auto look = [&] { return FolderAnchors::sig(in, QFileInfo(path).fileName()); };
    return in.ofLock() ? look() : keptSig(path, look);
}

FileSig StoreBatch::keptSig(const QString& path, const std::function<FileSig()>& look) const
{
    if (!m_batch)
        return look();
    QList<TreePath> changed;
    switch (m_batchSigTrust.refresh(changed)) {
    case BatchTrust::Drop::All: m_batchSigs.clear(); break;
    case BatchTrust::Drop::Changed: {
        // A file written, made, renamed or removed; its folder's time changes with a name in it.
        // A few paths against a few signatures: compared in place, nothing built.
        m_batchSigs.removeIf([&](const auto& it) {
            const TreePath& kept = it.value().path;
            return std::ranges::any_of(changed, [&](const TreePath& k) { return k == kept || k.isIn(kept); });
        });
        break;
    }
    case BatchTrust::Drop::Nothing: break;
    }
    if (auto it = m_batchSigs.constFind(path); it != m_batchSigs.constEnd())
        return it->sig;
    const FileSig sig = look();
    // A change of ours that ran during the stat may or may not show in it: not kept then.
    if (sig.exists && m_batchSigTrust.keepable()) {
        const TreePath key = DvStoreKeys::lexicalPathOf(path);
        m_batchSigTrust.kept(key);
        m_batchSigs.insert(path, {sig, key});
    }
    return sig;
}

#include "dvhost/storebatch.h"

#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"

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
    while (mayLetGo && !folders.contains(key) && folders.size() >= DvStore::kBatchFolders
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

// --- the trust rule

namespace {
/** True when path's lexical form may be shorter than its text: it holds "//", "/.", "\\" or ends in "/". */
bool mayShorten(const QString& path)
{
    const QChar* c = path.constData();
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] == u'\\')
            return true;
        if (c[i] == u'/' && (i + 1 == n || c[i + 1] == u'/' || c[i + 1] == u'.'))
            return true;
    }
    return false;
}
} // namespace

BatchTrust::Drop BatchTrust::refresh(QList<TreePath>& changedPaths)
{
    QStringList changed;
    const Drop drop = m_window.refresh(changed);
    // Each path is put in its form once. One whose folder is longer than every key kept can neither
    // be one of them, lie in one, nor hold one: a run writing deep outside the tree does not pay at
    // each look for folding what it wrote.
    for (const QString& p : std::as_const(changed))
        if (p.lastIndexOf(u'/') <= m_longestKey || mayShorten(p))
            changedPaths << DvStoreKeys::lexicalPathOf(p);
    return drop;
}

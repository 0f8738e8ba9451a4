#include "dvhost/storebatch.h"

#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"

// --- what a running batch keeps

BatchState::Folder& BatchState::folder(const QString& path) { return folders[DirCache::folderKey(path)]; }

void BatchState::deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked)
{
    const QString key = DirCache::folderKey(folder);
    auto it = highWater.find(key);
    if (it == highWater.end() || it->id != folderLocked)
        highWater.insert(key, {folder, number, folderLocked});
    else
        it->number = qMax(it->number, number);
}

quint32 BatchState::pendingHighWater(const QString& folder) const
{
    return highWater.value(DirCache::folderKey(folder)).number;
}

void BatchState::removeAfterSync(const QString& path, const std::optional<FileId>& folderLocked)
{
    removals.append({path, folderLocked});
    const qsizetype slash = path.lastIndexOf(u'/');
    if (const auto number = DvInternal::entryNumberOf(path.mid(slash + 1)); number && slash > 0)
        owed[DirCache::folderKey(path.left(slash))].insert(*number);
}

QSet<quint32> BatchState::removalsOwed(const QString& folder) const { return owed.value(DirCache::folderKey(folder)); }

// --- the trust rule

BatchTrust::Drop BatchTrust::refresh(QStringList& changedKeys)
{
    QStringList changed;
    const Drop drop = m_window.refresh(changed);
    // Each path's key is worked out once.
    for (const QString& p : std::as_const(changed))
        changedKeys << keyOf(p);
    return drop;
}

QString BatchTrust::keyOf(const QString& path) { return DvStoreKeys::remembered<DvStoreKeys::sigKey>(path); }

#include "dvhost/storebatch.h"

#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"

// --- what a running batch keeps

BatchState::Folder& BatchState::folder(const QString& path) { return folders[DvStoreKeys::pathOf(path)]; }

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

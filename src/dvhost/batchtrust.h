#pragma once

#include "platform/fs/filechanges.h"
#include "platform/fs/treepath.h"

#include <QList>

#include <algorithm>

/**
 * @brief The batch's trust rule: the file layer's one (FileIo::TrustWindow), with the changed paths
 * handed out as keys the batch's caches compare under (StoreBatch's signatures, StorePaths' places
 * in the tree).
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

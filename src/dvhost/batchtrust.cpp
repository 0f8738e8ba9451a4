#include "dvhost/batchtrust.h"

#include "dvhost/storekeys_p.h"

#include <QStringList>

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

/*
 * Normalises and case-folds a path once, at construction, so that the comparisons work on strings
 * alone and ask nothing of the file system. isIn() and relativeTo() both build on isBelow(). Only
 * after it holds does belowAt() mark where the remaining names start.
 */
#include "platform/fs/treepath.h"

#include <QDir>

namespace {
QString withSlashes(QString path)
{
    path.replace(u'\\', u'/'); // copies only when there is one
    return path;
}
} // namespace

TreePath::TreePath(const QString& path)
    : m_text(normalText(path))
    , m_key(m_text.toCaseFolded()) // shares the text when no letter changes
{}

QString TreePath::normalText(const QString& path) { return withoutTrailingSlashes(withSlashes(path)); }

TreePath TreePath::lexical(const QString& path) { return TreePath(QDir::cleanPath(withSlashes(path))); }

QString TreePath::withoutTrailingSlashes(QString path, Separators separators)
{
    qsizetype end = path.size();
    while (end > 1 && (path.at(end - 1) == u'/' || (separators == SlashOrBackslash && path.at(end - 1) == u'\\')))
        --end;
    path.truncate(end);
    return path;
}

bool TreePath::isBelow(const TreePath& base) const
{
    // An empty key is a prefix of everything, so "/x" would otherwise count as below it.
    if (base.isEmpty())
        return false;
    const qsizetype at = base.belowAt();
    // For base "/a", at is 3: "/a/b" passes, "/abc" has no slash at index 2.
    return m_key.size() > at && m_key.at(at - 1) == u'/' && m_key.startsWith(base.m_key);
}

bool TreePath::isIn(const TreePath& folder) const
{
    return isBelow(folder) && m_key.indexOf(u'/', folder.belowAt()) < 0;
}

std::optional<QString> TreePath::relativeTo(const TreePath& base) const
{
    if (*this == base)
        return QString();
    if (!isBelow(base))
        return std::nullopt;
    return m_text.mid(base.belowAt());
}

/*
 * Keeps the pictures in a vector and a hash from key to 1-based position, which must change
 * together.
 */
#include "platform/ui/widgets/imagelist.h"

bool ImageList::add(const QString& key, const QIcon& icon)
{
    if (key.isEmpty() || m_index.contains(key))
        return false;
    m_items.push_back({key, icon});
    // The size after the push is the new position, so the first picture gets 1.
    m_index.insert(key, int(m_items.size()));
    return true;
}

void ImageList::clear()
{
    m_items.clear();
    m_index.clear();
}

QIcon ImageList::icon(int position) const
{
    if (position < 1 || position > count())
        return {};
    return m_items[size_t(position - 1)].icon;
}

QString ImageList::key(int position) const
{
    if (position < 1 || position > count())
        return {};
    return m_items[size_t(position - 1)].key;
}

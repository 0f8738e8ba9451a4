#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <vector>

/**
 * @brief Pictures by key and by 1-based position, in the order they were added.
 *
 * Positions are part of the contract: the panes compute picture positions from markers.
 * A key that is already present is refused, as the list view control refuses it.
 */
class ImageList
{
public:
    /** Appends a picture; false (and nothing added) for an empty or duplicate key. */
    bool add(const QString& key, const QIcon& icon);
    void clear();

    int count() const { return int(m_items.size()); }
    /** 1-based position of a key, 0 when absent. */
    int indexOf(const QString& key) const { return m_index.value(key, 0); }
    QIcon icon(int position) const;
    QIcon icon(const QString& key) const { return icon(indexOf(key)); }
    QString key(int position) const;

private:
    struct Item
    {
        QString key;
        QIcon icon;
    };
    std::vector<Item> m_items;
    QHash<QString, int> m_index;
};

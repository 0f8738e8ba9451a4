#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <vector>

class ImageList;

/**
 * @brief A tree of keyed nodes with tags and pictures by key, loaded as the user opens it.
 *
 * Keys are unique (a duplicate is refused); nodes count in the order they were added. Each node
 * shows its image, and its selected image while it is the selected node. Expand is raised once
 * for every expansion, by the user or by expandNode, also for a node that is already open or has
 * no children, so a loader can rely on it.
 */
class VbTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit VbTreeView(QWidget* parent = nullptr);

    void setImageList(const ImageList* list) { m_images = list; }

    /** Adds a node below parentKey (empty: a top node); null when the key is taken or the parent unknown. */
    QTreeWidgetItem* addNode(const QString& parentKey, const QString& key, const QString& text,
                             const QString& image = {}, const QString& selectedImage = {});
    void clearNodes();

    int nodeCount() const { return int(m_order.size()); }
    /** The node added n-th, counted from 0. */
    QTreeWidgetItem* nodeAt(int n) const { return m_order.at(size_t(n)); }
    QTreeWidgetItem* node(const QString& key) const { return m_keys.value(key); }
    static QString keyOf(const QTreeWidgetItem* item);
    static QString tagOf(const QTreeWidgetItem* item);
    void setTag(QTreeWidgetItem* item, const QString& tag);

    QTreeWidgetItem* selectedNode() const { return currentItem(); }
    QString selectedKey() const { return keyOf(currentItem()); }
    void selectNode(QTreeWidgetItem* item);
    /** Opens the node and raises Expand for it. */
    void expandNode(QTreeWidgetItem* item);

    /** Selection stays visible when the tree loses the focus (false: drawn as inactive). */
    void setHideSelection(bool hide);

Q_SIGNALS:
    void Expand(QTreeWidgetItem* node);
    void NodeClick(QTreeWidgetItem* node);

private:
    void showPicture(QTreeWidgetItem* item, bool selected);

    const ImageList* m_images = nullptr;
    QHash<QString, QTreeWidgetItem*> m_keys;
    std::vector<QTreeWidgetItem*> m_order;
    bool m_raised = false;
};

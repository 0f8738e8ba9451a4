/*
 * Holds a tree of nodes found by key, with key, tag and picture names stored as item data in
 * column 0. Nodes come in through addNode, which also fills the key table and the order list with
 * pointers to items the tree owns. clearNodes empties all of these together; clear() on its own
 * would leave dead pointers behind. Opening a node raises Expand, either from the itemExpanded
 * handler or from expandNode.
 */
#include "platform/ui/widgets/vbtreeview.h"

#include "platform/ui/widgets/imagelist.h"

#include <QHeaderView>

namespace {

enum Role : int
{
    KeyRole = Qt::UserRole + 1,
    TagRole,
    ImageRole,
    SelectedImageRole,
};

} // namespace

VbTreeView::VbTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(false); // no lines or button at the top level
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setHideSelection(false);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        m_raised = true;
        Q_EMIT Expand(item);
    });
    // Keyboard, mouse and selectNode all pass through here when the current node changes: the old
    // node gets its plain picture back, the new one its selected picture.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (before)
            showPicture(before, false);
        if (now)
            showPicture(now, true);
    });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Q_EMIT NodeClick(item); });
}

QTreeWidgetItem* VbTreeView::addNode(const QString& parentKey, const QString& key, const QString& text,
                                     const QString& image, const QString& selectedImage)
{
    // The refusals come before the item is created, so a refused call changes nothing.
    if (key.isEmpty() || m_keys.contains(key))
        return nullptr;
    QTreeWidgetItem* parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = m_keys.value(parentKey);
        if (!parent)
            return nullptr;
    }
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, KeyRole, key);
    item->setData(0, ImageRole, image);
    // Without a selected picture the plain one is stored twice, so showPicture needs no fallback.
    item->setData(0, SelectedImageRole, selectedImage.isEmpty() ? image : selectedImage);
    item->setToolTip(0, text);
    showPicture(item, false);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    m_keys.insert(key, item);
    m_order.push_back(item);
    return item;
}

void VbTreeView::clearNodes()
{
    // The lookups are emptied first, so a slot that runs during clear() finds no pointer to a node
    // about to be deleted.
    m_keys.clear();
    m_order.clear();
    clear();
}

QString VbTreeView::keyOf(const QTreeWidgetItem* item) { return item ? item->data(0, KeyRole).toString() : QString(); }

QString VbTreeView::tagOf(const QTreeWidgetItem* item) { return item ? item->data(0, TagRole).toString() : QString(); }

void VbTreeView::setTag(QTreeWidgetItem* item, const QString& tag)
{
    if (item)
        item->setData(0, TagRole, tag);
}

void VbTreeView::selectNode(QTreeWidgetItem* item)
{
    if (!item)
        return;
    setCurrentItem(item);
    scrollToItem(item);
}

void VbTreeView::expandNode(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Qt raises itemExpanded only when the node really opens; the loader wants it every time.
    m_raised = false;
    // For a node that is already open this raises nothing, so m_raised stays false and Expand is
    // emitted below.
    item->setExpanded(true);
    if (!m_raised)
        Q_EMIT Expand(item);
}

void VbTreeView::setHideSelection(bool hide)
{
    QPalette p = palette();
    const QPalette::ColorGroup shown = hide ? QPalette::Inactive : QPalette::Active;
    // The colours come from the default palette, not the widget's own, so the choice of an earlier
    // call is not read back.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QPalette().color(shown, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, QPalette().color(shown, QPalette::HighlightedText));
    setPalette(p);
}

void VbTreeView::showPicture(QTreeWidgetItem* item, bool selected)
{
    // Without an image list the icon is not touched, so setImageList belongs before the first
    // addNode.
    if (!m_images)
        return;
    const QString key = item->data(0, selected ? SelectedImageRole : ImageRole).toString();
    item->setIcon(0, key.isEmpty() ? QIcon() : m_images->icon(key));
}

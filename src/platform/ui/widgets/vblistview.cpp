/*
 * Keeps a report list's columns and items in a model and shows them in a tree view through a
 * sort/filter proxy. Callers count positions from 1 while Qt counts rows and columns from 0, so
 * the methods convert between the two. A view row is turned into a position by positionOf and back
 * by viewIndexOf, because the proxy may reorder or hide rows. Label editing runs from
 * startLabelEdit through eventFilter to endLabelEdit, which queues afterLabelEdit; the new text is
 * not written to the model here.
 */
#include "platform/ui/widgets/vblistview.h"

#include "platform/ui/widgets/imagelist.h"
#include "platform/ui/widgets/twips.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

void VbListModel::clearColumns()
{
    beginResetModel();
    m_columns.clear();
    endResetModel();
}

void VbListModel::addColumn(const QString& caption) { insertColumnAt(columnTotal() + 1, caption); }

void VbListModel::insertColumnAt(int position, const QString& caption)
{
    // Out-of-range positions are pulled in rather than refused: with 3 columns, 0 becomes 1 and 9
    // becomes 4, which appends.
    position = std::clamp(position, 1, columnTotal() + 1);
    beginInsertColumns({}, position - 1, position - 1);
    m_columns.insert(m_columns.begin() + (position - 1), Column{caption, 0});
    endInsertColumns();
}

bool VbListModel::removeColumnAt(int position)
{
    if (!hasColumn(position))
        return false;
    beginRemoveColumns({}, position - 1, position - 1);
    m_columns.erase(m_columns.begin() + (position - 1));
    endRemoveColumns();
    return true;
}

bool VbListModel::setColumnCaption(int position, const QString& caption)
{
    if (!hasColumn(position))
        return false;
    m_columns[size_t(position - 1)].caption = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, position - 1, position - 1);
    return true;
}

QString VbListModel::columnCaption(int position) const
{
    return hasColumn(position) ? m_columns[size_t(position - 1)].caption : QString();
}

void VbListModel::setColumnIcon(int position, int imagePosition)
{
    if (!hasColumn(position))
        return;
    m_columns[size_t(position - 1)].icon = imagePosition;
    Q_EMIT headerDataChanged(Qt::Horizontal, position - 1, position - 1);
}

int VbListModel::columnIcon(int position) const
{
    return hasColumn(position) ? m_columns[size_t(position - 1)].icon : 0;
}

void VbListModel::setSmallIcons(const ImageList* list)
{
    m_smallIcons = list;
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void VbListModel::setColumnHeaderIcons(const ImageList* list)
{
    m_headerIcons = list;
    if (columnTotal() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnTotal() - 1);
}

int VbListModel::addItem(const Item& item)
{
    // Empty keys are exempt, so several items may go without one; they are not entered in m_keys.
    if (m_keys.contains(item.key) && !item.key.isEmpty())
        return 0;
    const int row = count();
    beginInsertRows({}, row, row);
    m_items.push_back(item);
    // Stored positions stay right because items are only appended or cleared all together;
    // removing or inserting in the middle would need m_keys rebuilt.
    if (!item.key.isEmpty())
        m_keys.insert(item.key, row + 1);
    endInsertRows();
    return row + 1;
}

void VbListModel::clearItems()
{
    beginResetModel();
    m_items.clear();
    m_keys.clear();
    endResetModel();
}

void VbListModel::setSubItemImagesShown(bool on)
{
    if (m_subItemImages == on)
        return;
    m_subItemImages = on;
    if (rowCount() > 0 && columnTotal() > 1)
        Q_EMIT dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DecorationRole});
}

bool VbListModel::setSubItemIcon(int position, int subItem, int imagePosition)
{
    if (position < 1 || position > int(m_items.size()) || subItem != 1)
        return false;
    m_items[size_t(position - 1)].subItemIcon = imagePosition;
    // The picture is kept even when the second column does not exist yet; there is just no cell to
    // repaint.
    if (columnTotal() > 1)
        Q_EMIT dataChanged(index(position - 1, 1), index(position - 1, 1), {Qt::DecorationRole});
    return true;
}

const VbListModel::Item* VbListModel::item(int position) const
{
    if (position < 1 || position > count())
        return nullptr;
    return &m_items[size_t(position - 1)];
}

int VbListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int VbListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal(); }

QVariant VbListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Item& it = m_items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return it.text;
        // Column 1 shows the first sub-item, index 0; value() yields an empty string where an item
        // has fewer sub-items than the list has columns.
        return it.subItems.value(index.column() - 1);
    case Qt::DecorationRole:
        if (index.column() == 0 && m_smallIcons && it.smallIcon > 0)
            return m_smallIcons->icon(it.smallIcon);
        if (index.column() == 1 && m_subItemImages && m_smallIcons && it.subItemIcon > 0)
            return m_smallIcons->icon(it.subItemIcon);
        return {};
    case Qt::FontRole:
        if (it.bold) {
            // Only the bold attribute is set, so the view fills in family and size from its own
            // font.
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole: return it.foreColor.isValid() ? QVariant(it.foreColor) : QVariant();
    default: return {};
    }
}

QVariant VbListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal())
        return {};
    const Column& c = m_columns[size_t(section)];
    if (role == Qt::DisplayRole)
        return c.caption;
    if (role == Qt::DecorationRole && m_headerIcons && c.icon > 0)
        return m_headerIcons->icon(c.icon);
    return {};
}

VbListView::VbListView(QWidget* parent)
    : QTreeView(parent)
    , m_model(new VbListModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
{
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setFrameShape(QFrame::StyledPanel);
    setIconSize(QSize(16, 16));
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { Q_EMIT columnClick(section + 1); });
    setMultiSelect(true);
    applyPalette();
}

void VbListView::setListModel(VbListModel* model)
{
    if (!model || model == m_model)
        return;
    // Ownership passes to the view. The model should arrive without columns: addColumn appends,
    // while setColumnIcon addresses position c counted from the start.
    model->setParent(this);
    // Columns, captions and pictures stay with the view's list.
    model->setSmallIcons(m_model->smallIcons());
    model->setColumnHeaderIcons(m_model->columnHeaderIcons());
    for (int c = 1; c <= m_model->columnTotal(); ++c) {
        model->addColumn(m_model->columnCaption(c));
        model->setColumnIcon(c, m_model->columnIcon(c));
    }
    VbListModel* old = m_model;
    m_model = model;
    m_proxy->setSourceModel(m_model);
    // Released only after the proxy has moved to the new source, and deferred so that code still
    // running in the old model can finish.
    old->deleteLater();
}

int VbListView::positionOf(const QModelIndex& viewIndex) const
{
    const QModelIndex source = m_proxy->mapToSource(viewIndex);
    return source.isValid() ? source.row() + 1 : 0;
}

// The index is invalid for a position outside the model and for a row the proxy filters out.
QModelIndex VbListView::viewIndexOf(int position) const
{
    return m_proxy->mapFromSource(m_model->index(position - 1, 0));
}

void VbListView::setMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void VbListView::setHideSelection(bool on)
{
    m_hideSelection = on;
    applyPalette();
}

void VbListView::setColumnWidthTwips(int position, float twips)
{
    if (!m_model->hasColumn(position))
        return;
    // The fraction is cut off before the clamp: 1000.9 counts as 1000, and -5 as 0.
    setColumnWidth(position - 1, Twips::toPx(std::max(0, int(twips))));
}

int VbListView::columnWidthTwips(int position) const
{
    return m_model->hasColumn(position) ? Twips::fromPx(columnWidth(position - 1)) : 0;
}

QList<int> VbListView::selectedPositions() const
{
    QList<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (const int p = positionOf(i))
            rows.append(p);
    std::sort(rows.begin(), rows.end());
    return rows;
}

int VbListView::selectedPosition() const
{
    const QModelIndex current = currentIndex();
    // In extended selection the current row can be deselected, for instance by Ctrl and click, so
    // it counts only while it is selected.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return positionOf(current);
    const QList<int> sel = selectedPositions();
    return sel.isEmpty() ? 0 : sel.first();
}

void VbListView::selectPositions(const QList<int>& positions)
{
    // The rows are gathered first so that the selection changes in one step; positions without a
    // view row are skipped, and an empty list clears the selection.
    QItemSelection selection;
    for (const int p : positions)
        if (const QModelIndex i = viewIndexOf(p); i.isValid())
            selection.select(i, i);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void VbListView::selectItem(int position)
{
    if (position < 1 || position > m_model->count())
        return;
    const QModelIndex i = viewIndexOf(position);
    // Moves the current item as well, which selectPositions leaves alone; startLabelEdit works
    // from the current item.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

void VbListView::startLabelEdit()
{
    const int position = currentPosition();
    if (position < 1 || m_labelEditor)
        return;
    const QModelIndex index = viewIndexOf(position);
    // Scrolling comes first, since visualRect below gives the place at the current scroll
    // position. It answers in viewport coordinates, hence the editor's parent.
    scrollTo(index);
    m_labelPosition = position;
    auto* editor = new QLineEdit(viewport());
    editor->setObjectName(u"LabelEditor"_s);
    editor->setText(m_model->item(position)->text);
    editor->selectAll();
    QRect r = visualRect(index);
    // Leaves the picture uncovered: with 16 pixel icons the left edge moves by 16 + 4 = 20 pixels.
    const int indent = iconSize().width() + 4;
    r.setLeft(r.left() + indent);
    editor->setGeometry(r);
    // Set before the filter and the focus, because eventFilter recognises the editor by this
    // pointer.
    m_labelEditor = editor;
    editor->installEventFilter(this);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

bool VbListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_labelEditor) {
        // Enter and Esc end the edit here: the key must not go on to the list (Enter would open the entry).
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                endLabelEdit(key != Qt::Key_Escape);
                return true;
            }
        }
        // Leaving the editor confirms the edit, as clicking elsewhere does.
        if (event->type() == QEvent::FocusOut)
            endLabelEdit(true);
    }
    return QTreeView::eventFilter(watched, event);
}

void VbListView::endLabelEdit(bool confirmed)
{
    QLineEdit* editor = m_labelEditor;
    if (!editor)
        return;
    // Cleared before hide and setFocus: these can send the editor a FocusOut, and eventFilter
    // would then end the edit a second time, turning an Esc into a confirmation.
    m_labelEditor = nullptr;
    const QString text = editor->text();
    const int position = m_labelPosition;
    editor->hide();
    // This can run inside the editor's own event, so a direct delete would destroy the object
    // while Qt is still delivering to it.
    editor->deleteLater();
    setFocus(Qt::OtherFocusReason);
    if (!confirmed)
        return;
    // A list refilled meanwhile holds other rows: the edit then renames nothing.
    const VbListModel::Item* edited = m_model->item(position);
    // Key and text are copied, since a refill before the timer fires may free the item behind the
    // pointer.
    const QString key = edited ? edited->key : QString();
    const QString label = edited ? edited->text : QString();
    // The zero timer fires once control is back in the event loop, and with this view as its
    // context it is dropped if the view goes first. The text is reported even when it equals the
    // old label.
    QTimer::singleShot(0, this, [this, position, text, key, label] {
        const VbListModel::Item* item = m_model->item(position);
        if (item && item->key == key && item->text == label)
            Q_EMIT afterLabelEdit(position, text);
    });
}

void VbListView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    // A new style may bring other colours, so the inactive ones are derived again; the
    // PaletteChange that setPalette causes does not lead back here.
    if (event->type() == QEvent::StyleChange)
        applyPalette();
}

void VbListView::applyPalette()
{
    // The colours read below (Base, Text and the active pair) are not the ones written, so this
    // can run repeatedly and be switched back.
    QPalette p = palette();
    if (m_hideSelection) {
        // With the background as highlight colour, selected rows drawn in the inactive colours
        // look like the others, though they stay selected.
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Base));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Inactive, QPalette::Text));
    } else {
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(p);
}

#include "properties/widgets/propertyrowsmodel.h"

#include <QHeaderView>
#include <vector>

void PropertyRowsModel::setRows(const PropertyRows& rows)
{
    clearItems();
    m_toolTips.clear();
    for (const PropertyRow& row : rows) {
        Item item;
        item.text = row.caption;
        item.subItems = {row.values[0], row.values[1], row.values[2]};
        item.bold = row.header;
        if (row.header) // 0x00BBGGRR: pure blue
            item.foreColor = QColor(PropertyHeaderColor & 0xFF, (PropertyHeaderColor >> 8) & 0xFF,
                                    (PropertyHeaderColor >> 16) & 0xFF);
        m_toolTips.append(row.toolTip);
        addItem(item);
    }
}

QVariant PropertyRowsModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole) {
        const QString tip = index.isValid() ? m_toolTips.value(index.row()) : QString();
        if (!tip.isEmpty())
            return tip;
        // A value too long for its cell can still be read whole.
        const QString value = index.column() > 0 ? VbListModel::data(index, Qt::DisplayRole).toString() : QString();
        return value.isEmpty() ? QVariant() : QVariant(value);
    }
    return VbListModel::data(index, role);
}

void FitPropertyColumns(VbListView& view)
{
    const VbListModel& model = *view.listModel();
    const int columns = model.columnTotal();
    if (columns < 2 || model.count() == 0)
        return;
    const int total = view.viewport()->width();
    const int label = int(total * 0.3);
    const QFontMetrics fm = view.header()->fontMetrics();
    const QAbstractItemView& items = view;
    // The later value columns take what their values need, up to their usual share; the first
    // value column, which holds the long texts, gets the rest.
    int rest = total - label;
    std::vector<int> widths(size_t(columns) + 1, 0);
    for (int c = 3; c <= columns; ++c) {
        const int caption = fm.horizontalAdvance(model.columnCaption(c)) + 2 * fm.averageCharWidth();
        widths[size_t(c)] = std::min(std::max(caption, items.sizeHintForColumn(c - 1)), int(total * 0.23));
        rest -= widths[size_t(c)];
    }
    view.setColumnWidth(0, label);
    view.setColumnWidth(1, rest);
    for (int c = 3; c <= columns; ++c)
        view.setColumnWidth(c - 1, widths[size_t(c)]);
}

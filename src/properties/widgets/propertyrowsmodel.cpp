#include "properties/widgets/propertyrowsmodel.h"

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
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    return VbListModel::data(index, role);
}

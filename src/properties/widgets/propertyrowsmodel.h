#pragma once

#include "platform/ui/widgets/vblistview.h"
#include "properties/propertyrow.h"

/**
 * @brief The rows of a property view: header rows bold and blue, tool tips per row. It only
 * shows what it is given; every fill replaces all rows.
 */
class PropertyRowsModel : public VbListModel
{
    Q_OBJECT
public:
    using VbListModel::VbListModel;

    void setRows(const PropertyRows& rows);
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList m_toolTips;
};

/**
 * Gives a filled property view's values the room: the label column keeps its share, the later
 * value columns take what their values need up to their share, the first value column the rest.
 * An empty view keeps the widths it has.
 */
void FitPropertyColumns(VbListView& view);

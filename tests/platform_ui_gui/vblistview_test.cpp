#include "platform/ui/widgets/vblistview.h"
#include "qstring_print.h"

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <gtest/gtest.h>

namespace {

/** The texts of the selected rows, in the view's order. */
QStringList selectedTexts(const VbListView& v)
{
    QStringList out;
    for (int row = 0; row < v.model()->rowCount(); ++row)
        if (v.selectionModel()->isRowSelected(row, {}))
            out << v.model()->index(row, 0).data().toString();
    return out;
}

// Positions are the model's; a sorted view shows its rows elsewhere, and the selection must follow the items.
TEST(VbListView, PositionsFollowTheItemsThroughASortedView)
{
    VbListView v;
    v.setMultiSelect(true);
    VbListModel& m = *v.listModel();
    m.addColumn("Name");
    for (const char* name : {"Cherry", "Apple", "Banana"})
        m.addItem({QString("K") + name, name, {}, 0, {}, false, {}});
    v.proxy()->sort(0, Qt::AscendingOrder); // rows: Apple, Banana, Cherry

    v.selectItem(1);
    EXPECT_EQ(selectedTexts(v), QStringList{"Cherry"});
    EXPECT_EQ(v.currentPosition(), 1);
    EXPECT_EQ(v.selectedPosition(), 1);

    v.selectPositions({2, 3});
    EXPECT_EQ(selectedTexts(v), (QStringList{"Apple", "Banana"}));
    EXPECT_EQ(v.selectedPositions(), (QList<int>{2, 3}));
    // The current item (Cherry) is no longer selected: the first selected position stands in.
    EXPECT_EQ(v.selectedPosition(), 2);

    v.selectPositions({});
    EXPECT_EQ(v.selectedPosition(), 0);
}

} // namespace

#include "platform/ui/widgets/vblistview.h"
#include "qstring_print.h"

#include <QApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTest>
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

// The rename behind a label edit refills the list: it may only run after the editor is gone,
// and only for a confirmed text.
TEST(VbListView, LabelEditReportsConfirmedTextsAfterTheEditorClosed)
{
    VbListView v;
    VbListModel& m = *v.listModel();
    m.addColumn("Name");
    for (const char* name : {"Apple", "Banana"})
        m.addItem({QString("K") + name, name, {}, 0, {}, false, {}});
    v.show();
    QList<std::pair<int, QString>> reported;
    bool editorGone = true;
    QObject::connect(&v, &VbListView::afterLabelEdit, [&](int position, const QString& text) {
        reported.append({position, text});
        editorGone = editorGone && v.labelEditor() == nullptr;
    });

    v.startLabelEdit(); // no current row: no editor
    EXPECT_EQ(v.labelEditor(), nullptr);

    v.selectItem(2);
    v.startLabelEdit();
    ASSERT_NE(v.labelEditor(), nullptr);
    EXPECT_EQ(v.labelEditor()->text(), "Banana");
    v.labelEditor()->setText("Kiwi");
    QTest::keyClick(v.labelEditor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(v.labelEditor(), nullptr);
    EXPECT_TRUE(reported.isEmpty()) << "Esc renames nothing";

    v.startLabelEdit();
    v.labelEditor()->setText("Kiwi");
    QTest::keyClick(v.labelEditor(), Qt::Key_Return);
    EXPECT_TRUE(reported.isEmpty()) << "reported from the event loop, not from inside the editor's key";
    QApplication::processEvents();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], (std::pair<int, QString>{2, "Kiwi"}));

    // Leaving the editor confirms it, once.
    v.startLabelEdit();
    v.labelEditor()->setText("Lime");
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(v.labelEditor(), &out);
    QApplication::processEvents();
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].second, "Lime");
    EXPECT_TRUE(editorGone);

    // A refill before the report arrives drops the edit: the row is another entry now.
    v.startLabelEdit();
    v.labelEditor()->setText("Pear");
    QTest::keyClick(v.labelEditor(), Qt::Key_Return);
    m.clearItems();
    m.addItem({"KOther", "Other", {}, 0, {}, false, {}});
    m.addItem({"KBanana2", "Banana", {}, 0, {}, false, {}});
    QApplication::processEvents();
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(m.item(2)->text, "Banana") << "the list shows the stored name until its owner refills it";
}

} // namespace

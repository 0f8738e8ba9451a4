#include "../startup/startup_fixture.h"
#include "commands/commandid.h"
#include "commands/commandrouter.h"
#include "common/busystate.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "platform/ui/widgets/vblistview.h"
#include "properties/widgets/itemprop.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "screenshots.h"

namespace {

class PropertyViewsTest : public StartupFixture
{
protected:
    /** The left archive list beside the right property view. */
    std::unique_ptr<FrmMain> openWithRightProperties()
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        ctx.settings.ViewMode = 0;
        ctx.settings.LMOXViewMode = 0;
        ctx.settings.RMOXViewMode = 1;
        ctx.settings.DisplayArcSize = false;
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        return w;
    }
};

/** The first position of an entry kind (2 archive, 3 message) in a pane's list; 0 when none. */
int firstOf(const VbListView& view, int kind)
{
    for (int i = 1; i <= view.listModel()->count(); ++i)
        if (view.listModel()->item(i)->key.mid(1, 1).toInt() == kind)
            return i;
    return 0;
}

TEST_F(PropertyViewsTest, TheOtherPaneShowsTheSelectionAndOpensItemProperties)
{
    auto w = openWithRightProperties();
    const MainControls& m = *w->controls();
    VbListView& left = *m.LMOXView;
    const VbListModel& shown = *m.RPRPView->listModel();
    ASSERT_TRUE(m.RPRPView->isVisible());
    EXPECT_EQ(shown.columnCaption(2), "Bezeichner/Wert");

    const int archive = firstOf(left, 2);
    ASSERT_GT(archive, 0);
    left.selectItem(archive);
    QTest::keyRelease(&left, Qt::Key_Down);
    ASSERT_GT(shown.count(), 0);
    EXPECT_EQ(shown.item(1)->text, "Typ");
    EXPECT_EQ(shown.item(1)->subItems.value(0), "DvArchive");
    EXPECT_TRUE(shown.item(1)->bold);
    EXPECT_EQ(shown.item(5)->subItems.value(0), "<disabled>");
    saveScreenshot(w.get(), "mainwindow-propertyview");

    // The values get the room the unused columns leave; a value too long for its cell shows in its tool tip.
    const VbListView& pv = *m.RPRPView;
    EXPECT_NEAR(pv.columnWidth(0), pv.viewport()->width() * 0.3, 2);
    EXPECT_GT(pv.columnWidth(1), pv.columnWidth(2));
    EXPECT_GT(pv.columnWidth(1), pv.columnWidth(3));
    EXPECT_NEAR(pv.columnWidth(0) + pv.columnWidth(1) + pv.columnWidth(2) + pv.columnWidth(3), pv.viewport()->width(),
                3);
    const QModelIndex id = pv.viewIndexOf(4).siblingAtColumn(1);
    EXPECT_EQ(pv.viewIndexOf(4).data().toString(), "ArchiveID");
    EXPECT_FALSE(id.data().toString().isEmpty());
    EXPECT_EQ(id.data(Qt::ToolTipRole).toString(), id.data().toString());

    // A double-click on the size row switches the size on and keeps that row selected.
    m.RPRPView->selectItem(5);
    Q_EMIT m.RPRPView->doubleClicked(m.RPRPView->viewIndexOf(5));
    EXPECT_TRUE(ctx.settings.DisplayArcSize);
    EXPECT_NE(shown.item(5)->subItems.value(0), "<disabled>");
    EXPECT_EQ(m.RPRPView->selectedPosition(), 5);

    // The file pane active: nothing changes.
    w->SetActiveViewFS();
    w->showProperties();
    EXPECT_EQ(shown.item(1)->subItems.value(0), "DvArchive");
    w->SetActiveViewLeft();

    // "Typ" opens the item-properties window; the main window stays busy until it closes.
    m.RPRPView->selectItem(1);
    Q_EMIT m.RPRPView->doubleClicked(m.RPRPView->viewIndexOf(1));
    auto* props = w->findChild<ItemProp*>();
    ASSERT_TRUE(props);
    EXPECT_TRUE(props->isVisible());
    EXPECT_TRUE(ctx.op.Busy);
    props->close();
    EXPECT_FALSE(ctx.op.Busy);

    // "[..]" empties the view.
    if (left.listModel()->item(1)->key.mid(1, 1).toInt() == 1) {
        left.selectItem(1);
        QTest::keyRelease(&left, Qt::Key_Up);
        EXPECT_EQ(shown.count(), 0);
    }
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

TEST_F(PropertyViewsTest, ARightClickShowsTheEntryUnderTheMouseBeforeItsMenu)
{
    auto w = openWithRightProperties();
    const MainControls& m = *w->controls();
    VbListView& left = *m.LMOXView;
    const VbListModel& shown = *m.RPRPView->listModel();
    const int first = firstOf(left, 2);
    ASSERT_GT(first, 0);
    ASSERT_EQ(left.listModel()->item(first + 1)->key.mid(1, 1), "2") << "two archives to choose from";
    left.selectItem(first);
    QTest::keyRelease(&left, Qt::Key_Down);
    ASSERT_GT(shown.count(), 1);
    const QString before = shown.item(2)->subItems.value(0);

    const QRect row = left.visualRect(left.viewIndexOf(first + 1));
    QTest::mouseClick(left.viewport(), Qt::RightButton, {}, row.center());
    QTest::qWait(20);
    QMenu* menu = w->actions()->menu("MnCxMOXItem");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(left.selectedPosition(), first + 1);
    EXPECT_NE(shown.item(2)->subItems.value(0), before);
    EXPECT_EQ(m.DispItemName->text(), left.listModel()->item(first + 1)->tag);
    menu->close();

    // The archive shown in the file view: the property view stays behind the file list, not on top of it.
    w->router().trigger(CommandId::ArcDirSync);
    ASSERT_EQ(ctx.settings.ViewMode, 1);
    EXPECT_TRUE(m.RFSView->isVisible());
    QWidget* top = m.client()->childAt(m.RFSView->geometry().center());
    EXPECT_TRUE(top == m.RFSView || m.RFSView->isAncestorOf(top)) << (top ? top->objectName().toStdString() : "");
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
}

} // namespace

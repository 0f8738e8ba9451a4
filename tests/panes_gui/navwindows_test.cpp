/*
 * Checks the small windows around the panes: selecting rows by pattern, searching while typing,
 * the properties of a tab and of a file, and the adapter that shows a list view to the finds. The
 * two finds run on TableRows, a plain table, so they need no list; ViewRows is then checked to
 * give the same functions the rows in the order on screen. Positions count from 1 throughout, and
 * a selection is compared as a list of them.
 */
#include "common/appcontext.h"
#include "panes/listrows.h"
#include "panes/widgets/filepropertiesdialog.h"
#include "panes/widgets/itemsel.h"
#include "panes/widgets/searchitem.h"
#include "panes/widgets/tabproperties.h"
#include "panes/widgets/viewrows.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/vblistview.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "panes/paneoptions.h"
#include "qstring_print.h"
#include "table_rows.h"

using namespace Qt::StringLiterals;

namespace {

// Key, text and tag of a parent entry and three messages. Two texts end in "ung" and begin with M,
// so that patterns can hit more than one row.
TableRows mails()
{
    TableRows t;
    t.rows = {{u"T1I0"_s, u"[..]"_s, u".."_s},
              {u"T3I8"_s, u"Mahnung"_s, u"R1"_s},
              {u"T3I16"_s, u"Meldung"_s, u"R2"_s},
              {u"T3I24"_s, u"Angebot"_s, u"R3"_s}};
    return t;
}

} // namespace

TEST(NavWindows, PatternDialogOffersTheFirstPatternAndSelects)
{
    AppContext ctx;
    TableRows rows = mails();
    {
        // The inner block ends the dialog's life before the last checks: Busy is on while it
        // exists and has to be off afterwards.
        ItemSel dialog(0, ctx.options.panes->MOXSelectionPattern, rows);
        EXPECT_EQ(dialog.windowTitle(), u"Message Auswahl erweitern"_s);
        EXPECT_EQ(dialog.SelStr->text(), u"*"_s);
        EXPECT_TRUE(ctx.op.Busy);
        dialog.SelStr->setText(u"m*ung"_s);
        dialog.OKButton->click();
        // Mahnung and Meldung: the pattern is matched without regard to case, and "*" stands for
        // the letters between.
        EXPECT_EQ(rows.selected(), (QList<int>{2, 3}));
    }
    EXPECT_FALSE(ctx.op.Busy);
    ItemSel reduce(1, u"*"_s, rows);
    reduce.SelStr->setText(u"mahn"_s);
    // "mahn" would have taken row 2 out of the selection; Cancel has to leave both rows selected.
    reduce.CancelButton->click();
    EXPECT_EQ(rows.selected(), (QList<int>{2, 3}));
    EXPECT_EQ(ItemSel::captionFor(3), u"Dateiauswahl reduzieren"_s);
}

TEST(NavWindows, TypeAheadSearchesOnEveryChange)
{
    AppContext ctx;
    TableRows rows = mails();
    // The key that opened the window is already its first letter: it is put into the field in
    // lower case and searched for at once, which finds Mahnung.
    SearchItem search(Qt::Key_M, rows);
    EXPECT_EQ(search.ItemSrcStr->text(), u"m"_s);
    EXPECT_EQ(rows.selected(), QList<int>{2});
    // Shown so that the last check means something: a window that was not shown would report
    // itself invisible without Escape.
    search.show();
    QTest::keyClicks(search.ItemSrcStr, u"e"_s);
    EXPECT_EQ(search.ItemSrcStr->text(), u"me"_s);
    EXPECT_EQ(rows.selected(), (QList<int>{2, 3})); // earlier finds stay selected
    // A letter typed with Alt held down still goes into the text.
    QTest::keyClick(search.ItemSrcStr, Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(search.ItemSrcStr->text(), u"mex"_s);
    QTest::keyClick(search.ItemSrcStr, Qt::Key_Escape);
    EXPECT_FALSE(search.isVisible());
}

namespace {
struct TabDialog : DemoFixture
{
    void SetUp() override
    {
        // Has to run first: srv and the demo tree come from the base fixture.
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10;
        ctx.ui = &ui;
    }
    AppContext ctx;
    ScriptedUi ui;
};
} // namespace

TEST_F(TabDialog, FreeTabAndStoringTheArchiveId)
{
    int changed = 0;
    // The first hook stands for the pane and names the archive to take over, the second counts how
    // often the tabs are reported as changed.
    TabProperties::Hooks hooks{[&](const QString&) { return archive(tree.vertrieb).FullPath().value(); },
                               [&] { ++changed; }};
    TabProperties dialog(ctx, 1, 2, hooks);
    EXPECT_EQ(dialog.windowTitle(), u"Tab Eigenschaften"_s);
    EXPECT_TRUE(dialog.TabName->text().isEmpty());
    EXPECT_TRUE(dialog.TabPath->text().isEmpty());
    EXPECT_FALSE(dialog.EnChgBothViews->isChecked());
    ASSERT_EQ(dialog.TabPropView->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.TabPropView->topLevelItem(0)->text(1), u"Archive"_s);
    EXPECT_EQ(dialog.TabPropView->topLevelItem(1)->text(2), u"Nachrichten"_s);

    dialog.SrcArc->click();
    dialog.TabName->setText(u"Vertrieb"_s);
    dialog.SaveButton->click();
    EXPECT_EQ(changed, 1);
    // The hook delivered the full path, but what is stored is the archive's ID.
    EXPECT_EQ(ctx.settings.RMOXTabItems[16 + 1], tree.vertrieb);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.done());
}

TEST(NavWindows, FilePropertiesOfAMissingPathReportFailure)
{
    // A path that does not exist ends with 0 and no dialog; for an existing folder the dialog is
    // valid.
    EXPECT_EQ(FilePropertiesDialog::showFor(u"/gibt/es/nicht"_s, 3), 0);
    QTemporaryDir dir;
    FilePropertiesDialog dialog(dir.path());
    EXPECT_TRUE(dialog.valid());
}

// The finds see the rows as the list shows them, also when the view's order differs from the model's.
TEST(NavWindows, ViewRowsFollowTheDisplayOrder)
{
    VbListView v;
    v.setMultiSelect(true);
    VbListModel& m = *v.listModel();
    m.addColumn(u"Name"_s);
    for (const auto& [key, text] : {std::pair{u"T3I0"_s, u"Zebra"_s}, {u"T3I8"_s, u"Affe"_s}, {u"T3I16"_s, u"Maus"_s}})
        m.addItem({key, text, {}, 0, u"R"_s + key.mid(3), false, {}});
    // Sorts the proxy and not the model: on screen Affe, Maus, Zebra, in the model still Zebra,
    // Affe, Maus.
    v.proxy()->sort(0, Qt::AscendingOrder);
    int toolbar = 0;
    ViewRows rows(v, false, [&] { ++toolbar; });

    EXPECT_EQ(rows.text(1), u"Affe"_s);
    EXPECT_EQ(rows.key(3), u"T3I0"_s);
    EXPECT_EQ(rows.entryType(2), 3);
    // "ma" finds Maus in row 2 of the screen order, which is position 3 in the model; the next
    // check sees the selection from the model's side.
    EXPECT_EQ(SearchViewItem(rows, u"ma"_s), 2);
    EXPECT_EQ(v.selectedPositions(), QList<int>{3}) << "model position of \"Maus\"";
    EXPECT_EQ(rows.current(), 2) << "a find makes its row the current one";
    SelectItemsByPattern(rows, true, u"e"_s);
    // Affe and Zebra contain an "e", Maus does not.
    EXPECT_TRUE(rows.isSelected(1) && rows.isSelected(3));
    ResetViewSelection(rows, true);
    // The first row on screen is Affe, position 2 in the model.
    EXPECT_EQ(v.selectedPositions(), QList<int>{2});
    // SelectItemsByPattern, called between the two, does not report to the toolbar.
    EXPECT_EQ(toolbar, 2) << "after the search and after selecting the first row";
    EXPECT_EQ(rows.text(0), QString()) << "out of range reads nothing";
}

/*
 * Drives the user list, its export dialog and the quick selection the way a user would, and checks
 * what they show and what they leave behind in the shared context. SetUp puts the test's main
 * window into ctx and collects the users in name order, which is the order the lists are compared
 * with. The tests set options, settings and session rights before they build a window, because the
 * window takes its starting state from them. Afterwards they read the same context back, or the
 * written file, to tell a stored choice from a dropped one.
 */
#include "addressbook/userlist.h"
#include "addressbook/widgets/userlistwindows.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>

#include "../addressbook/addrfixture.h"
#include "modal_helpers.h"
#include "recording_mainwindow.h"
#include "screenshots.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

// Reports whatever the test put into view as the active pane, so a test switches panes by
// assigning a number.
struct PaneWindow : RecordingMainWindow
{
    int view = 0;
    int activeView() const override { return view; }
};

/** The rows of a list in the order it shows them: the row text and its sub-items. */
QList<QStringList> shownRows(VbListView* view)
{
    QList<QStringList> rows;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        // The model's row order is the sorted one on screen, while listModel() counts by list
        // position; positionOf() leads from one to the other. Without it the rows would come out
        // in list order.
        const auto* item = view->listModel()->item(view->positionOf(view->model()->index(r, 0)));
        // The key comes first, so in a result row index 0 is the key such as "U26", 1 the name and
        // 2 the first sub-item.
        rows << (QStringList{item->key, item->text} + item->subItems);
    }
    return rows;
}

class UserWindows : public AddrFixture
{
protected:
    PaneWindow window;
    QList<UserRow> users;

    void SetUp() override
    {
        // A fatal failure inside the base SetUp only leaves that function; the macro makes this
        // one return too, before ctx is used half built.
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        ctx.mainWindow = &window;
        users = CollectUsers(ctx);
        // With a single user or none, the order checks would pass whatever the lists do.
        ASSERT_GE(users.size(), 3);
        // Names differing only in case count as equal and keep the order CollectUsers gave them.
        // The row by row comparison therefore also expects the windows to leave such ties in that
        // order.
        std::stable_sort(users.begin(), users.end(),
                         [](const UserRow& a, const UserRow& b) { return a.name.toLower() < b.name.toLower(); });
    }
};

TEST_F(UserWindows, UserListShowsEveryUserSortedAndGrowsItsColumns)
{
    UserList list(ctx);
    list.show();
    saveScreenshot(&list, "userlist");
    const QList<QStringList> rows = shownRows(list.UserView);
    ASSERT_EQ(rows.size(), users.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // mid(1) drops the key, which is not a visible column.
        EXPECT_EQ(rows[i].mid(1), QStringList({users[i].name, users[i].idText, users[i].address, users[i].folder}));
    }
    QList<int> before;
    for (int c = 1; c <= 4; ++c)
        before << list.UserView->columnWidthTwips(c);
    list.SizeControl(qint16(UserList::CreationWidth + 500), qint16(UserList::CreationHeight));
    // The shares of the four columns add up to the 500 twips by which the window was widened: 100
    // + 50 + 150 + 200.
    const int grow[] = {100, 50, 150, 200};
    // Columns count from 1 and the lists from 0, hence c - 1. The leeway of 15 twips is one pixel
    // at 96 dpi.
    for (int c = 1; c <= 4; ++c)
        EXPECT_NEAR(list.UserView->columnWidthTwips(c), before[c - 1] + grow[c - 1], 15) << "column " << c;
    // Smaller than the creation size snaps back.
    list.resize(Twips::size(5000, 4000));
    EXPECT_GE(list.width(), Twips::toPx(UserList::CreationWidth) - 1);
}

TEST_F(UserWindows, ExportFromTheListLeavesTheListAsItWas)
{
    ctx.options.addressBook.UserExportFormat = 1;
    ctx.options.addressBook.UserCsvSeparator = ";";
    ctx.settings.CSVUserListPath = out.path();
    ctx.settings.CSVUserListForm = "Liste.csv";
    UserList list(ctx);
    list.show();
    const QList<QStringList> before = shownRows(list.UserView);
    // Shows that the callback ran at all; otherwise the expectations inside it could be skipped
    // unnoticed.
    bool seen = false;
    const QString expected = out.path() + "/Liste.csv";
    // Has to be set up before the trigger, since the dialog opens and is answered within
    // trigger(): seen is checked right after it, without waiting.
    whenModal<UserListExp>([&seen, expected](UserListExp* d) {
        seen = true;
        saveScreenshot(d, "userlistexp");
        EXPECT_EQ(d->UsrFileName->text(), expected);
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    list.MnUsrListExport->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(QFileInfo::exists(out.path() + "/Liste.csv"));
    // The keys are compared as well, so both the rows and their order must have survived the
    // export.
    EXPECT_EQ(shownRows(list.UserView), before);
}

TEST_F(UserWindows, ExportDialogStoresItsChoicesOnlyOnOk)
{
    ctx.options.addressBook.UserExportFormat = 2;
    ctx.options.addressBook.UserCsvSeparator = "|";
    ctx.settings.ExcelUserListPath = out.path();
    ctx.settings.ExcelUserListForm = "DvUserList.xls";
    ctx.settings.CSVUserListPath = out.path() + "/csv";
    ctx.settings.CSVUserListForm = "DvUserList.csv";
    {
        // The block ends the dialog's life before the options are checked, so anything stored on
        // closing or destruction would show up too.
        UserListExp d(ctx);
        d.show();
        EXPECT_TRUE(d.FrmtXL->isChecked());
        EXPECT_EQ(d.UsrFileName->text(), out.path() + "/DvUserList.xls");
        // With the Excel format no separator may be ticked or selectable.
        for (QCheckBox* box : d.separators.boxes())
            EXPECT_FALSE(box->isChecked() || box->isEnabled());
        // The typed name belongs to the Excel format. Switching to CSV builds the name anew from
        // the CSV path and form.
        d.UsrFileName->setText("/getippt.xls");
        QTest::mouseClick(d.FrmtCSV, Qt::LeftButton);
        EXPECT_EQ(d.UsrFileName->text(), out.path() + "/csv/DvUserList.csv") << "typed text is dropped";
        QTest::mouseClick(d.separators.CSVTab, Qt::LeftButton);
        // The answer has to be waiting before the click asks for a file; nullopt means that none
        // was chosen.
        ui.answerSaveFile(std::nullopt);
        QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
        ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).size(), 1);
        EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].title, "Benutzerliste exportiern");
        EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].extra, "Benutzerliste-Export Files (*.csv)|*.csv");
        QTest::mouseClick(d.CancelButton, Qt::LeftButton);
    }
    // CSV and the tab were selected before Cancel, yet the old format 2 and "|" must still be
    // there.
    EXPECT_EQ(ctx.options.addressBook.UserExportFormat, 2);
    EXPECT_EQ(ctx.options.addressBook.UserCsvSeparator, "|");
    EXPECT_FALSE(ctx.op.Busy);

    // The cancelled dialog wrote nothing, so the folder is needed only from here on.
    QDir().mkpath(out.path() + "/csv");
    // Nothing was stored, so this dialog starts with Excel again and CSV and the tab have to be
    // clicked once more.
    UserListExp d(ctx);
    d.show();
    QTest::mouseClick(d.FrmtCSV, Qt::LeftButton);
    QTest::mouseClick(d.separators.CSVTab, Qt::LeftButton);
    QTest::mouseClick(d.OkButton, Qt::LeftButton);
    EXPECT_EQ(ctx.options.addressBook.UserExportFormat, 1);
    EXPECT_EQ(ctx.settings.UserListExportFormat, 1);
    EXPECT_EQ(ctx.settings.UserListSeparator, "\t");
    QFile f(out.path() + "/csv/DvUserList.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The heading line proves that the chosen tab reached the file and not just the settings.
    EXPECT_TRUE(f.readLine().startsWith("\"Name\"\t\"UserID\""));
}

TEST_F(UserWindows, ExportDialogClosesWhenAnotherWindowTakesTheFocus)
{
    auto* d = new UserListExp(ctx);
    // Becomes null if the dialog deletes itself, which lets the test tell a closed dialog from a
    // deleted one.
    QPointer<UserListExp> alive(d);
    d->show();
    d->activateWindow();
    QWidget other;
    other.show();
    other.activateWindow();
    // activateWindow() is only a request to the window system; this call makes Qt itself treat the
    // other window as active.
    QApplication::setActiveWindow(&other);
    // The focus change is delivered through the event loop: a loaded machine takes longer than 50 ms.
    (void)QTest::qWaitFor([&] { return !alive || !d->isVisible(); }, 5000); // the checks below say what failed
    // The dialog must be closed but not deleted, because the lines below still use it and delete
    // it by hand.
    ASSERT_TRUE(alive);
    EXPECT_FALSE(d->isVisible());
    delete d;
}

TEST_F(UserWindows, QuickSelectionKeysIdsAndChoice)
{
    struct Case
    {
        const char* name;
        qint32 rights;
        int caller;
        QString title;
    };
    const Case cases[] = {
        {"administrator from the main window", 0x10, 0, u"Persönliche Archive"_s},
        {"user from the bulk change", 0, 1, "Benutzerauswahl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.session.UserRights = c.rights;
        UserQuickSel d(ctx, c.caller, c.caller == 0);
        d.show();
        if (c.caller == 0)
            saveScreenshot(&d, "userquicksel");
        EXPECT_EQ(d.windowTitle(), c.title);
        const QList<QStringList> rows = shownRows(d.UsrQuickList);
        ASSERT_EQ(rows.size(), users.size());
        bool found26 = false;
        for (const QStringList& r : rows)
            if (r[0] == "U26") {
                found26 = true;
                // The ID column is filled only for a caller with the right: 26 is 1A in
                // hexadecimal, padded to eight digits. Without the right the cell stays empty.
                EXPECT_EQ(r[2], c.rights ? "0000001A" : "");
            }
        EXPECT_TRUE(found26);
        EXPECT_EQ(rows[0][1], users[0].name) << "the first row of the sorted list is selected";
        // The first row shown need not be the first in the list, so its list position is looked up
        // through the model.
        EXPECT_EQ(d.UsrQuickList->selectedPosition(), d.UsrQuickList->positionOf(d.UsrQuickList->model()->index(0, 0)));
        // Enter acts on Cancel.
        QTest::keyClick(d.UsrQuickList, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        // No value at all means cancelled; the test below shows that an empty choice is something
        // else.
        EXPECT_FALSE(d.choice().has_value());
    }
}

TEST_F(UserWindows, QuickSelectionOkWithoutARowGivesAnEmptyChoiceToAField)
{
    ctx.session.UserRights = 0x10;
    UserQuickSel d(ctx, 1, false);
    d.show();
    // Clears the selection of the first row that the dialog makes when it opens.
    d.UsrQuickList->selectPositions({});
    QTest::mouseClick(d.OkButton, Qt::LeftButton);
    ASSERT_TRUE(d.choice().has_value());
    EXPECT_TRUE(d.choice()->name.isEmpty());
    EXPECT_EQ(d.choice()->id, 0);
}

TEST_F(UserWindows, ChoosingAUserShowsTheirArchiveInTheActivePane)
{
    const QString root = UserRootFolder(ctx);
    auto home = ctx.session.DvSession.GetArchiveByDir(UserFolder(root, 26));
    ASSERT_OK(home);
    int refreshed = 0, leftUpdated = 0;
    QuickSelHooks hooks;
    hooks.refreshActiveView = [&refreshed] { ++refreshed; };
    hooks.updateLeftPane = [&leftUpdated] { ++leftUpdated; };
    for (int view : {1, 2}) {
        SCOPED_TRACE(view);
        window.view = view;
        // Both sides are emptied, so an archive left from the previous round cannot satisfy the
        // check.
        ctx.session.LeftArchive = {};
        ctx.session.RightArchive = {};
        UserQuickSel d(ctx, 0, true, hooks);
        d.show();
        // selectPositions() takes list positions, not sorted rows, so the key is looked up in the
        // list model.
        const int pos = d.UsrQuickList->listModel()->indexOfKey("U26");
        d.UsrQuickList->selectPositions({pos});
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
        ASSERT_TRUE(d.choice().has_value());
        EXPECT_EQ(d.choice()->id, 26);
        const DvArchive& shown = view == 1 ? ctx.session.RightArchive : ctx.session.LeftArchive;
        // The two fallbacks differ on purpose of the comparison: if both IDs were missing, "" and
        // "-" would still not match.
        EXPECT_EQ(shown.ArchiveID().value_or(""), home->ArchiveID().value_or("-"));
        if (view == 2) {
            EXPECT_EQ(ctx.session.FileViewPath, home->ArchiveID().value_or("-"));
        }
    }
    // Two rounds ran: the active view is refreshed in both, the left pane updated in just one.
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(leftUpdated, 1);

    // Without the administrator right the main window's command does nothing.
    ctx.session.UserRights = 0;
    auto opened = std::make_shared<bool>(false);
    // Started before the call, because an opened modal dialog would block it. The timer then
    // rejects the dialog, so the test fails instead of hanging.
    QTimer::singleShot(200, [opened] {
        if (auto* d = qobject_cast<UserQuickSel*>(QApplication::activeModalWidget())) {
            *opened = true;
            d->reject();
        }
    });
    ShowUserQuickSel(ctx, hooks, nullptr);
    // Outlasts the 200 ms timer; without the wait opened would be false simply because nobody had
    // looked yet.
    QTest::qWait(300);
    EXPECT_FALSE(*opened);
}

} // namespace

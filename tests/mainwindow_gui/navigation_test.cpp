// The main window worked by keys and mouse on the demo server: finds, pattern selection,
// renames in place, column sort, synchronisation, selection size, tabs and path boxes.

#include "commands/commandrouter.h"
#include "common/busystate.h"
#include "dvhost/fieldtable.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow_fixture.h"
#include "modal_helpers.h"
#include "panes/entrytable.h"
#include "panes/widgets/itemsel.h"
#include "panes/widgets/panes.h"
#include "panes/widgets/searchitem.h"
#include "platform/excel/xlsreader.h"
#include "platform/text/cp1252.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {

using C = CommandId;

// Each test here owns its window: open() hands it out and close(w) ends it, so the fixture's `win`
// stays null and TearDown has no window to unload. open() sets UserRights to 0x1010 after Load,
// and a test that needs another user overwrites the field afterwards. List positions count from 1,
// while view rows, view columns and tab indexes count from 0.
class NavigationTest : public MainWindowFixture
{
protected:
    // The result follows the order of `positions`, not the order of the list. item(p) is
    // dereferenced unchecked, so the positions must come from the list as it stands now, not from
    // before a refresh.
    static QStringList texts(const VbListView* v, const QList<int>& positions)
    {
        QStringList out;
        for (int p : positions)
            out << v->listModel()->item(p)->text;
        return out;
    }

    /** Positions of the rows of one kind (the key's second character), in list order. */
    static QList<int> rowsOfKind(const VbListView* v, int kind)
    {
        // The kind is one digit at index 1 of the key, so "T1I" gives 1. A key without a digit
        // there, such as "..", turns into 0. The positions hold only until the list is rebuilt or
        // sorted, which is why tests collect them again after a rename or a header click.
        QList<int> out;
        for (int i = 1; i <= v->listModel()->count(); ++i)
            if (v->listModel()->item(i)->key.mid(1, 1).toInt() == kind)
                out << i;
        return out;
    }

    /** Waits until queued work (the after-edit rename) ran. */
    static void settle() { QTest::qWait(50); }
};

// Selects by keyboard alone: first through the search that Alt+letter opens, then through the
// pattern dialog of the numeric keypad. Every dialog handler is registered before its key click,
// because the dialog opens and ends inside that click.
TEST_F(NavigationTest, TypeAheadAndPatternSelectionByKeys)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    const QList<int> messages = rowsOfKind(v, PaneEntry::MessageEntry);
    // The target is the last message, so with two or more of them it is a different row from the
    // first one, and the search has to move to reach it.
    ASSERT_GE(messages.size(), 2);
    const QString target = v->listModel()->item(messages.last())->text;
    ASSERT_FALSE(target.isEmpty());

    // Alt+letter opens the search with that letter; typing more narrows from the top of the list.
    bool searched = false;
    // The selection is read while the dialog is still open, since the list has to follow each
    // change of the search text and not just the final Return.
    whenModal<SearchItem>([&](SearchItem* s) {
        EXPECT_EQ(s->ItemSrcStr->text(), target.left(1).toLower());
        s->ItemSrcStr->setText(target);
        const QList<int> sel = v->selectedPositions();
        ASSERT_EQ(sel.size(), 1);
        EXPECT_TRUE(v->listModel()->item(sel.first())->text.startsWith(target, Qt::CaseInsensitive));
        // Set only after the checks above, so a dialog that never opened or an ASSERT that left
        // the handler early shows up as a failure right after the key click.
        searched = true;
        QTest::keyClick(s->ItemSrcStr, Qt::Key_Return);
    });
    // Builds the key from the first letter of the target: for "Foo", 'F' - 'A' is 5 and Key_A + 5
    // is Key_F. This works only while the last demo message starts with a letter from A to Z.
    QTest::keyClick(v, Qt::Key(Qt::Key_A + (target.at(0).toUpper().unicode() - 'A')), Qt::AltModifier);
    EXPECT_TRUE(searched);
    EXPECT_EQ(w->GetActiveView(), 0);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(v->hideSelection());

    // Numpad + with "*" selects every message; numpad - with the target's text takes it out again.
    whenModal<ItemSel>([](ItemSel* d) {
        EXPECT_EQ(d->SelStr->text(), "*");
        d->OKButton->click();
    });
    QTest::keyClick(v, Qt::Key_Plus, Qt::KeypadModifier);
    // Compares the whole position list, so the parent row and any sub-archives must stay
    // unselected although "*" would match their text as well.
    EXPECT_EQ(v->selectedPositions(), messages);
    whenModal<ItemSel>([&](ItemSel* d) {
        EXPECT_EQ(d->windowTitle(), "Message Auswahl reduzieren");
        d->SelStr->setText(target);
        d->OKButton->click();
    });
    QTest::keyClick(v, Qt::Key_Minus, Qt::KeypadModifier);
    // Checked by text rather than by position: if a second message had the same text, it would
    // have to leave the selection too.
    EXPECT_FALSE(texts(v, v->selectedPositions()).contains(target));
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

// Runs the in-place editor twice on the same message, first ended with Esc and then with Enter.
// The outcome is read from the archive as well as from the list, so a label that changed only on
// screen does not pass.
TEST_F(NavigationTest, F2RenamesAMessageAndEscRenamesNothing)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    const int row = rowsOfKind(v, PaneEntry::MessageEntry).first();
    // The tag identifies the message after the rename, when its text has changed and its position
    // may have. It is one leading character followed by the item number, so mid(1).toInt() yields
    // the number for GetItem.
    const QString tag = v->listModel()->item(row)->tag;
    const QString before = v->listModel()->item(row)->text;
    // Fetches the item anew on every call, so it returns the subject as the archive has it at that
    // moment. An item that is gone gives "<missing>", which fails the comparison with a readable
    // value.
    auto subject = [&] {
        auto item = ctx.session.LeftArchive.GetItem(tag.mid(1).toInt());
        return item ? item->Field(DvFld::FldSubject).value_or(DvValue()).toText() : QString("<missing>");
    };

    // Esc closes the editor without a rename.
    v->selectItem(row);
    QTest::keyClick(v, Qt::Key_F2);
    ASSERT_NE(v->labelEditor(), nullptr);
    v->labelEditor()->setText("Verworfen");
    QTest::keyClick(v->labelEditor(), Qt::Key_Escape);
    // The wait is needed for the negative check as well: a rename queued by mistake would change
    // the subject only once the event loop has run.
    settle();
    EXPECT_EQ(v->labelEditor(), nullptr);
    EXPECT_EQ(subject(), before);

    // Enter renames and goes no further (it would open the entry); the refreshed pane selects the renamed message.
    QStringList routed;
    // Installed after the Esc round, so `routed` holds just the commands of the second edit. The
    // observer keeps a reference to this local list, and close(w) ends the window before the list
    // goes out of scope.
    w->router().setObserver([&](C id, int) { routed << CommandName(id); });
    v->selectItem(row);
    QTest::keyClick(v, Qt::Key_F2);
    ASSERT_NE(v->labelEditor(), nullptr);
    EXPECT_EQ(v->labelEditor()->text(), before);
    v->labelEditor()->setText("Umbenannt per F2");
    QTest::keyClick(v->labelEditor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(subject(), "Umbenannt per F2");
    EXPECT_EQ(routed, (QStringList{"LMOXLabelEdit", "RenameLeftViewItem"}));
    EXPECT_EQ(texts(v, v->selectedPositions()), QStringList{"Umbenannt per F2"});
    close(w);
}

// Renaming a message is refused while 0x200 is set in UserRights, and renaming a rule while 0x2000
// is set. The key and the menu action are separate ways in, so messages are tried through both.
TEST_F(NavigationTest, RenameRightsRefuseKeyAndMenu)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    const int message = rowsOfKind(v, PaneEntry::MessageEntry).first();
    QAction* menu = w->actions()->action("MnRename");
    ASSERT_NE(menu, nullptr);
    struct Case
    {
        const char* name;
        qint32 rights;
        bool viaMenu;
        bool opens;
    };
    // The two rights values differ in one bit: 0x1210 is 0x1010 with 0x200 added. A different
    // outcome between the rows can therefore come only from that bit.
    const Case cases[] = {
        {"F2 with 0x200 set", 0x1210, false, false},
        {"menu with 0x200 set", 0x1210, true, false},
        {"F2 with 0x200 clear", 0x1010, false, true},
        {"menu with 0x200 clear", 0x1010, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.session.UserRights = c.rights;
        // The menu action carries no row, so the selection and the active view are set again for
        // each case instead of relying on what the previous one left.
        v->selectItem(message);
        w->SetActiveViewLeft();
        if (c.viaMenu)
            menu->trigger();
        else
            QTest::keyClick(v, Qt::Key_F2);
        EXPECT_EQ(v->labelEditor() != nullptr, c.opens);
        // An editor left open would make the next case see it and take it for its own, so it is
        // closed with Esc, which also keeps the message's text unchanged for the following cases.
        if (v->labelEditor())
            QTest::keyClick(v->labelEditor(), Qt::Key_Escape);
        settle();
    }

    // A rule needs 0x2000 clear, whatever 0x200 says.
    ctx.settings.LMOXViewModeRouting = 1;
    w->ShowLeftRules(true);
    const QList<int> rules = rowsOfKind(v, PaneEntry::RoutingEntry);
    // The rule cases run only if the archive shows rules in this view; first() on an empty list
    // would not be allowed.
    if (!rules.isEmpty()) {
        // 0x3010 is 0x1010 with 0x2000 added and must refuse although 0x200 is clear. 0x1210 has
        // 0x200 set but 0x2000 clear and must open the editor.
        for (auto [rights, opens] : {std::pair{0x3010, false}, std::pair{0x1210, true}}) {
            SCOPED_TRACE(rights);
            ctx.session.UserRights = rights;
            v->selectItem(rules.first());
            w->SetActiveViewLeft();
            menu->trigger();
            EXPECT_EQ(v->labelEditor() != nullptr, opens);
            if (v->labelEditor())
                QTest::keyClick(v->labelEditor(), Qt::Key_Escape);
            settle();
        }
    }
    close(w);
}

// Clicks the date column twice, for ascending and then descending order, and compares real date
// values. Sorted as text, 02.01.2025 would come before 31.12.2024.
TEST_F(NavigationTest, HeaderClicksSortMessagesByTheirDateValue)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    ArchivePane& pane = w->panes().left;
    // Reads the dates from the pane's table behind the list. Position p starts at slot (p - 1) *
    // kMOXWidth, so position 3 starts at 2 * kMOXWidth, and Detail2 is the offset of the date
    // within the entry.
    auto dates = [&] {
        QList<QDateTime> out;
        for (int p : rowsOfKind(v, PaneEntry::MessageEntry))
            out << pane.table.slot((p - 1) * PaneEntry::kMOXWidth, PaneEntry::Detail2).toDateTime();
        return out;
    };
    // With fewer than two dates is_sorted is true in either direction and the test would prove
    // nothing.
    ASSERT_GE(dates().size(), 2);
    // The signal is emitted directly, without a mouse click on the header. Columns count from 1
    // here, so 2 is the first column after the entry's text.
    Q_EMIT v->columnClick(2);
    QList<QDateTime> up = dates();
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    Q_EMIT v->columnClick(2);
    QList<QDateTime> down = dates();
    // Running is_sorted over the reverse iterators checks for descending order and still accepts
    // equal dates next to each other.
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(v->listModel()->item(1)->key.mid(1, 1), "1") << "the parent row stays first";
    close(w);
}

// One button takes the left archive's folder into the file pane, the other opens the file pane's
// folder as the left archive. Each leaves the pane it reads from active, hence view 0 after the
// first and view 2 after the second.
TEST_F(NavigationTest, SyncButtonsBothWays)
{
    auto w = open();
    showLeft(*w, demo().vertrieb);
    Session& s = ctx.session;
    MainControls& c = *w->controls();

    QTest::mouseClick(c.ArcDirSync, Qt::LeftButton);
    EXPECT_EQ(ctx.settings.ViewMode, 1);
    EXPECT_EQ(QDir::cleanPath(s.FileViewPath), QDir::cleanPath(demo().vertrieb));
    EXPECT_EQ(w->GetActiveView(), 0);
    EXPECT_TRUE(c.RFSView->isVisible());

    // The path goes into the session first and RefreshFSView then brings the file pane in line
    // with it, so the button starts from a pane that shows this folder.
    s.FileViewPath = demo().vertrieb2024 + "/";
    w->RefreshFSView();
    QTest::mouseClick(c.DirArcSync, Qt::LeftButton);
    // cleanPath drops a trailing slash and toLower evens out the case, so the same folder written
    // differently still matches. A missing id becomes an empty string and fails the comparison.
    EXPECT_EQ(QDir::cleanPath(s.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().vertrieb2024).toLower());
    EXPECT_EQ(w->GetActiveView(), 2);

    // A folder that is no archive is refused with its box; the left pane stays.
    s.FileViewPath = path("tmp") + "/";
    w->RefreshFSView();
    QTest::mouseClick(c.DirArcSync, Qt::LeftButton);
    EXPECT_TRUE(ui.messages().join('|').contains("ist kein MOX-Archiv oder es besteht kein Zugriffsrecht."));
    EXPECT_EQ(QDir::cleanPath(s.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().vertrieb2024).toLower());
    close(w);
}

// The space key replaces the date cell of the selected archive with counts such as "3 Arc(s)/ 12
// Msg(s)". They live only in the list, and the next refresh puts the normal text back.
TEST_F(NavigationTest, SpaceMeasuresTheSelectedArchive)
{
    auto w = open();
    showLeft(*w, demo().vertrieb);
    VbListView* v = w->controls()->LMOXView;
    const QList<int> archives = rowsOfKind(v, PaneEntry::ArchiveEntry);
    ASSERT_FALSE(archives.isEmpty());
    v->selectItem(archives.first());
    QTest::keyClick(v, Qt::Key_Space);
    const QModelIndex date = v->viewIndexOf(archives.first()).siblingAtColumn(1);
    EXPECT_TRUE(date.data().toString().contains(QRegularExpression("^\\d+ Arc\\(s\\)/ \\d+ Msg\\(s\\)$")))
        << date.data().toString().toStdString();
    EXPECT_TRUE(date.siblingAtColumn(2).data().toString().contains("  ")) << "size and unit text";
    // A refresh takes the counts away again.
    w->UpdateLeftPane();
    // The index is looked up again because the refresh rebuilds the list, and a QModelIndex must
    // not be kept across such a change.
    EXPECT_FALSE(v->viewIndexOf(archives.first()).siblingAtColumn(1).data().toString().contains("Arc(s)"));
    close(w);
}

TEST_F(NavigationTest, TabsStoreActivateAndSurviveASave)
{
    auto w = open();
    showLeft(*w, demo().vertrieb);
    QTabBar* strip = w->controls()->LMOXTabStrip;
    ASSERT_EQ(strip->count(), 5);
    strip->setCurrentIndex(1);
    // The command stores the view in whichever tab is current, so setCurrentIndex has to come
    // first. The argument selects no tab: it is 0 here for tab 1.
    w->router().trigger(C::SaveViewToTab, 0);
    EXPECT_EQ(strip->tabText(1), "Vertrieb");
    EXPECT_EQ(strip->tabToolTip(0), "<frei>");

    // Ctrl+2 in the left list goes back to the stored archive.
    showLeft(*w, demo().vertrieb2024);
    // The number key is the tab index plus one, so Ctrl+2 activates index 1. The pane was moved to
    // another archive just before, so only a working tab can bring the first one back.
    QTest::keyClick(w->controls()->LMOXView, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(QDir::cleanPath(ctx.session.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().vertrieb).toLower());
    EXPECT_EQ(w->GetActiveView(), 0);
    EXPECT_FALSE(ctx.op.Busy);

    // "Einstellungen speichern": No writes nothing, Yes writes the tab record.
    const QString section = "ServerSettings_" + ctx.session.ServerName;
    // No is tried before Yes, since after a Yes the record would be in the store and its absence
    // could no longer be checked. The number in the record's name is the tab index.
    ui.answerMsgBox(VbMsg::No, "Aktuelle Einstellungen speichern ?");
    w->router().trigger(C::AskSaveSettings);
    EXPECT_FALSE(user(section, "LMOXTabItem(1)").toString().contains("Vertrieb"));
    ui.answerMsgBox(VbMsg::Yes, "Aktuelle Einstellungen speichern ?");
    w->router().trigger(C::AskSaveSettings);
    EXPECT_TRUE(user(section, "LMOXTabItem(1)").toString().contains("Vertrieb"));
    close(w);
}

TEST_F(NavigationTest, PathBoxDoubleClickTogglesTheFullPathForAdministrators)
{
    auto w = open();
    showLeft(*w, demo().vertrieb2024);
    QLineEdit* box = w->controls()->FullPathLMOX;
    // Starts from the full path so that the command switches the box to the logical one, from
    // which the first double click can go to the full path.
    ctx.settings.DisplayLMOXArchiveFullPath = true;
    w->router().trigger(C::ShowLeftArchivePath);
    const QString logical = box->text();
    EXPECT_TRUE(logical.contains("2024"));
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(QDir::cleanPath(box->text()).toLower(), QDir::cleanPath(demo().vertrieb2024).toLower());
    // A user without the administrator right keeps the logical path.
    ctx.session.UserRights = 0x1000;
    // 0x1000 is the earlier 0x1010 without 0x10. Two double clicks are needed: the first leaves
    // the full path and would look the same with a plain toggle; only the second shows that this
    // user cannot get back to it.
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(box->text(), logical);
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(box->text(), logical);
    close(w);
}

// Renames a message, a file and a folder in place and checks what DispItemName shows afterwards.
// What it shows depends on the user's rights for messages and on the kind of entry in the file
// pane.
TEST_F(NavigationTest, RenameInPlaceRewritesTheSelectionLine)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    MainControls& c = *w->controls();
    // Takes the list as a parameter so that the archive pane and the file pane go through the same
    // steps. It ends with settle(), because the rename is queued and callers check its result at
    // once.
    auto renameBy = [&](VbListView* v, int row, const QString& text) {
        v->selectItem(row);
        QTest::keyClick(v, Qt::Key_F2);
        ASSERT_NE(v->labelEditor(), nullptr);
        v->labelEditor()->setText(text);
        QTest::keyClick(v->labelEditor(), Qt::Key_Return);
        settle();
    };

    // An administrator keeps seeing the message's file, not the folder of the row a refresh selects first.
    VbListView* v = c.LMOXView;
    int row = rowsOfKind(v, PaneEntry::MessageEntry).first();
    v->selectItem(row);
    w->ShowSelectionInfo();
    const QString file = c.DispItemName->text();
    ASSERT_FALSE(file.isEmpty());
    renameBy(v, row, "Neu benannt fuer Admin");
    EXPECT_EQ(c.DispItemName->text(), file);

    // Another user sees the new subject.
    ctx.session.UserRights = 0x1000;
    // The first rename refreshed the list and may have changed the order, so the row is searched
    // again.
    row = rowsOfKind(v, PaneEntry::MessageEntry).first();
    renameBy(v, row, "Zweiter Name");
    EXPECT_EQ(c.DispItemName->text(), "Zweiter Name");

    // The file pane: the new file name, and a folder's new path.
    ctx.session.UserRights = 0x1010;
    const QString folder = path("tmp/umbenennen");
    ASSERT_TRUE(QDir().mkpath(folder + "/alt"));
    QFile f(folder + "/alt.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ctx.session.FileViewPath = folder + "/";
    w->RefreshFSView();
    w->SetActiveViewFS();
    VbListView* fs = c.RFSView;
    // In the file pane a file's key is its bare name while a folder's key is its path, so callers
    // pass "alt.txt" but folder + "/alt". Returns 0 when nothing matches, which no real position
    // can be.
    auto rowOfKey = [&](const QString& key) {
        for (int i = 1; i <= fs->listModel()->count(); ++i)
            if (QDir::cleanPath(fs->listModel()->item(i)->key) == QDir::cleanPath(key))
                return i;
        return 0;
    };
    ASSERT_GT(rowOfKey("alt.txt"), 0);
    renameBy(fs, rowOfKey("alt.txt"), "neu.txt");
    EXPECT_TRUE(QFile::exists(folder + "/neu.txt"));
    EXPECT_EQ(c.DispItemName->text(), "neu.txt");
    ASSERT_GT(rowOfKey(folder + "/alt"), 0);
    renameBy(fs, rowOfKey(folder + "/alt"), "neuer Ordner");
    EXPECT_TRUE(QDir(folder + "/neuer Ordner").exists());
    EXPECT_EQ(QDir::cleanPath(c.DispItemName->text()), QDir::cleanPath(folder + "/neuer Ordner"));
    close(w);
}

TEST_F(NavigationTest, SaveViewAsListWritesThePaneAsShown)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    MainControls& c = *w->controls();
    VbListView* v = c.LMOXView;
    Q_EMIT v->columnClick(1);
    Q_EMIT v->columnClick(1); // descending, so the file must follow the view, not the table
    auto shown = [](VbListView* view) {
        // Walks the rows of the view and maps each back to its list item, which yields the order
        // on screen. Column 1 is the item's text and column 2 is subItems[0]; value() fills a
        // missing sub-item with an empty cell, so every row has columnTotal cells.
        QList<QStringList> rows;
        const VbListModel& m = *view->listModel();
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const VbListModel::Item* item = m.item(view->positionOf(view->model()->index(r, 0)));
            if (item->key.startsWith("T1I") || item->key == "..")
                continue; // the parent entries
            QStringList cells{item->text};
            for (int col = 2; col <= m.columnTotal(); ++col)
                cells << item->subItems.value(col - 2);
            rows << cells;
        }
        return rows;
    };
    auto captions = [](VbListView* view) {
        QStringList out;
        for (int col = 1; col <= view->listModel()->columnTotal(); ++col)
            out << view->listModel()->columnCaption(col);
        return out;
    };
    const QList<QStringList> left = shown(v);
    ASSERT_GE(left.size(), 2);

    // The left pane as CSV: Windows-1252, CR LF, every field quoted, the captions first.
    const QString csv = path("liste.csv");
    ui.answerSaveFile(csv);
    w->router().trigger(C::SaveViewAsList);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The part after the last CR LF is empty and is skipped, so the count comes out as one caption
    // line plus one line per entry.
    const QStringList lines = Cp1252::decode(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), left.size() + 1);
    // Quotes inside a cell are doubled before the cell is quoted, so a"b becomes "a""b". Cells are
    // joined with a semicolon.
    auto csvLine = [](const QStringList& cells) {
        QStringList quoted;
        for (QString cell : cells)
            quoted << '"' + cell.replace('"', "\"\"") + '"';
        return quoted.join(';');
    };
    EXPECT_EQ(lines[0], csvLine(captions(v)));
    for (int i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i + 1], csvLine(left[i]));
    }

    // The file pane as a workbook, when it is the active pane.
    const QString folder = path("tmp/liste");
    ASSERT_TRUE(QDir().mkpath(folder + "/unter"));
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile file(folder + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ctx.session.FileViewPath = folder + "/";
    w->RefreshFSView();
    w->SetActiveViewFS();
    const QString xls = path("dateien.xls");
    ui.answerSaveFile(xls);
    w->router().trigger(C::SaveViewAsList);
    auto sheets = XlsReader::read(xls);
    ASSERT_TRUE(sheets.has_value());
    ASSERT_EQ(sheets->size(), 1);
    QList<QStringList> expected{captions(c.RFSView)};
    expected << shown(c.RFSView);
    for (QStringList& row : expected)
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast(); // the reader drops empty cells at a row's end
    EXPECT_EQ(sheets->at(0).rows, expected);
    // One caption row, the folder "unter" and two files make four; shown() has already left out
    // the parent row.
    EXPECT_EQ(expected.size(), 4) << "captions, the folder and two files";
    EXPECT_TRUE(ui.done());
    close(w);
}

TEST_F(NavigationTest, TabsComeBackInANewWindowAfterARestart)
{
    auto w = open();
    showLeft(*w, demo().vertrieb);
    MainControls& c = *w->controls();
    c.LMOXTabStrip->setCurrentIndex(2);
    // Saved while the left pane is active, so the archive goes into the left strip. The file pane
    // is made active before the second save, which puts its folder into the other strip.
    w->router().trigger(C::SaveViewToTab, 0);
    const QString folder = path("tmp/tabziel");
    ASSERT_TRUE(QDir().mkpath(folder));
    ctx.session.FileViewPath = folder + "/";
    w->RefreshFSView();
    w->SetActiveViewFS();
    c.RFSTabStrip->setCurrentIndex(4);
    w->router().trigger(C::SaveViewToTab, 0);
    auto strip = [](QTabBar* t) {
        QStringList out;
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i) + " | " + t->tabToolTip(i);
        return out;
    };
    // Taken before the window closes, with text and tooltip of every tab, so the new window must
    // restore the free tabs as well as the two saved ones.
    const QStringList left = strip(c.LMOXTabStrip), files = strip(c.RFSTabStrip);
    EXPECT_EQ(c.LMOXTabStrip->tabText(2), "Vertrieb");
    EXPECT_EQ(c.RFSTabStrip->tabText(4), "tabziel");
    ui.answerMsgBox(VbMsg::Yes, "Aktuelle Einstellungen speichern ?");
    w->router().trigger(C::AskSaveSettings);
    close(w);

    // A new start reads the tabs from the store, not from what this process still holds.
    ctx.settings.LMOXTabItems = {};
    ctx.settings.RFSTabItems = {};
    w = open();
    // `c` referred to the controls of the window that close(w) destroyed, so the new window needs
    // a reference of its own.
    MainControls& c2 = *w->controls();
    EXPECT_EQ(strip(c2.LMOXTabStrip), left);
    EXPECT_EQ(strip(c2.RFSTabStrip), files);

    // And they still lead where they were saved.
    showLeft(*w, demo().vertrieb2024);
    // Ctrl+3 stands for tab index 2 and Ctrl+5 below for index 4, the two tabs saved before the
    // restart.
    QTest::keyClick(c2.LMOXView, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(QDir::cleanPath(ctx.session.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().vertrieb).toLower());
    w->SetActiveViewFS();
    QTest::keyClick(c2.RFSView, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(QDir::cleanPath(ctx.session.FileViewPath), QDir::cleanPath(folder));
    close(w);
}

} // namespace

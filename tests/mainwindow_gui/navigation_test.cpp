// The main window worked by keys and mouse on the demo server: finds, pattern selection,
// renames in place, column sort, synchronisation, selection size, tabs and path boxes.

#include "../startup/startup_fixture.h"
#include "commands/commandrouter.h"
#include "common/busystate.h"
#include "dvhost/fieldtable.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "modal_helpers.h"
#include "panes/entrytable.h"
#include "panes/widgets/itemsel.h"
#include "panes/widgets/panes.h"
#include "panes/widgets/searchitem.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {

using C = CommandId;

class NavigationTest : public StartupFixture
{
protected:
    std::unique_ptr<FrmMain> open()
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        ctx.session.UserRights = 0x1010;
        return w;
    }

    void close(std::unique_ptr<FrmMain>& w)
    {
        ctx.op.Busy = true;
        w->setProperty("moxUnloading", true);
        w.reset();
        ctx.op.Busy = false;
    }

    /** The left pane on an archive by its folder; the left pane active. */
    void showLeft(FrmMain& w, const QString& folder)
    {
        auto archive = ctx.session.DvSession.GetArchive(folder);
        ASSERT_TRUE(archive);
        ctx.session.LeftArchive = *archive;
        w.UpdateLeftPane();
        w.SetActiveViewLeft();
    }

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
        QList<int> out;
        for (int i = 1; i <= v->listModel()->count(); ++i)
            if (v->listModel()->item(i)->key.mid(1, 1).toInt() == kind)
                out << i;
        return out;
    }

    /** Waits until queued work (the after-edit rename) ran. */
    static void settle() { QTest::qWait(50); }
};

TEST_F(NavigationTest, TypeAheadAndPatternSelectionByKeys)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    const QList<int> messages = rowsOfKind(v, PaneEntry::MessageEntry);
    ASSERT_GE(messages.size(), 2);
    const QString target = v->listModel()->item(messages.last())->text;
    ASSERT_FALSE(target.isEmpty());

    // Alt+letter opens the search with that letter; typing more narrows from the top of the list.
    bool searched = false;
    whenModal<SearchItem>([&](SearchItem* s) {
        EXPECT_EQ(s->ItemSrcStr->text(), target.left(1).toLower());
        s->ItemSrcStr->setText(target);
        const QList<int> sel = v->selectedPositions();
        ASSERT_EQ(sel.size(), 1);
        EXPECT_TRUE(v->listModel()->item(sel.first())->text.startsWith(target, Qt::CaseInsensitive));
        searched = true;
        QTest::keyClick(s->ItemSrcStr, Qt::Key_Return);
    });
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
    EXPECT_EQ(v->selectedPositions(), messages);
    whenModal<ItemSel>([&](ItemSel* d) {
        EXPECT_EQ(d->windowTitle(), "Message Auswahl reduzieren");
        d->SelStr->setText(target);
        d->OKButton->click();
    });
    QTest::keyClick(v, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_FALSE(texts(v, v->selectedPositions()).contains(target));
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

TEST_F(NavigationTest, F2RenamesAMessageAndEscRenamesNothing)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    const int row = rowsOfKind(v, PaneEntry::MessageEntry).first();
    const QString tag = v->listModel()->item(row)->tag;
    const QString before = v->listModel()->item(row)->text;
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
    settle();
    EXPECT_EQ(v->labelEditor(), nullptr);
    EXPECT_EQ(subject(), before);

    // Enter renames and goes no further (it would open the entry); the refreshed pane selects the renamed message.
    QStringList routed;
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
    const Case cases[] = {
        {"F2 with 0x200 set", 0x1210, false, false},
        {"menu with 0x200 set", 0x1210, true, false},
        {"F2 with 0x200 clear", 0x1010, false, true},
        {"menu with 0x200 clear", 0x1010, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.session.UserRights = c.rights;
        v->selectItem(message);
        w->SetActiveViewLeft();
        if (c.viaMenu)
            menu->trigger();
        else
            QTest::keyClick(v, Qt::Key_F2);
        EXPECT_EQ(v->labelEditor() != nullptr, c.opens);
        if (v->labelEditor())
            QTest::keyClick(v->labelEditor(), Qt::Key_Escape);
        settle();
    }

    // A rule needs 0x2000 clear, whatever 0x200 says.
    ctx.settings.LMOXViewModeRouting = 1;
    w->ShowLeftRules(true);
    const QList<int> rules = rowsOfKind(v, PaneEntry::RoutingEntry);
    if (!rules.isEmpty()) {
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

TEST_F(NavigationTest, HeaderClicksSortMessagesByTheirDateValue)
{
    auto w = open();
    showLeft(*w, demo().adminIn);
    VbListView* v = w->controls()->LMOXView;
    ArchivePane& pane = w->panes().left;
    auto dates = [&] {
        QList<QDateTime> out;
        for (int p : rowsOfKind(v, PaneEntry::MessageEntry))
            out << pane.table.list.at((p - 1) * PaneEntry::kMOXWidth + 2).toDateTime();
        return out;
    };
    ASSERT_GE(dates().size(), 2);
    Q_EMIT v->columnClick(2);
    QList<QDateTime> up = dates();
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    Q_EMIT v->columnClick(2);
    QList<QDateTime> down = dates();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(v->listModel()->item(1)->key.mid(1, 1), "1") << "the parent row stays first";
    close(w);
}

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

    s.FileViewPath = demo().vertrieb2024 + "/";
    w->RefreshFSView();
    QTest::mouseClick(c.DirArcSync, Qt::LeftButton);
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
    w->router().trigger(C::SaveViewToTab, 0);
    EXPECT_EQ(strip->tabText(1), "Vertrieb");
    EXPECT_EQ(strip->tabToolTip(0), "<frei>");

    // Ctrl+2 in the left list goes back to the stored archive.
    showLeft(*w, demo().vertrieb2024);
    QTest::keyClick(w->controls()->LMOXView, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(QDir::cleanPath(ctx.session.LeftArchive.ArchiveID().value_or("")).toLower(),
              QDir::cleanPath(demo().vertrieb).toLower());
    EXPECT_EQ(w->GetActiveView(), 0);
    EXPECT_FALSE(ctx.op.Busy);

    // "Einstellungen speichern": No writes nothing, Yes writes the tab record.
    const QString section = "ServerSettings_" + ctx.session.ServerName;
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
    ctx.settings.DisplayLMOXArchiveFullPath = true;
    w->router().trigger(C::ShowLeftArchivePath);
    const QString logical = box->text();
    EXPECT_TRUE(logical.contains("2024"));
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(QDir::cleanPath(box->text()).toLower(), QDir::cleanPath(demo().vertrieb2024).toLower());
    // A user without the administrator right keeps the logical path.
    ctx.session.UserRights = 0x1000;
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(box->text(), logical);
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(box->text(), logical);
    close(w);
}

} // namespace

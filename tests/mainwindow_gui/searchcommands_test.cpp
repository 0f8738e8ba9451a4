#include "commands/commandtable.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow/searchcommands.h"
#include "mainwindow_fixture.h"
#include "panes/dispatch.h"
#include "panes/entrytable.h"
#include "panes/openentry.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/ui/widgets/windowregistry.h"
#include "search/widgets/searchwindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

/** An index that holds exactly the hits it is given and has nothing to catch up. */
class FixedBackend : public SearchBackend
{
public:
    explicit FixedBackend(QList<SearchHit> hits)
        : m_hits(std::move(hits))
    {}
    DvResult<void> refresh(const QString&, const std::function<void(int, int)>& progress,
                           const std::atomic_bool*) override
    {
        progress(1, 1);
        return {};
    }
    DvResult<QList<SearchHit>> find(const SearchQuery&, const QString&) override { return m_hits; }

private:
    QList<SearchHit> m_hits;
};

/** The main window over the demo server, its search over the messages of a fresh archive. */
class SearchCommands : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        openMainWindow(0);
        auto made = archive(demo().archiveRoot + "/common").CreateSubArchive("Suche " + testName());
        ASSERT_OK(made);
        found = *made;
        ASSERT_OK(DemoBuilder::addMails(found, 3));
        // The numbers as the pane lists them: the hits name the same entries.
        ctx.session.LeftArchive = found;
        win->UpdateLeftPane();
        const VbListModel& m = *win->controls()->LMOXView->listModel();
        for (int p = 1; p <= m.count(); ++p)
            if (auto n = PaneOpen::RecordOfTag(m.item(p)->tag)) {
                SearchHit h;
                h.archiveId = found.ArchiveID().value_or(QString());
                h.archivePath = found.FullPath().value_or(h.archiveId);
                h.number = qint32(*n);
                h.subject = m.item(p)->text;
                h.date = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addDays(p);
                hits << h;
            }
        ASSERT_EQ(hits.size(), 3);
        // The left pane elsewhere, so that showing a hit has to move it.
        ctx.session.LeftArchive = ctx.session.RootArchive;
        win->UpdateLeftPane();
        win->SetActiveViewLeft();
        win->panes().association = [](const QString&) { return u"mail.desktop"_s; };
        ConnectSearchCommands(win->router(), win->panes(), win.get(), [this](const DvServer&) {
            return DvResult<std::unique_ptr<SearchBackend>>(std::make_unique<FixedBackend>(hits));
        });
    }

    /** Opens the window by its key in the left list and lists every hit. */
    SearchWindow* openAndSearch()
    {
        QTest::keyClick(win->controls()->LMOXView, Qt::Key_F, Qt::ControlModifier);
        SearchWindow* w = OpenSearchWindow(win.get());
        if (!w)
            return nullptr;
        w->fromField()->setText(u"demo"_s);
        EXPECT_TRUE(w->startSearch());
        for (int waited = 0; w->running() && waited < 30000; waited += 10)
            QTest::qWait(10);
        EXPECT_FALSE(w->running());
        return w;
    }

    DvArchive found;
    QList<SearchHit> hits;
};

} // namespace

TEST_F(SearchCommands, TheMenuItemAndTheKeyOpenOneWindow)
{
    MainActions* actions = win->findChild<MainActions*>();
    ASSERT_NE(actions, nullptr);
    QAction* item = actions->action(u"MnSearch"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"&Suchen…"_s);
    EXPECT_EQ(actions->command(u"MnSearch"_s), CommandId::ShowSearchWindow);
    EXPECT_EQ(OpenSearchWindow(win.get()), nullptr);
    item->trigger();
    SearchWindow* first = OpenSearchWindow(win.get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    // Over the main window, not in a corner where a window manager would put it (the offscreen
    // screen is narrower than the window, so only the heights can meet centre to centre).
    const QPoint offCentre = first->frameGeometry().center() - win->frameGeometry().center();
    EXPECT_LE(std::abs(offCentre.y()), 2) << offCentre.x() << "," << offCentre.y();
    // Unloaded with the program's other windows when the session restarts or the server changes.
    EXPECT_TRUE(WindowRegistry::loaded().contains(first));
    // The scope offered is the active pane's archive.
    EXPECT_TRUE(first->belowButton()->isEnabled());
    first->close();
    // The key brings the same window back, now for the archive the pane shows.
    ctx.session.LeftArchive = found;
    win->UpdateLeftPane();
    win->SetActiveViewLeft();
    QTest::keyClick(win->controls()->LMOXView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(OpenSearchWindow(win.get()), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->belowButton()->text().contains(found.FullPath().value_or(u"?"_s)));
}

TEST_F(SearchCommands, EnterOpensTheMailAndShowInArchiveSelectsItInTheActivePane)
{
    SearchWindow* w = openAndSearch();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->countLabel()->text(), "3 Treffer");

    VbListView* list = w->list();
    list->setFocus();
    list->selectItem(2);
    const SearchHit wanted = w->selectedHits().value(0);
    ui.clear();
    QTest::keyClick(list, Qt::Key_Return);
    int opened = 0;
    for (const auto& call : ui.calls())
        opened += call.kind == ScriptedUi::Kind::OpenDocument && call.text.endsWith(u"tmp.eml");
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(w->statusLabel()->text().isEmpty()) << w->statusLabel()->text().toStdString();

    QTest::mouseClick(w->findChild<QPushButton*>(u"SearchShow"_s), Qt::LeftButton);
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value_or(QString()), found.ArchiveID().value_or(u"?"_s));
    EXPECT_EQ(win->GetActiveView(), 0);
    VbListView& left = *win->controls()->LMOXView;
    ASSERT_EQ(left.selectedPositions().size(), 1);
    EXPECT_EQ(left.listModel()->item(left.selectedPosition())->tag, u"R"_s + QString::number(wanted.number));

    // Copying goes to the pane's own command, with the hits as its selection.
    QList<CommandId> routed;
    win->router().setObserver([&routed](CommandId id, int) { routed << id; });
    win->router().connect(CommandId::CopySelection, [] {});
    list->selectPositions({1, 3});
    QTest::mouseClick(w->findChild<QPushButton*>(u"SearchCopy"_s), Qt::LeftButton);
    EXPECT_TRUE(routed.contains(CommandId::CopySelection));
    EXPECT_EQ(left.selectedPositions().size(), 2);
}

TEST_F(SearchCommands, TheUsersIndexListsTheArchiveAsItIsNow)
{
    // The program's own index in the test's cache folder, not the fixed hits.
    ConnectSearchCommands(win->router(), win->panes(), win.get());
    ctx.session.LeftArchive = found;
    win->UpdateLeftPane();
    win->SetActiveViewLeft();
    win->router().trigger(CommandId::ShowSearchWindow);
    SearchWindow* w = OpenSearchWindow(win.get());
    ASSERT_NE(w, nullptr) << ui.messages().join(u" | "_s).toStdString();
    w->wordsField()->setText(u"bestell*"_s);
    w->belowButton()->setChecked(true);
    const auto search = [w](int expected) {
        EXPECT_TRUE(w->startSearch()) << w->statusLabel()->text().toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);
        EXPECT_EQ(w->countLabel()->text(), QString::number(expected) + u" Treffer"_s);
        EXPECT_TRUE(w->statusLabel()->text().isEmpty()) << w->statusLabel()->text().toStdString();
    };
    search(3);
    for (const SearchHit& h : w->hits())
        EXPECT_EQ(h.archiveId, found.ArchiveID().value_or(u"?"_s));

    // A mail saved since is found by the next search, without a word from the user about the index.
    ASSERT_OK(DemoBuilder::addMails(found, 1, 3));
    search(4);
}

TEST_F(SearchCommands, CopyAndMoveTakeThePanesOwnRoutesIntoAnArchiveOrAsExport)
{
    SearchWindow* w = openAndSearch();
    ASSERT_NE(w, nullptr);
    std::vector<std::pair<DispatchOutcome, int>> dialogs;
    win->panes().openDialog = [&dialogs](DispatchOutcome o, int mode) { dialogs.emplace_back(o, mode); };
    struct Case
    {
        const char* name;
        qint16 viewMode;
        const char* button;
        DispatchOutcome outcome;
        int mode;
    };
    const Case cases[] = {
        {"copy into the other archive pane", 0, "SearchCopy", DispatchOutcome::MOXCopyMoveDialog, 0},
        {"move into the other archive pane", 0, "SearchMove", DispatchOutcome::MOXCopyMoveDialog, 1},
        {"copy beside the file pane exports", 1, "SearchCopy", DispatchOutcome::CopyToFolderDialog, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.settings.ViewMode = c.viewMode;
        dialogs.clear();
        w->list()->selectPositions({1, 2});
        QTest::mouseClick(w->findChild<QPushButton*>(QString::fromUtf8(c.button)), Qt::LeftButton);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs.front().first, c.outcome);
        EXPECT_EQ(dialogs.front().second, c.mode);
        EXPECT_EQ(win->panes().lastDispatch().listView, 0);
        EXPECT_EQ(win->controls()->LMOXView->selectedPositions().size(), 2);
    }
}

/*
 * Drives move, copy, delete, rule and export operations of the main window through their dialogs
 * on the demo server, then checks the archives or folders and the lists on screen. SetUp loads the
 * window, creates and fills a source archive and puts it and an empty target into the two panes. A
 * test selects rows, registers with whenModal what to do in the dialog and only then starts the
 * operation, because the dialog runs inside that call. Message box answers are likewise queued in
 * `ui` first. ProgressWatch follows longer operations from a timer and can cancel them midway.
 */
#include "common/mailarcdescriptors.h"
#include "dvhost/dvrules.h"
#include "mailarchive/widgets/copymovedialog.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow_fixture.h"
#include "operations/widgets/delfsdialog.h"
#include "operations/widgets/delmoxdialog.h"
#include "operations/widgets/moxcopymovedialog.h"
#include "operations/widgets/ruledialogs.h"
#include "panes/entrytable.h"
#include "panes/widgets/panes.h"
#include "platform/core/programfolders.h"
#include "platform/ui/widgets/vblistview.h"

#include "common/widgets/operationwindowsui.h"
#include "common/widgets/progressbox.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "file_bytes.h"
#include "modal_helpers.h"
#include "screenshots.h"

using namespace PaneEntry;

namespace {

/** The main window over the demo server; the left pane shows a fresh archive with two mails and two rules. */
class OperationWiring : public MainWindowFixture
{
protected:
    // openMainWindow has to come before archive(): it starts the session through which the archive
    // is looked up. ViewMode 0 puts archives in both panes; tests that need the file pane switch
    // to 1 themselves.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        openMainWindow(0);
        DvArchive common = archive(demo().archiveRoot + "/common");
        const QString tag = testName();
        // The archives are created in the shared "common" archive, so the test's name keeps those
        // of different tests apart.
        auto q = common.CreateSubArchive("Quelle " + tag);
        auto z = common.CreateSubArchive("Ziel " + tag);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
        // archives that were not created.
        ASSERT_OK(q);
        ASSERT_OK(z);
        quelle = *q;
        ziel = *z;
        ASSERT_OK(DemoBuilder::addMails(quelle, 2));
        auto rules = quelle.Rules();
        for (const char* name : {"r0", "r1"}) {
            auto r = rules->Add(name);
            ASSERT_OK(r->SetForward(true));
            ASSERT_OK(r->Save());
        }
        ctx.session.LeftArchive = quelle;
        ctx.session.RightArchive = ziel;
        // The panes are built from the session's archives, so those are assigned first. The left
        // pane is activated last because the operations take their selection from the active pane.
        win->UpdateLeftPane();
        win->UpdateRightPane();
        win->SetActiveViewLeft();
    }

    // Counts in the archive itself, so it tells whether an operation took effect there regardless
    // of what a pane shows.
    int messages(const DvArchive& a) { return a.Items()->Count(); }

    /** Selects the first item of a kind in the left list. */
    bool selectFirstLeft(int kind)
    {
        // Returns false and leaves the selection alone if the list has no such entry; callers
        // assert on it, since the operation would otherwise start from some other selection.
        VbListView& v = *win->controls()->LMOXView;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (DecodeKey(v.listModel()->item(p)->key).kind == kind) {
                v.selectItem(p);
                return true;
            }
        return false;
    }
    int rightCount(int kind)
    {
        // Counts rows on screen and not in the archive, which proves that the operation refreshed
        // the right pane.
        VbListView& v = *win->controls()->RMOXView;
        int n = 0;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            n += DecodeKey(v.listModel()->item(p)->key).kind == kind ? 1 : 0;
        return n;
    }

    DvArchive quelle, ziel;
};

} // namespace

// Moves one of two mails, so source and target must hold one each. The dialog must propose the
// right pane's archive as the target, and the left pane stays active although the right one is
// refreshed.
TEST_F(OperationWiring, MoveFromTheLeftPaneTakesTheSelectionAndShowsTheTargetRight)
{
    ASSERT_TRUE(selectFirstLeft(MessageEntry));
    QString proposed;
    whenModal<MOXCopyMoveDialogBox>([&proposed](MOXCopyMoveDialogBox* d) {
        proposed = d->CMDst->text();
        saveScreenshot(d, "wired-movedialog");
        d->OKButton->click();
    });
    win->panes().MoveSelection();
    EXPECT_EQ(proposed, ziel.FullPath().value());
    EXPECT_EQ(messages(quelle), 1);
    EXPECT_EQ(messages(ziel), 1);
    EXPECT_EQ(rightCount(MessageEntry), 1);
    EXPECT_EQ(win->GetActiveView(), 0);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

TEST_F(OperationWiring, DeleteOpensTheDeleteDialogAndRefreshesThePane)
{
    ASSERT_TRUE(selectFirstLeft(MessageEntry));
    whenModal<DelMOXDialogBox>([](DelMOXDialogBox* d) {
        saveScreenshot(d, "wired-deletedialog");
        d->OkButton->click();
    });
    win->panes().DeleteSelection();
    EXPECT_EQ(messages(quelle), 1);
    // The pane is counted separately from the archive: one of the two mails must be gone from the
    // list without the test calling UpdateLeftPane.
    int left = 0;
    VbListView& v = *win->controls()->LMOXView;
    for (int p = 1; p <= v.listModel()->count(); ++p)
        left += DecodeKey(v.listModel()->item(p)->key).kind == MessageEntry ? 1 : 0;
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(OperationWiring, RulesAreCopiedAndDeletedFromTheRuleView)
{
    // Rules appear as rows only in the rule view, so the left pane is switched before one can be
    // selected.
    win->ShowLeftRules(true);
    win->SetActiveViewLeft();
    ASSERT_TRUE(selectFirstLeft(RoutingEntry));
    whenModal<RoutCopyMoveDialogBox>([](RoutCopyMoveDialogBox* d) {
        saveScreenshot(d, "wired-rulecopydialog");
        d->OKButton->click();
    });
    win->panes().CopySelection();
    EXPECT_EQ(ziel.Rules()->Count().value(), 1);
    // The right pane started with this setting at 0; copying a rule has to switch it to the rule
    // view, otherwise the new rule would not be among its rows.
    EXPECT_EQ(ctx.settings.RMOXViewModeRouting, 1);
    EXPECT_EQ(rightCount(RoutingEntry), 1);
    EXPECT_EQ(win->GetActiveView(), 0);

    ASSERT_TRUE(selectFirstLeft(RoutingEntry));
    whenModal<DelRoutDialogBox>([](DelRoutDialogBox* d) {
        saveScreenshot(d, "wired-ruledeletedialog");
        d->OkButton->click();
    });
    win->panes().DeleteSelection();
    // The copy left both rules in the source, so one remains after the deletion.
    EXPECT_EQ(quelle.Rules()->Count().value(), 1);
    EXPECT_FALSE(ctx.op.Busy);
}

namespace {

/** What the progress window showed while a walk ran, and the cancel clicked in it. */
struct ProgressWatch
{
    explicit ProgressWatch(AppContext& c, bool cancelAfterFirst)
        : ctx(c)
        , windows(c.op)
    {
        // Puts its own OperationWindows into the context so that the progress box can be reached
        // from here. The object must therefore exist before the operation starts and outlive it.
        ctx.opWindows = &windows;
        // A timer with interval 0 fires each time the event loop runs, so it gets its turn
        // whenever the walk processes events.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, cancelAfterFirst] {
            ProgressBox* box = windows.progressBox();
            if (!box || !box->isVisible())
                return;
            // Adds both counters because a walk may finish messages or archives first. With at
            // least one entry done, a cancel hits a walk that has really begun.
            const qint32 done = ctx.op.ProgressMessagesDone + ctx.op.ProgressArchivesDone;
            seenOpen = seenOpen || done > 0;
            // `cancelled` is set before the click, so the button is pressed once even if the timer
            // fires again while the click is handled.
            if (cancelAfterFirst && done > 0 && !cancelled) {
                cancelled = true;
                box->CancelButton->click();
            }
        });
        timer.start();
    }
    // The context's pointer is cleared before the member it points to is destroyed.
    ~ProgressWatch() { ctx.opWindows = nullptr; }

    AppContext& ctx;
    OperationWindows windows;
    QTimer timer;
    bool seenOpen = false;
    bool cancelled = false;
};

} // namespace

// Runs deletion of archives, deletion of messages and copying of archives, each once to the end
// and once cancelled after the first finished entry. Three selected archives cover six archives
// and nine mails in all, enough steps for the timer to see the walk.
TEST_F(OperationWiring, SeveralSelectedEntriesAreDeletedOrCopiedWithTheProgressWindowAndItsCancel)
{
    const QStringList names{"Sub 0", "Sub 1", "Sub 2"};
    // Three archives, each with two mails and a sub-archive holding one, and four mails.
    const auto makeSource = [&](const QString& name) {
        DvArchive src = archive(demo().archiveRoot + "/common").CreateSubArchive(name).value();
        for (const QString& n : names) {
            DvArchive a = src.CreateSubArchive(n).value();
            DvArchive u = a.CreateSubArchive("Unter").value();
            EXPECT_TRUE(DemoBuilder::addMails(a, 2) && DemoBuilder::addMails(u, 1));
        }
        EXPECT_TRUE(DemoBuilder::addMails(src, 4));
        return src;
    };
    // Sorted, so the result can be compared with `names` whatever order the server returns. A
    // missing collection counts as no sub-archives.
    const auto subNames = [](const DvArchive& a) {
        QStringList out;
        auto subs = a.SubArchives();
        for (int i = 0; i < (subs ? subs->Count() : 0); ++i)
            out << subs->Item(i)->DisplayName().value_or(QString());
        out.sort();
        return out;
    };

    struct Row
    {
        const char* name;
        int kind;
        Qt::Key key;
        bool cancel;
    };
    const Row rows[] = {
        {"Del on three archives", ArchiveEntry, Qt::Key_Delete, false},
        {"Del on four messages", MessageEntry, Qt::Key_Delete, false},
        {"F5 of three archives into the right archive", ArchiveEntry, Qt::Key_F5, false},
        {"Del on three archives, cancelled in the progress window", ArchiveEntry, Qt::Key_Delete, true},
        {"F5 of three archives, cancelled in the progress window", ArchiveEntry, Qt::Key_F5, true},
        {"Del on four messages, cancelled in the progress window", MessageEntry, Qt::Key_Delete, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row's index in the table, 0 to 5, gives every round its own source and target
        // archive.
        const QString tag = QString::number(&r - rows);
        const DvArchive src = makeSource("Quelle " + tag);
        auto target = archive(demo().archiveRoot + "/common").CreateSubArchive("Ziel " + tag);
        ASSERT_OK(target);
        ctx.session.LeftArchive = src;
        ctx.session.RightArchive = *target;
        win->UpdateLeftPane();
        win->UpdateRightPane();
        win->SetActiveViewLeft();
        VbListView& v = *win->controls()->LMOXView;
        QList<int> picked;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (DecodeKey(v.listModel()->item(p)->key).kind == r.kind)
                picked << p;
        ASSERT_EQ(picked.size(), r.kind == ArchiveEntry ? 3 : 4);
        v.selectPositions(picked);

        // Created before the key click, since the whole operation runs inside it, and destroyed at
        // the end of the round so that the next one starts with fresh flags.
        ProgressWatch watch(ctx, r.cancel);
        // The copy ends with a message box, in the cancelled round too, and its answer must be
        // waiting before the key is pressed.
        if (r.key == Qt::Key_F5)
            ui.answerMsgBox(VbMsg::OK, "kopiert");
        if (r.key == Qt::Key_Delete)
            whenModal<DelMOXDialogBox>([](DelMOXDialogBox* d) {
                d->EnDelArchives->setChecked(true);
                d->OkButton->click();
            });
        else
            whenModal<MOXCopyMoveDialogBox>([](MOXCopyMoveDialogBox* d) { d->OKButton->click(); });
        QTest::keyClick(&v, r.key);

        EXPECT_TRUE(watch.seenOpen) << "the progress window is open during the walk";
        EXPECT_EQ(watch.cancelled, r.cancel);
        EXPECT_EQ(watch.windows.progressBox(), nullptr) << "the window closes when the walk ends";
        EXPECT_FALSE(ctx.op.Busy);
        const bool del = r.key == Qt::Key_Delete;
        if (!r.cancel) {
            if (r.kind == MessageEntry) {
                EXPECT_EQ(messages(src), 0);
            } else if (del) {
                EXPECT_TRUE(subNames(src).isEmpty()) << subNames(src).join(", ").toStdString();
                EXPECT_EQ(messages(src), 4);
            } else {
                EXPECT_EQ(subNames(*target), names);
                EXPECT_EQ(subNames(src), names);
            }
        } else if (r.kind == MessageEntry) {
            // A cancelled deletion must have removed something but not everything, so one to three
            // of the four messages remain. The exact number depends on when the timer got its
            // turn.
            EXPECT_GT(messages(src), 0);
            EXPECT_LT(messages(src), 4);
        } else if (del) {
            // The walk runs from the bottom of the list: the first archives stay whole.
            const QStringList left = subNames(src);
            // "Sub 2" is deleted first and may be partly or wholly gone, so nothing is expected of
            // it.
            EXPECT_TRUE(left.contains(names[0]) && left.contains(names[1])) << left.join(", ").toStdString();
        } else {
            EXPECT_LT(subNames(*target).size(), 3);
        }
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        // Drops what is left in `ui`, so that one round's answers and messages cannot affect the
        // next.
        ui.clear();
    }
}

TEST_F(OperationWiring, ExportIntoTheFilePaneAndDeleteTheEntryThere)
{
    QTemporaryDir out;
    // With the file pane on the right, CopySelection exports to its folder and opens
    // CopyMoveDialogBox instead of the archive copy dialog.
    ctx.settings.ViewMode = 1;
    ctx.settings.DesignPath = ProgramFolders::installFolder() + "/Designs";
    ctx.settings.ArchiveDesign = "Standard";
    ctx.options.mailArchive.CopyMakeIdx = true;
    ctx.options.panes->MailArcFilesHidden = true;
    ctx.session.FileViewPath = out.path() + "/";
    win->panes().RefreshFSView();
    ASSERT_TRUE(selectFirstLeft(MessageEntry));
    whenModal<CopyMoveDialogBox>([](CopyMoveDialogBox* d) {
        saveScreenshot(d, "wired-exportdialog");
        d->OKButton->click();
    });
    win->panes().CopySelection();
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, out.path())).kind, 1);
    const QStringList pages = QDir(out.path()).entryList({"*.htm"}, QDir::Files);
    // One exported mail gives one page. The filter "*.htm" does not match index.html, which is
    // checked on its own.
    ASSERT_EQ(pages.size(), 1) << QDir(out.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(out.path() + "/index.html"));
    EXPECT_EQ(messages(quelle), 2);
    EXPECT_FALSE(ctx.op.Busy);

    // The entry page in the file pane: its descriptor and parts go with it.
    VbListView& files = *win->controls()->RFSView;
    // The page's name is made by the export, so its row is found by the name read from the folder;
    // 0 means not found, as positions start at 1.
    int row = 0;
    for (int p = 1; p <= files.listModel()->count(); ++p)
        if (files.listModel()->item(p)->text == pages.first())
            row = p;
    ASSERT_GT(row, 0);
    files.selectItem(row);
    win->SetActiveViewFS();
    whenModal<DelFSDialogBox>([](DelFSDialogBox* d) {
        // Cancel is the default button, so a stray Enter deletes nothing and the test has to click
        // OK.
        EXPECT_TRUE(d->CancelButton->isDefault());
        d->OKButton->click();
    });
    win->panes().DeleteSelection();
    EXPECT_TRUE(QDir(out.path()).entryList({"*.htm", "*.add"}, QDir::Files).isEmpty());
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(OperationWiring, TableOfContentsAndDescriptorCommandsRefuseTheWrongFolder)
{
    // A new, empty folder is neither a root nor a sub mail archive, so each of the four commands
    // must refuse it with its own message and write nothing.
    QTemporaryDir out;
    ctx.settings.ViewMode = 1;
    ctx.session.FileViewPath = out.path() + "/";
    struct Row
    {
        CommandId command;
        const char* message;
    } rows[] = {
        {CommandId::MakeMailArcTreeIndex,
         "Ein Inhaltsverzeichnisbaum kann nur in einem Mail-Rootarchiv angelegt werden"},
        {CommandId::MakeMailArcFolderIndex,
         "Ein Archiv-Inhaltsverzeichnis kann nur in einem Mail-Subarchiv angelegt werden"},
        {CommandId::ShowFolderIndex, "Im aktuellen Verzeichnis existiert kein Inhaltsverzeichnis (index.html)."},
        {CommandId::ShowMailArcDescriptor, "Das Verzeichnis ist kein Mailarchiv oder die Descriptor-Datei fehlt."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        ui.answerMsgBox(VbMsg::OK, r.message);
        win->router().trigger(r.command);
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_FALSE(ctx.op.Busy);
    }
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    // In a root folder the tree command asks, and No changes nothing.
    writeBytes(out.path() + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Root", "common", "c", "", ""}));
    // The descriptor written above has kind 1 and turns the folder into a root archive, so the
    // same command now gets as far as its question.
    ui.answerMsgBox(VbMsg::No, "Inhaltsverzeichnis für den gesamten Mailarchivbaum");
    win->router().trigger(CommandId::MakeMailArcTreeIndex);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The one file is the descriptor the test wrote itself; an index created despite the No would
    // make it two. Hidden files are listed so that none escapes the count.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

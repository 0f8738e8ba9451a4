/*
 * Checks the archive and file panes in a real main window over the demo archive tree: filling the
 * lists, opening entries, going up and down, copying, swapping the sides, and what is told when a
 * folder is damaged, gone or closed. A test opens the window, sets the archives or the file path
 * in ctx.session, has the pane read again and then works with the selected entry. Results are read
 * from the list models, the status panels and the session. Dialogs are recorded instead of shown,
 * and messages and opened documents go to the scripted ui.
 */
#include "../startup/startup_fixture.h"
#include "commands/commandrouter.h"
#include "common/widgets/listsubitem.h"
#include "dvhost/fieldtable.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow/panecommands.h"
#include "opened_documents.h"
#include "panes/paneoptions.h"
#include "panes/picturetable.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "panes/widgets/pb.h"
#include "platform/ui/widgets/imagelist.h"
#include "platform/ui/widgets/vblistview.h"
#include "recording_errorlog.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>

using namespace PaneEntry;

namespace {

// Opens and closes the main window for the tests and keeps the dialogs it asked for. The window's
// hooks write into this object, so it has to be closed before the fixture goes.
class PanesTest : public StartupFixture
{
protected:
    std::unique_ptr<FrmMain> open(qint16 viewMode)
    {
        Startup& s = started();
        // These values are put in place before the window is built, so that Load() finds them.
        // Both sides start with messages; a test that needs rules or properties switches to them
        // later.
        ctx.session.MainInitDone = false;
        ctx.settings.ViewMode = viewMode;
        ctx.settings.LMOXViewMode = 0;
        ctx.settings.RMOXViewMode = 0;
        ctx.settings.LMOXViewModeRouting = 0;
        ctx.settings.RMOXViewModeRouting = 0;
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        // A fixed answer, so that the result does not hang on the file associations of the machine
        // the test runs on.
        w->panes().association = [](const QString&) { return QStringLiteral("mail.desktop"); };
        // Records the outcome and mode a dialog would be opened with; the dialog itself does not
        // appear, so nothing waits for input.
        w->panes().openDialog = [this](DispatchOutcome o, int mode) { dialogs.emplace_back(o, mode); };
        return w;
    }

    void close(std::unique_ptr<FrmMain>& w)
    {
        // The mark has to be set while the window still exists, as reset() destroys it.
        w->setProperty("moxUnloading", true);
        w.reset();
    }

    // An unknown key gives a null archive rather than an error.
    DvArchive archive(const QString& key) { return ctx.session.DvSession.GetArchive(key).value_or(DvArchive()); }

    /** Selects the first row of a kind; its position or 0. */
    static int selectFirst(VbListView& v, int kind, const std::function<bool(const VbListModel::Item&)>& also = {})
    {
        // Positions count from 1, which leaves 0 free for "not found"; callers check for more than
        // 0 before they use the selection.
        for (int p = 1; p <= v.listModel()->count(); ++p) {
            const auto* it = v.listModel()->item(p);
            // The kind is taken from the key and, where that holds none, from the tag. In the file
            // pane the key of a folder is its path, so its kind comes from the tag.
            const int k = DecodeKey(it->key).kind ? DecodeKey(it->key).kind : DecodeKey(it->tag).kind;
            if (k == kind && (!also || also(*it))) {
                v.selectItem(p);
                return p;
            }
        }
        return 0;
    }

    // The cast is not checked, so v has to be one of the window's pane lists.
    static PaneModel& model(VbListView& v) { return *static_cast<PaneModel*>(v.listModel()); }

    std::vector<std::pair<DispatchOutcome, int>> dialogs;
};

} // namespace

TEST_F(PanesTest, BothPanesListArchivesMessagesAndRules)
{
    auto w = open(0);
    MainControls& c = *w->controls();
    // The testers are set up before the panes are filled, so that they watch the fill. They report
    // a breach as a warning; the check that can fail the test is isConsistent().
    QAbstractItemModelTester leftTester(c.LMOXView->listModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester rightTester(c.RMOXView->listModel(),
                                         QAbstractItemModelTester::FailureReportingMode::Warning);
    // Left the root, right an archive below it: one pane without a parent entry and one with it.
    ctx.session.LeftArchive = ctx.session.RootArchive;
    ctx.session.RightArchive = archive(demo().adminIn);
    w->UpdateLeftPane();
    w->UpdateRightPane();
    EXPECT_TRUE(model(*c.LMOXView).isConsistent());
    EXPECT_TRUE(model(*c.RMOXView).isConsistent());

    // The root has no "[..]"; the in box has one, then its messages.
    EXPECT_NE(w->panes().left.GetItemKind(1), ControlEntry);
    EXPECT_EQ(w->panes().right.GetItemKind(1), ControlEntry);
    const ArchivePaneTable& t = w->panes().right.table;
    EXPECT_GT(t.ItemCount, 2);
    EXPECT_EQ(w->MainStat()->text(3), QStringLiteral("%1 Items").arg(t.ItemCount));
    // The same model object serves messages and rules: the reference stays good when
    // ShowRightRules() below changes its columns and rows.
    VbListModel& m = *c.RMOXView->listModel();
    EXPECT_EQ(m.columnCaption(1), u"Name/Betreff");
    EXPECT_EQ(m.columnCaption(5), u"An");
    const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    // Without this flag the loop would also pass if it met no message with the attachment picture.
    bool sawAttachmentPicture = false;
    for (int p = 1; p <= m.count(); ++p) {
        const auto* it = m.item(p);
        if (DecodeKey(it->key).kind != MessageEntry)
            continue;
        SCOPED_TRACE(it->text.toStdString());
        EXPECT_TRUE(it->tag.startsWith(u'R'));
        // The date may be empty, but if there is one it has to have this form.
        if (!it->subItems.value(0).isEmpty()) {
            EXPECT_TRUE(date.match(it->subItems.value(0)).hasMatch());
        }
        if (it->smallIcon == PictureTable::ItemIconBase + 13) {
            sawAttachmentPicture = true;
            EXPECT_FALSE(it->subItems.value(2).isEmpty()); // "Attachments/Link"
        }
        // Model rows count from 0, list positions from 1, hence p - 1.
        EXPECT_EQ(m.data(m.index(p - 1, 0), PaneModel::KeyRole).toString(), it->key);
    }
    EXPECT_TRUE(sawAttachmentPicture);

    // Rule view of the same archive: rule columns and the "Aktiv" picture.
    w->ShowRightRules(true);
    EXPECT_TRUE(model(*c.RMOXView).isConsistent());
    EXPECT_EQ(m.columnCaption(2), u"Aktiv");
    const int rule = selectFirst(*c.RMOXView, RoutingEntry);
    ASSERT_GT(rule, 0);
    // Column index 1 is the second column, "Aktiv", which shows a picture for the state.
    const QVariant active = m.data(m.index(rule - 1, 1), Qt::DecorationRole);
    EXPECT_TRUE(active.isValid());
    w->ShowRightMessages(true);
    close(w);
}

TEST_F(PanesTest, ControlEntryGoesUpWithTheChildSelected)
{
    auto w = open(0);
    // An archive two levels down, so that going up leads to vertrieb and not to the root.
    ctx.session.LeftArchive = archive(demo().vertrieb2024);
    w->UpdateLeftPane();
    MainControls& c = *w->controls();
    ASSERT_EQ(w->panes().left.GetItemKind(1), ControlEntry);
    c.LMOXView->selectItem(1);
    w->SetActiveViewLeft();
    w->panes().ShowSelectionInfo();
    EXPECT_EQ(c.DispItemName->text(), demo().vertrieb2024); // an administrator sees the shown folder

    w->panes().OpenLeftItem();
    // Opening "[..]" moves the pane to the parent.
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value_or(QString()), demo().vertrieb);
    const QList<int> sel = c.LMOXView->selectedPositions();
    ASSERT_EQ(sel.size(), 1);
    // The folder one came from is looked up by its tag, which holds the archive's ID; the
    // comparison leaves case aside.
    EXPECT_EQ(c.LMOXView->listModel()->item(sel.first())->tag.toLower(), demo().vertrieb2024.toLower());
    // The same name as before, though it now belongs to the selected entry and no longer to the
    // folder shown.
    EXPECT_EQ(c.DispItemName->text(), demo().vertrieb2024);

    // Down again into the archive entry: its first item is selected.
    w->panes().OpenLeftItem();
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value_or(QString()), demo().vertrieb2024);
    EXPECT_EQ(c.LMOXView->selectedPositions(), QList<int>{1});
    EXPECT_TRUE(model(*c.LMOXView).isConsistent());
    close(w);
}

TEST_F(PanesTest, ADamagedRecordFileOfTheOwnRootIsToldNotShownAsEmpty)
{
    // Set before started(), so that the start logs in as this user, whose own root the test then
    // damages.
    qputenv("MOXDESK_LOGIN", "bernd");
    started();
    // An archive's ID is the path of its folder, so the record file can be reached from it
    // directly.
    const QString file = ctx.session.RootArchive.ArchiveID().value_or(QString()) + QStringLiteral("/archive.dir");
    const QByteArray good = readBytes(file);
    ASSERT_FALSE(good.isEmpty());
    // Puts the good bytes back from its destructor, so the file is restored even when an ASSERT
    // leaves the test early.
    struct Restore
    {
        QString file;
        QByteArray bytes;
        ~Restore() { writeBytes(file, bytes); }
    } restore{file, good};
    // Two records of 430 bytes filled with one value; the log entry below counts them as 2 of 2
    // unreadable.
    writeBytes(file, QByteArray(2 * 430, '\xA5'));
    // Tells the session to drop what it knows of the folder, since the file was changed behind its
    // back.
    ctx.session.DvSession.Invalidate(ctx.session.RootArchive.ArchiveID().value_or(QString()));
    // Has to exist before the window opens, because loading fills both panes and writes the entry.
    RecordingErrorLog log;

    // Both panes show the own root: each says why its list is empty, the log tells it once.
    auto w = open(0);
    const QString shown = QStringLiteral("0 Items – Datensatzdatei beschädigt (siehe Fehlerprotokoll)");
    EXPECT_EQ(w->MainStat()->text(2), shown);
    EXPECT_EQ(w->MainStat()->text(3), shown);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].text,
              QStringLiteral("Datensatzdatei beschädigt: ") + file + QStringLiteral(" (2 von 2 Datensätzen unlesbar)"));
    // Reading again still explains the empty list, but does not log the same damage a second time.
    w->UpdateLeftPane();
    EXPECT_EQ(w->MainStat()->text(2), shown);
    EXPECT_EQ(log.count(), 1);
    close(w);
}

// A pane that lists nothing because it could not read its folder says why, where its count stands;
// the fallback to the archive root for a folder gone stays.
TEST_F(PanesTest, AFilePaneThatCannotReadItsFolderSaysWhy)
{
    auto w = open(1);
    MainControls& c = *w->controls();
    const QString base = demo().root + QStringLiteral("/fallen");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/weg")));
    // Removes the folder however the test ends; it is built inside the demo root, which the other
    // checks use too.
    struct Cleanup
    {
        QString dir;
        ~Cleanup() { QDir(dir).removeRecursively(); }
    } cleanup{base};

    // Removed while the pane lists it: opening it shows the fallback and names the folder gone.
    ctx.session.FileViewPath = base + QStringLiteral("/");
    // Lists the folder while "weg" is still there; its entry stays in the list, and selected, when
    // the folder is removed behind it.
    w->panes().UpdateFSPane();
    ASSERT_GT(
        selectFirst(*c.RFSView, PaneEntry::DirEntry, [](const VbListModel::Item& it) { return it.text == u"weg"; }), 0);
    ASSERT_TRUE(QDir(base + QStringLiteral("/weg")).removeRecursively());
    w->panes().files.OpenFSFolderEntry();
    // The path does not follow the entry to the missing folder. The status panel adds the reason,
    // with the missing path written without its closing slash.
    EXPECT_NE(ctx.session.FileViewPath, base + QStringLiteral("/weg/")) << "the fallback stays";
    EXPECT_TRUE(
        w->MainStat()->text(3).endsWith(QStringLiteral(" – Ordner nicht gefunden: ") + base + QStringLiteral("/weg")))
        << w->MainStat()->text(3).toStdString();

    // A folder the user may not read. Root is refused nothing by the bits: the file-system user of
    // this thread drops to nobody for the read, which binds root too.
    const QString closed = base + QStringLiteral("/zu");
    ASSERT_TRUE(QDir().mkpath(closed));
    // One file in the folder, so that an empty list can only mean that reading was refused.
    QFile inside(closed + QStringLiteral("/datei.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    // Goes from the folder up to the test root and adds the search bit for everybody, without
    // which nobody could not pass through to the closed folder. The mask 07777 keeps the
    // permission bits and drops the file type.
    for (QString up = base; up.startsWith(qEnvironmentVariable("MOX_TEST_ROOT")); up = QFileInfo(up).absolutePath()) {
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(up).constData(), &st), 0);
        ::chmod(QFile::encodeName(up).constData(), (st.st_mode & 07777) | 0111);
    }
    // Owner only, so that the folder itself refuses nobody while the path to it stays open.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    ctx.session.FileViewPath = closed + QStringLiteral("/");
    // Changes the identity used for file access and for the calling thread alone. The destructor
    // goes back to root, also when the test is skipped or left early.
    struct AsNobody
    {
        AsNobody()
        {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        ~AsNobody()
        {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    };
    {
        // Lives for this block only: the checks, the second read and the cleanup need root's
        // access again.
        const AsNobody nobody;
        struct stat st = {};
        // Asking for the folder's data needs the search right on the folders above it and no right
        // on the folder itself. A failure thus means that the way there is blocked, which is not
        // the case to be tested.
        if (::stat(QFile::encodeName(closed).constData(), &st) != 0)
            GTEST_SKIP() << "nobody cannot reach the test folder";
        w->panes().UpdateFSPane();
    }
    EXPECT_EQ(ctx.session.FileViewPath, closed + QStringLiteral("/")) << "a refused folder is no folder gone";
    // A count of 0 with the reason behind it, where the fallback above would have shown another
    // folder's count.
    EXPECT_EQ(w->MainStat()->text(3), QStringLiteral("0 Files – Zugriff verweigert"));
    w->panes().UpdateFSPane();
    EXPECT_EQ(w->MainStat()->text(3), QStringLiteral("1 File")) << "read again with the right, it lists its file";
    close(w);
}

// An archive whose folder was removed under the pane: its list says so, and opening one of the
// messages still listed is told and logged instead of doing nothing.
TEST_F(PanesTest, AnArchiveRemovedUnderThePaneSaysSo)
{
    auto w = open(0);
    MainControls& c = *w->controls();
    // An archive made for this test, so that removing it leaves the demo tree's own archives
    // alone.
    auto made = archive(demo().adminIn).CreateSubArchive(QStringLiteral("Verschwindet"));
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(DemoBuilder::addMails(*made, 2).has_value());
    const QString folder = made->ArchiveID().value_or(QString());
    ctx.session.LeftArchive = *made;
    w->UpdateLeftPane();
    // The selected message is the one OpenLeftItem() will try to open below.
    ASSERT_GT(selectFirst(*c.LMOXView, MessageEntry), 0);
    // Removed on disk, past the session; Invalidate() then makes the session look again. The list
    // on screen keeps its old rows.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ctx.session.DvSession.Invalidate(folder);
    // Set up after the removal, so it counts what opening the message reports.
    RecordingErrorLog log;

    w->panes().OpenLeftItem();
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].text, QStringLiteral("Archivordner nicht mehr im Archivbaum: ") + folder);
    EXPECT_EQ(w->MainStat()->text(1), u"Ordner nicht gefunden (siehe Fehlerprotokoll)");

    // A refresh puts the reason next to the left pane's count in panel 2, whereas the failed
    // opening was told in panel 1.
    w->UpdateLeftPane();
    EXPECT_TRUE(w->MainStat()->text(2).contains(u"Ordner nicht gefunden")) << w->MainStat()->text(2).toStdString();
    close(w);
}

// A folder moved away under the pane (out of the tree, or renamed in it) is gone for the pane as a removed
// one is: a message still listed is not made up from the list's fields, the status and the log say why.
TEST_F(PanesTest, AnArchiveMovedAwayUnderThePaneSaysSo)
{
    auto w = open(0);
    MainControls& c = *w->controls();
    // Lies under the test root but outside the archive tree; the folder is deleted with this
    // object.
    QTemporaryDir outside(qEnvironmentVariable("MOX_TEST_ROOT") + QStringLiteral("/ausserhalb-XXXXXX"));
    // A name for the trace and a function that gives the new path from the old one.
    const struct
    {
        const char* name;
        std::function<QString(const QString& folder)> to;
    } cases[] = {
        {"moved out of the tree",
         [&](const QString&) -> QString { return outside.path() + QStringLiteral("/Vertrieb"); }},
        {"renamed inside it",
         [](const QString& folder) -> QString {
             return QFileInfo(folder).absolutePath() + QStringLiteral("/Umbenannt");
         }},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(m.name);
        // The first word of the case name becomes the archive's name, "moved" or "renamed", so the
        // two rounds do not get in each other's way.
        auto made = archive(demo().adminIn).CreateSubArchive(QString::fromLatin1(m.name).section(u' ', 0, 0));
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(DemoBuilder::addMails(*made, 2).has_value());
        const QString folder = made->ArchiveID().value_or(QString());
        // Fetched anew by its ID instead of using the object just made, so that the pane holds
        // what the session would hand out.
        ctx.session.LeftArchive = archive(folder);
        ASSERT_FALSE(ctx.session.LeftArchive.isNull());
        w->UpdateLeftPane();
        ASSERT_GT(selectFirst(*c.LMOXView, MessageEntry), 0);
        const QString moved = m.to(folder);
        ASSERT_TRUE(QDir().rename(folder, moved));
        // The ui keeps its calls from round to round, so the number before is compared with the
        // number after.
        const qsizetype opened = openedDocuments(ui).size();
        RecordingErrorLog log;

        // Unlike in the test above, the session is not told of the change: opening has to notice
        // for itself that the folder has left its place.
        w->panes().OpenLeftItem();
        EXPECT_EQ(openedDocuments(ui).size(), opened) << openedDocuments(ui).join(u' ').toStdString();
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.entries[0].text, QStringLiteral("Archivordner nicht mehr im Archivbaum: ") + folder);
        EXPECT_EQ(w->MainStat()->text(1), u"Ordner nicht gefunden (siehe Fehlerprotokoll)");
        // Both rounds clean up after themselves: the moved folder goes, and the session forgets
        // the old path.
        ASSERT_TRUE(QDir(moved).removeRecursively());
        ctx.session.DvSession.Invalidate(folder);
    }
    close(w);
}

TEST_F(PanesTest, FilePaneListsFoldersAndOpensThem)
{
    auto w = open(1);
    MainControls& c = *w->controls();
    QAbstractItemModelTester tester(c.RFSView->listModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Paths of the file view end with a slash, and the checks below expect it of the new path too.
    ctx.session.FileViewPath = demo().root + QStringLiteral("/");
    w->panes().UpdateFSPane();
    PaneModel& m = model(*c.RFSView);
    EXPECT_TRUE(m.isConsistent());
    // The parent entry comes first, and its key is the plain "..", not a path.
    EXPECT_EQ(m.item(1)->key, u"..");
    EXPECT_EQ(m.item(1)->text, u" [..]");
    const int archiveRow =
        selectFirst(*c.RFSView, PaneEntry::DirEntry, [](const VbListModel::Item& it) { return it.text == u"archive"; });
    ASSERT_GT(archiveRow, 0);
    // The key of a folder is its full path with the closing slash, which becomes the new
    // FileViewPath when it is opened.
    EXPECT_EQ(m.item(archiveRow)->key, demo().archiveRoot + QStringLiteral("/"));
    w->SetActiveViewFS();
    w->panes().ShowSelectionInfo();
    EXPECT_EQ(c.DispItemName->text(), demo().archiveRoot + QStringLiteral("/"));

    w->panes().files.OpenFSFolderEntry();
    EXPECT_EQ(ctx.session.FileViewPath, demo().archiveRoot + QStringLiteral("/"));
    // Going down selects the first entry, which is the parent entry, so the command below leads up
    // again.
    EXPECT_EQ(c.RFSView->selectedPositions(), QList<int>{1});
    // Up again through the command a double-click or Enter gives: the folder one came from is
    // selected, and the selection line names it.
    w->panes().ShowSelectionInfo();
    EXPECT_EQ(c.DispItemName->text(), u"..");
    // The router is connected here by hand; the empty argument stands for the handler that shows
    // item details, which this test does not use.
    CommandRouter router;
    ConnectPaneCommands(router, w->panes(), {});
    router.trigger(CommandId::FSOpenItem);
    EXPECT_EQ(ctx.session.FileViewPath, demo().root + QStringLiteral("/"));
    const QList<int> sel = c.RFSView->selectedPositions();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(m.item(sel.first())->text, u"archive");
    EXPECT_EQ(c.DispItemName->text(), demo().archiveRoot + QStringLiteral("/"));
    // Both forms are allowed, since the word depends on how many files the demo root holds.
    EXPECT_TRUE(w->MainStat()->text(3).endsWith(u"Files") || w->MainStat()->text(3).endsWith(u"File"));

    // A folder that no longer exists shows the left archive's folder.
    ctx.session.FileViewPath = QStringLiteral("/no/such/place/");
    w->panes().RefreshFSView();
    EXPECT_EQ(ctx.session.FileViewPath,
              w->panes().left.archive().ArchiveID().value_or(QString()) + QStringLiteral("/"));
    close(w);
}

TEST_F(PanesTest, DispatchOpensTheFittingDialogOrRefuses)
{
    // Opened with the file view on the right, so that a copy from the left goes to a folder.
    auto w = open(1);
    MainControls& c = *w->controls();
    ctx.session.LeftArchive = archive(demo().adminIn);
    w->UpdateLeftPane();
    w->SetActiveViewLeft();
    selectFirst(*c.LMOXView, MessageEntry);
    w->panes().CopySelection();
    ASSERT_EQ(dialogs.size(), 1u);
    // The choice is read from the recorded outcome; Busy has to be off again once the dialog hook
    // has returned.
    EXPECT_EQ(dialogs.back().first, DispatchOutcome::CopyToFolderDialog);
    EXPECT_EQ(ctx.options.panes->SelectedItemCount, 1);
    EXPECT_EQ(ctx.options.panes->CopyMode, 0);
    EXPECT_FALSE(ctx.op.Busy);

    // Rules cannot become files: the refusal box, no dialog.
    w->ShowLeftRules(true);
    w->SetActiveViewLeft();
    // The answer is queued before the command, with the exact text, as the refusal box asks for it
    // at once.
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("Regeln können nicht als Datei kopiert werden"));
    w->panes().CopySelection();
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("Regeln können nicht als Datei verschoben werden"));
    w->panes().MoveSelection();
    // Still the one dialog from the message copy; both refusals opened none.
    EXPECT_EQ(dialogs.size(), 1u);
    // Deleting, in contrast, is allowed for rules and has a dialog of its own.
    w->panes().DeleteSelection();
    EXPECT_EQ(dialogs.back().first, DispatchOutcome::DeleteRulesDialog);
    w->ShowLeftMessages(true);

    // A copy while busy does nothing and leaves the cancel request.
    ctx.op.Busy = true;
    // Stands for a running operation the user wants to stop. A copy started now must not clear the
    // request, or that operation would go on.
    ctx.op.CancelRequested = true;
    w->panes().CopySelection();
    EXPECT_TRUE(ctx.op.CancelRequested);
    ctx.op.Busy = false;
    EXPECT_EQ(dialogs.size(), 2u);
    close(w);
}

TEST_F(PanesTest, OpeningAMailARuleAndSwapping)
{
    auto w = open(0);
    MainControls& c = *w->controls();
    ctx.session.LeftArchive = archive(demo().adminIn);
    ctx.session.RightArchive = ctx.session.RootArchive;
    w->UpdateLeftPane();
    w->UpdateRightPane();
    w->SetActiveViewLeft();

    // Picture 13 is the one the first test finds on messages with an attachment.
    ASSERT_GT(selectFirst(*c.LMOXView, MessageEntry,
                          [](const VbListModel::Item& it) { return it.smallIcon == PictureTable::ItemIconBase + 13; }),
              0);
    w->panes().OpenLeftItem();
    // A mail is handed to the system as a file ending in "tmp.eml"; the recorded calls are
    // searched for it, as others may stand before or after it.
    bool opened = false;
    for (const auto& call : ui.calls())
        if (call.kind == ScriptedUi::Kind::OpenDocument && call.text.endsWith(u"tmp.eml"))
            opened = true;
    EXPECT_TRUE(opened);

    // A rule opens the other side's property view and the left pane stays active.
    w->ShowLeftRules(true);
    w->SetActiveViewLeft();
    // The first opening switches the right side to its property view, the second one, with the
    // rule selected again, switches it back.
    ASSERT_GT(selectFirst(*c.LMOXView, RoutingEntry), 0);
    w->panes().OpenLeftItem();
    EXPECT_EQ(ctx.settings.RMOXViewMode, 1);
    EXPECT_EQ(w->GetActiveView(), 0);
    selectFirst(*c.LMOXView, RoutingEntry);
    w->panes().OpenLeftItem();
    EXPECT_EQ(ctx.settings.RMOXViewMode, 0);
    EXPECT_EQ(w->GetActiveView(), 0);

    // Swap: archives and rule flags change sides, both panes are read again.
    const QString leftId = ctx.session.LeftArchive.ArchiveID().value_or(QString());
    // At this point the left side shows rules and the right side messages, so the swap can be seen
    // in the flags as well as in the archives.
    w->panes().SwapMOXViews();
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value_or(QString()), leftId);
    EXPECT_EQ(ctx.settings.RMOXViewModeRouting, 1);
    EXPECT_EQ(ctx.settings.LMOXViewModeRouting, 0);
    // The last entry is asked, because the parent entry or archives may stand before the rules.
    EXPECT_EQ(w->panes().right.GetItemKind(w->panes().right.table.entryCount()), RoutingEntry);
    EXPECT_TRUE(model(*c.LMOXView).isConsistent());
    EXPECT_TRUE(model(*c.RMOXView).isConsistent());
    // A second swap puts both sides back as they were.
    w->panes().SwapMOXViews();
    close(w);
}

TEST_F(PanesTest, CommandsReachThePaneProcedures)
{
    auto w = open(0);
    ctx.session.LeftArchive = archive(demo().adminIn);
    ctx.session.RightArchive = ctx.session.RootArchive;
    w->UpdateLeftPane();
    w->UpdateRightPane();
    CommandRouter router;
    // Collects what the router hands to the detail handler; the first argument of the handler is
    // left aside.
    QList<QStringList> shown;
    ConnectPaneCommands(router, w->panes(), [&](int, const QStringList& info) { shown << info; });
    const QString leftId = ctx.session.LeftArchive.ArchiveID().value_or(QString());
    EXPECT_TRUE(router.trigger(CommandId::SwapMOXViews));
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value_or(QString()), leftId);
    // Swapped back, so that the left pane shows the messages of adminIn again for the inspection
    // below.
    router.trigger(CommandId::SwapMOXViews);

    // Inspection of a message: key, tag, list position, table position and the eight slots.
    MainControls& c = *w->controls();
    const int row = selectFirst(*c.LMOXView, MessageEntry);
    ASSERT_GT(row, 0);
    router.trigger(CommandId::ShowLeftItemInfo);
    ASSERT_EQ(shown.size(), 1);
    const QStringList& info = shown.first();
    // Four leading values and eight slots.
    ASSERT_EQ(info.size(), 12);
    EXPECT_TRUE(info[0].startsWith(u'R'));
    // The key is built again from the kind and the table position in info[3], which ties the list
    // row to its place in the table.
    EXPECT_EQ(info[1], MOXItemKey(MessageEntry, info[3].toInt()));
    EXPECT_EQ(info[2], QString::number(row));
    // The slots begin at index 4; the type slot of a message holds 3.
    EXPECT_EQ(info[4 + EntryType], u"3");
    close(w);
}

TEST(ListSubItemImage, ShownInTheSecondColumnOnlyWhenSwitchedOn)
{
    // Declared before the view and therefore destroyed after it, since the model is given its
    // address.
    ImageList icons;
    icons.add(QStringLiteral("a"), QIcon(QPixmap(4, 4)));
    VbListView view;
    VbListModel& m = *view.listModel();
    m.setSmallIcons(&icons);
    m.addColumn();
    m.addColumn();
    // One sub item with an empty text, so that the second column exists but shows nothing by
    // itself.
    m.addItem({QStringLiteral("k"), QStringLiteral("t"), {QString()}, 0, {}, false, {}});
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::DecorationRole).isValid());
    // Item and picture count from 1, while the model is asked with index(0, 1) for the same cell.
    SetListSubItemImage(view, 1, 1, 1, true);
    EXPECT_TRUE(m.data(m.index(0, 1), Qt::DecorationRole).isValid());
    SetListSubItemImage(view, 1, 1, 1, false);
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::DecorationRole).isValid());
    SetListSubItemImage(view, 5, 1, 1, true); // no such item: nothing happens
}

TEST_F(PanesTest, DocumentPicturesByTypeAndIcoFromItsAttachment)
{
    auto w = open(0);
    // Pictures by file type appear only with this setting; the end of the test switches it off and
    // compares.
    ctx.settings.DisplayFileIcons = true;
    DvArchive docs = ctx.session.RootArchive.CreateSubArchive(QStringLiteral("Dokumente")).value_or(DvArchive());
    ASSERT_FALSE(docs.isNull());
    const QString src = ctx.session.TempFolder + QStringLiteral("quelle/");
    QDir().mkpath(src);
    // Two PDF names that differ in case have to share one picture; the ICO file is to get one of
    // its own.
    for (const char* name : {"report.pdf", "plan.PDF", "bild.ico"}) {
        const QString path = src + QString::fromLatin1(name);
        if (QString::fromLatin1(name).endsWith(u".ico")) {
            // Has to be a real icon, because its picture is made from the content. For the PDF
            // files the ending is enough, and a short header serves as content.
            QPixmap(16, 16).save(path, "ICO");
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4");
        }
        auto item = docs.NewItem(DvKind::EMail);
        ASSERT_OK(item);
        ASSERT_OK(item->SetSubject(QString::fromLatin1(name)));
        ASSERT_OK(item->SetField(DvFld::FldExtDocType, DvValue::fromInt(2)));
        ASSERT_OK(item->Attachments()->Add(path));
        ASSERT_OK(item->Save());
    }
    // The source files go before the pane is filled, so the ICO picture has to come from the
    // attachment stored in the archive.
    QDir(src).removeRecursively();
    ctx.session.LeftArchive = docs;
    w->UpdateLeftPane();
    VbListModel& m = *w->controls()->LMOXView->listModel();
    // Picture number by list text, so the checks do not depend on the order of the rows.
    QMap<QString, int> picture;
    for (int p = 1; p <= m.count(); ++p)
        picture[m.item(p)->text] = m.item(p)->smallIcon;
    const ImageList& images = PB::instance().MOXSmallArchiveIcons;
    EXPECT_EQ(picture.value(u"report.pdf"_qs), picture.value(u"plan.PDF"_qs));
    EXPECT_EQ(images.key(picture.value(u"report.pdf"_qs)), u"EDPDF");
    EXPECT_TRUE(images.key(picture.value(u"bild.ico"_qs)).startsWith(u"ED"));
    // Not the shared key for the type: two ICO documents would otherwise show the same picture.
    EXPECT_NE(images.key(picture.value(u"bild.ico"_qs)), u"EDICO");
    // The attachment went through the work folder and is gone again.
    EXPECT_FALSE(QFile::exists(ctx.session.TempFolder + QStringLiteral("bild.ico")));

    // A second fill makes the ICO picture anew, the PDF picture stays shared.
    const int before = images.count();
    w->UpdateLeftPane();
    // One more for the single ICO document; the PDF picture is found under its key and not added
    // again. The image list is shared, so the count is compared with the one before.
    EXPECT_EQ(images.count(), before + 1);
    ctx.settings.DisplayFileIcons = false;
    w->UpdateLeftPane();
    for (int p = 1; p <= m.count(); ++p) {
        // Leaves out entries that are no messages, such as the parent entry.
        if (DecodeKey(m.item(p)->key).kind == MessageEntry) {
            EXPECT_EQ(m.item(p)->smallIcon, PictureTable::ItemIconBase + 14); // IDocument
        }
    }
    close(w);
}

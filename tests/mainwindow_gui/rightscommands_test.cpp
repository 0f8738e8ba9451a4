/*
 * Drives the commands for folder permissions, remote access and reminder settings through menu
 * actions, the context menu and the command router, then checks dialogs, message boxes and the ini
 * files on disk. The fixture opens the window with administrator rights; a test shows an archive
 * in the left pane, selects entries, and registers the expected message box and dialog handler
 * before it starts the command. ui.done() afterwards confirms that the scripted boxes were used
 * up, and ui.clear() prepares the next step. Refusals are checked by lowering the session's rights
 * for a moment, with a polling timer that closes and records any window that still opens.
 */
#include "commands/commandrouter.h"
#include "common/widgets/operationwindowsui.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow_fixture.h"
#include "panes/entrytable.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"
#include "rights/folderacl.h"
#include "rights/widgets/dispacl.h"
#include "rights/widgets/notifierwindows.h"
#include "rights/widgets/remoteaccessdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "modal_helpers.h"
#include "screenshots.h"

using namespace PaneEntry;
using C = CommandId;

namespace {

/** Closes every modal window that opens while it lives, and names it: a refused command opened one. */
struct UnexpectedModals
{
    // Polling works because a modal dialog runs its own event loop, in which the timer still
    // fires. The command that opened the dialog therefore returns, and the test can report the
    // window instead of blocking.
    UnexpectedModals()
    {
        timer.setInterval(5);
        // The handler keeps a pointer to this object, so the object must stay where it was built.
        // The timer is a member, so the connection ends with it.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
                seen << QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
        });
        timer.start();
    }
    QTimer timer;
    QStringList seen;
};

/** The main window over the demo server, logged on as its administrator. */
class RightsWiring : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        openMainWindow(1);
        // The rights differ from the ordinary user's 0x1000 used below in the bit 0x10 alone, so
        // the refusal tests depend on that bit.
        ctx.session.UserRights = 0x1010;
        // The test name becomes part of the names of the archives the tests create.
        test = testName();
    }

    DvArchive userRoot() { return ctx.session.DvSession.GetArchiveByType(1).value_or(DvArchive()); }
    // The archive id serves as the folder path on disk; the tests append file names such as
    // /archive.ini to it.
    static QString folderOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

    // The session's archive is set first, because the pane is filled from it.
    void showLeft(const DvArchive& a)
    {
        ctx.session.LeftArchive = a;
        win->UpdateLeftPane();
        win->SetActiveViewLeft();
    }
    /** Selects the left entries with these captions (none: an empty selection). */
    void selectLeft(const QStringList& captions)
    {
        VbListView& v = *win->controls()->LMOXView;
        QList<int> picked;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (captions.contains(v.listModel()->item(p)->text))
                picked << p;
        // Each caption must match exactly one entry. Two captions with three matching rows fail
        // just as a missing one does, while an empty list matches nothing and clears the
        // selection.
        ASSERT_EQ(picked.size(), captions.size()) << captions.join(", ").toStdString();
        v.selectPositions(picked);
        // The pane becomes the active one before the refresh, which works on the active view.
        win->SetActiveViewLeft();
        win->RefreshActiveViewState();
    }
    /** Right-clicks the first selected left entry, as the user opens the context menu; closes it again. */
    void rightClickSelection()
    {
        VbListView& v = *win->controls()->LMOXView;
        ASSERT_FALSE(v.selectedPositions().isEmpty());
        // The rectangle is in viewport coordinates, so the mouse events go to the viewport and not
        // to the list itself.
        const QPoint at = v.visualRect(v.viewIndexOf(v.selectedPositions().first())).center();
        QTest::mousePress(v.viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(v.viewport(), Qt::RightButton, {}, at);
        // Lets pending events run, so that a menu opened through the event queue is visible before
        // the check.
        QCoreApplication::processEvents();
        QMenu* menu = win->actions()->menu("MnCxMOXItem");
        ASSERT_TRUE(menu->isVisible());
        menu->hide();
    }
    /** Selects the first left entry of a kind. */
    void selectFirstLeft(int kind)
    {
        VbListView& v = *win->controls()->LMOXView;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (DecodeKey(v.listModel()->item(p)->key).kind == kind) {
                v.selectPositions({p});
                win->SetActiveViewLeft();
                win->RefreshActiveViewState();
                return;
            }
        // Reached only when no entry has the kind. The failure leaves just this helper, which is
        // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        FAIL() << "no entry of kind " << kind;
    }
    void selectFile(const QString& caption)
    {
        VbListView& v = *win->controls()->RFSView;
        QList<int> picked;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (v.listModel()->item(p)->text == caption)
                picked << p;
        // An empty caption means an empty selection in the file pane, any other must match exactly
        // one entry. The file pane is made active in both cases.
        ASSERT_EQ(picked.size(), caption.isEmpty() ? 0 : 1) << caption.toStdString();
        v.selectPositions(picked);
        win->SetActiveViewFS();
        win->RefreshActiveViewState();
    }

    /**
     * A command refused for an ordinary user: neither its route (key, menu, context menu) nor a call
     * from inside another command opens anything.
     */
    void expectRefusedForOrdinaryUser(C command)
    {
        // Saved here and put back at the end. The checks in between are EXPECTs, which do not
        // return early, so a failed check still restores the rights for the rest of the test.
        const qint32 rights = ctx.session.UserRights;
        ctx.session.UserRights = 0x1000;
        UnexpectedModals modals;
        EXPECT_FALSE(win->router().trigger(command));
        // The router's run is the way another command would call this one. It must refuse too, not
        // only the trigger used by keys and menus.
        win->router().run(command);
        EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
        EXPECT_FALSE(ctx.op.Busy);
        ctx.session.UserRights = rights;
    }

    QString test;
};

} // namespace

TEST_F(RightsWiring, FolderPermissionsOpenForAnArchiveOrAFolderAndForAnAdministratorOnly)
{
    QTemporaryDir files;
    ASSERT_TRUE(QDir().mkdir(files.filePath("Ordner")));
    writeBytes(files.filePath("datei.txt"), "x");
    QString fs;
    // The permission checks run only where the temporary folder reports this kind; on another file
    // system the test is skipped and names it.
    if (GetFileSystemKind(files.path(), &fs) != FsWindows)
        GTEST_SKIP() << "temporary folder on " << fs.toStdString();
    // The test user's own group counts as the machine's administrators.
    ctx.settings.AdminGroup = QFileInfo(files.path()).group();

    DvArchive common = archive(demo().archiveRoot + "/common");
    // The holder gets one sub-archive and one mail, so the pane offers an archive, a message and
    // the parent entry for the rows below.
    DvArchive holder = common.CreateSubArchive("ACL " + test).value();
    DvArchive shown = holder.CreateSubArchive("Gezeigt").value();
    ASSERT_TRUE(DemoBuilder::addMails(holder, 1));
    auto rules = holder.Rules();
    auto rule = rules->Add("r0");
    ASSERT_OK(rule->Save());
    showLeft(holder);
    ctx.session.FileViewPath = files.path() + "/";
    win->panes().RefreshFSView();

    struct Row
    {
        const char* name;
        C command;
        int kind;             // left entry selected; -1 none
        const char* file;     // file-pane caption selected; "" none
        QString expectedPath; // empty: nothing opens
    };
    const Row rows[] = {
        {"an archive entry", C::ShowMOXFolderACL, ArchiveEntry, nullptr, folderOf(shown)},
        {"a message entry", C::ShowMOXFolderACL, MessageEntry, nullptr, {}},
        {"the parent entry", C::ShowMOXFolderACL, ControlEntry, nullptr, {}},
        {"no selection in the archive pane", C::ShowMOXFolderACL, -1, nullptr, {}},
        {"a folder of the file pane", C::ShowFSFolderACL, -1, "Ordner", files.filePath("Ordner/")},
        {"a file of the file pane", C::ShowFSFolderACL, -1, "datei.txt", {}},
        {"no selection in the file pane", C::ShowFSFolderACL, -1, "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The pointer is tested, not the text: "" goes to the file pane with nothing selected,
        // while nullptr leaves the archive pane, where kind -1 clears the selection.
        if (r.file) {
            ASSERT_NO_FATAL_FAILURE(selectFile(QString::fromUtf8(r.file)));
        } else if (r.kind < 0) {
            ASSERT_NO_FATAL_FAILURE(selectLeft({}));
        } else {
            ASSERT_NO_FATAL_FAILURE(selectFirstLeft(r.kind));
        }
        QString path;
        // Created only for rows that expect nothing, since its timer would also close the
        // permission window that the other rows wait for.
        std::optional<UnexpectedModals> none;
        if (r.expectedPath.isEmpty()) {
            none.emplace();
        } else {
            whenModal<DispACL>([&path](DispACL* d) {
                path = d->ACLPath->text();
                d->MnClose->trigger();
            });
        }
        win->router().trigger(r.command);
        // The path stays empty when no window opened, so one comparison covers both sorts of row.
        EXPECT_EQ(path, r.expectedPath);
        if (none) {
            EXPECT_TRUE(none->seen.isEmpty()) << none->seen.join(", ").toStdString();
        }
        EXPECT_FALSE(ctx.op.Busy);
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        ui.clear();
    }

    // An ordinary user reaches neither command, with an archive or a folder selected.
    ASSERT_NO_FATAL_FAILURE(selectFirstLeft(ArchiveEntry));
    expectRefusedForOrdinaryUser(C::ShowMOXFolderACL);
    ASSERT_NO_FATAL_FAILURE(selectFile("Ordner"));
    expectRefusedForOrdinaryUser(C::ShowFSFolderACL);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

namespace {

// The exact bytes of an archive.ini, with CRLF line ends and a section that has nothing to do with
// the credentials. Comparing whole files with it later shows that a change of user name and
// password leaves the rest as it was.
QByteArray iniText(const QString& user, const QString& password)
{
    return "[DvHost Archive Access Form]\r\nUserName=" + user.toLatin1() + "\r\nPassWord=" + password.toLatin1()
           + "\r\n[ArchiveProperties]\r\nLayoutFile=\r\n";
}

} // namespace

TEST_F(RightsWiring, RemoteAccessChangesTheSelectedTreesAndRedrawsTheirIcons)
{
    // A with credentials and remote access, its sub-archive switched on without credentials, B off.
    DvArchive holder = archive(demo().archiveRoot + "/common").CreateSubArchive("RA " + test).value();
    DvArchive a = holder.CreateSubArchive("A").value();
    DvArchive unter = a.CreateSubArchive("Unter").value();
    DvArchive b = holder.CreateSubArchive("B").value();
    writeBytes(folderOf(a) + "/archive.ini", iniText("alt", "pw"));
    // Remote access is on where access.ini exists, even if it is empty; the credentials are kept
    // apart in archive.ini. So A has both files, Unter only the switch and B only the credentials.
    writeBytes(folderOf(a) + "/access.ini", {});
    writeBytes(folderOf(unter) + "/access.ini", {});
    const QByteArray bIni = iniText("b", "bpw");
    writeBytes(folderOf(b) + "/archive.ini", bIni);
    showLeft(holder);
    // Collects the icon numbers in list order, so that two calls can be compared before and after
    // a run.
    const auto icons = [&] {
        QList<int> out;
        VbListView& v = *win->controls()->LMOXView;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            out << v.listModel()->item(p)->smallIcon;
        return out;
    };

    // Without a selection the run changes nothing and says so.
    ASSERT_NO_FATAL_FAILURE(selectLeft({}));
    whenModal<ChRemoteAcc>([](ChRemoteAcc* d) { d->OKButton->click(); });
    ui.answerMsgBox(VbMsg::OK, "Remote Access von 0 Archiv(en)");
    win->actions()->action("MnRemAcc")->trigger();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_FALSE(ctx.op.Busy);
    ui.clear();

    // An ordinary user: nothing opens, nothing changes.
    ASSERT_NO_FATAL_FAILURE(selectLeft({"A", "B"}));
    expectRefusedForOrdinaryUser(C::ChRemoteAcc);

    // New credentials for A and B from the context menu, switched on: A and its sub-archive had
    // remote access; B had none and stays as it was.
    const QList<int> before = icons();
    // ctx.opWindows only points to this local object and is set back to null once the run has been
    // checked.
    OperationWindows windows(ctx.op);
    ctx.opWindows = &windows;
    whenModal<ChRemoteAcc>([](ChRemoteAcc* d) {
        d->OptNewAcc->click();
        d->InpNewUserName->setText("neu");
        d->InpNewPassword->setText("geheim");
        saveScreenshot(d, "wired-remoteaccess");
        d->OKButton->click();
    });
    // A and B are selected, but the count is A plus its sub-archive Unter. B has no access.ini and
    // is left out.
    ui.answerMsgBox(VbMsg::OK, "Remote Access von 2 Archiv(en)");
    ASSERT_NO_FATAL_FAILURE(rightClickSelection());
    ASSERT_TRUE(win->actions()->action("MnCxRemAcc")->isVisible());
    win->actions()->action("MnCxRemAcc")->trigger();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(readBytes(folderOf(a) + "/archive.ini"), iniText("neu", "geheim"));
    // Unter had no archive.ini, so the run must have created one. Only the credential lines are
    // checked here, not the whole file.
    EXPECT_TRUE(readBytes(folderOf(unter) + "/archive.ini").contains("UserName=neu\r\nPassWord=geheim\r\n"));
    EXPECT_EQ(readBytes(folderOf(b) + "/archive.ini"), bIni);
    EXPECT_FALSE(QFileInfo::exists(folderOf(b) + "/access.ini"));
    QCoreApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->objectName() == "Wait") << "the wait window is closed when the run ends";
    EXPECT_FALSE(ctx.op.WaitShown);
    ctx.opWindows = nullptr;
    ui.clear();

    // With the file pane active the dialog opens, but OK changes nothing and sums nothing up.
    const QByteArray aIni = readBytes(folderOf(a) + "/archive.ini");
    win->SetActiveViewFS();
    // No message box is registered for this step, so a summary would show up as an error in
    // ui.done(). The command itself still counts as accepted, and access.ini stays although
    // switching off was chosen.
    whenModal<ChRemoteAcc>([](ChRemoteAcc* d) {
        d->OptAccOff->click();
        d->OKButton->click();
    });
    EXPECT_TRUE(win->router().trigger(C::ChRemoteAcc));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(folderOf(a) + "/access.ini"));
    EXPECT_EQ(readBytes(folderOf(a) + "/archive.ini"), aIni);
    EXPECT_FALSE(ctx.op.Busy);

    // Switching off from the menu: the icons of the pane follow access.ini.
    ASSERT_NO_FATAL_FAILURE(selectLeft({"A"}));
    whenModal<ChRemoteAcc>([](ChRemoteAcc* d) {
        d->OptAccOff->click();
        d->OKButton->click();
    });
    // Only A is selected, yet the count is 2, because the run goes down to Unter as well.
    ui.answerMsgBox(VbMsg::OK, "Remote Access von 2 Archiv(en)");
    win->actions()->action("MnRemAcc")->trigger();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folderOf(a) + "/access.ini"));
    EXPECT_FALSE(QFileInfo::exists(folderOf(unter) + "/access.ini"));
    EXPECT_NE(icons(), before);
    // Switching off removes access.ini but keeps the stored credentials.
    EXPECT_EQ(readBytes(folderOf(a) + "/archive.ini"), iniText("neu", "geheim"));
    EXPECT_FALSE(ctx.op.Busy);
}

namespace {

QByteArray remindText(const QString& userFolder) { return readBytes(userFolder + "/dvremind.ini"); }

} // namespace

TEST_F(RightsWiring, NotifierConfigurationChangesTheMarkedUsersOnly)
{
    DvArchive users = userRoot();
    showLeft(users);
    QStringList folders;
    // The order matters: index 0 is the administrator, who is not marked, and 1 and 2 are Bernd
    // and Clara, who are.
    for (const QString& uid : {demo().adminUid, demo().berndUid, demo().claraUid})
        folders << folderOf(archive(folderOf(users) + "/" + uid));
    QList<QByteArray> original;
    for (const QString& f : folders)
        original << remindText(f);
    // Guards the later comparisons: two empty texts would be equal and would prove nothing.
    for (const QByteArray& text : original)
        ASSERT_FALSE(text.isEmpty());
    const QString watched = demo().vertrieb;

    // Bernd and Clara marked: only their files get the archive.
    ASSERT_NO_FATAL_FAILURE(selectLeft({"Bernd Berger", "Clara Klein"}));
    ui.answerMsgBox(VbMsg::OK, "bei 2 Benutzer(n) in die Reminder-Konfiguration aufgenommen");
    whenModal<RemindCfg>([&](RemindCfg* d) {
        d->InpNewRemind->setText(watched);
        saveScreenshot(d, "wired-remindcfg");
        d->OKButton->click();
        // The dialog stays open for the next archive.
        EXPECT_TRUE(d->isVisible());
        // OK leaves the dialog open, so only this click ends it and lets the command return.
        d->CancelButton->click();
    });
    ASSERT_TRUE(win->actions()->action("MnReminderCfg")->isEnabled());
    win->actions()->action("MnReminderCfg")->trigger();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(remindText(folders[0]), original[0]);
    for (int i : {1, 2}) {
        // The line end is part of the text searched for, so the value must stop right after the
        // archive path.
        EXPECT_TRUE(remindText(folders[i]).contains(QByteArray("Archive2=" + watched.toUtf8() + "\r\n")))
            << remindText(folders[i]).toStdString();
    }
    ui.clear();

    struct Row
    {
        const char* name;
        bool inUserRoot;
        QStringList marked;
        const char* box; // nullptr: none
    };
    const Row rows[] = {
        {"nobody marked", true, {}, "bei 0 Benutzer(n) aus der Reminder-Konfiguration gelöscht"},
        {"a pane outside the users' archives", false, {}, "Das angewählte Archiv liegt nicht im User-Root-Archiv ("},
    };
    // Taken after the archive was added for Bernd and Clara. The rows below ask for its removal,
    // so a run that reached unmarked users would change these texts.
    QList<QByteArray> now;
    for (const QString& f : folders)
        now << remindText(f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        showLeft(r.inUserRoot ? users : archive(demo().archiveRoot + "/common"));
        ASSERT_NO_FATAL_FAILURE(selectLeft(r.marked));
        if (r.box)
            ui.answerMsgBox(VbMsg::OK, r.box);
        whenModal<RemindCfg>([&](RemindCfg* d) {
            d->InpNewRemind->setText(watched);
            // Switches the dialog from adding to deleting before OK is clicked.
            d->EnDel->click();
            d->OKButton->click();
            d->CancelButton->click();
        });
        win->actions()->action("MnReminderCfg")->trigger();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_FALSE(ctx.op.Busy);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(remindText(folders[i]), now[i]) << i;
        ui.clear();
    }

    showLeft(users);
    ASSERT_NO_FATAL_FAILURE(selectLeft({"Bernd Berger", "Clara Klein"}));
    expectRefusedForOrdinaryUser(C::ShowReminderConfig);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(remindText(folders[i]), now[i]) << i;
}

TEST_F(RightsWiring, UserNotifierEditsTheOneSelectedUser)
{
    DvArchive users = userRoot();
    const QString anna = folderOf(archive(folderOf(users) + "/" + demo().adminUid));
    // Kept for the last check: neither looking at the editor nor a refused call may change the
    // file.
    const QByteArray original = remindText(anna);
    showLeft(users);

    // One user: the editor shows the user's two watched archives, the second one inactive.
    ASSERT_NO_FATAL_FAILURE(selectLeft({"Anna Admin"}));
    QString caption;
    QList<Qt::CheckState> ticks;
    // Caption and check marks are copied inside the handler, while the dialog is still open.
    // Closing it without an edit ends the command.
    whenModal<UserReminder>([&](UserReminder* d) {
        caption = d->windowTitle();
        for (int i = 0; i < d->ArcList->topLevelItemCount(); ++i)
            ticks << d->ArcList->topLevelItem(i)->checkState(0);
        saveScreenshot(d, "wired-usernotifier");
        d->close();
    });
    ASSERT_NO_FATAL_FAILURE(rightClickSelection());
    ASSERT_TRUE(win->actions()->action("MnCxReminder")->isEnabled());
    win->actions()->action("MnCxReminder")->trigger();
    EXPECT_EQ(caption, "Notifier Anna Admin");
    EXPECT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks.count(Qt::Checked), 1);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();

    struct Row
    {
        const char* name;
        bool inUserRoot;
        QStringList marked;
        int kind; // select the first entry of a kind instead, -1 none
        const char* box;
    };
    // Only the selection of two users is answered with a message; the other rows must end without
    // any box or window.
    const Row rows[] = {
        {"two users", true, {"Bernd Berger", "Clara Klein"}, -1, "nur für einen einzelnen Benutzer"},
        {"nobody", true, {}, -1, nullptr},
        {"an archive outside the users' archives", false, {}, ArchiveEntry, nullptr},
        {"the parent entry", true, {}, ControlEntry, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        showLeft(r.inUserRoot ? users : archive(demo().archiveRoot + "/common"));
        // A kind takes precedence over the captions; -1 means that marked decides, and an empty
        // list there clears the selection.
        if (r.kind >= 0)
            ASSERT_NO_FATAL_FAILURE(selectFirstLeft(r.kind));
        else
            ASSERT_NO_FATAL_FAILURE(selectLeft(r.marked));
        if (r.box)
            ui.answerMsgBox(VbMsg::OK, r.box);
        // Message boxes go to the scripted ui and not to the screen, so even the row with a box
        // must leave this list empty.
        UnexpectedModals modals;
        win->router().trigger(C::EditUserNotifier);
        EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        if (r.box) {
            // value(0) gives an empty record when no box was recorded, so the checks fail without
            // reading past the end.
            const auto box = ui.calls(ScriptedUi::Kind::MsgBox).value(0);
            EXPECT_EQ(box.title, "Nicht möglich");
            EXPECT_EQ(box.style, VbMsg::Exclamation);
        }
        EXPECT_FALSE(ctx.op.Busy);
        ui.clear();
    }

    showLeft(users);
    ASSERT_NO_FATAL_FAILURE(selectLeft({"Anna Admin"}));
    expectRefusedForOrdinaryUser(C::EditUserNotifier);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(remindText(anna), original);
}

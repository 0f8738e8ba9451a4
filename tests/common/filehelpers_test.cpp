/*
 * Runs the file, shell and external-program helpers against temporary folders, with recorders in
 * place of dialogs, launched processes and the error log. A test scripts the answers a dialog will
 * give, calls the helper and then compares the recorded calls, launches or log entries with what
 * it expects. The AppContext links these parts: it carries the options, the session paths, the
 * cancel flag and pointers to the scripted user interface and main window, which must be set
 * before the helper runs. The deletion tests also look at the disk afterwards to see what stayed.
 */
#include "common/appcontext.h"
#include "common/filehelpers.h"
#include "common/settings.h"
#include "common/tools.h"
#include "common/workerparts.h"
#include "platform/shell/processlauncher.h"
#include "platform/shell/shellopen.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"
#include "recording_errorlog.h"
#include "recording_mainwindow.h"

namespace {

void touch(const QString& path, bool readOnly = false)
{
    // ASSERT_TRUE leaves only this function when it fails; the calling test goes on without the
    // file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    if (readOnly)
        QFile::setPermissions(path, QFile::ReadOwner);
}

// A tree with a read-only file at each level, a symlinked sub-folder pointing outside and a file link.
struct Tree
{
    // Holds the tree and the outside folder alike, so both vanish with the Tree object.
    QTemporaryDir tmp;
    QString root, outside;
    Tree()
    {
        root = tmp.path() + QStringLiteral("/tree");
        outside = tmp.path() + QStringLiteral("/outside");
        // Creates the root, "a" and "b" in one call, and must come before touch(), which does not
        // create folders.
        QDir().mkpath(root + QStringLiteral("/a/b"));
        QDir().mkpath(outside);
        touch(root + QStringLiteral("/r.txt"), true);
        touch(root + QStringLiteral("/a/x.txt"));
        touch(root + QStringLiteral("/a/b/ro.txt"), true);
        touch(outside + QStringLiteral("/keep.txt"), true);
        // The first argument is the target and the second the link to create. Both links lead to
        // read-only content outside the root, so a deletion that follows a link shows up in
        // outsideIntact().
        QFile::link(outside, root + QStringLiteral("/a/linked"));
        QFile::link(outside + QStringLiteral("/keep.txt"), root + QStringLiteral("/filelink"));
    }
    // Follows symbolic links, so for a link it tells whether the target exists. A test on the link
    // itself has to ask isSymLink().
    bool exists(const char* rel) const { return QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(rel)); }
    bool outsideIntact() const { return QFile::exists(outside + QStringLiteral("/keep.txt")); }
};

} // namespace

TEST(DeleteFolderTree, OptionsOffKeepsEveryFolderAndDeletesReadOnlyFiles)
{
    AppContext ctx;
    Tree t;
    // With the option off, the third argument true does not remove any folder: only the files go,
    // at every level and including the read-only ones.
    ctx.options.copyMove.FSDeleteDirs = false;
    DeleteFolderTree(WorkerParts::of(ctx), t.root, true, ctx.options.copyMove.FSDeleteDirs);
    EXPECT_TRUE(t.exists("a/b"));
    EXPECT_FALSE(t.exists("r.txt"));
    EXPECT_FALSE(t.exists("a/x.txt"));
    EXPECT_FALSE(t.exists("a/b/ro.txt"));
    // Asks for the link itself, because exists() would also be false for a link whose target had
    // been deleted.
    EXPECT_FALSE(QFileInfo(t.root + QStringLiteral("/filelink")).isSymLink());
    EXPECT_TRUE(t.outsideIntact());
}

TEST(DeleteFolderTree, ARefusedFolderIsLoggedAndAskedAndCancelStops)
{
    // One context serves all rows, so each row sets its user interface, batch mode and cancel flag
    // anew. Without that, the flag set by the "Cancel" row would still be on in the batch row.
    AppContext ctx;
    ctx.options.copyMove.FSDeleteDirs = true;
    struct Row
    {
        const char* name;
        bool batch;
        int answer;
        bool cancelled;
    };
    // The answer 0 of the batch row is never used, since no question is scripted for it.
    const Row rows[] = {{"OK carries on", false, VbMsg::OK, false},
                        {"Cancel sets the flag", false, VbMsg::Cancel, true},
                        {"batch mode reports nothing", true, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Tree t;
        ScriptedUi ui;
        ctx.ui = &ui;
        ctx.session.BatchMode = r.batch;
        ctx.op.CancelRequested = false;
        RecordingErrorLog log;
        // The call below passes the folder with a trailing slash, while the expected message has
        // "verweigert." right after the name. The helper therefore has to drop the slash before it
        // builds the text.
        if (!r.batch)
            ui.answerMsgBox(r.answer, QStringLiteral("Zugriff auf ") + t.root + QStringLiteral(" verweigert."));
        DeleteFolderTree(WorkerParts::of(ctx), t.root + u'/', true, ctx.options.copyMove.FSDeleteDirs);
        EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
        EXPECT_EQ(ctx.op.CancelRequested, r.cancelled);
        // Batch mode suppresses the log entry as well as the message box, so the refusal leaves no
        // trace except the tree that is still there.
        EXPECT_EQ(log.count(), r.batch ? 0 : 1);
        if (!r.batch) {
            EXPECT_EQ(log.entries[0].code.toInt(), 70);
            EXPECT_EQ(log.entries[0].text, "Zugriff verweigert");
            EXPECT_EQ(ui.calls()[0].title, "Fehler beim Löschen");
        }
        // Not forced: the tree stays whole, and so does everything a link points to.
        EXPECT_TRUE(t.exists("r.txt"));
        EXPECT_TRUE(t.outsideIntact());
    }
}

TEST(DeleteFolderTree, SubFoldersGoLinksAsLinksAndTheFolderStays)
{
    AppContext ctx;
    ctx.options.copyMove.FSDeleteDirs = true;
    Tree t;
    // Makes the only read-only file below "a" writable. A sub-folder is removed as a whole and, as
    // in the refused case above, a read-only file inside it would stop that. The read-only file
    // behind the link "a/linked" does not count, because the link is removed and not entered.
    QFile::setPermissions(t.root + QStringLiteral("/a/b/ro.txt"), QFile::ReadOwner | QFile::WriteOwner);
    DeleteFolderTree(WorkerParts::of(ctx), t.root, false, ctx.options.copyMove.FSDeleteDirs);
    // The third argument false keeps the folder itself and empties it.
    EXPECT_TRUE(QFileInfo(t.root).isDir());
    EXPECT_FALSE(t.exists("a"));
    // This file is read-only and still goes: files directly in the folder are deleted one by one,
    // without the refusal that protects a whole sub-folder.
    EXPECT_FALSE(t.exists("r.txt"));
    EXPECT_TRUE(t.outsideIntact());
}

TEST(DeleteFilesInTree, StopsWhenCancelled)
{
    AppContext ctx;
    RecordingErrorLog log;
    Tree t;
    ctx.op.CancelRequested = true;
    // Takes only the folder, so the cancel request has to reach it through the context created
    // above. The flag is set before the start, hence not even the first file is deleted.
    DeleteFilesInTree(t.root);
    EXPECT_TRUE(t.exists("r.txt"));
    EXPECT_EQ(log.count(), 1); // "Abbruch durch Benutzer", once
}

TEST(EnsureFolderExists, AsksAndCreatesLevelByLevel)
{
    AppContext ctx;
    QTemporaryDir tmp;
    ScriptedUi ui;
    ctx.ui = &ui;
    // An existing folder succeeds without a question; no answer has been scripted at this point.
    EXPECT_TRUE(EnsureFolderExists(ctx.ui, tmp.path()));
    const QString target = tmp.path() + QStringLiteral("/NEU/SUB");
    // Answering No returns false and leaves even the first missing level, "NEU", uncreated.
    ui.answerMsgBox(VbMsg::No, QStringLiteral("existiert nicht. Neu anlegen?"));
    EXPECT_FALSE(EnsureFolderExists(ctx.ui, target));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/NEU")));
    // Two levels are missing, yet a single Yes is enough: the question names the full target and
    // both levels are then created.
    ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Das Verzeichnis \r\n") + target);
    EXPECT_TRUE(EnsureFolderExists(ctx.ui, target));
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Index 0 is the question answered with No, index 1 the one answered with Yes. The check for
    // the existing folder added no call.
    EXPECT_EQ(ui.calls()[1].title, "Neues Verzeichnis");
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

TEST(ShellHelpers, VersionTextSysInfoAndSpecialFolders)
{
    AppContext ctx;
    SettingsRuntimeDefaults defaults;
    // A leftover value, to show that BuildVersionText() empties the comment and does not merely
    // leave it unset.
    defaults.DefaultArchiveFormComment = QStringLiteral("alt");
    BuildVersionText(defaults);
    EXPECT_EQ(defaults.DefaultArchiveFormCopyRight, QStringLiteral("MOX Desk 1.52 © KTolm Quillwork 2026"));
    EXPECT_TRUE(defaults.DefaultArchiveFormComment.isEmpty());

    ScriptedUi ui;
    ctx.ui = &ui;
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("Systeminformationen sind momentan nicht verfügbar"));
    StartSysInfo(ctx.ui);
    EXPECT_EQ(ui.calls()[0].style, VbMsg::OKOnly);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    EXPECT_FALSE(GetSpecialFolderPath(5, true).isEmpty());
    // A number without a folder gives an empty path, which callers have to check before they
    // append a name.
    EXPECT_TRUE(GetSpecialFolderPath(99, false).isEmpty());
    EXPECT_TRUE(
        BrowseForFolder(ctx.ui, QStringLiteral("x"), QStringLiteral("/")).isEmpty()); // cancelled: no answer scripted
}

TEST(ShellOpen, AddressesMissingFilesAndAssociations)
{
    QTemporaryDir tmp;
    const QString doc = tmp.path() + QStringLiteral("/Bericht mit Blanks.txt");
    touch(doc);
    struct Row
    {
        const char* name;
        QString document;
        QString association;
        ScriptedUi::Kind expect;
        int calls;
    };
    // The web address has no association and is still opened directly, whereas a local file
    // without one goes to the chooser. For the missing file the expected kind is not looked at,
    // because the number of calls is 0.
    const Row rows[] = {
        {"web address", QStringLiteral("https://www.example.org/"), QString(), ScriptedUi::Kind::OpenDocument, 1},
        {"associated file", doc, QStringLiteral("org.gnome.TextEditor.desktop"), ScriptedUi::Kind::OpenDocument, 1},
        {"no association: Open-With", doc, QString(), ScriptedUi::Kind::OpenWith, 1},
        {"missing file: nothing", tmp.path() + QStringLiteral("/fehlt.txt"), QString(), ScriptedUi::Kind::OpenWith, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScriptedUi ui;
        // The lookup is passed in as a function, so the row decides the association and not the
        // desktop the test runs on.
        ShellOpen::open(ui, r.document, [&](const QString&) { return r.association; });
        ASSERT_EQ(ui.calls().size(), r.calls);
        if (r.calls) {
            EXPECT_EQ(ui.calls()[0].kind, r.expect);
            EXPECT_EQ(ui.calls()[0].text, r.document);
        }
    }
}

TEST(Tools, ExternalApplicationArgumentVectors)
{
    AppContext ctx;
    RecordingMainWindow panes;
    panes.panes = true;
    ctx.mainWindow = &panes;
    QTemporaryDir tmp;
    const QString left = tmp.path() + QStringLiteral("/Archiv A");
    // Blanks, quotes and "&" in a folder name must not split the argument. The command line
    // therefore has to be cut into arguments before the placeholders are filled in.
    const QString quoted = tmp.path() + QStringLiteral("/a\" & touch x \"b");
    ctx.session.FileViewPath = quoted;
    ctx.session.LeftArchive = DvArchive(); // an archive that cannot be read gives "/"
    struct Row
    {
        const char* name;
        QString commandLine;
        // 0 is the left pane, 1 the right pane and 2 the file view. The value matters only when
        // the command line has no placeholder.
        int activeView;
        // With 1, %R stands for the file view's path; with 0 it stands for the folder of the right
        // archive.
        qint16 viewMode;
        QStringList expect;
    };
    // Traced for the third row: the quotes keep "/opt/Mein Tool/run" together as the program, then
    // %l inside "--cmp=%l" becomes the left folder "/", which gives the single argument "--cmp=/".
    const Row rows[] = {
        {"placeholders in any case, right pane as file view",
         QStringLiteral("/usr/bin/Diff.exe %L %R"),
         0,
         1,
         {QStringLiteral("/usr/bin/Diff.exe"), QStringLiteral("/"), quoted + u'/'}},
        {"no placeholder: the active pane's folder as one argument",
         QStringLiteral("Notepad.exe"),
         2,
         0,
         {QStringLiteral("Notepad.exe"), quoted + u'/'}},
        {"quoted program with blanks",
         QStringLiteral("\"/opt/Mein Tool/run\" --cmp=%l"),
         2,
         1,
         {QStringLiteral("/opt/Mein Tool/run"), QStringLiteral("--cmp=/")}},
        {"empty: nothing", QString(), 2, 0, {}},
        {"unknown pane: nothing", QStringLiteral("x"), 7, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingLauncher launcher;
        // RunExternalApp() is given no launcher, so the scope puts the recorder in force for this
        // row. It is declared after the launcher and thus ends before the launcher is destroyed.
        ProcessLauncher::Scope scope(launcher);
        ctx.settings.ExternalApplication = r.commandLine;
        ctx.settings.ViewMode = r.viewMode;
        panes.active = r.activeView;
        RunExternalApp(ctx);
        if (r.expect.isEmpty()) {
            EXPECT_TRUE(launcher.starts.isEmpty());
            continue;
        }
        ASSERT_EQ(launcher.starts.size(), 1);
        // Program and arguments are joined into one list, so a wrong split between the two shows
        // up as well.
        EXPECT_EQ(QStringList{launcher.starts[0].program} + launcher.starts[0].arguments, r.expect);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x")));
    (void)left;
}

TEST(Tools, EditorCommandsHelpAndWebSite)
{
    AppContext ctx;
    RecordingMainWindow panes;
    panes.panes = true;
    ctx.mainWindow = &panes;
    QTemporaryDir tmp;
    // The quotes belong to the setting and not to the program name. What follows them, "-n", has
    // to come before the file path in the argument list.
    ctx.settings.TextEditor = QStringLiteral("\"/opt/my editor/ed\" -n");
    ctx.session.FileViewPath = tmp.path();
    RecordingLauncher launcher;
    ProcessLauncher::Scope scope(launcher);

    // F3 on a folder or the parent entry starts nothing; on a file the editor gets its path.
    panes.lists[2] = {{QStringLiteral("Ordner"), QString(), QStringLiteral("T2I1"), 2, true}};
    ViewFileInNotepad(ctx);
    EXPECT_TRUE(launcher.starts.isEmpty());
    // The name itself contains quotes, which must reach the editor unchanged and within one
    // argument.
    panes.lists[2] = {{QStringLiteral("Notiz \"1\".txt"), QString(), QStringLiteral("T3I1"), 3, true}};
    ViewFileInNotepad(ctx);
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, "/opt/my editor/ed");
    EXPECT_EQ(launcher.starts[0].arguments, (QStringList{"-n", tmp.path() + "/Notiz \"1\".txt"}));

    ScriptedUi ui;
    ctx.ui = &ui;
    panes.active = 2;
    // The answers are used in order: the first CreateNewTextFile() gets a name, the second a
    // cancelled input box.
    ui.answerInputBox(QStringLiteral("neu.txt"), QStringLiteral("Neue Datei: "));
    ui.answerInputBox(std::nullopt);
    CreateNewTextFile(ctx);
    CreateNewTextFile(ctx);
    // One start comes from viewing the note and one from the new file; the cancelled input adds
    // none.
    ASSERT_EQ(launcher.starts.size(), 2);
    EXPECT_EQ(launcher.starts[1].arguments.last(), tmp.path() + "/neu.txt");
    EXPECT_EQ(ui.calls()[0].title, "Editor");

    ShowHelpFile(ctx.ui);
    OpenWebSite(ctx.ui);
    EXPECT_TRUE(HelpFilePath().endsWith("/help/MoxDeskMain.html"));
    EXPECT_TRUE(QFileInfo::exists(HelpFilePath()));
    // The help page goes to the desktop or to the Open-With chooser, as the machine's associations say.
    int help = 0, web = 0;
    // The loop looks at all recorded calls, since the earlier input boxes are in the same list. A
    // comparison adds 1 when true, so each sum is a number of matching calls; for the help page
    // the kind of call is left open.
    for (const auto& call : ui.calls()) {
        help += call.text == HelpFilePath();
        web += call.kind == ScriptedUi::Kind::OpenDocument && call.text == "https://www.example.org/moxdesk/";
    }
    EXPECT_EQ(help, 1);
    EXPECT_EQ(web, 1);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

using ToolsOnArchives = DemoFixture;

TEST_F(ToolsOnArchives, PaneFoldersKeepTheirCaseAndStaySingleArguments)
{
    AppContext ctx;
    RecordingMainWindow panes;
    panes.panes = true;
    ctx.mainWindow = &panes;
    ctx.session.LeftArchive = archive(tree.vertrieb);
    ctx.session.RightArchive = archive(tree.adminIn);
    // In this mode %R comes from the right archive, so no file view path needs to be set.
    ctx.settings.ViewMode = 0;
    // The capital letters in "Meld" and "--Left" show that finding placeholders in any case does
    // not change the case of the rest.
    ctx.settings.ExternalApplication = QStringLiteral("Meld --Left=%l %R");
    RecordingLauncher launcher;
    ProcessLauncher::Scope scope(launcher);
    RunExternalApp(ctx);
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, "Meld");
    EXPECT_EQ(launcher.starts[0].arguments, (QStringList{"--Left=" + tree.vertrieb + "/", tree.adminIn + "/"}));
    // The active archive pane's folder when there is no placeholder.
    ctx.settings.ExternalApplication = QStringLiteral("Diff");
    panes.active = 1;
    RunExternalApp(ctx);
    // The launcher is still the one from the first run, so the second start is at index 1.
    EXPECT_EQ(launcher.starts[1].arguments, QStringList{tree.adminIn + "/"});
}

/*
 * Tests the commands that move the archive panes and the file pane and keep them in step. Each
 * command gets the application context, whose session holds the current archives and folder, and a
 * window interface that lists the panes. Here a fake window builds its rows from the real demo
 * folders and logs its calls, while a scripted UI supplies the dialog answers. Answers are queued
 * before the command that needs them, and ui.done() at the end shows that none was left over.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "panes/listrows.h"
#include "panes/navigation.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"
#include "recording_errorlog.h"
#include "table_rows.h"

using namespace Qt::StringLiterals;

namespace {

/** A main window that lists folders and archives the simple way and records what it was asked. */
struct FakeWindow : NavWindow
{
    explicit FakeWindow(AppContext& c)
        : ctx(c)
    {
        // Pane 0 is the left archive, 1 the right archive and 2 the file pane. File rows keep
        // their key in the first column and the tag in the third; archive rows have them the other
        // way round.
        panes[2].files = true;
    }
    ListRows& rows(int view) override { return panes[view]; }
    void setActiveView(int view) override { active = view; }
    // Lists just panes 0 and 2; with the right pane active the call is only logged.
    void refreshActiveView() override
    {
        calls << u"refresh"_s;
        if (active == 2)
            listFolder();
        else if (active == 0)
            listLeft();
    }
    void updateLeftPane() override
    {
        calls << u"updateLeft"_s;
        listLeft();
    }
    void updateFSPane() override
    {
        calls << u"updateFS"_s;
        listFolder();
    }
    void readFSFolder() override
    {
        calls << u"readFS"_s;
        listFolder();
    }
    void applyViewMode() override { calls << u"viewMode"_s; }
    void showDrive(const QString& drive, bool select) override
    {
        calls << u"drive "_s + drive + (select ? u"+"_s : u""_s);
    }
    // Knows a single mount point, which a test can change; paths outside it belong to "/".
    QString driveOf(const QString& path) const override { return path.startsWith(mount) ? mount : u"/"_s; }
    void keepSelectionShown(int view) override { calls << u"keep "_s + QString::number(view); }

    // Rebuilds the rows from disk, so an earlier selection is lost, as it would be after a real
    // read. Folder keys end in a slash, file keys are bare names. The folder tags and the file
    // tags are fixed texts and do not give a row's position.
    void listFolder()
    {
        TableRows& r = panes[2];
        r.rows.clear();
        QDir dir(ctx.session.FileViewPath);
        r.rows << TableRows::Row{u".."_s, u" [..]"_s, u"T1I0"_s};
        for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            r.rows << TableRows::Row{AddBackslash(dir.filePath(d)), d, u"T2I4"_s};
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
            r.rows << TableRows::Row{f, f, u"T3I8"_s};
    }
    // If the archive cannot be read, just the parent row remains. The tag offset comes from the
    // rows already present: the first message gets T3I8, the next T3I16.
    void listLeft()
    {
        TableRows& r = panes[0];
        r.rows.clear();
        r.rows << TableRows::Row{u"T1I0"_s, u"[..]"_s, u".."_s};
        if (auto items = ctx.session.LeftArchive.Items())
            for (quint32 n : items->numbers())
                r.rows << TableRows::Row{u"T3I"_s + QString::number(8 * r.rows.size()), u"m"_s,
                                         u"R"_s + QString::number(n)};
    }

    AppContext& ctx;
    TableRows panes[3];
    int active = 0;
    QStringList calls;
    QString mount = u"/nirgends/"_s;
};

// Both panes start at the root archive, so a test needs to set only what it wants to see change.
// ctx is declared before w because w keeps a reference to it.
struct Navigation : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10;
        ctx.session.RootArchive = srv.GetArchiveByType(0).value();
        ctx.session.LeftArchive = ctx.session.RightArchive = ctx.session.RootArchive;
        ctx.ui = &ui;
    }
    AppContext ctx;
    ScriptedUi ui;
    FakeWindow w{ctx};
};

} // namespace

TEST_F(Navigation, RootsOfTheArchivePanesAndTheVolume)
{
    // Moved away from the root first, so that the return is visible. The last argument chooses the
    // pane: false is the right one, true the left.
    ctx.session.RightArchive = archive(tree.vertrieb);
    EXPECT_TRUE(GoToArchiveRoot(ctx, w, false));
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID(), ctx.session.RootArchive.ArchiveID());
    EXPECT_EQ(w.active, 1);
    EXPECT_TRUE(GoToUserRoot(ctx, w, true));
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.archiveRoot + u"/user/"_s + tree.adminUid);
    ctx.op.Busy = true;
    EXPECT_FALSE(GoToUserRoot(ctx, w, false)); // guarded while busy
    ctx.op.Busy = false;

    w.mount = m_tmp.path() + u"/"_s;
    ctx.session.FileViewPath = tree.vertrieb + u"/"_s;
    GoFSToDriveRoot(ctx, w);
    EXPECT_EQ(ctx.session.FileViewPath, w.mount);
    EXPECT_EQ(w.active, 2);
    GoFSToDriveRoot(ctx, w); // in the root it stays there
    EXPECT_EQ(ctx.session.FileViewPath, w.mount);
    ctx.session.FileViewDrive = u"/media/usb"_s;
    // A path that does not exist has no usable volume of its own, so the session's FileViewDrive
    // is returned instead of the "/" that driveOf would give.
    EXPECT_EQ(GetRootFolder(ctx, w, u"/gibt/es/nicht/"_s), u"/media/usb"_s);
    EXPECT_TRUE(ui.done());
}

TEST_F(Navigation, NewFolder)
{
    ctx.session.FileViewPath = m_tmp.path() + u"/"_s;
    w.active = 2;
    ui.answerInputBox(u"Projekte"_s, u"Verzeichnisname :"_s);
    CreateNewFSFolder(ctx, w);
    ASSERT_TRUE(QDir(m_tmp.path() + u"/Projekte"_s).exists());
    // The new folder is selected after the pane has been read again, so the user finds it at once.
    ASSERT_EQ(w.panes[2].selected().size(), 1);
    EXPECT_EQ(w.panes[2].text(w.panes[2].selected()[0]), u"Projekte"_s);

    // The box says what failed, with the whole name; the log says why.
    const struct
    {
        QString name;
        QString reason;
    } refused[] = {
        {u"Projekte"_s, u"Datei oder Ordner existiert bereits"_s},
        {u"../Draussen"_s, u"Name enthält \"/\""_s},
        {QString(257, u'n'), u"Name zu lang"_s},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name.toStdString());
        w.calls.clear();
        // A new log for each case, so the count of 1 covers this attempt alone.
        RecordingErrorLog log;
        ui.answerInputBox(c.name);
        ui.answerMsgBox(1);
        CreateNewFSFolder(ctx, w);
        EXPECT_EQ(ui.calls().last().text, u"Fehler bei Anlegen des Verzeichnisses "_s + c.name);
        EXPECT_TRUE(w.calls.isEmpty()); // the pane is left as it was
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.entries[0].subject, m_tmp.path() + u"/"_s + c.name);
        EXPECT_EQ(log.entries[0].text, c.reason);
    }
    EXPECT_FALSE(QDir(m_tmp.path() + u"/../Draussen"_s).exists());
    // No value means the input was cancelled. The pane is still refreshed, and that drops the
    // selection of Projekte.
    ui.answerInputBox(std::nullopt);
    CreateNewFSFolder(ctx, w);
    EXPECT_EQ(w.calls.last(), u"refresh"_s);
    EXPECT_TRUE(w.panes[2].selected().isEmpty());
    EXPECT_TRUE(ui.done());
}

TEST_F(Navigation, ArchiveAndFolderInStep)
{
    // The left archive's folder in the file pane, and back.
    ctx.session.LeftArchive = archive(tree.adminIn);
    // Mode 0 makes the switch visible: the command has to set mode 1 and have the window apply it
    // before the file pane can be used.
    ctx.settings.ViewMode = 0;
    SyncFSViewToArchiveDir(ctx, w);
    EXPECT_EQ(ctx.session.FileViewPath, tree.adminIn + u"/"_s);
    EXPECT_EQ(ctx.settings.ViewMode, 1);
    EXPECT_TRUE(w.calls.contains(u"viewMode"_s));
    EXPECT_EQ(w.active, 0);

    ctx.session.LeftArchive = ctx.session.RootArchive;
    ctx.session.FileViewPath = tree.vertrieb + u"/"_s;
    OpenFSDirAsArchive(ctx, w);
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.vertrieb);
    EXPECT_EQ(w.active, 2);

    ctx.session.FileViewPath = m_tmp.path() + u"/"_s;
    ui.answerMsgBox(1, u"Das Verzeichnis \r\n"_s + m_tmp.path()
                           + u"/\r\n ist kein MOX-Archiv oder es besteht kein Zugriffsrecht."_s);
    OpenFSDirAsArchive(ctx, w);
    // After the refusal the left pane keeps the archive it had from the successful call.
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.vertrieb);
    EXPECT_EQ(ui.calls().last().title, u"Unbekanntes Verzeichnis"_s);
    EXPECT_TRUE(ui.done());
}

TEST_F(Navigation, DataFilesAndTheirEntries)
{
    ctx.session.LeftArchive = archive(tree.adminIn);
    w.listLeft();
    // The parent row and at least two messages are needed, because the test marks rows[2].
    // selected() counts from 1, so that row is reported as 3.
    ASSERT_GE(w.panes[0].count(), 3);
    w.panes[0].rows[2].selected = true;

    // The message's data file is selected in the file pane; the message stays marked.
    ShowPhysicalFileOfEntry(ctx, w);
    EXPECT_EQ(ctx.session.FileViewPath, tree.adminIn + u"/"_s);
    ASSERT_EQ(w.panes[2].selected().size(), 1);
    const QString file = w.panes[2].key(w.panes[2].selected()[0]);
    EXPECT_TRUE(file.endsWith(u".001"_s)) << file.toStdString();
    EXPECT_EQ(w.panes[0].selected(), QList<int>{3});
    EXPECT_TRUE(w.calls.contains(u"keep 0"_s));
    // The same folder is not read again.
    w.calls.clear();
    ShowPhysicalFileOfEntry(ctx, w);
    EXPECT_FALSE(w.calls.contains(u"readFS"_s));

    // And back: the file finds its message.
    ResetViewSelection(w.panes[0], false);
    // The marking was cleared just before, so row 3 can only come from the search by file name.
    FindEntryOfFSFile(ctx, w, tree.adminIn + u"/"_s + file, true);
    EXPECT_EQ(w.panes[0].selected(), QList<int>{3});
    EXPECT_EQ(w.active, 0);

    // A folder that is no archive, and a file without an entry.
    ui.answerMsgBox(1, u" ist kein MOX-Archiv."_s);
    FindEntryOfFSFile(ctx, w, m_tmp.path() + u"/x.001"_s, true);
    ui.answerMsgBox(1, u"Die Datei Zzz.001 hat keinen MOX-Eintrag"_s);
    FindEntryOfFSFile(ctx, w, tree.adminIn + u"/Zzz.001"_s, true);
    // A failed search also removes the earlier marking, so no message looks like the match.
    EXPECT_TRUE(w.panes[0].selected().isEmpty());
    EXPECT_EQ(ui.calls().last().title, u"Unbekannte Datei"_s);

    // A row that is no message: no data file.
    ResetViewSelection(w.panes[0], false);
    // Row 0 is the parent entry, which has no record number and so no data file.
    w.panes[0].rows[0].selected = true;
    ui.answerMsgBox(1, u"Es wurde keine Datei zum Nachrichten-Eintrag gefunden."_s);
    ShowPhysicalFileOfEntry(ctx, w);
    EXPECT_EQ(ui.calls().last().title, u"Kein Datei-Eintrag"_s);
    EXPECT_TRUE(ui.done());
}

TEST_F(Navigation, FolderOfASubArchive)
{
    ctx.session.LeftArchive = archive(common());
    // Rows are written by hand as tag, caption, key and selected flag. The sub-archive is the
    // second row, hence the 2 below.
    w.panes[0].rows = {{u"T1I0"_s, u"[..]"_s, u".."_s}, {u"T2I8A"_s, u"Vertrieb"_s, tree.vertrieb, true}};
    ShowPhysicalDirOfArchive(ctx, w);
    EXPECT_EQ(ctx.settings.ViewMode, 1);
    // The pane shows the folder that contains the sub-archive, with the sub-archive's own folder
    // marked, and does not go into it.
    EXPECT_EQ(ctx.session.FileViewPath, common() + u"/"_s);
    ASSERT_EQ(w.panes[2].selected().size(), 1);
    EXPECT_EQ(w.panes[2].key(w.panes[2].selected()[0]), tree.vertrieb + u"/"_s);
    EXPECT_EQ(w.panes[0].selected(), QList<int>{2});
}

TEST_F(Navigation, PathBoxTexts)
{
    // With shown set, the mount prefix is replaced by the share: /mnt/srv/Archiv/ becomes
    // //srv/data/Archiv/. With shown off or an empty share the local path stays. A missing closing
    // slash is added, as in the second case.
    struct Case
    {
        const char* path;
        const char* mount;
        const char* share;
        bool shown;
        const char* text;
    } cases[] = {
        {"/mnt/srv/Archiv/", "/mnt/srv", "//srv/data", true, "//srv/data/Archiv/"},
        {"/mnt/srv/Archiv", "/mnt/srv", "//srv/data", false, "/mnt/srv/Archiv/"},
        {"/home/Daten/", "/", "", true, "/home/Daten/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            FSViewPathText(QString::fromUtf8(c.path), QString::fromUtf8(c.mount), QString::fromUtf8(c.share), c.shown),
            QString::fromUtf8(c.text));
    }
    const DvArchive v = archive(tree.vertrieb);
    EXPECT_EQ(ArchivePathText(ctx, v, false), tree.vertrieb + u"/"_s);
    EXPECT_EQ(ArchivePathText(ctx, v, true), v.FullPath().value());
}

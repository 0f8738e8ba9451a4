/*
 * Tests how a second program start passes its command line to the running instance through a file,
 * and what becomes of the work folder over a start, a restart and an exit. For the hand-over the
 * test binary starts itself again with a filter that selects one child test; folder, lines and
 * repeat count travel in environment variables. That child writes the file into the runtime folder
 * of the fixture, where the parent's Startup finds it, acts on it and removes it. The work folder
 * tests store a TempDirPath before the start, since the start decides from it which folder to use,
 * and then check the disk and the stored setting.
 */
#include "startup_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings section of the server DEMO; the work folder tests store TempDirPath here before a start
// and read it back after the exit.
const QString kServer = QStringLiteral("ServerSettings_DEMO");

// Run as a second process by the tests below: writes the hand-over file of its command line.
TEST(HandOverChild, WritesItsLine)
{
    const QString folder = qEnvironmentVariable("MOX_HANDOVER_FOLDER");
    // In a normal run of the whole binary the variable is unset, so this test skips itself instead
    // of writing into a folder that nobody named.
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as the second process of a hand-over test";
    const int times = qEnvironmentVariableIntValue("MOX_HANDOVER_TIMES");
    // Splitting an empty text still gives one empty element, so the modulo in the loop never
    // divides by zero and a start without arguments is written as an empty line.
    const QStringList lines = qEnvironmentVariable("MOX_HANDOVER_LINES").split(u'|');
    AppContext ctx;
    // The child keeps settings files of its own, so it does not write into the store whose values
    // the parent checks.
    SettingsStore store(
        {folder + QStringLiteral("/child-user.sqlite"), folder + QStringLiteral("/child-machine.sqlite")});
    InstanceLock lock(folder);
    FakeHost host;
    for (int i = 0; i < times; ++i) {
        // The command line is a constructor argument, so each round needs a new Startup. With two
        // lines the even rounds write the first and the odd rounds the second.
        Startup s(ctx, store, host, lines[i % lines.size()], &lock);
        s.WriteHandOverFile();
    }
}

// The test process plays the running instance and secondStart() supplies a real second process, so
// that file access really crosses a process border.
class HandOverTest : public StartupFixture
{
protected:
    /** Runs the second process and waits for it; lines separated by "|". */
    QProcess* secondStart(const QString& lines, int times, bool wait = true)
    {
        // The caller owns the process; the tests put it into a unique_ptr at once. With wait =
        // false it is still running on return, and the caller has to wait for it and check its
        // exit code.
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MOX_HANDOVER_FOLDER"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("MOX_HANDOVER_LINES"), lines);
        env.insert(QStringLiteral("MOX_HANDOVER_TIMES"), QString::number(times));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=HandOverChild.WritesItsLine")});
        EXPECT_TRUE(p->waitForStarted(30000));
        if (wait) {
            EXPECT_TRUE(p->waitForFinished(120000));
            // A failed check inside the child shows up here as an exit code other than 0, with the
            // child's own test output as the message.
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
        }
        return p;
    }
};

TEST_F(HandOverTest, ALineFromAnotherProcessIsHandledOnce)
{
    Startup& s = started();
    EXPECT_FALSE(s.HandleHandOver());
    std::unique_ptr<QProcess> p(secondStart(QStringLiteral("-c ") + demo().vertrieb, 1));
    ASSERT_TRUE(s.HandOverFileExists());
    // The file holds the line as UTF-8 closed by CR LF. The line end is what makes an empty
    // command line differ from an empty file.
    EXPECT_EQ(readBytes(s.handOverFilePath()), QByteArray("-c ") + demo().vertrieb.toUtf8() + "\r\n");
    EXPECT_TRUE(s.HandleHandOver());
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value_or(QString()), demo().vertrieb);
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value_or(QString()), demo().vertrieb);
    EXPECT_FALSE(s.HandOverFileExists());
    // Handling the line also removed the file, so a second call finds nothing and must not open
    // the archive again.
    EXPECT_FALSE(s.HandleHandOver());

    // A second start without arguments hands over an empty line: the panes fall back to the root.
    std::unique_ptr<QProcess> empty(secondStart(QString(), 1));
    EXPECT_EQ(readBytes(s.handOverFilePath()), QByteArray("\r\n"));
    EXPECT_TRUE(s.HandleHandOver());
    EXPECT_EQ(ctx.session.StartArgKind, 0);
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID(), ctx.session.RootArchive.ArchiveID());
    EXPECT_TRUE(ctx.session.FileViewPath.isEmpty());
    EXPECT_FALSE(s.ended());
}

TEST_F(HandOverTest, TheReaderNeverSeesHalfALine)
{
    // The child rewrites the file 300 times, in turn with 30000 "a" and 30000 "b", while this
    // process keeps reading. A write in place would sooner or later show a shorter line or a mix
    // of both letters; the two different lines make such a mix visible.
    Startup& s = startup();
    const QString a(30000, u'a');
    const QString b(30000, u'b');
    std::unique_ptr<QProcess> p(secondStart(a + u'|' + b, 300, false));
    int reads = 0;
    while (p->state() != QProcess::NotRunning) {
        const QString line = s.ReadHandOverFile();
        // An empty result means there was nothing to read at that moment and is not counted.
        if (!line.isEmpty()) {
            ++reads;
            ASSERT_TRUE(line == a || line == b) << "length " << line.size();
        }
        // Does more than pace the loop: no event loop runs here, so this call is what lets
        // QProcess notice the end of the child and change its state.
        p->waitForFinished(1);
    }
    EXPECT_EQ(p->exitCode(), 0);
    // Without at least one line read the loop would have proved nothing.
    EXPECT_GT(reads, 0);
}

TEST_F(HandOverTest, HandedOverBatchStartIsIgnored)
{
    Startup& s = started();
    std::unique_ptr<QProcess> p(secondStart(QStringLiteral("-b:x.txt"), 1));
    // The line counts as handled, so it is used up, but the running instance does not turn into a
    // batch run and does not end.
    EXPECT_TRUE(s.HandleHandOver());
    EXPECT_FALSE(ctx.session.BatchMode);
    EXPECT_TRUE(ctx.session.BatchFileName.isEmpty());
    EXPECT_FALSE(s.ended());
}

TEST_F(HandOverTest, HandedOverUninstallEndsThroughTheShutdown)
{
    Startup& s = started();
    // Makes sure the file type is registered before the hand-over; otherwise its absence
    // afterwards would say nothing about the uninstall.
    ASSERT_EQ(store->KeyExists(RegRoot::ClassesRoot, QStringLiteral(".qvr")), RegOk);
    std::unique_ptr<QProcess> p(secondStart(QStringLiteral("-u"), 1));
    EXPECT_TRUE(s.HandleHandOver());
    EXPECT_TRUE(s.ended());
    EXPECT_NE(store->KeyExists(RegRoot::ClassesRoot, QStringLiteral(".qvr")), RegOk);
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("TICIntegration")), SettingValue(QStringLiteral("0")));
    // Saved and logged off, as every other end of a running instance.
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("LastUsedServer")), SettingValue(QStringLiteral("DEMO")));
    EXPECT_FALSE(ctx.session.DvSession.Description().has_value());
}

TEST_F(HandOverTest, SecondStartHandsOverAndEndsWithoutLogoffOrSave)
{
    // A lock object in this same process is enough to play the first instance, because the lock
    // treats another object's hold as another instance.
    InstanceLock running(path(QStringLiteral("runtime")));
    ASSERT_TRUE(running.tryLock());
    Startup& s = startup(QStringLiteral("  -r  "));
    s.Main();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(host->mainWindowsShown, 0);
    // The blanks around the argument are gone: "  -r  " arrives as "-r" and CR LF.
    EXPECT_EQ(readBytes(s.handOverFilePath()), QByteArray("-r\r\n"));
    EXPECT_EQ(host->activations, QStringList{QStringLiteral("MOX Desk 1.52 - Anna Admin (anna@example.invalid)")});
    EXPECT_TRUE(ctx.session.DvSession.Description().has_value()); // not logged off
    // No text value is stored, whereas a running instance that ends leaves "DEMO" here.
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("LastUsedServer")).kind(), SettingValue::Kind::Other);
}

TEST_F(HandOverTest, ShutDownRemovesALineNobodyPickedUp)
{
    Startup& s = started();
    std::unique_ptr<QProcess> p(secondStart(QStringLiteral("-r"), 1));
    ASSERT_TRUE(s.HandOverFileExists());
    s.ShutDown();
    EXPECT_FALSE(s.HandOverFileExists());
}

class WorkFolderTest : public StartupFixture
{};

TEST_F(WorkFolderTest, OnlyTheProgramsOwnFolderIsEverDeleted)
{
    const QString userDir = path(QStringLiteral("Eigene Arbeit"));
    const QString missing = path(QStringLiteral("neu"));
    const QString defaultFolder = path(QStringLiteral("tmp")) + QStringLiteral("/$$MoxDesk-%1/").arg(::geteuid());
    // Covers the ways to choose the work folder. An existing folder gets a subfolder "$$MoxDesk/",
    // and that longer path is stored; a missing one with a parent is created and used itself; an
    // empty or uncreatable one leads to the default under tmp, where the uncreatable path stays
    // stored. The root case creates its folder directly under "/", so the user running the test
    // must be allowed to write there.
    const struct
    {
        const char* name;
        QString tempDirPath;
        QString workFolder;  // expected TempFolder
        QString storedAfter; // TempDirPath after the exit
        QStringList intact;  // must exist after start, restart and exit
    } cases[] = {
        {"a user folder with a file",
         userDir,
         userDir + QStringLiteral("/$$MoxDesk/"),
         userDir + QStringLiteral("/$$MoxDesk/"),
         {userDir, userDir + QStringLiteral("/keep.txt")}},
        {"the root",
         QStringLiteral("/"),
         QStringLiteral("/$$MoxDesk/"),
         QStringLiteral("/$$MoxDesk/"),
         {QStringLiteral("/etc"), QStringLiteral("/tmp")}},
        {"empty", QString(), defaultFolder, defaultFolder, {}},
        {"uncreatable",
         QStringLiteral("/no/such/parent/work"),
         defaultFolder,
         QStringLiteral("/no/such/parent/work"),
         {}},
        {"missing with a parent", missing, missing + u'/', missing + u'/', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew in each round, so that every case proves that the user's file survives, even
        // where TempDirPath points elsewhere.
        QDir().mkpath(userDir);
        writeBytes(userDir + QStringLiteral("/keep.txt"), "mine");
        store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MajorVersion"), qint32(1));
        store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MinorVersion"), qint32(52));
        store->SaveUserSetting(kServer, QStringLiteral("TempDirPath"), c.tempDirPath);

        Startup& s = started();
        const QString work = ctx.session.TempFolder;
        EXPECT_EQ(work, c.workFolder);
        struct stat st
        {};
        ASSERT_EQ(::lstat(QFile::encodeName(work).constData(), &st), 0);
        // The work folder must be closed to other users, whichever way it was chosen.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        writeBytes(work + QStringLiteral("mail.eml"), "tmp");

        // The flag has to be set before RestartSession(). The restart keeps the same folder path
        // but must clear out the mail file left in it.
        ctx.session.Restarting = true;
        s.RestartSession();
        EXPECT_EQ(ctx.session.TempFolder, work);
        EXPECT_FALSE(QFile::exists(work + QStringLiteral("mail.eml")));
        for (const QString& p : c.intact)
            EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();

        s.ShutDown();
        // The exit removes the work folder itself, while the folder the user named and its
        // neighbours stay.
        EXPECT_FALSE(QFileInfo::exists(work));
        for (const QString& p : c.intact)
            EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_EQ(user(kServer, QStringLiteral("TempDirPath")), SettingValue(c.storedAfter));
        EXPECT_EQ(readBytes(userDir + QStringLiteral("/keep.txt")), QByteArray("mine"));
    }
}

TEST_F(WorkFolderTest, AFolderThatIsNotOursIsNeverUsedAsIs)
{
    // A foreign "$$MoxDesk" folder inside the named folder: the run falls back to a private one.
    const QString named = path(QStringLiteral("geteilt"));
    QDir().mkpath(named + QStringLiteral("/$$MoxDesk"));
    writeBytes(named + QStringLiteral("/$$MoxDesk/fremd.txt"), "x");
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MajorVersion"), qint32(1));
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MinorVersion"), qint32(52));
    store->SaveUserSetting(kServer, QStringLiteral("TempDirPath"), named);
    Startup& s = started();
    EXPECT_FALSE(ctx.session.TempFolder.startsWith(named));
    s.ShutDown();
    EXPECT_EQ(readBytes(named + QStringLiteral("/$$MoxDesk/fremd.txt")), QByteArray("x"));
    // Unlike an existing folder that can be used, the refused one leaves the stored path as the
    // user entered it.
    EXPECT_EQ(user(kServer, QStringLiteral("TempDirPath")), SettingValue(named));
}

} // namespace

// A "-b:" start: no window even when it fails, one line saying why, and the run's status as exit code.
#include "batch/batchrunner.h"
#include "startup_fixture.h"

using namespace Qt::StringLiterals;

namespace {

class BatchStart : public StartupFixture
{
protected:
    /** Main() of a batch start; its stderr lines are collected. */
    Startup& runBatch(const QString& line)
    {
        Startup& s = startup(line);
        s.setBatchMessageSink([this](const QString& text) { lines << text; });
        s.Main();
        return s;
    }

    QStringList lines;
};

} // namespace

TEST_F(BatchStart, RunsTheControlFileInsteadOfTheMainWindow)
{
    const QString dst = path(u"export"_s);
    QDir().mkpath(dst);
    const QString job = path(u"job.txt"_s);
    writeBytes(job, QString(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb\r\ndstdirectory="_s + dst
                            + u"\r\nonlyatt=y\r\n"_s)
                        .toLatin1());
    Startup& s = runBatch(u"-b:"_s + job);
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), BatchExit::Done) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(host->calls.contains(u"ShowMainWindow"_s));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_TRUE(QFileInfo(dst + u"/Vertrieb"_s).isDir());
    // Its work folder goes with it.
    EXPECT_FALSE(ctx.session.TempFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ctx.session.TempFolder));
}

TEST_F(BatchStart, FailuresEndWithTheirStatusAndOneLine)
{
    struct Case
    {
        const char* name;
        QString line;
        const char* login;
        int status;
    };
    const Case cases[] = {
        {"control file missing", u"-b:"_s + path(u"fehlt.txt"_s), "admin", BatchExit::Unreadable},
        {"logon refused: no box, no server dialog", u"-b:"_s + path(u"job.txt"_s), "niemand", BatchExit::NoStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ui.clear();
        qputenv("MOXDESK_LOGIN", c.login);
        Startup& s = runBatch(c.line);
        EXPECT_TRUE(s.ended());
        EXPECT_EQ(s.exitCode(), c.status);
        EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(ui.calls().isEmpty());
        EXPECT_FALSE(host->calls.contains(u"ShowChDvServer"_s));
        EXPECT_FALSE(host->calls.contains(u"ShowMainWindow"_s));
    }
}

TEST_F(BatchStart, AnotherInstanceIsNotHandedTheControlFile)
{
    InstanceLock running(path(u"runtime"_s));
    ASSERT_TRUE(running.tryLock());
    Startup& s = runBatch(u"-B:"_s + path(u"job.txt"_s));
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), BatchExit::OtherInstance);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_FALSE(s.HandOverFileExists());
    EXPECT_TRUE(host->activations.isEmpty());
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(BatchStart, SettingsOfThisVersionSurviveTheNextBatchStart)
{
    // Nothing stored yet, as where only scheduled runs start the program: the first start drops
    // the settings of no known version and keeps the record that what is left is this version's.
    const QString job = path(u"fehlt.txt"_s);
    runBatch(u"-b:"_s + job);
    EXPECT_EQ(user(u"Information"_s, u"MajorVersion"_s), SettingValue(qint32(1)));
    EXPECT_EQ(user(u"Information"_s, u"MinorVersion"_s), SettingValue(qint32(52)));

    // What "-w2" writes between two runs: it ends before any settings are loaded and records no version.
    store->SaveUserSetting(u"GlobalSettings"_s, u"SaveCmdLineInFile"_s, qint32(2));
    store->SaveUserSetting(u"Options"_s, u"SizeCheck"_s, qint32(7));
    runBatch(u"-b:"_s + job);
    EXPECT_EQ(user(u"GlobalSettings"_s, u"SaveCmdLineInFile"_s), SettingValue(qint32(2)));
    EXPECT_EQ(user(u"Options"_s, u"SizeCheck"_s), SettingValue(qint32(7)));
    EXPECT_EQ(ctx.settings.SizeCheck, 7);
}

TEST_F(BatchStart, OnlyACommandThatSpoolsMakesTheWorkFolder)
{
    // A search writes its list and nothing else; the export's test above makes and removes one.
    const QString job = path(u"suche.txt"_s);
    const QString list = path(u"liste.csv"_s);
    writeBytes(job, (u"command=search\r\nquery=Angebot\r\ndstfile="_s + list + u"\r\n"_s).toLatin1());
    Startup& s = runBatch(u"-b:"_s + job);
    EXPECT_EQ(s.exitCode(), BatchExit::Done) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(list).isFile());
    EXPECT_TRUE(ctx.session.TempFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(WorkFolder::defaultPath()));
}

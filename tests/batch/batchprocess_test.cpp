// The real program started with "-b:" and no display, as a scheduler starts it.
#include "batch/batchrunner.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcexport.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "small_disk.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// What a finished run left: its exit code and its stderr text. A status of -1 means it did not end
// in time, -2 that it crashed.
struct Result
{
    int status = -1;
    QString errors;
};

// The demo tree is built once and shared by the tests of the suite, while each test gets a work
// folder and an export folder of its own. A test that changes the tree has to restore it or
// measure against the state it found.
class BatchProcess : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DemoOptions o;
        o.root = qEnvironmentVariable("MOX_TEST_ROOT") + u"/ProcessDorvan"_s;
        o.adminLogin = u"admin"_s;
        o.registerServer = true; // into MOXDESK_SERVERS, which the started program inherits
        auto tree = DemoBuilder::build(o);
        ASSERT_OK(tree);
        demo() = *tree;
    }

    static DemoTree& demo()
    {
        static DemoTree tree;
        return tree;
    }

    // Skipping here also skips the test body, so a tree without the built program does not count
    // as failed.
    void SetUp() override
    {
        if (!QFileInfo(program()).isExecutable())
            GTEST_SKIP() << "moxdesk is not built";
        dst = work.path() + u"/export"_s;
        QDir().mkpath(dst);
    }

    static QString program() { return QStringLiteral(MOX_BIN_DIR) + u"/moxdesk"_s; }

    /** Runs moxdesk with the line; no display of any kind in its environment. */
    Result start(const QString& argument, const QString& executable = program())
    {
        QProcess process;
        // With an empty session the run shares the runtime, settings and cache folders of the test
        // program itself.
        launch(process, argument, {}, executable);
        return finished(process);
    }
    /**
     * Starts moxdesk with the line; no display of any kind in its environment. With session: as a
     * session of its own (its own runtime and settings folders), as a scheduled job beside an open
     * window or a second administrator runs it.
     */
    void launch(QProcess& process, const QString& argument, const QString& session = {},
                const QString& executable = program())
    {
        // Starts from the complete environment, so the server registration and the data folder
        // reach the started program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed explicitly, since the tests may themselves run on a desktop and would pass its
        // display on.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!session.isEmpty()) {
            for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
                const QString folder = work.path() + u"/sitzung-"_s + session + u'/' + QString::fromLatin1(name);
                QDir().mkpath(folder);
                // A runtime folder has to be open to its owner alone; Qt can warn about other
                // permissions on stderr, where the tests count the lines.
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                env.insert(QString::fromLatin1(name), folder);
            }
        }
        process.setProcessEnvironment(env);
        process.start(executable, {argument});
    }
    static Result finished(QProcess& process)
    {
        // Generous: the machine may be busy; the run itself takes a moment. One that ended while the
        // caller polled it has finished already, and waitForFinished says false for it.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(120'000)) {
            // The second wait lets the killed process end before its QProcess is destroyed. The
            // empty result then carries status -1.
            process.kill();
            process.waitForFinished();
            return {};
        }
        // A crash has no exit code of its own; -2 cannot be mistaken for one, as real codes are
        // not negative.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    /** An archive of count new mails "Faden 1001" on, below Archive/Allgemein. */
    static void threadArchive(const QString& name, int count)
    {
        // A failed ASSERT_OK leaves only this function, not the calling test. The caller notices
        // through its count of pages.
        auto server = DvHostAPI::OpenRoot(demo().root, {}, u"admin"_s);
        ASSERT_OK(server);
        auto parent = server->GetArchive(u"Archive/Allgemein"_s);
        ASSERT_OK(parent);
        auto a = parent->CreateSubArchive(name);
        ASSERT_OK(a);
        // The number is also the minute of the mail's date, so count must stay below 60; 30 mails
        // run from 09:01 to 09:30.
        for (int n = 1; n <= count; ++n) {
            auto it = a->NewItem(DvKind::EMail);
            ASSERT_OK(it);
            ASSERT_OK(it->SetSubject(u"Faden %1"_s.arg(1000 + n)));
            ASSERT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(u"anna@example.invalid"_s)));
            ASSERT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(9, n)))));
            ASSERT_OK(it->SetField(DvFld::FldTextContent, DvValue::fromText(u"Text %1"_s.arg(n))));
            ASSERT_OK(it->Save());
        }
    }
    /** The entry pages below folder, by the subject their name comes from ("Faden 1002" for "Faden 10021.htm" too). */
    static QMap<QString, int> pagesBySubject(const QString& folder)
    {
        QMap<QString, int> out;
        // The capture takes exactly four digits, and digits after them are left out of the key.
        // "Faden 1002.htm" and "Faden 10021.htm" both count for "Faden 1002", so a mail written
        // twice shows up as 2.
        static const QRegularExpression page(u"^(Faden 10[0-9][0-9])[0-9]*\\.htm$"_s);
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const auto m = page.match(QFileInfo(it.next()).fileName()); m.hasMatch())
                ++out[m.captured(1)];
        return out;
    }

    QString job(const QString& text)
    {
        // Counted up for each file, so several control files of one test do not overwrite each
        // other while runs still read them.
        const QString path = work.path() + u"/job"_s + QString::number(++m_jobs) + u".txt"_s;
        // Written as Latin-1, so the texts must not hold characters outside it.
        writeBytes(path, text.toLatin1());
        return path;
    }

    int outBoxCount()
    {
        // Opened anew at each call, because the mail was put there by another process.
        auto server = DvHostAPI::OpenRoot(demo().root, {}, u"admin"_s);
        return server ? server->GetArchiveByType(102)->Items()->Count() : -1;
    }

    // Lies below the test root and is deleted together with the fixture.
    QTemporaryDir work{qEnvironmentVariable("MOX_TEST_ROOT") + u"/process-XXXXXX"_s};
    QString dst;
    int m_jobs = 0;
};

} // namespace

TEST_F(BatchProcess, ExportWithIndexAndMailEndsWithZero)
{
    // The tree is shared by the suite, so only the increase tells about this run.
    const int before = outBoxCount();
    const Result r = start(u"-b:"_s
                           + job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb\r\n"_s
                                 u"dstdirectory="_s
                                 + dst + u"\r\nmakeidx=y\r\nsendmail=y\r\nmailsubject=Export %1\r\n"_s));
    EXPECT_EQ(r.status, BatchExit::Done) << r.errors.toStdString();
    EXPECT_TRUE(QFile::exists(dst + u"/index.html"_s));
    EXPECT_TRUE(QFile::exists(dst + u"/Vertrieb/index.html"_s));
    EXPECT_EQ(outBoxCount(), before + 1);
}

// A batch run loads what it uses: no window toolkit, no display library, not the program's own
// window module, which the program loads for a windowed start only, and none of the C libraries of mail
// and workbook formats, whose codecs it loads on first use. Those cost a start more than the rest.
TEST_F(BatchProcess, RunsWithoutTheWindowToolkitOrTheWindowModule)
{
    // (QtCore itself stands on GLib's main library, so that one is only not named by the program.)
    const char* const unused[] = {"libQt6Gui", "libQt6Widgets", "libxcb",     "libfontconfig", "libQt6Network",
                                  "libgmime",  "libgsf",        "libgobject", "libgio"};
    QProcess readelf;
    readelf.start(u"readelf"_s, {u"-d"_s, program()});
    // Without readelf on the machine this part is left out; the loader's own report further down
    // does not depend on it.
    if (readelf.waitForFinished(60'000) && readelf.exitStatus() == QProcess::NormalExit && readelf.exitCode() == 0) {
        const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
        // The absence checks below would also pass on empty or differently formatted output, so
        // first something that must be there.
        ASSERT_TRUE(dynamic.contains(u"(NEEDED)"_s)) << dynamic.toStdString();
        for (const char* library : unused) {
            SCOPED_TRACE(library);
            EXPECT_FALSE(dynamic.contains(QString::fromLatin1(library))) << dynamic.toStdString();
        }
        EXPECT_FALSE(dynamic.contains(u"libglib"_s)) << dynamic.toStdString();
    }

    // The program alone in a folder: the batch search runs, a windowed start says in German that its
    // windows are missing and ends.
    const QString alone = work.path() + u"/alone/moxdesk"_s;
    // QFile::copy() does not create the folder. It does carry the permissions over, so the copy
    // can be started.
    QDir().mkpath(work.path() + u"/alone"_s);
    ASSERT_TRUE(QFile::copy(program(), alone));
    const QString list = dst + u"/liste.csv"_s;
    const Result r = start(u"-b:"_s + job(u"command=search\r\nquery=rechnung\r\ndstfile="_s + list + u"\r\n"_s), alone);
    EXPECT_EQ(r.status, BatchExit::Done) << r.errors.toStdString();
    // More than one line, so that a list holding nothing but a heading would fail.
    EXPECT_GT(readBytes(list).count('\n'), 1);

    // Beside its modules as well the search loads none of those libraries: the loader names each file it opens.
    QProcess traced;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Makes the loader write each file it opens to stderr, so errors holds that report here and
    // its lines cannot be counted as messages.
    env.insert(u"LD_DEBUG"_s, u"files"_s);
    traced.setProcessEnvironment(env);
    traced.start(program(), {u"-b:"_s + job(u"command=search\r\nquery=rechnung\r\ndstfile="_s + list + u"\r\n"_s)});
    const Result loaded = finished(traced);
    EXPECT_EQ(loaded.status, BatchExit::Done) << loaded.errors.toStdString();
    // Shows that the report was really written; without it the checks for missing names would
    // prove nothing.
    ASSERT_TRUE(loaded.errors.contains(u"libQt6Core"_s)) << loaded.errors.toStdString();
    for (const char* library : unused) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(loaded.errors.contains(QString::fromLatin1(library)));
    }
    EXPECT_FALSE(loaded.errors.contains(u"moxdesk-mime.so"_s));

    // Run from the folder without modules: a single line and status 1, rather than a crash or a
    // loader message.
    const Result windowed = start(u"-r"_s, alone);
    EXPECT_EQ(windowed.status, 1);
    EXPECT_TRUE(windowed.errors.startsWith(u"moxdesk: Die Fensteroberfläche kann nicht geladen werden"_s))
        << windowed.errors.toStdString();
    EXPECT_EQ(windowed.errors.count(u'\n'), 1) << windowed.errors.toStdString();
}

TEST_F(BatchProcess, FailuresEndNonZeroWithOneLineSayingWhy)
{
    struct Case
    {
        const char* name;
        QString argument;
        int status;
    };
    // The second case has a complete copy job before the unknown command and would export if
    // commands were carried out as they are read. It also uses "-B:", so the switch is accepted in
    // capitals.
    const Case cases[] = {
        {"missing file", u"-b:"_s + work.path() + u"/fehlt.txt"_s, BatchExit::Unreadable},
        {"unknown command after a valid one",
         u"-B:"_s
             + job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb\r\ndstdirectory="_s + dst
                   + u"\r\ncommand=foo\r\n"_s),
         BatchExit::NoCommand},
        {"destination folder missing",
         u"-b:"_s
             + job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb\r\ndstdirectory="_s + dst
                   + u"/fehlt\r\n"_s),
         BatchExit::Stopped},
        {"statistics of an archive that does not exist",
         u"-b:"_s
             + job(u"command=archivestatistics\r\nstatsarchive=Archive/Gibtsnicht\r\nstatdstfile="_s + dst
                   + u"/s.html\r\n"_s),
         BatchExit::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = start(c.argument);
        EXPECT_EQ(r.status, c.status);
        // One line break means exactly one message line, with no warnings of a library beside it.
        EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
        // The cases share the folder, so each of them must leave it empty, or the next one fails
        // as well.
        EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
}

TEST_F(BatchProcess, ReportMailThatCannotBeSpooledEndsWithSix)
{
    const QString spool = demo().root + u"/spool/out"_s;
    // A plain file takes the place of the spool folder. That blocks writing even for root, whom
    // missing permissions would not stop.
    ASSERT_TRUE(QDir(spool).removeRecursively());
    writeBytes(spool, "kein Ordner");
    const Result r = start(u"-b:"_s
                           + job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb\r\n"_s
                                 u"dstdirectory="_s
                                 + dst + u"\r\nsendmail=y\r\nmailto=chef@example.invalid\r\n"_s));
    // The folder is put back before the expectations, since later tests of the suite use the same
    // tree.
    QFile::remove(spool);
    QDir().mkpath(spool);
    EXPECT_EQ(r.status, BatchExit::Failed);
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
}

TEST_F(BatchProcess, ControlFileNamedWithoutFolderComesFromTheDataFolder)
{
    // The started program inherits this variable, so both sides mean the same data folder.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + u"/moxdesk"_s;
    QDir().mkpath(data);
    writeBytes(data + u"/logs.txt"_s, "command=copydorvanlogs\r\nsrcarchive=Archive/Allgemein\r\nlogtype=bothlogs\r\n");
    const Result r = start(u"-b:logs.txt"_s);
    EXPECT_EQ(r.status, BatchExit::Done) << r.errors.toStdString();
    auto server = DvHostAPI::OpenRoot(demo().root, {}, u"admin"_s);
    ASSERT_OK(server);
    // An absolute count on the shared tree: another test copying the received log of this archive
    // would change it.
    EXPECT_EQ(server->GetArchive(u"Archive/Allgemein/Eingangsprotokoll"_s)->Items()->Count(), 3);
}

TEST_F(BatchProcess, SearchesFromSeveralSessionsAtOnceAndADamagedIndexEachGiveTheList)
{
    // The index of the tree lies in the user's cache, which every session of the user shares.
    const QString cache = work.path() + u"/cache"_s;
    // Starts a search and returns at once, so several can run side by side. Unlike launch(), it
    // gives the sessions one common cache and only separate runtime folders. The caller owns the
    // process and hands it to finish(), which deletes it.
    const auto search = [&](const QString& runtime, const QString& query, const QString& list) {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_CACHE_HOME"_s, cache);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        p->setProcessEnvironment(env);
        p->start(program(),
                 {u"-b:"_s + job(u"command=search\r\nquery="_s + query + u"\r\ndstfile="_s + list + u"\r\n"_s)});
        return p;
    };
    const auto finish = [](QProcess* p) {
        const bool ended = p->waitForFinished(120'000);
        // Here -2 stands for a timeout as well as a crash; deleting the QProcess ends a run that
        // is still going.
        const Result r{ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2,
                       QString::fromLocal8Bit(p->readAllStandardError())};
        delete p;
        return r;
    };
    const auto rows = [](const QString& list) { return readBytes(list).count('\n'); };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Without the cache there is no index, so the four searches of the round meet while it is
        // being built.
        QDir(cache).removeRecursively();
        QList<QProcess*> runs;
        // The whole group is started before the first wait; waiting inside this loop would run
        // them one after the other.
        for (int i = 0; i < 4; ++i)
            runs << search(work.path() + u"/run%1-%2"_s.arg(round).arg(i), u"rechnung"_s,
                           dst + u"/liste%1.csv"_s.arg(i));
        for (int i = 0; i < 4; ++i) {
            const Result r = finish(runs[i]);
            EXPECT_EQ(r.status, BatchExit::Done) << r.errors.toStdString();
            EXPECT_GT(rows(dst + u"/liste%1.csv"_s.arg(i)), 1);
            // A search that read a half built index would find fewer hits than the first list.
            EXPECT_EQ(rows(dst + u"/liste%1.csv"_s.arg(i)), rows(dst + u"/liste0.csv"_s));
        }
    }

    // A damaged or foreign index is built again: the same list, one line saying so, status 0.
    const QString file = QDir(cache + u"/moxdesk"_s).entryInfoList({u"search-*.db"_s}).value(0).filePath();
    ASSERT_FALSE(file.isEmpty());
    struct Damage
    {
        const char* name;
        std::function<void()> make;
    };
    // Three degrees of damage: a truncated database, bytes that are no database at all, and a
    // valid one with foreign tables, which SQLite opens without complaint and only its contents
    // give away.
    const Damage damages[] = {
        {"cut to 100 bytes", [&] { QFile::resize(file, 100); }},
        {"garbage", [&] { writeBytes(file, QByteArray(300000, char(0xA5))); }},
        {"another program's database",
         [&] {
             // The previous round left a mended index here; without removing it, the foreign table
             // would merely be added to a usable one.
             QFile::remove(file);
             sqlite3* db = nullptr;
             sqlite3_open(QFile::encodeName(file).constData(), &db);
             sqlite3_exec(db, "CREATE TABLE kunden(name TEXT); INSERT INTO kunden VALUES('x');", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
             QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        d.make();
        // The side files belong to the undamaged index. SQLite could otherwise apply the old
        // write-ahead log to the damaged file and blur what is tested.
        QFile::remove(file + u"-wal"_s);
        QFile::remove(file + u"-shm"_s);
        const Result mended = finish(search(work.path() + u"/run-mended"_s, u"rechnung"_s, dst + u"/geheilt.csv"_s));
        EXPECT_EQ(mended.status, BatchExit::Done) << mended.errors.toStdString();
        EXPECT_EQ(rows(dst + u"/geheilt.csv"_s), rows(dst + u"/liste0.csv"_s));
        EXPECT_TRUE(mended.errors.contains(u"beiseitegelegt"_s)) << mended.errors.toStdString();
        // The message must be the program's own German one and not the English text of SQLite
        // passed through.
        EXPECT_FALSE(mended.errors.contains(u"database"_s)) << mended.errors.toStdString();
    }

    // A full disk: a German line naming the folder, no list, and the right list once there is room.
    {
        const QString small = cache + u"/moxdesk"_s;
        QDir(small).removeRecursively();
        // The small disk is mounted over the folder of the index, which has to exist for that.
        QDir().mkpath(small);
        SmallDisk disk(small, "2m");
        // Where the disk cannot be mounted, this part is left out and the test goes on.
        if (disk.mounted()) {
            // Shows that an index fits on the empty disk, so the later failure comes from the
            // filler and not from the size of the disk.
            const Result built = finish(search(work.path() + u"/run-klein"_s, u"rechnung"_s, dst + u"/klein.csv"_s));
            ASSERT_EQ(built.status, BatchExit::Done) << built.errors.toStdString();
            const QString index = QDir(small).entryInfoList({u"search-*.db"_s}).value(0).filePath();
            // The empty suffix is the database itself. With all three gone the next search has to
            // build the index again, which needs room.
            for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
                QFile::remove(index + suffix);
            ASSERT_TRUE(SmallDisk::fill(small + u"/füller"_s));
            QFile::remove(dst + u"/voll.csv"_s);
            const Result full = finish(search(work.path() + u"/run-voll"_s, u"rechnung"_s, dst + u"/voll.csv"_s));
            EXPECT_NE(full.status, BatchExit::Done);
            EXPECT_TRUE(full.errors.contains(u"Kein Platz mehr auf "_s + small)) << full.errors.toStdString();
            EXPECT_FALSE(full.errors.contains(u"disk"_s)) << full.errors.toStdString();
            // A list cut short would look like a valid result, so none may be left at all.
            EXPECT_FALSE(QFile::exists(dst + u"/voll.csv"_s));
            QFile::remove(small + u"/füller"_s);
            // The same search as before with only the filler gone: the failed attempt must not
            // have left anything that spoils this one.
            const Result room = finish(search(work.path() + u"/run-platz"_s, u"rechnung"_s, dst + u"/platz.csv"_s));
            EXPECT_EQ(room.status, BatchExit::Done) << room.errors.toStdString();
            EXPECT_EQ(rows(dst + u"/platz.csv"_s), rows(dst + u"/liste0.csv"_s));
        }
    }

    // A huge query is refused at once, in German, with a status other than 0.
    const Result huge = finish(search(work.path() + u"/run-huge"_s, QString(5000, u'x'), dst + u"/riesig.csv"_s));
    EXPECT_EQ(huge.status, BatchExit::Stopped);
    EXPECT_TRUE(huge.errors.contains(u"zu lang"_s)) << huge.errors.toStdString();
    EXPECT_FALSE(QFile::exists(dst + u"/riesig.csv"_s));
}

TEST_F(BatchProcess, TwoUpdatesFromTwoSessionsAtOnceWriteEachMailOnceAndTheLaterOneIsRefused)
{
    threadArchive(u"Zwei Sitzungen"_s, 30);
    // Both runs read this one control file. With lockwait=0 the later run gives up at once instead
    // of waiting until the folder is free.
    const QString update = job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Zwei Sitzungen\r\n"_s
                               u"dstdirectory="_s
                               + dst + u"\r\naddonly=y\r\nmakeidx=y\r\nlockwait=0\r\n"_s);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Emptied for each round, so the pages counted below come from these two runs and no
        // earlier lock is in the way.
        ASSERT_TRUE(QDir(dst).removeRecursively());
        QDir().mkpath(dst);
        QProcess a, b;
        // The sessions have separate runtime, settings and cache folders, so the lock in the
        // export folder is what the two have in common.
        launch(a, u"-b:"_s + update, u"a"_s);
        launch(b, u"-b:"_s + update, u"b"_s);
        // Whichever holds the folder first is held up a moment there, as a big update would be, so
        // the other always meets it at work however the machine schedules the two starts.
        const QString lockFile = dst + u'/' + MailArcExportLock::FileName.toString();
        QElapsedTimer t;
        t.start();
        // Ends when a holder was caught, when both runs are over, or after 20 seconds, so a run
        // too quick to be caught does not hang the test.
        while (t.elapsed() < 20'000 && (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning)) {
            const auto holder = RunLock::parse(readBytes(lockFile));
            // Signals go only to one of the two processes started here, never to a number that
            // some other content of the file might yield.
            if (holder && (holder->pid == a.processId() || holder->pid == b.processId())) {
                ::kill(pid_t(holder->pid), SIGSTOP);
                // The stopped process still exists and its lock stays, so the other run meets a
                // living holder. SIGCONT has to follow, or finished() would wait for a process
                // that cannot end.
                QThread::msleep(300);
                ::kill(pid_t(holder->pid), SIGCONT);
                break;
            }
            // No event loop runs here, so these short waits are what keeps state() up to date;
            // they also pace the loop.
            a.waitForFinished(1);
            b.waitForFinished(1);
        }
        const Result ra = finished(a), rb = finished(b);
        const QMap<QString, int> pages = pagesBySubject(dst);
        // 30 subjects with one page each: no mail was lost and none written by both runs.
        EXPECT_EQ(pages.size(), 30);
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        // One wrote the folder, the other was refused with its line while it did.
        const Result& won = ra.status == BatchExit::Done ? ra : rb;
        // If both runs had succeeded, the second one would be taken as the loser and fail the
        // check for Busy.
        const Result& lost = ra.status == BatchExit::Done ? rb : ra;
        EXPECT_EQ(won.status, BatchExit::Done) << won.errors.toStdString();
        EXPECT_EQ(lost.status, BatchExit::Busy) << lost.errors.toStdString();
        EXPECT_TRUE(lost.errors.contains(u"Das Mailarchiv wird gerade von einem anderen Export geschrieben: "_s + dst))
            << lost.errors.toStdString();
        EXPECT_EQ(lost.errors.count(u'\n'), 1) << lost.errors.toStdString();
        EXPECT_FALSE(QFile::exists(dst + u'/' + MailArcExportLock::FileName.toString()));
    }
}

TEST_F(BatchProcess, AnUpdateTakesOverTheLockOfARunThatWasKilled)
{
    threadArchive(u"Abgebrochen"_s, 30);
    const QString update = job(u"command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Abgebrochen\r\n"_s
                               u"dstdirectory="_s
                               + dst + u"\r\naddonly=y\r\nmakeidx=y\r\n"_s);
    const QString lockFile = dst + u'/' + MailArcExportLock::FileName.toString();
    QProcess killed;
    launch(killed, u"-b:"_s + update, u"a"_s);
    QElapsedTimer t;
    t.start();
    // Looks each millisecond, because the kill has to arrive while the run still holds the lock.
    while (!QFile::exists(lockFile) && killed.state() != QProcess::NotRunning && t.elapsed() < 60'000)
        QThread::msleep(1);
    ASSERT_TRUE(QFile::exists(lockFile)) << "the run ended before it could be killed";
    ::kill(pid_t(killed.processId()), SIGKILL);
    // Also collects the ended child. Until then its process number would still exist, and the lock
    // could seem to have a living owner.
    killed.waitForFinished();
    // SIGKILL leaves the run no chance to clean up, so the lock file must still be there; without
    // it there would be nothing to take over.
    ASSERT_TRUE(QFile::exists(lockFile));

    // Another session, at once: the killed run's process is gone, so its lock is no one's.
    const Result r = start(u"-b:"_s + update);
    EXPECT_EQ(r.status, BatchExit::Done) << r.errors.toStdString();
    const QMap<QString, int> pages = pagesBySubject(dst);
    // The killed run may have written some pages already. The second one has to complete them to
    // 30 without writing a mail twice.
    EXPECT_EQ(pages.size(), 30);
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_FALSE(QFile::exists(lockFile));
}

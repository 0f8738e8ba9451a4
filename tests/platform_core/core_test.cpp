/*
 * Checks the program's identity strings, its folder lookup and its throttled event pump against
 * the real environment, file system and Qt event loop. The folder tests compare paths with the XDG
 * variables and change state on disk, so each puts back what it disturbs before the next lookup.
 * The pump test counts zero-delay timers to see whether events were really processed.
 */
#include "platform/core/appinfo.h"
#include "platform/core/programfolders.h"
#include "platform/core/pump.h"

#include "dvresult_assert.h"
#include "qstring_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Uses lstat, so a link would report its own mode and not its target's. If the call fails, the
// zeroed struct yields 0, which cannot pass a comparison with 0700.
mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(AppInfo, NamesAndVersion)
{
    EXPECT_EQ(AppInfo::title(), u"MoxDesk"_s);
    EXPECT_EQ(AppInfo::product(), u"MOX Desk"_s);
    EXPECT_EQ(AppInfo::versionMajor(), 1);
    EXPECT_EQ(AppInfo::versionMinor(), 52);
    EXPECT_EQ(AppInfo::versionRevision(), 5);
    EXPECT_EQ(AppInfo::versionText(), u"1.52.5"_s);
    EXPECT_TRUE(AppInfo::buildDate().isValid());
    // The name comes from the running binary, so renaming the test target breaks this line.
    EXPECT_EQ(AppInfo::exeName(), u"test_platform_core"_s);
    EXPECT_TRUE(QFileInfo(AppInfo::executablePath()).isExecutable());
    EXPECT_EQ(AppInfo::executableFolder(), QFileInfo(AppInfo::executablePath()).absolutePath());
}

TEST(ProgramFolders, InstallFolderFromEnvironment)
{
    const QByteArray saved = qgetenv("MOXDESK_INSTALL_DIR");
    qputenv("MOXDESK_INSTALL_DIR", "/opt/mox/share/moxdesk/");
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(ProgramFolders::installFolder(), u"/opt/mox/share/moxdesk"_s);
    qunsetenv("MOXDESK_INSTALL_DIR");
    EXPECT_FALSE(ProgramFolders::installFolder().isEmpty());
    qputenv("MOXDESK_INSTALL_DIR", saved);
}

TEST(ProgramFolders, PrivateDataAndRuntimeFolders)
{
    EXPECT_EQ(ProgramFolders::configFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/moxdesk"_s);
    const QString data = ProgramFolders::dataFolder();
    EXPECT_EQ(data, qEnvironmentVariable("XDG_DATA_HOME") + u"/moxdesk"_s);
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(modeOf(data), 0700u);

    const auto runtime = ProgramFolders::runtimeFolder();
    ASSERT_OK(runtime);
    EXPECT_EQ(*runtime, qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/moxdesk"_s);
    EXPECT_EQ(modeOf(*runtime), 0700u);

    // A link planted in its place is refused, not followed.
    QDir(*runtime).removeRecursively();
    QTemporaryDir elsewhere;
    // Creating a link fails if the name is taken, hence the removal of the real folder first.
    ASSERT_TRUE(QFile::link(elsewhere.path(), *runtime));
    EXPECT_ERR(ProgramFolders::runtimeFolder(), 70);
    // Removes the link alone, so a later lookup can create the folder again.
    QFile::remove(*runtime);
}

TEST(ProgramFolders, DocumentsFolderIsCreated)
{
    const QString docs = ProgramFolders::documentsFolder();
    EXPECT_TRUE(docs.startsWith(QDir::homePath())) << docs.toStdString();
    EXPECT_TRUE(QFileInfo(docs).isDir());
    EXPECT_EQ(ProgramFolders::specialFolder(5, true), docs);
    EXPECT_EQ(ProgramFolders::specialFolder(26, true), QString());
}

TEST(Pump, TickIsThrottled)
{
    int delivered = 0;
    // Without this, a run left over from earlier code could throttle the first tick.
    Pump::reset();
    QElapsedTimer sinceFirst; // started before the pump reads its clock, so never shorter than its span
    sinceFirst.start();
    QTimer::singleShot(0, QCoreApplication::instance(), [&] { ++delivered; });
    EXPECT_TRUE(Pump::tick());
    EXPECT_EQ(delivered, 1);
    // If the next tick is throttled, this timer stays queued and fires in the tick after the
    // sleep; if not, it has fired already. Either way the count is then 2.
    QTimer::singleShot(0, QCoreApplication::instance(), [&] { ++delivered; });
    const bool ranAgain = Pump::tick();
    // Within 50 ms of the last run, less a step of the coarse clock; a busy machine may have kept
    // this thread waiting longer.
    if (sinceFirst.elapsed() < Pump::IntervalMs - 10) {
        EXPECT_FALSE(ranAgain);
        EXPECT_EQ(delivered, 1);
    }
    QThread::msleep(Pump::IntervalMs + 25); // the pump's clock ticks in steps of up to 10 ms
    EXPECT_TRUE(Pump::tick());
    EXPECT_EQ(delivered, 2);
    QTimer::singleShot(0, QCoreApplication::instance(), [&] { ++delivered; });
    // Follows directly on a tick that ran, yet must still deliver: the throttle does not apply
    // here.
    Pump::letEventsRun();
    EXPECT_EQ(delivered, 3);
}

} // namespace

#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/runlock.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kName = u"Sperre.qvr"_s;

class RunLockTest : public ::testing::Test
{
protected:
    QString lockPath() const { return dir.path() + u'/' + kName; }
    DvResult<std::unique_ptr<RunLock>> take(int waitMs = 0, RunLock::Holder* heldBy = nullptr, qint64 staleAfter = 600)
    {
        RunLock::Options o;
        o.waitMs = waitMs;
        o.staleAfterSecs = staleAfter;
        return RunLock::acquire(FolderAnchors::Frame(dir.path()), kName, o, heldBy);
    }
    /** What is left in the folder besides the names given. */
    QStringList leftOver() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    /** A lock file as a run on another machine leaves it, its heartbeat ageSecs old. */
    void foreignLock(qint64 ageSecs)
    {
        RunLock::Holder h;
        h.host = u"anderer-rechner"_s;
        h.machine = u"0123456789abcdef0123456789abcdef"_s;
        h.boot = u"b"_s;
        h.pid = 4242;
        h.token = u"fremd"_s;
        h.start = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
        writeBytes(lockPath(), RunLock::textOf(h));
        struct timespec times[2];
        times[0].tv_sec = time_t(QDateTime::currentSecsSinceEpoch() - ageSecs);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockPath()).constData(), times, 0), 0);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(RunLockTest, AHeldLockRefusesTheSecondAfterTheWaitAndGoesWithItsHolder)
{
    auto first = take();
    ASSERT_OK(first);
    const auto written = RunLock::parse(readBytes(lockPath()));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->token, (*first)->holder().token);
    EXPECT_EQ(written->pid, qint64(::getpid()));

    // Our own process, another run: live, so refused after the wait, naming who holds it.
    RunLock::Holder other;
    QElapsedTimer waited;
    waited.start();
    auto second = take(300, &other);
    ASSERT_FALSE(second.has_value());
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_EQ(second.error().number, FileIo::FolderLocked);
    EXPECT_EQ(second.error().osError, EBUSY);
    EXPECT_EQ(other.token, (*first)->holder().token);
    EXPECT_EQ(other.pid, qint64(::getpid()));

    first->reset();
    EXPECT_EQ(leftOver(), QStringList());
    ASSERT_OK(take());
}

TEST_F(RunLockTest, AWaitingRunTakesTheLockWhenTheHolderEndsWithinTheWait)
{
    auto first = take();
    ASSERT_OK(first);
    std::thread ends([&] {
        QThread::msleep(200);
        first->reset();
    });
    auto second = take(5000);
    ends.join();
    ASSERT_OK(second);
}

TEST_F(RunLockTest, AKilledRunsLockIsTakenOver)
{
    struct Case
    {
        const char* name;
        std::function<void()> leave;
        bool takenOver;
    };
    const Case cases[] = {
        {"killed on this machine: its pid is gone",
         [&] {
             const pid_t pid = ::fork();
             if (pid == 0) {
                 auto held = take();
                 // Killed: no destructor runs, the file stays.
                 ::_exit(held ? (held->release(), 0) : 1);
             }
             int status = 0;
             ::waitpid(pid, &status, 0);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         },
         true},
        {"this machine, its pid running as another process since",
         [&] {
             RunLock::Holder h = RunLock::self();
             h.token = u"alt"_s;
             h.pidStart += 1;
             writeBytes(lockPath(), RunLock::textOf(h));
         },
         true},
        {"this machine booted since",
         [&] {
             RunLock::Holder h = RunLock::self();
             h.token = u"alt"_s;
             h.boot = u"frueher"_s;
             writeBytes(lockPath(), RunLock::textOf(h));
         },
         true},
        {"killed on this machine, and a taker killed in its take-over beside it",
         [&] {
             RunLock::Holder h = RunLock::self();
             h.token = u"alt"_s;
             h.pidStart += 1;
             writeBytes(lockPath(), RunLock::textOf(h));
             h.token = u"taker"_s;
             writeBytes(dir.path() + u"/Sperre.takeover.qvr"_s, RunLock::textOf(h));
         },
         true},
        {"another machine, heartbeat older than the limit", [&] { foreignLock(3600); }, true},
        {"another machine, heartbeat fresh", [&] { foreignLock(30); }, false},
        {"a file never filled, fresh", [&] { writeBytes(lockPath(), "MOX Desk Sperre\nhost="); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        ASSERT_TRUE(QFile::exists(lockPath()));
        const QByteArray before = readBytes(lockPath());
        auto taken = take(300);
        EXPECT_EQ(taken.has_value(), c.takenOver);
        if (taken) {
            EXPECT_EQ(RunLock::parse(readBytes(lockPath()))->token, (*taken)->holder().token);
            taken->reset();
        } else {
            EXPECT_EQ(readBytes(lockPath()), before); // another's live lock stays as it is
        }
        QFile::remove(lockPath());
        EXPECT_EQ(leftOver(), QStringList());
    }
}

TEST_F(RunLockTest, AHolderRenewsItsHeartbeatSoNoOtherMachineTakesItsLockOver)
{
    RunLock::Options o;
    o.waitMs = 0;
    o.beatMs = 50;
    auto held = RunLock::acquire(FolderAnchors::Frame(dir.path()), kName, o);
    ASSERT_OK(held);
    // As if the heartbeat had stopped an hour ago: the next beat renews it by the folder's clock.
    struct timespec old[2];
    old[0].tv_sec = time_t(QDateTime::currentSecsSinceEpoch() - 3600);
    old[0].tv_nsec = 0;
    old[1] = old[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockPath()).constData(), old, 0), 0);
    QThread::msleep(300);
    EXPECT_GT(QFileInfo(lockPath()).lastModified().toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch() - 60);
}

TEST_F(RunLockTest, ManyRunsTakingOverOneStaleLockAtOnceHoldItOneAtATime)
{
    // A killed run's lock, and eight runs that want the folder at once: each judges it stale, and
    // still never two hold the lock together (each proves it by a file only a holder makes). Each
    // holder leaves a killed run's lock behind again, so every take is a take-over.
    foreignLock(3600);
    const QByteArray stale = readBytes(lockPath());
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(lockPath()).constData(), &st), 0);
    const QByteArray inside = QFile::encodeName(dir.path() + u"/drin"_s);
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            // Half of them as on a share without a rename or link that refuses a name (vfat, SMB):
            // their locks are made exclusively at the name and filled there.
            const FileIo::FaultScope share({.noReplaceRenameNorLinks = i % 2 == 1});
            int held = 0;
            for (int round = 0; round < 5; ++round) {
                auto lock = take(20'000);
                if (!lock)
                    ::_exit(2);
                const int fd = ::open(inside.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0)
                    ::_exit(3); // another holds it too
                ::close(fd);
                QThread::msleep(5);
                ::unlink(inside.constData());
                ++held;
                // Killed as it holds the lock: a stale lock of another machine stays in its place.
                const QString next = dir.path() + u"/.neu%1"_s.arg(::getpid());
                writeBytes(next, stale);
                const struct timespec times[2] = {st.st_mtim, st.st_mtim};
                ::utimensat(AT_FDCWD, QFile::encodeName(next).constData(), times, 0);
                if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(lockPath()).constData()) != 0)
                    ::_exit(5);
            }
            ::_exit(held == 5 ? 0 : 4);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(leftOver(), QStringList({kName}));
}

TEST_F(RunLockTest, ALockRemovedWhileHeldIsMadeAgainUnlessAnotherTookIt)
{
    auto held = take();
    ASSERT_OK(held);
    ASSERT_TRUE(QFile::remove(lockPath()));
    ASSERT_OK((*held)->renew());
    EXPECT_EQ(RunLock::parse(readBytes(lockPath()))->token, (*held)->holder().token);

    ASSERT_TRUE(QFile::remove(lockPath()));
    auto other = take();
    ASSERT_OK(other);
    auto renewed = (*held)->renew();
    ASSERT_FALSE(renewed.has_value());
    EXPECT_EQ(renewed.error().number, FileIo::FolderLocked);
    // The end of the run that lost it removes nothing of the other's.
    held->reset();
    EXPECT_EQ(RunLock::parse(readBytes(lockPath()))->token, (*other)->holder().token);
}

// The lock that tells a second start from the first: held by a living process only, whatever that
// process left behind when it ended.
#include "platform/instance/instancelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/** A child process that takes the lock in folder and holds it until it is killed. */
struct Holder
{
    pid_t pid = -1;

    bool start(const QString& folder)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            InstanceLock lock(folder);
            const char taken = lock.tryLock() ? '1' : '0';
            (void)::write(ready[1], &taken, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char taken = 0;
        const bool ok = ::read(ready[0], &taken, 1) == 1 && taken == '1';
        ::close(ready[0]);
        return ok;
    }
    /** Ends the holder as a crash would: nothing of it runs after. */
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Holder() { kill(); }
};

TEST(InstanceLock, OnlyALivingHolderKeepsIt)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/moxdesk.lock");
    Holder first;
    ASSERT_TRUE(first.start(dir.path()));
    InstanceLock second(dir.path());
    EXPECT_TRUE(second.anotherInstanceRuns());
    EXPECT_FALSE(second.isLocked());

    // Killed, the holder leaves its file: the next start takes the lock over.
    first.kill();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(second.anotherInstanceRuns());
    EXPECT_TRUE(second.isLocked());
    InstanceLock third(dir.path());
    EXPECT_TRUE(third.anotherInstanceRuns()) << "held by this process through another lock";

    // Let go, the file goes, and the next one takes it.
    second.unlock();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(third.tryLock());
}

TEST(InstanceLock, AFileRemovedOrALinkInItsPlaceIsNoLockTaken)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/moxdesk.lock");
    InstanceLock held(dir.path());
    ASSERT_TRUE(held.tryLock());
    // Someone removed the file under the holder: its unlock removes nothing it does not hold.
    ASSERT_TRUE(QFile::remove(file));
    InstanceLock next(dir.path());
    ASSERT_TRUE(next.tryLock());
    held.unlock();
    EXPECT_TRUE(QFile::exists(file)) << "the new holder's file stays";
    next.unlock();

    // A link in the lock's place is never followed.
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QFile::link(target, file));
    InstanceLock linked(dir.path());
    EXPECT_FALSE(linked.tryLock());
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace

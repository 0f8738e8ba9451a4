// How many helpers a bulk job starts: as many as the cores the process may use, not the machine has.
#include "platform/core/workerthreads.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

/** The cores the test may run on; none where they cannot be read. */
std::vector<int> allowedCores()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    std::vector<int> allowed;
    if (::sched_getaffinity(0, sizeof all, &all) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all))
                allowed.push_back(c);
    return allowed;
}

/** The first n of the cores allowed, as "taskset -c" with them gives. */
cpu_set_t firstCores(const std::vector<int>& allowed, int n)
{
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int i = 0; i < n; ++i)
        CPU_SET(allowed[size_t(i)], &some);
    return some;
}

/** body(n, cores) with the first core the test may use, then the first two; skipped where it has fewer. */
template <typename Body>
void onOneCoreThenTwo(Body&& body)
{
    const std::vector<int> allowed = allowedCores();
    ASSERT_FALSE(allowed.empty());
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        if (int(allowed.size()) < n)
            GTEST_SKIP() << "fewer cores than the case needs";
        body(n, allowed);
    }
}

} // namespace

TEST(WorkerThreads, FollowTheCoresTheProcessMayUse)
{
    // As under "taskset -c" with one core, then two: a thread of its own, so the test's mask stays.
    onOneCoreThenTwo([](int n, const std::vector<int>& allowed) {
        unsigned cores = 0;
        int workers = -1;
        std::thread probe([&] {
            const cpu_set_t some = firstCores(allowed, n);
            if (::sched_setaffinity(0, sizeof some, &some) != 0)
                return;
            cores = usableCores();
            workers = defaultWorkerThreads();
        });
        probe.join();
        EXPECT_EQ(cores, unsigned(n));
        EXPECT_EQ(workers, n - 1);
    });
}

TEST(WorkerThreads, AThreadStartedBesideStartsOnAnotherCoreAndMayThenRunOnAllOfThem)
{
    onOneCoreThenTwo([](int n, const std::vector<int>& allowed) {
        const cpu_set_t some = firstCores(allowed, n);
        std::vector<int> callerOn, startedOn;
        std::vector<bool> maskWhole;
        std::thread probe([&] {
            if (::sched_setaffinity(0, sizeof some, &some) != 0)
                return;
            for (int round = 0; round < 20; ++round) {
                std::atomic_bool seen = false;
                int on = -1;
                bool whole = false;
                callerOn.push_back(::sched_getcpu());
                std::thread t = startBeside([&] {
                    on = ::sched_getcpu();
                    cpu_set_t mask;
                    CPU_ZERO(&mask);
                    whole = ::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_EQUAL(&mask, &some);
                    seen = true;
                });
                // The caller stays busy, as a caller that starts work beside its own does.
                while (!seen)
                    ;
                t.join();
                startedOn.push_back(on);
                maskWhole.push_back(whole);
            }
        });
        probe.join();
        ASSERT_EQ(startedOn.size(), 20u);
        for (size_t i = 0; i < startedOn.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(maskWhole[i]) << "the thread keeps to fewer cores than the process may use";
            if (n == 1)
                EXPECT_EQ(startedOn[i], allowed[0]);
            else
                EXPECT_NE(startedOn[i], callerOn[i]) << "started on the caller's core";
        }
    });
}

// How many helpers a bulk job starts: as many as the cores the process may use, not the machine has.
#include "platform/core/workerthreads.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(WorkerThreads, FollowTheCoresTheProcessMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all))
            allowed.push_back(c);
    // As under "taskset -c" with one core, then two: a thread of its own, so the test's mask stays.
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        if (int(allowed.size()) < n)
            GTEST_SKIP() << "fewer cores than the case needs";
        unsigned cores = 0;
        int workers = -1;
        std::thread probe([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int i = 0; i < n; ++i)
                CPU_SET(allowed[size_t(i)], &some);
            if (::sched_setaffinity(0, sizeof some, &some) != 0)
                return;
            cores = usableCores();
            workers = defaultWorkerThreads();
        });
        probe.join();
        EXPECT_EQ(cores, unsigned(n));
        EXPECT_EQ(workers, n - 1);
    }
}

TEST(WorkerThreads, AThreadStartedBesideStartsOnAnotherCoreAndMayThenRunOnAllOfThem)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all))
            allowed.push_back(c);
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        if (int(allowed.size()) < n)
            GTEST_SKIP() << "fewer cores than the case needs";
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int i = 0; i < n; ++i)
            CPU_SET(allowed[size_t(i)], &some);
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
    }
}

// How many helpers a bulk job starts: as many as the cores the process may use, not the machine has.
#include "platform/core/workerthreads.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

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

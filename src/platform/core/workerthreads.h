#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>

/**
 * The cores this process may run on: those its affinity allows (taskset, a container's or a job's
 * limit), not all the machine has.
 */
inline unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

/**
 * Worker threads beside the one thread that works through a bulk job in order: usable cores - 1, at
 * most 4 (more only contend for the disk and the allocator), none on a single core.
 */
inline int defaultWorkerThreads()
{
    const unsigned cores = usableCores();
    return cores <= 1 ? 0 : int(std::min(4u, cores - 1));
}

/**
 * work(i) for every i below count, on helpers threads beside the calling one, which takes its share
 * too and calls between(), if given, before each of its items (a window's events); all are done on
 * return. The items are taken in order, but finish in any: work writes only to its own item.
 */
template <typename Work, typename Between>
void SideBySide(long long count, int helpers, Work&& work, Between&& between)
{
    std::atomic<long long> next{0};
    std::vector<std::jthread> running;
    for (int t = 0; t < helpers; ++t)
        running.emplace_back([&] {
            for (long long i; (i = next++) < count;)
                work(i);
        });
    for (long long i; (i = next++) < count;) {
        between();
        work(i);
    }
}

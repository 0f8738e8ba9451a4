#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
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
 * A thread for work beside the calling thread's, started on another of the cores the process may use.
 * Linux puts a new thread on its parent's core and moves it to an idle one only when the two have
 * shared that core for some milliseconds, 10 to 30 of them. Once it runs, it may run on all the
 * process's cores again: the start is a hint, no binding.
 */
template <typename Body>
std::thread startBeside(Body&& body)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    const int here = ::sched_getcpu();
    const bool elsewhere =
        here >= 0 && ::sched_getaffinity(0, sizeof all, &all) == 0 && CPU_COUNT(&all) > 1 && CPU_ISSET(here, &all);
    auto placed = std::make_shared<std::binary_semaphore>(0);
    std::thread t([placed, elsewhere, all, body = std::forward<Body>(body)]() mutable {
        placed->acquire();
        if (elsewhere)
            (void)::sched_setaffinity(0, sizeof all, &all); // refused, it keeps to the other cores
        std::move(body)();
    });
    if (elsewhere) {
        cpu_set_t others = all;
        CPU_CLR(here, &others);
        // Refused, the thread starts where the kernel puts it.
        (void)::pthread_setaffinity_np(t.native_handle(), sizeof others, &others);
    }
    placed->release();
    return t;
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

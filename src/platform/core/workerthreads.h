#pragma once

#include <algorithm>
#include <thread>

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

#pragma once

#include <algorithm>
#include <thread>

/**
 * Worker threads beside the one thread that works through a bulk job in order: cores - 1, at most 4
 * (more only contend for the disk and the allocator), none on a single core.
 */
inline int defaultWorkerThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : int(std::min(4u, cores - 1));
}

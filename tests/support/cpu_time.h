#pragma once
// CPU time of the calling thread, for tests that compare the work of two sizes of one input: a ratio
// says whether the cost grows with the input or with its square, whatever the machine's speed or load.
#include <algorithm>
#include <ctime>

/** CPU seconds the calling thread has used. */
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/** The least CPU time of a few runs of work: what one run costs, without what another process cost it. */
template <typename Work>
double leastCpuSecondsOf(Work&& work, int runs = 3)
{
    double least = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuSeconds();
        work();
        least = std::min(least, threadCpuSeconds() - start);
    }
    return least;
}

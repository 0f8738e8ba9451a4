#pragma once
// CPU time of the calling thread, for tests that compare the work of two sizes of one input: a ratio
// says whether the cost grows with the input or with its square, whatever the machine's speed or load.
#include <algorithm>
#include <ctime>
#include <utility>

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

/**
 * The least CPU times of a small and a large run of one work, for a test that bounds their ratio. A
 * burst of load on a shared machine (caches taken by other processes) inflates one measure now and
 * then; an algorithm of the wrong order exceeds the bound every time. So the pair is measured again,
 * a few times at most, while the large one costs more than `bound` times the small one.
 */
template <typename Small, typename Large>
std::pair<double, double> leastCpuSecondsOfBoth(Small&& small, Large&& large, double bound, int attempts = 3)
{
    std::pair<double, double> both;
    for (int i = 0; i < attempts; ++i) {
        both = {leastCpuSecondsOf(small, 5), leastCpuSecondsOf(large, 5)};
        if (both.second < bound * std::max(both.first, 0.001))
            break;
    }
    return both;
}

/*
 * Exercises a prefetcher that prepares numbered items on worker threads while one caller takes
 * them in order. The tests cover order and single preparation, the limit on running ahead, and
 * cleanup when it is destroyed early. Callbacks run on the workers and write to atomics declared
 * before the prefetcher, so those outlive its threads.
 */
#include "platform/core/orderedprefetch.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Linux lists one directory per live thread here, so the count shows whether workers were started
// and joined.
qsizetype threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

/** A result that counts how many of its kind are alive. */
struct Counted
{
    explicit Counted(qsizetype v, std::shared_ptr<std::atomic<int>> counter)
        : value(v)
        , alive(std::move(counter))
    {
        ++*alive;
    }
    // The source loses its counter pointer, so its destructor subtracts nothing and a moved value
    // still counts once.
    Counted(Counted&& o) noexcept
        : value(o.value)
        , alive(std::move(o.alive))
    {}
    Counted& operator=(Counted&& o) noexcept
    {
        // The value being overwritten is counted off first, through its own counter, before that
        // pointer is replaced.
        if (alive)
            --*alive;
        value = o.value;
        alive = std::move(o.alive);
        return *this;
    }
    ~Counted()
    {
        if (alive)
            --*alive;
    }
    qsizetype value = -1;
    std::shared_ptr<std::atomic<int>> alive;
};

TEST(OrderedPrefetch, EveryItemIsPreparedOnceAndTakenInOrder)
{
    // Uneven work per item, so workers finish out of order; a window of one allows no run ahead at all.
    const struct
    {
        // Zero threads means that the taking thread prepares the items itself, which the check on
        // elsewhere confirms.
        int threads;
        qsizetype window;
    } cases[] = {{0, 8}, {1, 1}, {3, 1}, {3, 4}, {8, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, window " << c.window);
        const qsizetype n = 200;
        // Sized once at construction, since atomics can be neither copied nor moved.
        std::vector<std::atomic<int>> prepared(n);
        std::atomic<int> elsewhere = 0;
        const auto taker = std::this_thread::get_id();
        OrderedPrefetch<qsizetype> ahead(n, c.threads, c.window, [&](qsizetype i) {
            ++prepared[size_t(i)];
            if (std::this_thread::get_id() != taker)
                ++elsewhere;
            if (i % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return i * i;
        });
        EXPECT_EQ(ahead.threads(), c.threads);
        for (qsizetype i = 0; i < n; ++i)
            ASSERT_EQ(ahead.take(i), i * i);
        for (qsizetype i = 0; i < n; ++i)
            EXPECT_EQ(prepared[size_t(i)], 1) << i;
        if (c.threads == 0) {
            EXPECT_EQ(elsewhere, 0);
        }
    }
}

TEST(OrderedPrefetch, WorkersRunNoFurtherAheadThanTheWindow)
{
    std::atomic<qsizetype> furthest = -1;
    OrderedPrefetch<int> ahead(100, 4, 6, [&](qsizetype i) {
        qsizetype seen = furthest;
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once another worker has stored an equal or higher index.
        while (i > seen && !furthest.compare_exchange_weak(seen, i)) {
        }
        return 0;
    });
    (void)ahead.take(0);
    (void)ahead.take(1);
    // Gives workers time to overrun the window if nothing held them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With item 1 taken last and a window of 6, the highest index allowed is 6.
    EXPECT_LE(furthest.load(), 1 + 6 - 1); // the last taken one and those of the window after it
}

TEST(OrderedPrefetch, DestroyedMidwayItJoinsItsThreadsAndDropsWhatWasNotTaken)
{
    const qsizetype before = threadsOfThisProcess();
    auto alive = std::make_shared<std::atomic<int>>(0);
    {
        // The callback holds its own copy of the shared pointer, and every item adds to the same
        // count.
        OrderedPrefetch<Counted> ahead(1000, 3, 12, [alive](qsizetype i) { return Counted(i, alive); });
        EXPECT_EQ(threadsOfThisProcess(), before + 3);
        for (qsizetype i = 0; i < 5; ++i) {
            Counted c = ahead.take(i);
            EXPECT_EQ(c.value, i);
            ahead.dispose(std::move(c));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the workers fill the window
    }
    // Covers both the five items taken and those prepared but never taken, which go with the
    // prefetcher.
    EXPECT_EQ(*alive, 0);
    EXPECT_EQ(threadsOfThisProcess(), before);

    // One item or none: no thread is started for it.
    for (qsizetype count : {0, 1}) {
        OrderedPrefetch<Counted> few(count, 4, 8, [alive](qsizetype i) { return Counted(i, alive); });
        // Four threads were asked for, but none is reported; the single item is still delivered by
        // take.
        EXPECT_EQ(few.threads(), 0);
        if (count == 1) {
            EXPECT_EQ(few.take(0).value, 0);
        }
    }
    EXPECT_EQ(*alive, 0);
}

} // namespace

#pragma once

#include "platform/core/forkgate.h"
#include "platform/core/workerthreads.h"

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/**
 * @brief Runs prepare(i) for items 0 … count-1 on worker threads and hands the results over in order.
 *
 * Workers run at most `window` items ahead of the one taken last, so memory and work files stay
 * bounded. prepare must be safe on any thread: it may read files and build values, never touch
 * shared state of the caller (a store, a log, settings). Results handed back with dispose() are
 * destroyed on a worker too (freeing or removing files costs the taking thread time). Destroying
 * it stops the workers after their current item, joins them and drops what was not taken.
 * With no threads, take(i) prepares item i itself, so callers need no second path. A fork of the
 * process waits until no worker is inside prepare or a dispose (ForkGate).
 */
template <typename Result>
class OrderedPrefetch
{
public:
    static int defaultThreads() { return defaultWorkerThreads(); }

    /**
     * How far ahead the workers run: enough items each that a worker kept off the processor for a few
     * milliseconds on a busy machine does not stall the taker (measured: 4 per thread did).
     */
    static qsizetype defaultWindow(int threads) { return 8 * qsizetype(std::max(threads, 1)); }

    OrderedPrefetch(qsizetype count, int threads, qsizetype window, std::function<Result(qsizetype)> prepare)
        : m_results(size_t(std::max<qsizetype>(count, 0)))
        , m_window(std::max<qsizetype>(window, 1))
        , m_prepare(std::move(prepare))
    {
        // No item no thread: a pool for one item would only cost a thread start.
        const int n = count > 1 ? std::max(threads, 0) : 0;
        for (int t = 0; t < n; ++t)
            m_workers.emplace_back([this] { work(); });
    }
    ~OrderedPrefetch()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_more.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }
    OrderedPrefetch(const OrderedPrefetch&) = delete;
    OrderedPrefetch& operator=(const OrderedPrefetch&) = delete;

    qsizetype count() const { return qsizetype(m_results.size()); }
    int threads() const { return int(m_workers.size()); }

    /**
     * The result of item i; items are taken in order, each once. An item no worker has started yet is
     * prepared here rather than waited for: a worker kept off the processor must not hold up the taker.
     */
    Result take(qsizetype i)
    {
        std::unique_lock lock(m_mutex);
        m_released = i;
        if (m_next <= i) {
            m_next = i + 1;
            wakeWorkersIfLow();
            lock.unlock();
            return m_prepare(i);
        }
        wakeWorkersIfLow();
        m_ready.wait(lock, [&] { return m_results[size_t(i)].has_value(); });
        Result r = std::move(*m_results[size_t(i)]);
        m_results[size_t(i)].reset();
        return r;
    }

    /** Destroys a taken result on a worker thread (at once when there is none). */
    void dispose(Result&& r)
    {
        if (m_workers.empty()) {
            Result gone = std::move(r);
            return;
        }
        const std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(r));
        // Freed in batches by workers that are awake anyway; a worker is woken only when many wait.
        if (qsizetype(m_spent.size()) >= lowWater())
            m_more.notify_one();
    }

    /** Which of `window` slots item i uses: items alive at the same time never share one. */
    static qsizetype slotOf(qsizetype i, qsizetype window) { return i % std::max<qsizetype>(window, 1); }

private:
    /** Prepared or started items ahead of the last taken one below which sleeping workers start again. */
    qsizetype lowWater() const { return std::max<qsizetype>(m_window / 2, 1); }

    /** Wakes the workers when few items are left ahead: they then prepare a run of items in one go
     *  instead of one wake-up (and one wait for a processor) per item. Call with the mutex held. */
    void wakeWorkersIfLow()
    {
        if (m_sleeping > 0 && m_next < qsizetype(m_results.size()) && m_next - m_released <= lowWater())
            m_more.notify_all();
    }

    void work()
    {
        for (;;) {
            qsizetype i = -1;
            std::vector<Result> spent;
            {
                std::unique_lock lock(m_mutex);
                const auto more = [&] {
                    return m_next < qsizetype(m_results.size()) && m_next < m_released + m_window;
                };
                if (!m_stop && !more() && m_spent.empty()) {
                    ++m_sleeping;
                    m_more.wait(lock, [&] {
                        return m_stop || (more() && m_next - m_released <= lowWater()) || !m_spent.empty();
                    });
                    --m_sleeping;
                }
                if (m_stop)
                    return;
                spent.swap(m_spent);
                if (more())
                    i = m_next++;
            }
            // Library calls (a parse, a free) in flight keep a fork of the process waiting: the child
            // gets no lock a worker held. Between items the workers hold none.
            std::optional<Result> r;
            {
                const ForkGate::Pass pass;
                spent.clear();
                if (i >= 0)
                    r.emplace(m_prepare(i));
            }
            if (!r)
                continue;
            {
                const std::lock_guard lock(m_mutex);
                m_results[size_t(i)] = std::move(*r);
                if (i != m_released)
                    continue;
            }
            m_ready.notify_one(); // the taker waits for this very item
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_more;
    std::condition_variable m_ready;
    std::vector<std::optional<Result>> m_results;
    std::vector<Result> m_spent;
    qsizetype m_next = 0;
    qsizetype m_released = 0;
    int m_sleeping = 0;
    const qsizetype m_window;
    bool m_stop = false;
    std::function<Result(qsizetype)> m_prepare;
    std::vector<std::thread> m_workers;
};

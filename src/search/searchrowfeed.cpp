#include "search/searchrowfeed.h"

#include "platform/core/workerthreads.h"
#include "search/searchdb.h"

namespace {
// Rows handed over at once: a lock and a wake for each would cost more than reading them.
constexpr size_t kRowsPerHandOver = 2048;
} // namespace

SearchRowFeed::SearchRowFeed(std::vector<qint64> all)
    : m_at(std::move(all))
    , m_ended(true)
{}

SearchRowFeed::SearchRowFeed(std::vector<qint64> first, SearchStmt& rest)
    : m_at(std::move(first))
{
    m_thread = startBeside([this, &rest] { readOn(rest); });
}

SearchRowFeed::~SearchRowFeed()
{
    // A reader that stops early (a failure, or the entries ran out) stops the thread as well.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SearchRowFeed::readOn(SearchStmt& rest)
{
    std::vector<qint64> batch;
    batch.reserve(kRowsPerHandOver);
    const auto handOver = [&] {
        const std::lock_guard lock(m_guard);
        m_more.insert(m_more.end(), batch.begin(), batch.end());
        m_ready.notify_one();
    };
    while (!m_stop && rest.step() == SQLITE_ROW) {
        batch.push_back(rest.int64(0));
        if (batch.size() == kRowsPerHandOver) {
            handOver();
            batch.clear();
        }
    }
    DvResult<void> result = rest.done();
    const std::lock_guard lock(m_guard);
    m_more.insert(m_more.end(), batch.begin(), batch.end());
    m_result = std::move(result);
    m_ended = true;
    m_ready.notify_one();
}

bool SearchRowFeed::has()
{
    if (m_next < m_at.size())
        return true;
    std::unique_lock lock(m_guard);
    m_ready.wait(lock, [this] { return !m_more.empty() || m_ended; });
    if (m_more.empty())
        return false;
    m_at.swap(m_more);
    m_more.clear();
    m_next = 0;
    return true;
}

DvResult<void> SearchRowFeed::end()
{
    // Rows not asked for are not read.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

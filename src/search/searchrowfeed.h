#pragma once

#include "platform/core/dverror.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class SearchStmt;

/**
 * The rows a word search leads to, in its order, while the search still reads them: the first ones
 * at hand, the rest read on by a thread of its own from the statement stepped so far, so that the
 * entries of the first rows are read and listed meanwhile. The statement's connection is the thread's
 * until end() or the feed's end; the one who reads the rows uses another.
 */
class SearchRowFeed
{
public:
    /** All the rows, read already. */
    explicit SearchRowFeed(std::vector<qint64> all);
    /** Rows already read, and the statement that reads on from there (stepped on from its last row). */
    SearchRowFeed(std::vector<qint64> first, SearchStmt& rest);
    ~SearchRowFeed();
    SearchRowFeed(const SearchRowFeed&) = delete;
    SearchRowFeed& operator=(const SearchRowFeed&) = delete;

    /** Whether a row is at hand, waiting for the thread to read one or to end. */
    bool has();
    qint64 row() const { return m_at[m_next]; }
    void advance() { ++m_next; }
    /** The thread stopped, and the statement's failure if it failed; the statement is reset. */
    DvResult<void> end();

private:
    void readOn(SearchStmt& rest);

    std::vector<qint64> m_at;
    size_t m_next = 0;
    std::mutex m_guard;
    std::condition_variable m_ready;
    std::vector<qint64> m_more;
    bool m_ended = false;
    DvResult<void> m_result;
    std::atomic_bool m_stop = false;
    std::thread m_thread;
};

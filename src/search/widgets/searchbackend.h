#pragma once

#include "search/searchindex.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

/**
 * @brief What the search window asks of the index: a refresh that runs on a worker thread and a
 * find that answers from what the index holds so far, on the window's thread.
 *
 * The window holds one for its life; tests hand it one whose refresh they pace.
 */
class SearchBackend
{
public:
    virtual ~SearchBackend() = default;

    /** On the worker thread: brings the scope up to date; progress(done, total) on that thread. */
    [[nodiscard]] virtual DvResult<void> refresh(const QString& scopeArchive,
                                                 const std::function<void(int, int)>& progress,
                                                 const std::atomic_bool* cancel) = 0;
    /** Asked by refresh between entries, on its thread: while true, the reading pauses. */
    virtual void setBusyProbe(std::function<bool()> busy) { (void)busy; }
    /** On the window's thread: the hits the index holds now, newest first. */
    [[nodiscard]] virtual DvResult<QList<SearchHit>> find(const SearchQuery& q, const QString& scopeArchive) = 0;
    /** On the window's thread, after a refresh: what the index did of its own, for the log. */
    virtual QStringList takeNotices() { return {}; }
};

/**
 * The user's index of server's tree. find reads with server (the logon the window's user works
 * under); refresh reads the tree with a second logon of its own, since a session is not shared
 * between threads.
 */
[[nodiscard]] DvResult<std::unique_ptr<SearchBackend>> OpenIndexBackend(const DvServer& server);

/*
 * Adapts SearchIndex to the interface the search window calls, with one logon for each side. find
 * goes through the logon passed in and refresh through a second one, so a query can be answered
 * while a refresh runs on its own thread.
 */
#include "search/widgets/searchbackend.h"

namespace {

class IndexBackend final : public SearchBackend
{
public:
    IndexBackend(std::unique_ptr<SearchIndex> index, DvServer server, DvServer reader)
        : m_index(std::move(index))
        , m_server(std::move(server))
        , m_reader(std::move(reader))
    {}

    DvResult<void> refresh(const QString& scopeArchive, const std::function<void(int, int)>& progress,
                           const std::atomic_bool* cancel) override
    {
        return m_index->refresh(m_reader, scopeArchive, progress, cancel);
    }

    void setBusyProbe(std::function<bool()> busy) override { m_index->setBusyProbe(std::move(busy)); }

    DvResult<QList<SearchHit>> find(const SearchQuery& q, const QString& scopeArchive) override
    {
        return m_index->find(m_server, q, scopeArchive);
    }

    QStringList takeNotices() override { return m_index->takeNotices(); }

private:
    std::unique_ptr<SearchIndex> m_index;
    DvServer m_server; ///< the window's logon: rights are those of the user now
    DvServer m_reader; ///< the worker's own logon
};

} // namespace

DvResult<std::unique_ptr<SearchBackend>> OpenIndexBackend(const DvServer& server)
{
    auto index = SearchIndex::open(server);
    if (!index)
        return std::unexpected(index.error());
    // The backend is built after both steps have succeeded, so the caller gets a complete one or
    // the error of the step that failed.
    auto reader = SearchIndex::logonLike(server);
    if (!reader)
        return std::unexpected(reader.error());
    return std::make_unique<IndexBackend>(std::move(*index), server, std::move(*reader));
}

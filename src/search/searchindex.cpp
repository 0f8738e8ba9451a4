#include "search/searchindex.h"

struct SearchIndex::Impl
{
    QString file;
};

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{}

SearchIndex::~SearchIndex() = default;

bool SearchQuery::isEmpty() const
{
    return words.isEmpty() && phrases.isEmpty() && from.isEmpty() && to.isEmpty() && !since && !until;
}

DvResult<void> parseSearchQuery(const QString&, SearchQuery& out)
{
    out = {};
    return {};
}

QString foldSearchText(const QString& text) { return text.toLower(); }

DvResult<std::unique_ptr<SearchIndex>> SearchIndex::open(const DvServer&)
{
    return fail(5, QStringLiteral("Der Suchindex ist noch nicht verfügbar."));
}

DvResult<std::unique_ptr<SearchIndex>> SearchIndex::openFile(const QString&)
{
    return fail(5, QStringLiteral("Der Suchindex ist noch nicht verfügbar."));
}

DvResult<DvServer> SearchIndex::logonLike(const DvServer& server) { return server; }

DvResult<QString> SearchIndex::defaultFile(const DvServer&) { return QString(); }

QString SearchIndex::fileName() const { return d->file; }

DvResult<void> SearchIndex::refresh(const DvServer&, const QString&, const std::function<void(int, int)>&,
                                    const std::atomic_bool*)
{
    return {};
}

DvResult<QList<SearchHit>> SearchIndex::find(const DvServer&, const SearchQuery&, const QString&) const
{
    return QList<SearchHit>();
}

DvResult<QList<SearchHit>> SearchIndex::search(const DvServer& server, const SearchQuery& q,
                                               const QString& scopeArchive,
                                               const std::function<void(int, int)>& progress,
                                               const std::atomic_bool* cancel)
{
    if (auto r = refresh(server, scopeArchive, progress, cancel); !r)
        return std::unexpected(r.error());
    return find(server, q, scopeArchive);
}

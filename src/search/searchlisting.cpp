#include "search/searchlisting.h"

#include "dvhost/dvarchive.h"
#include "search/searchdb.h"

DvResult<void> makeSearchListings(SearchDb& db)
{
    if (auto r = db.exec("CREATE TABLE IF NOT EXISTS listings(archive INTEGER PRIMARY KEY, count INTEGER NOT NULL, "
                         "digest INTEGER NOT NULL, last INTEGER NOT NULL, sig BLOB NOT NULL)");
        !r)
        return r;
    // A table of that name that is not ours fails here, not in the middle of a refresh.
    return db.exec("SELECT archive, count, digest, last, sig FROM listings LIMIT 0");
}

DvResult<std::optional<SearchListing>> loadSearchListing(SearchDb& db, qint64 archive)
{
    // Only while the archive's row holds the signature it was kept with and no entry lies past the
    // last one then: a run of a program that knows nothing of listings changes entries, and the
    // signature when it is done, never the listing.
    SearchStmt& s = db.stmt("SELECT l.count, l.digest, l.last FROM listings l JOIN archives a ON a.id = l.archive "
                            "WHERE l.archive = ?1 AND a.sig = l.sig AND l.last = "
                            "(SELECT max(number) FROM entries WHERE archive = ?1)");
    s.bind(1, archive);
    std::optional<SearchListing> out;
    if (s.step() == SQLITE_ROW)
        out = SearchListing{s.int64(0), s.int64(1), s.int64(2)};
    if (auto r = s.done(); !r)
        return std::unexpected(r.error());
    return out;
}

DvResult<void> saveSearchListing(SearchDb& db, qint64 archive, const SearchListing& listing, const QByteArray& sig)
{
    if (sig.isEmpty())
        return {};
    SearchStmt& s =
        db.stmt("INSERT OR REPLACE INTO listings(archive, count, digest, last, sig) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bind(1, archive);
    s.bind(2, listing.count);
    s.bind(3, listing.digest);
    s.bind(4, listing.last);
    s.bind(5, sig);
    return s.run();
}

DvResult<void> dropSearchListing(SearchDb& db, qint64 archive)
{
    if (archive == 0)
        return db.exec("DELETE FROM listings");
    SearchStmt& s = db.stmt("DELETE FROM listings WHERE archive = ?1");
    s.bind(1, archive);
    return s.run();
}

std::optional<qint64> searchListingDigest(const DvItems& items, int first, int end, qint64 from)
{
    // FNV-1a over each entry's number and record digest.
    quint64 h = quint64(from);
    const auto add = [&h](quint64 v) {
        for (int i = 0; i < 8; ++i, v >>= 8)
            h = (h ^ (v & 0xFF)) * 1099511628211ULL;
    };
    const QList<quint32>& numbers = items.numbers();
    for (int i = first; i < end; ++i) {
        const auto d = items.RecordDigest(i);
        if (!d)
            return std::nullopt;
        add(numbers[i]);
        add(*d);
    }
    return qint64(h);
}

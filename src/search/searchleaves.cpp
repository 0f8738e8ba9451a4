/*
 * Stores folder signatures as fixed-size blobs in an SQLite table and reads them back into a hash.
 * The table must be made before loading or saving. Saving compares new results with the loaded
 * hash and writes only the differences, so that hash must mirror the table.
 */
#include "search/searchleaves.h"

#include "search/searchdb.h"

#include <array>
#include <cstring>

namespace {
constexpr int kFields = 6;

// Six 64-bit values in native byte order, 48 bytes; decoded must read them in the same order. The
// settled flag is not stored.
QByteArray encoded(const FileSig& s)
{
    const std::array<qint64, kFields> v{qint64(s.exists), qint64(s.dev), qint64(s.ino), s.size, s.mtimeNs, s.ctimeNs};
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(sizeof v));
}

/** A stored signature; nullopt for anything else, which is dropped. Stored ones were settled. */
std::optional<FileSig> decoded(const QByteArray& b)
{
    std::array<qint64, kFields> v{};
    if (b.size() != qsizetype(sizeof v))
        return std::nullopt;
    // Copied rather than cast, since the blob's bytes need not be aligned for qint64.
    std::memcpy(v.data(), b.constData(), sizeof v);
    FileSig s;
    s.exists = v[0] == 1;
    s.dev = quint64(v[1]);
    s.ino = quint64(v[2]);
    s.size = v[3];
    s.mtimeNs = v[4];
    s.ctimeNs = v[5];
    s.settled = true;
    if (!s.exists)
        return std::nullopt;
    return s;
}
} // namespace

DvResult<void> makeSearchLeaves(SearchDb& db)
{
    if (auto r = db.exec("CREATE TABLE IF NOT EXISTS leaves(folder TEXT PRIMARY KEY, sig BLOB NOT NULL)"); !r)
        return r;
    // A table of that name that is not ours fails here, not in the middle of a refresh.
    return db.exec("SELECT folder, sig FROM leaves LIMIT 0");
}

DvResult<SearchLeaves> loadSearchLeaves(SearchDb& db)
{
    SearchLeaves out;
    SearchStmt& all = db.stmt("SELECT folder, sig FROM leaves");
    while (all.step() == SQLITE_ROW)
        if (const auto s = decoded(all.blob(1)))
            out.insert(all.text(0), *s);
    // The loop also ends on a failed step; asking here keeps a partial hash from passing as
    // complete.
    if (auto r = all.done(); !r)
        return std::unexpected(r.error());
    return out;
}

// Stops at the first failed write and begins no transaction itself.
DvResult<void> saveSearchLeaves(SearchDb& db, const SearchLeaves& before,
                                const QHash<QString, std::optional<FileSig>>& now)
{
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto was = before.constFind(it.key());
        const bool had = was != before.cend();
        if (it.value() && had && *was == *it.value())
            continue;
        if (!it.value() && !had)
            continue;
        SearchStmt& step = it.value() ? db.stmt("INSERT OR REPLACE INTO leaves(folder, sig) VALUES(?1, ?2)")
                                      : db.stmt("DELETE FROM leaves WHERE folder = ?1");
        step.bind(1, it.key());
        // The DELETE has only ?1, so the signature is bound for the INSERT alone.
        if (it.value())
            step.bind(2, encoded(*it.value()));
        if (auto r = step.run(); !r)
            return r;
    }
    return {};
}

#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>

#include <optional>

class DvItems;
class SearchDb;

/**
 * What the index holds of an archive, told by the listing it was read from last: the number of its
 * entries then and a digest over their numbers and record digests, in the listing's order. A listing
 * that begins with the same entries as then only added entries after them: those alone are read.
 */
struct SearchListing
{
    qint64 count = 0;
    qint64 digest = 0;
    qint64 last = 0; ///< the highest record number of the index's entries then
};

/** The table of them, made in an index that has none yet. */
[[nodiscard]] DvResult<void> makeSearchListings(SearchDb& db);
/** The archive's listing as its last whole read left it; none after a read cut off or any other change. */
[[nodiscard]] DvResult<std::optional<SearchListing>> loadSearchListing(SearchDb& db, qint64 archive);
/** Kept with the signature the archive's row holds now (`sig`, as markRead wrote it); none when that is empty. */
[[nodiscard]] DvResult<void> saveSearchListing(SearchDb& db, qint64 archive, const SearchListing& listing,
                                               const QByteArray& sig);
/** Forgets the listing of one archive, or of all with archive 0. */
[[nodiscard]] DvResult<void> dropSearchListing(SearchDb& db, qint64 archive);

/** The digest of a listing without entries, where searchListingDigest begins. */
constexpr qint64 kSearchListingStart = qint64(1469598103934665603LL);
/**
 * The digest of items' entries before `end`, continuing `from`, the digest of those before `first`;
 * nullopt when an entry's record shows not all its listing values.
 */
std::optional<qint64> searchListingDigest(const DvItems& items, int first, int end, qint64 from = kSearchListingStart);

#pragma once

#include "dvhost/dvarchive.h"

#include <memory>

/**
 * @brief Reads the data files of a listing's entries ahead on worker threads, for a caller that goes
 * through them in order (ours: the copy worker, the mail-archive export).
 *
 * The workers read and parse each entry's data file where it lies as a rule (its number in the
 * archive's folder; kinds from the listing's index when it is made) and never touch the store.
 * prime() hands entry i what was read for it. The entry takes it only when it works out the same
 * path itself (one whose file lies elsewhere reads its own) and its own look at the file finds the
 * signature the worker read under, taken when the file's stamps were already settled
 * (FileSig::vouchesFor, the rule the mail read-ahead keeps too): a file changed since, even within
 * the tick of its stamps, is read again. An entry that is not primed, or whose file could not be
 * read ahead, reads its file itself: what it reads and which error it reports stay the same. A child
 * made by fork has no reader: there every entry reads its own file (ForkGate).
 */
class DvReadAhead
{
public:
    explicit DvReadAhead(const DvItems& items);
    /** Reads the listing's elements at order (indexes into items), in that order: a caller that goes
     *  backwards, or passes over some, has only those read. */
    DvReadAhead(const DvItems& items, const QList<int>& order);
    ~DvReadAhead();
    DvReadAhead(const DvReadAhead&) = delete;
    DvReadAhead& operator=(const DvReadAhead&) = delete;

    /** Gives item, the element at i of the order read (the listing's element i by default), its data
     *  file read ahead. Call for rising i only, right before use. */
    void prime(int i, const DvItem& item);

private:
    struct Ahead;
    std::unique_ptr<Ahead> m_ahead;
};

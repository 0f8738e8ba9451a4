#pragma once

#include "dvhost/dvarchive.h"

#include <memory>

/**
 * @brief Reads the data files of a listing's entries ahead on worker threads, for a caller that goes
 * through them in order (ours: the copy worker).
 *
 * Where each entry's data file lies is worked out on the calling thread when it is made; the workers
 * only read and parse files by those paths and never touch the store. prime() hands entry i what
 * was read for it; the entry takes it only when its own stat of the file still matches the one the
 * worker read under, so a file another process changed since is read again as ever. Inside a batch,
 * which trusts a signature it has seen for a short while, the read counts as such a signature. An
 * entry that is not primed, or whose file could not be read ahead, reads its file itself: what it
 * reads and which error it reports stay the same.
 */
class DvReadAhead
{
public:
    explicit DvReadAhead(const DvItems& items);
    ~DvReadAhead();
    DvReadAhead(const DvReadAhead&) = delete;
    DvReadAhead& operator=(const DvReadAhead&) = delete;

    /**
     * Gives item, the listing's element i, its data file read ahead. Call for rising i only, right
     * before the item is used: inside a batch its next read may take what was read without a stat.
     */
    void prime(int i, const DvItem& item);

private:
    struct Ahead;
    std::unique_ptr<Ahead> m_ahead;
};

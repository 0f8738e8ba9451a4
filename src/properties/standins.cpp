/*
 * Adds up the byte sizes of the matching files directly in a folder; a failed scan gives 0, just
 * like no match.
 */
#include "properties/standins.h"

#include "common/pathtext.h"
#include "platform/fs/dirscan.h"

namespace standin {

qint64 CountFolderEntries(const QString& folder, const QString& pattern)
{
    const auto entries = DirScan::scan(AddBackslash(NormalizeUncPath(folder)), pattern);
    if (!entries)
        return 0;
    qint64 total = 0;
    for (const DirEntry& e : *entries)
        if (!e.isDir())
            total += e.size;
    return total;
}

} // namespace standin

/*
 * Adds up file sizes within one folder, either directly from a pattern listing or through a
 * name-sorted list that serves many lookups after one scan. Both ReadFolderFileList overloads
 * differ only in how they reach the folder; take() builds the rows that FindFileInList then
 * searches by bisection.
 */
#include "common/foldersizes.h"

#include "common/errorlog.h"
#include "common/pathtext.h"
#include "platform/fs/dirscan.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString folderPath(const QString& folder) { return AddBackslash(NormalizeUncPath(folder)); }

bool countsAsFile(const DirEntry& e) { return !e.isDir() && !e.isLink(); }

} // namespace

qint64 SumFolderFileSizes(const QString& folder, const QString& pattern)
{
    const auto entries = DirScan::scan(folderPath(folder), pattern);
    if (!entries)
        return 0;
    qint64 total = 0;
    for (const DirEntry& e : *entries) {
        if (!countsAsFile(e))
            continue;
        total += e.size;
        if (IsCancelRequested())
            break;
    }
    return total;
}

void FolderFileList::ReadFolderFileList(const QString& folder)
{
    const auto entries = DirScan::scan(folderPath(folder), u"*.*"_s);
    take(entries ? &*entries : nullptr);
}

void FolderFileList::ReadFolderFileList(const FolderAnchors::Frame& folder)
{
    const auto entries = DirScan::scan(folder, {}, u"*.*"_s);
    take(entries ? &*entries : nullptr);
}

void FolderFileList::take(const QList<DirEntry>* entries)
{
    // Cleared before the null test, so a failed listing leaves no rows of the previous folder
    // behind.
    m_rows.clear();
    if (!entries)
        return;
    m_rows.reserve(size_t(entries->size()));
    for (const DirEntry& e : *entries) {
        if (countsAsFile(e)) {
            const qsizetype dot = e.name.lastIndexOf(u'.');
            // Only the last dot cuts: "x.y.z" is stored as "X.Y", while ".abc" gets an empty name
            // like a file without a dot.
            m_rows.push_back({dot < 0 ? QString() : e.name.left(dot).toUpper(), e.size});
        }
        if (IsCancelRequested())
            break;
    }
    // Also reached after a cancel, since equal_range needs this order even over a partial list.
    std::sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
}

qint64 FolderFileList::FindFileInList(const QString& name) const
{
    const QString key = name.toUpper();
    if (key.isEmpty())
        return 0; // rows without a "." carry no name to be found by
    // The 0 is a filler, as only names are compared. With X.DAT of 100 bytes and X.TXT of 20, "x"
    // yields 120.
    const auto [first, last] = std::equal_range(m_rows.begin(), m_rows.end(), Row{key, 0},
                                                [](const Row& a, const Row& b) { return a.name < b.name; });
    qint64 total = 0;
    for (auto it = first; it != last; ++it)
        total += it->size;
    return total;
}

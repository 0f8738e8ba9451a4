/*
 * Works out selection changes, status bar counts and tab hits from plain values, with no state
 * kept between calls. Positions come in 1-based, while the entry vectors are 0-based. Both archive
 * texts read the same ArchiveCounts, and the key-up text hands over to the click text for entries
 * listed before the first message or rule.
 */
#include "commands/listlogic.h"

using namespace Qt::StringLiterals;

namespace ListLogic {

void SelectAll(std::vector<Entry>& entries, bool select)
{
    for (Entry& e : entries)
        e.selected = e.kind == 1 ? false : select;
}

void NegSelectAll(std::vector<Entry>& entries, int current)
{
    // With current 0 the comparison never matches, so only the parent entry is spared.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind != 1 && int(i) + 1 != current)
            entries[i].selected = !entries[i].selected;
}

void InsertToggle(std::vector<Entry>& entries, int selected)
{
    // The 1-based number of an entry is the 0-based index of the one below it: in a list of 5, 2
    // toggles the third entry and 5 is refused.
    if (selected >= 1 && selected < int(entries.size()))
        entries[size_t(selected)].selected = !entries[size_t(selected)].selected;
}

namespace {

QString items(int n, const QString& word) { return QString::number(n) + u" "_s + word + (n == 1 ? u""_s : u"s"_s); }

} // namespace

QString ArchiveClickText(int k, const ArchiveCounts& c)
{
    if (k > c.archiveEntries)
        return QString::number(k - c.archiveEntries) + u"/"_s + QString::number(c.itemCount);
    // A total of 150 with a limit of 100 reads "(150) Items" while the limit is active and "150
    // Items" when it is not.
    if (c.sizeCheck > 0 && c.itemTotal >= c.sizeCheck) {
        if (c.limitActive)
            return u"("_s + QString::number(c.itemTotal) + u") Item"_s + (c.itemTotal == 1 ? u""_s : u"s"_s);
        return items(c.itemTotal, u"Item"_s);
    }
    return items(c.itemCount, u"Item"_s);
}

QString ArchiveKeyUpText(int k, const ArchiveCounts& c)
{
    if (k <= c.archiveEntries)
        return ArchiveClickText(k, c);
    const QString pos = QString::number(k - c.archiveEntries) + u"/"_s;
    if (c.sizeCheck > 0 && c.itemTotal >= c.sizeCheck)
        return c.limitActive ? QString(pos + u"("_s + QString::number(c.itemTotal) + u")"_s)
                             : QString(pos + QString::number(c.itemTotal));
    return pos + QString::number(c.itemCount);
}

QString FileClickText(int k, int folderCount, bool parentListed, int fileCount)
{
    const int before = folderCount + (parentListed ? 1 : 0);
    if (k > before)
        return QString::number(k - before) + u"/"_s + QString::number(fileCount);
    return items(fileCount, u"File"_s);
}

int TabAt(double x, double width, int count)
{
    if (count <= 0)
        return 0;
    const double slot = width / count;
    double right = 0;
    for (int i = 1; i <= count; ++i) {
        const double left = right;
        right = left + slot;
        // Both ends count and the left tab is tested first: with three tabs on a width of 300, x =
        // 100 gives 1.
        if (left <= x && x <= right)
            return i;
    }
    return 0;
}

} // namespace ListLogic

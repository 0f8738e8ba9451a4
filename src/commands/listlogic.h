#pragma once

#include <QString>
#include <vector>

// Window-free rules of the pane lists: whole-list selection, the count texts of the status
// bar and the hit test of the view tab strips.

namespace ListLogic {

/** One list entry as the selection commands see it; kind 1 is the parent entry "[..]". */
struct Entry
{
    int kind = 0;
    bool selected = false;
};

/** Every entry but the parent entry gets @p select; the parent entry is deselected. */
void SelectAll(std::vector<Entry>& entries, bool select);

/**
 * Inverts every entry except the parent entry and the current one (1-based @p current, 0 when
 * the list has none), so the current entry keeps its state.
 */
void NegSelectAll(std::vector<Entry>& entries, int current);

/** Insert: the entry below the selected one (1-based) changes its state; none below the last. */
void InsertToggle(std::vector<Entry>& entries, int selected);

/** What an archive view's counts are. */
struct ArchiveCounts
{
    int archiveEntries = 0; ///< entries listed before the first message or rule
    int itemCount = 0;      ///< messages or rules listed
    int itemTotal = 0;      ///< messages or rules the archive holds
    int sizeCheck = 0;      ///< the display limit; 0 or less none
    bool limitActive = true;
};

/** The count text of a click on entry @p k (1-based): "5/120", "(3500) Items", "1 Item". */
QString ArchiveClickText(int k, const ArchiveCounts& c);
/**
 * The count text after a key moved the selection to entry @p k: "7/40", or "7/(150)" while the
 * display limit hides messages; the click text on the parent entry and the archives.
 */
QString ArchiveKeyUpText(int k, const ArchiveCounts& c);

/** The count text of a click in the file view: "3/17" on a file, "17 Files" elsewhere. */
QString FileClickText(int k, int folderCount, bool parentListed, int fileCount);

/**
 * The tab under @p x of a strip @p width wide holding @p count tabs of equal width, 1-based;
 * a point on a boundary belongs to the left-hand tab; 0 when no tab holds it.
 */
int TabAt(double x, double width, int count);

} // namespace ListLogic

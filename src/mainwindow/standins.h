#pragma once
// Services of later work (pane contents, navigation and tabs, commands) that the main window
// calls before they exist. Each keeps the name and contract of the real one; whoever builds
// the real one deletes it here.

#include <QString>

class DvArchive;
class QTabBar;
class VbListView;
struct Settings;
class SystemArchiveTable;

namespace standin {

/** Lists the parent entry and the sub-archives of @p archive; returns the number of messages listed (none). */
int FillArchiveView(VbListView& view, const DvArchive& archive, const DvArchive& root,
                    const SystemArchiveTable& systemArchives);

/** Lists the parent entry, the folders and the files of @p folder by name; returns the number of files. */
int FillFileView(VbListView& view, const QString& folder);

/** The tabs of a strip: as many as the settings keep, empty captions, tip "<frei>". */
void InitViewTabs(QTabBar& strip, int count);

/** The selection information of an archive view, for DispItemName. */
QString ArchiveSelectionInfo(const VbListView& view, const DvArchive& shown, bool administrator);

} // namespace standin

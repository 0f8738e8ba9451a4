#pragma once
// Services of later work (pane contents, navigation and tabs, commands) that the main window
// calls before they exist. Each keeps the name and contract of the real one; whoever builds
// the real one deletes it here.

#include <QString>

class QTabBar;
class QToolBar;
class VbListView;

namespace standin {

/** The tabs of a strip: as many as the settings keep, empty captions, tip "<frei>". */
void InitViewTabs(QTabBar& strip, int count);

/** One button per mounted volume, named by its mount point; the drive box lists the same. */
void InitDriveBar(QToolBar& bar);

} // namespace standin

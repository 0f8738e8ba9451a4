#pragma once
// Services of later work (pane contents, navigation and tabs, commands) that the main window
// calls before they exist. Each keeps the name and contract of the real one; whoever builds
// the real one deletes it here.

#include <QString>
#include <QStringList>

class FrmMain;
class QTabBar;
class VbListView;

namespace standin {

/** The tabs of a strip: as many as the settings keep, empty captions, tip "<frei>". */
void InitViewTabs(QTabBar& strip, int count);

/** Shows the file's folder in the file view and selects the file there. */
void SelectFileInFSView(FrmMain& main, const QString& filePath);

/**
 * Shows in the left archive view the archive whose folder holds the message file (reread: the
 * left pane is read again first, unless the file view shows that folder already).
 */
void FindEntryOfFSFile(FrmMain& main, const QString& filePath, bool reread);

/** The navigation calls the stand-ins above were asked for, in order ("SelectFileInFSView(…)"). */
QStringList& navigationCalls();

} // namespace standin

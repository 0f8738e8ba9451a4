#pragma once

// The pane services other subsystems call, answered by the main window's panes (the context's
// mainWindow). Without a window that shows panes (null: batch runs, logic tests without one) they
// do nothing and report no selection.

#include "common/mainwindowport.h"

#include <QList>
#include <QString>

namespace PaneServices {

/** Repaints the three pane title labels. */
void PaintViewTitles(MainWindowPort* window);
/** Reads both panes anew. */
void RefreshAllViews(MainWindowPort* window);
/** 0 left archive pane, 1 right archive pane, 2 file pane. */
int GetActiveView(MainWindowPort* window);
/** The items of a pane's list (0 left, 1 right, 2 file pane), in list order. */
QList<MainWindowPort::PaneItem> PaneItems(MainWindowPort* window, int pane);
/** The kind of the file pane's selected item (3 file, 2 folder, 1 parent), 0 when none. */
int GetFSSelectedKind(MainWindowPort* window);
/** The text of the file pane's selected item. */
QString GetFSSelectedText(MainWindowPort* window);

} // namespace PaneServices

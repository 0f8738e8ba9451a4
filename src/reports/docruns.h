#pragma once

#include "common/mainwindowport.h"

#include <QList>
#include <QString>

struct AppContext;

/**
 * The documentation of the archives marked in an archive pane, into one file. Only the selected
 * archive rows before the pane's first message are written, in list order (a link writes nothing);
 * the file pane (activeView 2) writes nothing. An existing file is overwritten only after the
 * report's question. True when the file was written and nobody cancelled.
 */
bool MakeSystemDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows, bool withSubArchives,
                   const QString& reportFile);
/** The same for the active pane of the main window. */
bool MakeSystemDoc(AppContext& ctx, bool withSubArchives, const QString& reportFile);

/**
 * The archive tree below each archive marked in an archive pane (rows before the first message,
 * in list order), one section each, into the work folder's "doc$temp.html", replaced without a
 * question and opened; with nothing marked the document holds only its frame. The file pane
 * writes nothing. Depth and order from TreeDepth and SortedTree. True when it opened the document.
 */
bool MakeArchiveTreeDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows);
/** The same for the active pane of the main window. */
bool MakeArchiveTreeDoc(AppContext& ctx);

/**
 * The documentation of the message entry selected in an archive pane (its tag "R" and the record
 * number) with its properties and, when CxMsgDocExtProps is set, its header and internal fields,
 * into the work folder's "doc$temp.html", replaced without a question and opened. The file pane
 * writes nothing. True when it opened the document.
 */
bool MakeMessageDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows);
/** The same for the active pane of the main window. */
bool MakeMessageDoc(AppContext& ctx);

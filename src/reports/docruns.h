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

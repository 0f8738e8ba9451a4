#pragma once

#include "search/widgets/searchbackend.h"

#include <functional>

class CommandRouter;
class PaneSet;
class QWidget;
class SearchWindow;

using SearchBackendFactory = std::function<DvResult<std::unique_ptr<SearchBackend>>(const DvServer&)>;

/**
 * Connects "Suchen…" to the search window: one per main window, made on first use over the
 * user's index of the server's tree (OpenIndexBackend unless a test hands another), raised again
 * later. window parents it.
 */
void ConnectSearchCommands(CommandRouter& router, PaneSet& panes, QWidget* window,
                           SearchBackendFactory backend = OpenIndexBackend);

/** The search window of that main window, when it was opened. */
SearchWindow* OpenSearchWindow(QWidget* window);

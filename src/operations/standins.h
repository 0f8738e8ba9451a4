#pragma once

// Services of the archive maintenance and the panes that the copy and move worker needs before
// their owners land. Each keeps the name and contract of the service it stands for, so that the
// worker switches to the real one by dropping the "standin::" prefix.

#include <QString>

namespace standin {

/** Rebuild the active, left or right archive pane (recorded in standin::record()). */
void RefreshActiveView();
void UpdateLeftPane();
void UpdateRightPane();

} // namespace standin

struct AppContext;
struct OrphanRequest;

namespace standin {

/**
 * The archive-creation dialog in its integration mode until it lands: asks for the name (preset
 * from the request); OK hands name, folder and the adapt option to WarnIntegratedRules.
 */
bool CreateArcDialogIntegrate(AppContext& ctx, OrphanRequest& request);

} // namespace standin

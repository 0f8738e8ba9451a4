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

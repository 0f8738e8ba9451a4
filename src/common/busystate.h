#pragma once

#include <QString>

// The one busy state of the main window, the view-update state, the message-hiding panels
// of the status bar and the wait window. State lives in the current context's op; the window
// side goes through AppContext::mainWindow and AppContext::opWindows, and is skipped where
// they are null.

/** The pointer over the main window: 1 hourglass, 2 no-drop, anything else the default. */
void SetMousePointers(int kind);

/** Marks the main window busy: commands, toolbars and the interchange timer rest. No nesting. */
void SetBusy(int pointerKind);
/** Marks it ready with the rights-dependent buttons; paintTitles repaints the pane titles. */
void SetReady(bool paintTitles);

/** Panels 2 and 3: whether the message limit hides messages in the left and right archive pane. */
void ShowMsgFilterState();

bool IsIdle();
void BeginViewUpdate();
void EndViewUpdate();

/** Writes status panel 1, "Bereit" for an empty text; refreshPanels also refreshes panels 2 and 3. Nothing in batch
 * mode; lets no events run. */
void SetStatusText(const QString& text, bool refreshPanels = false);

/** Shows the wait window with the text, or closes it; nothing in batch mode. */
void ShowWait(bool visible, const QString& text = {});

/** Names of the busy-set controls 1 to 24, in the order SetBusy and SetReady touch them. */
const QStringList& BusySetControls();

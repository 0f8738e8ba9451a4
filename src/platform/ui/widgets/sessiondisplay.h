#pragma once

#include <QString>

/**
 * @brief Whether the X display a widget program would open answers, asked before the QApplication
 * is made: Qt ends the process with SIGABRT and its own English lines when it cannot open the display
 * it was given (a stale DISPLAY in an ssh session or a cron job).
 */
namespace SessionDisplay {

/**
 * The X display Qt's platform would connect to: DISPLAY's value when it is set, no Wayland display
 * is named and QT_QPA_PLATFORM is unset or asks for xcb; empty otherwise (nothing to ask).
 */
QString xDisplay();

/** Whether an X server accepts a connection to the display (as DISPLAY names it), its authorisation included. */
bool answers(const QString& display);

/** xDisplay() when that display does not answer; empty when there is none to ask or it answers. */
QString unreachable();

} // namespace SessionDisplay

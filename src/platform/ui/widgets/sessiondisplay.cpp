#include "platform/ui/widgets/sessiondisplay.h"

#include <xcb/xcb.h>

#include <memory>

namespace SessionDisplay {

QString xDisplay()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty() || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    // "xcb:option=value" names the platform before the colon; another platform opens no X display.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    if (!platform.isEmpty() && platform.compare(QLatin1String("xcb"), Qt::CaseInsensitive) != 0)
        return {};
    return display;
}

bool answers(const QString& display)
{
    // Qt connects the same way, authorisation (XAUTHORITY) included; a failed connection is an object
    // of its own that must be freed as well.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

QString unreachable()
{
    const QString display = xDisplay();
    return display.isEmpty() || answers(display) ? QString() : display;
}

} // namespace SessionDisplay

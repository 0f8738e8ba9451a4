#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

/**
 * @brief Which display a widget program can show on, asked before the QApplication is made. Qt ends
 * the process with SIGABRT and its own English lines when the platform it picks cannot open its
 * display: a stale DISPLAY in an ssh session or a cron job, a WAYLAND_DISPLAY with no compositor
 * behind it, or a Wayland session this Qt has no plugin for (it falls back to X then).
 */
namespace SessionDisplay {

/** The platform to hand Qt (QT_QPA_PLATFORM), or why there is none to show on. */
struct Choice
{
    /**
     * "xcb" or "wayland…" as the session or QT_QPA_PLATFORM names it (options after ":" kept), or a
     * platform the user set that has no display of its own to ask (offscreen, vnc …), taken as given.
     */
    QByteArray platform;
    /** Empty when `platform` answers; otherwise one German phrase naming what is missing. */
    QString missing;
    /**
     * The X connection that answered, to be let go once the QApplication is made: a server whose last
     * client leaves resets itself, and a connection made in that moment (Qt's own) fails.
     */
    std::shared_ptr<void> held;

    bool found() const { return missing.isEmpty(); }
};

/**
 * Asks the platforms Qt would try, in its order (QT_QPA_PLATFORM's list, else Wayland first in a
 * Wayland session and X otherwise, the other one after it when its variable is set), and takes the
 * first whose display answers. X counts when its server accepts a connection, authorisation included;
 * Wayland when this Qt has a Wayland plugin and a compositor listens on the socket.
 */
Choice choose();

/**
 * Hands Qt its platform through QT_QPA_PLATFORM while it lives (the QApplication reads it when it is
 * made), then puts back what the session had, so that the programs we start choose their own.
 */
class PlatformScope
{
public:
    explicit PlatformScope(const QByteArray& platform);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

/** Whether an X server accepts a connection to the display, its authorisation included; quiet on stderr. */
bool answers(const QString& display);

/** Whether a compositor listens on the Wayland socket (a name in XDG_RUNTIME_DIR, or a path). */
bool waylandAnswers(const QString& display);

/** Whether this Qt has a Wayland platform plugin (in its plugin folder, QT_PLUGIN_PATH or QT_QPA_PLATFORM_PLUGIN_PATH). */
bool waylandPlugin();

} // namespace SessionDisplay

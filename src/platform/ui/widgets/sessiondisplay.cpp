#include "platform/ui/widgets/sessiondisplay.h"

#include "platform/core/chandles.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace SessionDisplay {

namespace {

// libxcb writes a server's refusal ("Invalid MIT-MAGIC-COOKIE-1 key") straight to stderr, without
// even a line end: the caller says in one line of its own what is missing.
class QuietStderr
{
public:
    QuietStderr()
    {
        const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null.get() < 0)
            return;
        m_saved = UniqueFd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        if (m_saved.get() >= 0)
            ::dup2(null.get(), STDERR_FILENO);
    }
    ~QuietStderr()
    {
        if (m_saved.get() >= 0)
            ::dup2(m_saved.get(), STDERR_FILENO);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    UniqueFd m_saved;
};

/** The platform's name in an entry of QT_QPA_PLATFORM ("xcb:nograb" names xcb), lower case. */
QString nameOf(const QString& entry) { return entry.section(u':', 0, 0).trimmed().toLower(); }

bool isWayland(const QString& name) { return name.startsWith(u"wayland"_s); }

/** The platforms Qt tries, in its order. */
QStringList candidates()
{
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.trimmed().isEmpty())
        return asked.split(u';', Qt::SkipEmptyParts);
    const bool waylandNamed = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Qt goes by the session's type: Wayland first in a Wayland session, X after it.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s)
        return {u"wayland"_s, u"xcb"_s};
    // Elsewhere X; a Wayland display named beside it is the one left when X does not answer.
    return waylandNamed ? QStringList{u"xcb"_s, u"wayland"_s} : QStringList{u"xcb"_s};
}

/** The Wayland display a client connects to: WAYLAND_DISPLAY, or the library's default. */
QString waylandDisplay()
{
    const QString named = qEnvironmentVariable("WAYLAND_DISPLAY");
    return named.isEmpty() ? u"wayland-0"_s : named;
}

} // namespace

PlatformScope::PlatformScope(const QByteArray& platform)
    : m_had(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    , m_old(qgetenv("QT_QPA_PLATFORM"))
{
    qputenv("QT_QPA_PLATFORM", platform);
}

PlatformScope::~PlatformScope()
{
    if (m_had)
        qputenv("QT_QPA_PLATFORM", m_old);
    else
        qunsetenv("QT_QPA_PLATFORM");
}

namespace {

/** A connection to the display, null when the server does not accept it. */
std::shared_ptr<void> connectTo(const QString& display)
{
    const QuietStderr quiet;
    // Qt connects the same way, authorisation (XAUTHORITY) included; a failed connection is an object
    // of its own that must be freed as well.
    std::shared_ptr<xcb_connection_t> connection(xcb_connect(display.toLocal8Bit().constData(), nullptr),
                                                 &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()) != 0)
        return {};
    return connection;
}

} // namespace

bool answers(const QString& display) { return connectTo(display) != nullptr; }

bool waylandAnswers(const QString& display)
{
    QByteArray path = QFile::encodeName(display);
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket.get() >= 0
           && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool waylandPlugin()
{
    QStringList folders;
    // Where Qt looks for platform plugins: a folder of them named directly, then the plugin paths.
    if (const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty())
        folders << direct;
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << path + u"/platforms"_s;
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s;
    for (const QString& folder : std::as_const(folders)) {
        if (!QDir(folder).entryList({u"libqwayland*"_s}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

Choice choose()
{
    const bool xNamed = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool waylandNamed = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    QStringList unanswered;
    for (const QString& entry : candidates()) {
        const QString name = nameOf(entry);
        if (name == u"xcb"_s) {
            const QString display = qEnvironmentVariable("DISPLAY");
            if (display.isEmpty())
                continue;
            if (std::shared_ptr<void> held = connectTo(display))
                return {entry.toLocal8Bit(), {}, std::move(held)};
            unanswered << display;
        } else if (isWayland(name)) {
            const QString display = waylandDisplay();
            if (!waylandPlugin()) {
                unanswered << display + u" (kein Wayland-Modul für Qt installiert)"_s;
                continue;
            }
            if (waylandAnswers(display))
                return {entry.toLocal8Bit(), {}};
            unanswered << display;
        } else {
            // A platform without a display to ask (offscreen, vnc …) is the user's choice.
            return {entry.toLocal8Bit(), {}};
        }
    }
    unanswered.removeDuplicates();
    if (!xNamed && !waylandNamed)
        return {{}, u"keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"_s};
    if (unanswered.isEmpty())
        return {{}, u"keine Anzeige für QT_QPA_PLATFORM="_s + qEnvironmentVariable("QT_QPA_PLATFORM")};
    return {{}, u"Anzeige kann nicht geöffnet werden: "_s + unanswered.join(u", "_s)};
}

} // namespace SessionDisplay

// Which display a program can show on, asked before Qt aborts on one that is not there.
#include "platform/ui/widgets/sessiondisplay.h"

#include "absent_display.h"
#include "env_scope.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/** A folder of platform plugins that holds a Wayland one (an empty file: only its name is looked at). */
QString waylandPluginFolder(const QTemporaryDir& dir)
{
    const QString folder = dir.path() + u"/plugins"_s;
    QDir().mkpath(folder + u"/platforms"_s);
    QFile plugin(folder + u"/platforms/libqwayland-generic.so"_s);
    // Opening for writing creates the file; if that fails, the empty result stops the test that
    // asked for the folder.
    return plugin.open(QIODevice::WriteOnly) ? folder : QString();
}

// Each row sets the environment for one turn of the loop, and choose() must find the platform or
// the reason for having none from that alone.
TEST(SessionDisplay, ThePlatformChosenIsOneWhoseDisplayAnswers)
{
    QTemporaryDir dir;
    const QString runtime = dir.path() + u"/run"_s;
    ASSERT_TRUE(QDir().mkpath(runtime));
    // A compositor is a listening socket in the runtime folder; nobody listens on wayland-77.
    QLocalServer compositor;
    // The server must outlive the loop, since the rows that expect Wayland need its socket to
    // answer.
    ASSERT_TRUE(compositor.listen(runtime + u"/wayland-mox"_s));
    const QByteArray plugins = waylandPluginFolder(dir).toLocal8Bit();
    ASSERT_FALSE(plugins.isEmpty());
    const QByteArray absent = absentDisplay().toLatin1();
    const QString dead = QString::fromLatin1(absent);
    const QString none = u"keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"_s;
    const QString cannot = u"Anzeige kann nicht geöffnet werden: "_s;
    const QString noModule = u" (kein Wayland-Modul für Qt installiert)"_s;

    const EnvScope runtimeScope("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // Qt looks for platform plugins here as well; it is unset so that QT_PLUGIN_PATH alone decides
    // in each row.
    const EnvScope direct("QT_QPA_PLATFORM_PLUGIN_PATH", {});
    // A platform asked for binds the choice: with "xcb" a Wayland display that answers is not
    // used. A list such as "wayland-egl;xcb" yields the entry whose display answers, under the
    // name given. "XCB:nograb" counts as xcb, whatever its case and options. If neither display
    // answers in a Wayland session, the message names the Wayland one first.
    const struct
    {
        const char* name;
        // No value leaves the variable unset and "" sets it empty; for DISPLAY both must give the
        // same result.
        std::optional<QByteArray> display, wayland, platform, session;
        bool plugin;
        // Each row fills either chosen or missing: a platform, or the message saying why there is
        // none.
        QByteArray chosen;
        QString missing;
    } cases[] = {
        {"nothing", {}, {}, {}, {}, true, {}, none},
        {"empty display", "", {}, {}, {}, true, {}, none},
        {"X not there", absent, {}, {}, {}, true, {}, cannot + dead},
        {"X asked for, with options", absent, {}, "XCB:nograb", {}, true, {}, cannot + dead},
        {"garbage for a display", "kein Display", {}, {}, {}, true, {}, cannot + u"kein Display"_s},
        {"Wayland alone, no plugin", {}, "wayland-mox", {}, {}, false, {}, cannot + u"wayland-mox"_s + noModule},
        {"Wayland alone", {}, "wayland-mox", {}, {}, true, "wayland", {}},
        {"Wayland by path", {}, (runtime + u"/wayland-mox"_s).toLocal8Bit(), {}, {}, true, "wayland", {}},
        {"Wayland without a compositor", {}, "wayland-77", {}, {}, true, {}, cannot + u"wayland-77"_s},
        {"X not there, Wayland answers", absent, "wayland-mox", {}, {}, true, "wayland", {}},
        {"Wayland session, neither answers",
         absent,
         "wayland-77",
         {},
         "wayland",
         false,
         {},
         cannot + u"wayland-77"_s + noModule + u", "_s + dead},
        {"Wayland asked for, with X after it", absent, "wayland-mox", "wayland-egl;xcb", {}, true, "wayland-egl", {}},
        {"X asked for, Wayland answers", absent, "wayland-mox", "xcb", {}, true, {}, cannot + dead},
        {"another platform", absent, {}, "offscreen", {}, true, "offscreen", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These scopes must stand before choose() is called, which takes no arguments, and they
        // end with the turn, so no row sees the values of another.
        const EnvScope display("DISPLAY", c.display);
        const EnvScope wayland("WAYLAND_DISPLAY", c.wayland);
        const EnvScope platform("QT_QPA_PLATFORM", c.platform);
        const EnvScope session("XDG_SESSION_TYPE", c.session);
        const EnvScope pluginPath("QT_PLUGIN_PATH", c.plugin ? std::optional(plugins) : std::nullopt);
        // Asked only after the plugin path is unset, or the test's own folder would count as a
        // plugin of Qt's.
        if (!c.plugin && SessionDisplay::waylandPlugin())
            continue; // this Qt has a Wayland plugin of its own
        const SessionDisplay::Choice choice = SessionDisplay::choose();
        EXPECT_EQ(choice.platform, c.chosen);
        EXPECT_EQ(choice.missing, c.missing);
    }
}

// Qt reads the platform when the application is made; programs started later choose their own.
TEST(SessionDisplay, ThePlatformIsHandedOnOnlyWhileItIsAsked)
{
    // Both starting points matter: a variable that was unset must be unset again, and one that had
    // a value must get it back.
    for (const std::optional<QByteArray>& before : {std::optional<QByteArray>(), std::optional<QByteArray>("vnc")}) {
        const EnvScope platform("QT_QPA_PLATFORM", before);
        {
            // The inner block ends the scope, and with it the change, before the checks that
            // follow.
            const SessionDisplay::PlatformScope scope("xcb");
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
        }
        // qgetenv gives an empty array for an unset variable and for an empty one, so whether it
        // is set is checked separately.
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), before.has_value());
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), before.value_or(QByteArray()));
    }
}

} // namespace

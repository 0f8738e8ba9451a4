// The real programs started where no display answers: a stale DISPLAY in ssh or cron, a WAYLAND_DISPLAY
// without a compositor, an X server that refuses the cookie we hold, or no display at all.
#include "batch/batchrunner.h"
#include "platform/shell/launcherstart.h"

#include "absent_display.h"
#include "qstring_print.h"
#include "xsession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString program(const char* name) { return QStringLiteral(MOX_BIN_DIR) + u'/' + QString::fromLatin1(name); }

/** Ran by itself to its end with the status and one line on stderr that begins with `says`. */
void expectOneLine(const QString& path, const QStringList& arguments, const QProcessEnvironment& env, int status,
                   const QString& says)
{
    SCOPED_TRACE(QFileInfo(path).fileName().toStdString() + ' ' + arguments.join(u' ').toStdString());
    const auto [ended, errors] = runToEnd(path, arguments, env);
    EXPECT_EQ(ended, status);
    // One line of ours: nothing from Qt or from the X library (a refused cookie has its own remark).
    EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.startsWith(says)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"MIT-MAGIC-COOKIE"_s)) << errors.toStdString();
}

/** An X server of our own that accepts one cookie; the authority files with that cookie and another. */
struct CookieServer
{
    QTemporaryDir dir;
    XSession server;
    QString accepted, refused;

    bool start()
    {
        const QString own = dir.path() + u"/server"_s;
        if (!writeXauthority(own, {}, QByteArray(16, 'a')) || !server.startServer(QFile::encodeName(own)))
            return false;
        const QString number = server.display().mid(1);
        accepted = dir.path() + u"/accepted"_s;
        refused = dir.path() + u"/refused"_s;
        return writeXauthority(accepted, number, QByteArray(16, 'a'))
               && writeXauthority(refused, number, QByteArray(16, 'b'));
    }
};

/** The test's environment without any display, platform or authority, and an empty runtime folder. */
QProcessEnvironment bareEnvironment(const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "QT_LOGGING_RULES",
                             "XDG_SESSION_TYPE", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    return env;
}

} // namespace

TEST(DisplayStart, WithoutADisplayThatAnswersBothProgramsEndAtOnceWithOneLine)
{
    for (const char* name : {"moxdesk", "petrel"})
        if (!QFileInfo(program(name)).isExecutable())
            GTEST_SKIP() << name << " is not built";
    QTemporaryDir runtime;
    CookieServer cookies;
    const bool refusing = cookies.start();
    if (!refusing)
        std::cerr << "no X server of our own, the refused cookie is not tried: "
                  << cookies.server.missing().toStdString() << '\n';
    const QString dead = absentDisplay();
    const QString x = cookies.server.display();
    const QString cannot = u"moxdesk: Anzeige kann nicht geöffnet werden: "_s;

    struct Case
    {
        const char* name;
        std::optional<QString> display, wayland, session, authority;
        QString says; // moxdesk's line begins so
        bool needsServer = false;
    };
    const Case cases[] = {
        {"no display at all",
         {},
         {},
         {},
         {},
         u"moxdesk: keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"_s},
        {"Wayland alone", {}, u"wayland-77"_s, {}, {}, cannot + u"wayland-77"_s},
        {"Wayland session", {}, u"wayland-77"_s, u"wayland"_s, {}, cannot + u"wayland-77"_s},
        {"X not there", dead, {}, {}, {}, cannot + dead + u'\n'},
        {"X not there beside Wayland", dead, u"wayland-77"_s, {}, {}, cannot + dead + u", wayland-77"_s},
        {"X not there in a Wayland session", dead, u"wayland-77"_s, u"wayland"_s, {}, cannot + u"wayland-77"_s},
        {"cookie refused", x, {}, {}, cookies.refused, cannot + x + u'\n', true},
        {"cookie refused beside Wayland", x, u"wayland-77"_s, u"wayland"_s, cookies.refused, cannot + u"wayland-77"_s,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsServer && !refusing)
            continue;
        QProcessEnvironment env = bareEnvironment(runtime.path());
        const std::pair<const char*, std::optional<QString>> vars[] = {{"DISPLAY", c.display},
                                                                       {"WAYLAND_DISPLAY", c.wayland},
                                                                       {"XDG_SESSION_TYPE", c.session},
                                                                       {"XAUTHORITY", c.authority}};
        for (const auto& [var, value] : vars)
            if (value)
                env.insert(QString::fromLatin1(var), *value);

        expectOneLine(program("moxdesk"), {}, env, 1, c.says);
        // The launcher acts as without a display: no box, one line of its own.
        expectOneLine(program("petrel"), {}, env, Launcher::Usage, u"Aufruf: petrel <Dokument>\n"_s);
        expectOneLine(program("petrel"), {u"fehlt.txt"_s}, env, Launcher::NotOpened,
                      u"Dokument nicht gefunden: fehlt.txt\n"_s);
    }

    // A batch run needs no display and asks for none: it ends for reasons of its own (whether a server
    // is registered depends on the tests before), with one line of its own.
    const auto [batchStatus, batchErrors] =
        runToEnd(program("moxdesk"), {u"-b:/nicht/da.txt"_s}, bareEnvironment(runtime.path()));
    EXPECT_TRUE(batchStatus == BatchExit::NoStart || batchStatus == BatchExit::Unreadable) << batchStatus;
    EXPECT_EQ(batchErrors.count(u'\n'), 1) << batchErrors.toStdString();
    EXPECT_TRUE(batchErrors.startsWith(u"moxdesk: "_s)) << batchErrors.toStdString();
    EXPECT_FALSE(batchErrors.contains(u"Anzeige"_s)) << batchErrors.toStdString();
}

// With the cookie the X server takes, the launcher opens its display, whatever Wayland is named beside it.
TEST(DisplayStart, TheLauncherTakesTheXServerThatAnswers)
{
    if (!QFileInfo(program("petrel")).isExecutable())
        GTEST_SKIP() << "petrel is not built";
    CookieServer cookies;
    if (!cookies.start())
        GTEST_SKIP() << cookies.server.missing().toStdString();
    QTemporaryDir runtime;
    QProcessEnvironment env = bareEnvironment(runtime.path());
    env.insert(u"DISPLAY"_s, cookies.server.display());
    env.insert(u"XAUTHORITY"_s, cookies.accepted);
    env.insert(u"WAYLAND_DISPLAY"_s, u"wayland-77"_s);
    env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    expectOneLine(program("petrel"), {u"fehlt.txt"_s}, env, Launcher::NotOpened,
                  u"Dokument nicht gefunden: fehlt.txt\n"_s);
}

// The check made before a program opens its display, against a display that is there.
#include "platform/ui/widgets/sessiondisplay.h"

#include "env_scope.h"
#include "xsession.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/** What xprop prints for the root window's property, or sets it when `value` is given. */
QByteArray rootProperty(const QString& display, const QByteArray& value = {})
{
    QStringList arguments{QStringLiteral("-display"), display, QStringLiteral("-root")};
    if (!value.isEmpty())
        arguments << QStringLiteral("-f") << QStringLiteral("MOX_PROBE") << QStringLiteral("8s")
                  << QStringLiteral("-set") << QStringLiteral("MOX_PROBE") << QString::fromLatin1(value);
    else
        arguments << QStringLiteral("MOX_PROBE");
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), arguments);
    xprop.waitForFinished(-1);
    return xprop.readAllStandardOutput() + xprop.readAllStandardError();
}

// A server no other client holds resets when its last client leaves, and a connection made in that
// moment fails: the display that answered stays connected until the program has made its own.
TEST(SessionDisplayWm, TheDisplayThatAnsweredIsHeldUntilItIsLetGo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed";
    XSession bare;
    if (!bare.startServer({}))
        GTEST_SKIP() << bare.missing().toStdString();
    QTemporaryDir empty;
    const EnvScope display("DISPLAY", bare.display().toLocal8Bit());
    const EnvScope wayland("WAYLAND_DISPLAY", {});
    const EnvScope session("XDG_SESSION_TYPE", {});
    const EnvScope runtime("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
    const EnvScope platform("QT_QPA_PLATFORM", {});
    SessionDisplay::Choice choice = SessionDisplay::choose();
    ASSERT_TRUE(choice.found()) << choice.missing.toStdString();
    EXPECT_TRUE(choice.held);
    // A reset would wipe the root window's properties once the client that set one is gone.
    rootProperty(bare.display(), "kept");
    EXPECT_TRUE(rootProperty(bare.display()).contains("\"kept\"")) << rootProperty(bare.display()).toStdString();
    choice.held.reset();
}

TEST(SessionDisplayWm, ADisplayThatIsThereAnswers)
{
    const XSession* x = XSession::current();
    if (!x || x->display().isEmpty())
        GTEST_SKIP() << "no display: " << (x ? x->missing() : QStringLiteral("not started")).toStdString();
    EXPECT_TRUE(SessionDisplay::answers(x->display()));

    // In a Wayland session whose compositor is gone (or whose Wayland this Qt cannot speak), X is taken.
    QTemporaryDir empty;
    const EnvScope display("DISPLAY", x->display().toLocal8Bit());
    const EnvScope wayland("WAYLAND_DISPLAY", "wayland-77");
    const EnvScope session("XDG_SESSION_TYPE", "wayland");
    const EnvScope runtime("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
    const EnvScope platform("QT_QPA_PLATFORM", {});
    const SessionDisplay::Choice choice = SessionDisplay::choose();
    EXPECT_EQ(choice.platform, "xcb");
    EXPECT_TRUE(choice.found()) << choice.missing.toStdString();
}

} // namespace

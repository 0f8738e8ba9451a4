// The check made before a program opens its display, against a display that is there.
#include "platform/ui/widgets/sessiondisplay.h"

#include "env_scope.h"
#include "xsession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

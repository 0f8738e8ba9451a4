// Which X display a program would open before Qt aborts on one that is not there.
#include "platform/ui/widgets/sessiondisplay.h"

#include "absent_display.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/** Sets or removes an environment variable while it lives, then puts back what was there. */
class EnvScope
{
public:
    EnvScope(const char* name, std::optional<QByteArray> value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

TEST(SessionDisplay, OnlyTheXDisplayQtWouldOpenIsAsked)
{
    const QByteArray absent = absentDisplay().toLatin1();
    const struct
    {
        const char* name;
        std::optional<QByteArray> display, wayland, platform;
        QString asked; // xDisplay(), and unreachable() as well: no server answers it
    } cases[] = {
        {"X by default", absent, {}, {}, QString::fromLatin1(absent)},
        {"X asked for", absent, {}, "xcb", QString::fromLatin1(absent)},
        {"X with options", absent, {}, "XCB:nograb", QString::fromLatin1(absent)},
        {"garbage for a display", "kein Display", {}, {}, u"kein Display"_s},
        {"no display", {}, {}, {}, {}},
        {"empty display", "", {}, {}, {}},
        {"Wayland besides", absent, "wayland-0", {}, {}},
        {"another platform", absent, {}, "offscreen", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvScope display("DISPLAY", c.display);
        const EnvScope wayland("WAYLAND_DISPLAY", c.wayland);
        const EnvScope platform("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(SessionDisplay::xDisplay(), c.asked);
        EXPECT_EQ(SessionDisplay::unreachable(), c.asked);
    }
}

} // namespace

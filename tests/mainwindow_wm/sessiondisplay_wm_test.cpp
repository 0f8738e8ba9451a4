// The check made before a program opens its display, against a display that is there.
#include "platform/ui/widgets/sessiondisplay.h"

#include "xsession.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionDisplayWm, ADisplayThatIsThereAnswers)
{
    const XSession* x = XSession::current();
    if (!x || x->display().isEmpty())
        GTEST_SKIP() << "no display: " << (x ? x->missing() : QStringLiteral("not started")).toStdString();
    EXPECT_TRUE(SessionDisplay::answers(x->display()));
}

} // namespace

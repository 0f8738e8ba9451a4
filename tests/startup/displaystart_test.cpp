// The real program started with a DISPLAY that no server answers, as a stale one in ssh or cron.
#include "batch/batchrunner.h"

#include "absent_display.h"
#include "qstring_print.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DisplayStart, ADisplayThatIsNotThereEndsWithOneLineNamingIt)
{
    const QString program = QStringLiteral(MOX_BIN_DIR) + u"/moxdesk"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "moxdesk is not built";
    const QProcessEnvironment env = absentDisplayEnvironment();
    const QString display = env.value(u"DISPLAY"_s);
    const auto run = [&](const QStringList& arguments) { return runToEnd(program, arguments, env); };

    const auto [status, errors] = run({});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, u"moxdesk: Anzeige kann nicht geöffnet werden: "_s + display + u'\n');

    // A batch run needs no display and asks for none: it ends for reasons of its own (whether a server
    // is registered depends on the tests before), with one line of its own.
    const auto [batchStatus, batchErrors] = run({u"-b:/nicht/da.txt"_s});
    EXPECT_TRUE(batchStatus == BatchExit::NoStart || batchStatus == BatchExit::Unreadable) << batchStatus;
    EXPECT_EQ(batchErrors.count(u'\n'), 1) << batchErrors.toStdString();
    EXPECT_TRUE(batchErrors.startsWith(u"moxdesk: "_s)) << batchErrors.toStdString();
    EXPECT_FALSE(batchErrors.contains(u"Anzeige"_s)) << batchErrors.toStdString();
}

} // namespace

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
    const struct
    {
        const char* name;
        QStringList arguments;
        int status;
        QString says;
    } cases[] = {
        {"window", {}, 1, u"moxdesk: Anzeige kann nicht geöffnet werden: "_s + display},
        // A batch run needs no display and asks for none: it goes on to the logon (no server registered here).
        {"batch",
         {u"-b:/nicht/da.txt"_s},
         BatchExit::NoStart,
         u"moxdesk: Die Anmeldung am DvHost ist fehlgeschlagen"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, c.arguments);
        // Generous for a busy machine; a window shown nowhere never ends the program.
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith(c.says)) << errors.toStdString();
    }
}

} // namespace

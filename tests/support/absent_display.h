#pragma once
// A DISPLAY that no X server answers, as a stale one in an ssh session or a cron job names.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

/**
 * ":N" for a display number far above those Xvfb picks for the tests (it takes the lowest free one)
 * with neither a socket (in the folder or the abstract namespace) nor a lock file.
 */
inline QString absentDisplay()
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QString listening = sockets.open(QIODevice::ReadOnly) ? QString::fromLatin1(sockets.readAll()) : QString();
    for (int n = 6000;; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (!QFile::exists(socket) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !listening.contains(socket + u'\n'))
            return u':' + QString::number(n);
    }
}

/** The test's environment with that display as the only one: no Wayland, no platform chosen. */
inline QProcessEnvironment absentDisplayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), absentDisplay());
    return env;
}

/** How a program started beside that display ended: its status, or -1 when it did not end by itself. */
struct ProgramEnd
{
    int status = -1;
    QString errors;
};

/** Runs the program to its end; one waiting on a window shown nowhere is killed and fails the test. */
inline ProgramEnd runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // Generous for a busy machine; a program waiting on an unseen box or window never ends.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "still running";
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

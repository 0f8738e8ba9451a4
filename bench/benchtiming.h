#pragma once
// What the benches measure their runs and their "cp -r" baseline with.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <sys/resource.h>

namespace benchtiming {

inline double seconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/** CPU seconds of the whole process so far: worker threads included. */
inline double processCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return seconds(u);
}

/** CPU seconds of the calling thread so far: what it spends itself, load aside. */
inline double threadCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return seconds(u);
}

/** Seconds "cp -r source destination" takes, with a "sync -f" of the copy when sync is set. */
inline double cpCopy(const QString& source, const QString& destination, bool sync)
{
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source, destination}) != 0)
        qFatal("cp failed");
    if (sync && QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), destination}) != 0)
        qFatal("sync failed");
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace benchtiming

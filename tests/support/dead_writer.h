#pragma once
// What a killed writer leaves: the id of a process that no longer runs, and files old enough to be
// its litter.

#include <QFile>
#include <QString>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

/** A process id that surely belongs to no running process. */
inline pid_t deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

/** The file's times set to the epoch: as old as any sweep asks. */
inline void makeOld(const QString& path)
{
    const struct utimbuf t
    {
        0, 0
    };
    ::utime(QFile::encodeName(path).constData(), &t);
}

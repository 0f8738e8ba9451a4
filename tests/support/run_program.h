#pragma once
// Runs a small outside program (setfacl, getfacl …) for a test and hands back what it printed.
#include <QProcess>
#include <QString>
#include <QStringList>

/** The program's standard output; ok tells whether it ran and ended with 0 within 30 s. */
inline QString runProgram(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput());
}

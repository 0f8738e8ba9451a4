#pragma once
// Python as an independent reader of the files we write (csv, xlrd, vobject).
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

/** Debian's python3 (where the packaged modules are), else the one on the path; "" without the module. */
inline QString pythonWith(const QString& module)
{
    QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                         ? QStringLiteral("/usr/bin/python3")
                         : QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? python : QString();
}

/** What a python script prints for a file (UTF-8), trimmed; its error output when it prints nothing. */
inline QString pythonOutput(const QString& python, const QString& script, const QString& file)
{
    QProcess p;
    p.start(python, {QStringLiteral("-c"), script, file});
    if (!p.waitForFinished(120000))
        return QStringLiteral("timeout");
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QString::fromUtf8(p.readAllStandardError()) : out;
}

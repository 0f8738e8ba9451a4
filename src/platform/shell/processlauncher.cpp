/*
 * Starts detached processes through QProcess and lets a Scope replace the launcher that current
 * returns. Scopes form a stack through one static pointer: each keeps its predecessor and puts it
 * back, so they must end in the reverse order of their creation.
 */
#include "platform/shell/processlauncher.h"

#include <QProcess>

namespace {

class DetachedLauncher : public ProcessLauncher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        if (program.isEmpty())
            return false;
        return QProcess::startDetached(program, arguments);
    }
};

ProcessLauncher*& installed()
{
    static ProcessLauncher* launcher = nullptr;
    return launcher;
}

} // namespace

ProcessLauncher& ProcessLauncher::current()
{
    static DetachedLauncher real;
    return installed() ? *installed() : real;
}

ProcessLauncher::Scope::Scope(ProcessLauncher& launcher)
    : m_previous(installed())
{
    installed() = &launcher;
}

ProcessLauncher::Scope::~Scope() { installed() = m_previous; }

QStringList ProcessLauncher::splitCommand(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

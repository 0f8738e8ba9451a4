#include "commands/commandrouter.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "common/mainwindowport.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString CommandName(CommandId id)
{
    // Built from the same list as the enum, so position i holds the name of id i. The list is
    // created on the first call and reused afterwards.
    static const QStringList names{
#define MOX_COMMAND_NAME(name) QStringLiteral(#name),
        MOX_COMMAND_IDS(MOX_COMMAND_NAME)
#undef MOX_COMMAND_NAME
    };
    const int i = int(id);
    // Count_ equals names.size() and so gives an empty string, as does any other number outside
    // the list.
    return i >= 0 && i < names.size() ? names[i] : QString();
}

CommandRouter::CommandRouter()
    : m_standIn([](CommandId) {
        if (!HasCurrentContext())
            return;
        if (MainWindowPort* w = CurrentContext().mainWindow)
            w->setStatusText(1, notAvailableText());
    })
{}

QString CommandRouter::notAvailableText() { return u"Noch nicht verfügbar"_s; }

void CommandRouter::connect(CommandId id, std::function<void()> procedure)
{
    // An empty function must not reach the wrapper below: the wrapper itself is never empty, so
    // isConnected() would report true and the call would throw std::bad_function_call.
    if (!procedure) {
        disconnect(id);
        return;
    }
    // Drops the argument, so procedures with and without one share the same array.
    m_procedures[size_t(id)] = [p = std::move(procedure)](int) { p(); };
}

// Indexes the array directly, as disconnect() and isConnected() do; the id must be a real command,
// not Count_.
void CommandRouter::connect(CommandId id, Procedure procedure) { m_procedures[size_t(id)] = std::move(procedure); }

void CommandRouter::disconnect(CommandId id) { m_procedures[size_t(id)] = nullptr; }

bool CommandRouter::isConnected(CommandId id) const { return bool(m_procedures[size_t(id)]); }

bool CommandRouter::trigger(CommandId id, int arg)
{
    if (int(id) < 0 || int(id) >= kCommandCount)
        return false;
    // Comes before the gate, so the gate is not asked while an operation runs. Without a context
    // there is no busy state and the command goes on.
    if (HasCurrentContext() && CurrentContext().op.Busy)
        return false;
    if (m_gate && !m_gate(id, arg))
        return false;
    run(id, arg);
    return true;
}

// Applies neither the busy test nor the gate; those belong to trigger().
void CommandRouter::run(CommandId id, int arg)
{
    if (int(id) < 0 || int(id) >= kCommandCount)
        return;
    if (m_observer)
        m_observer(id, arg);
    // A copy: the procedure may reconnect its own id while it runs.
    const Procedure procedure = m_procedures[size_t(id)];
    if (procedure)
        procedure(arg);
    else if (m_standIn)
        m_standIn(id);
}

/*
 * Routes log entries to the port of the newest living scope, found through a linked list that runs
 * from g_newest along each scope's m_previous.
 */
#include "platform/core/errorlogport.h"

namespace {
// Newest scope first; each links to the one installed before it.
ErrorLogScope* g_newest = nullptr;
} // namespace

ErrorLogScope::ErrorLogScope(ErrorLogPort& port)
    : m_port(port)
    , m_previous(g_newest)
{
    g_newest = this;
}

ErrorLogScope::~ErrorLogScope()
{
    // Walks the links rather than the scopes, so the head and an inner scope are unlinked alike:
    // with A, B, C begun in that order, ending B points C at A and leaves g_newest on C.
    for (ErrorLogScope** link = &g_newest; *link; link = &(*link)->m_previous) {
        if (*link == this) {
            *link = m_previous;
            return;
        }
    }
}

ErrorLogPort* ErrorLogScope::installed() { return g_newest ? &g_newest->m_port : nullptr; }

void WriteErrorLog(const QVariant& subject, const QVariant& code, const QVariant& text, int severity)
{
    if (ErrorLogPort* port = ErrorLogScope::installed())
        port->write(subject, code, text, severity);
}

void WriteErrorLogFailure(const QString& subject, const DvError& failure)
{
    ErrorLogPort* port = ErrorLogScope::installed();
    if (!port)
        return;
    port->keepLastFailure(failure.number, failure.text);
    port->write(subject, failure.number, failure.text, 0);
}

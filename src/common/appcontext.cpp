/*
 * Links the living contexts through m_previous so that the newest one answers CurrentContext();
 * they must be destroyed newest first.
 */
#include "common/appcontext.h"
#include "common/currentcontext.h"

#include <QtGlobal>

namespace {
AppContext* g_current = nullptr;
}

AppContext::AppContext()
    : m_previous(g_current)
{
    g_current = this;
}

AppContext::~AppContext()
{
    if (g_current == this)
        g_current = m_previous;
}

AppContext& CurrentContext()
{
    Q_ASSERT(g_current);
    return *g_current;
}

bool HasCurrentContext() { return g_current != nullptr; }

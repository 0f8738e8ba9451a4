#pragma once
// An environment variable set or removed for a scope of a test.
#include <QByteArray>
#include <QtGlobal>

#include <optional>

/** Sets or removes an environment variable while it lives, then puts back what was there. */
class EnvScope
{
public:
    EnvScope(const char* name, std::optional<QByteArray> value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

#pragma once

#include "platform/core/dverror.h"

#include <QString>
#include <QVariant>

/**
 * @brief Where the error log's entries go, so that any layer can log without knowing who keeps the log.
 *
 * The program's port is the log file its AppContext owns; a test installs a port that records the
 * entries. While none is installed, entries are dropped (tools such as the demo builder keep no log).
 */
class ErrorLogPort
{
public:
    virtual ~ErrorLogPort() = default;

    /** One entry; severity 0 is an error ("Fehler:"), 1 a warning ("Warnung:"). */
    virtual void write(const QVariant& subject, const QVariant& code, const QVariant& text, int severity) = 0;

    /** Keeps a failure as the operation's last one (LogErrNumber, LogErrText) for the caller's summary. */
    virtual void keepLastFailure(const QVariant& number, const QString& text) = 0;
};

/**
 * @brief Makes a port the installed one while the scope lives; the one installed before returns after.
 *
 * Scopes may end in any order: ending one that is no longer the newest only unlinks it.
 */
class ErrorLogScope
{
public:
    explicit ErrorLogScope(ErrorLogPort& port);
    ~ErrorLogScope();
    ErrorLogScope(const ErrorLogScope&) = delete;
    ErrorLogScope& operator=(const ErrorLogScope&) = delete;

    /** The port entries go to now; nullptr when none is installed. */
    static ErrorLogPort* installed();

private:
    ErrorLogPort& m_port;
    ErrorLogScope* m_previous = nullptr;
};

/** Writes one entry through the installed port; severity 0 error, 1 warning. */
void WriteErrorLog(const QVariant& subject, const QVariant& code, const QVariant& text, int severity = 0);

/** Keeps the failure as the last one (LogErrNumber, LogErrText) and writes it as one "Fehler:" entry. */
void WriteErrorLogFailure(const QString& subject, const DvError& failure);

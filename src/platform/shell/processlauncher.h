#pragma once

#include <QString>
#include <QStringList>

/**
 * @brief Starts other programs from an argument vector, never through a shell.
 *
 * The program's launcher starts detached processes; tests install a recorder for the
 * lifetime of a scope (Scope) and look at the vectors it was given.
 */
class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;

    /** Starts program with arguments in the background; false when it could not start. */
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;

    /** The launcher in use: the innermost Scope's, else the one that starts real processes. */
    static ProcessLauncher& current();

    class Scope
    {
    public:
        explicit Scope(ProcessLauncher& launcher);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ProcessLauncher* m_previous;
    };

    /** Splits a command line as a shell would quote it, without running one. */
    static QStringList splitCommand(const QString& commandLine);
};

/** Remembers each start instead of starting; for tests. */
class RecordingLauncher : public ProcessLauncher
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
    };
    QList<Start> starts;
    bool result = true;

    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        starts.append({program, arguments});
        return result;
    }
};

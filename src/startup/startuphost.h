#pragma once

#include <QString>

/**
 * @brief What the start-up needs of the windows above it: the main window, the
 * server-change and migration dialogs, unloading every window, ending the program.
 *
 * The program implements it with widgets; tests script it.
 */
class StartupHost
{
public:
    virtual ~StartupHost() = default;

    /** Creates the main window if needed and shows it without waiting; its load runs InitMain. */
    virtual void ShowMainWindow() = 0;
    /** Unloads every loaded window; the main window's unload runs ShutDown. */
    virtual void UnloadAllWindows() = 0;
    /** Shows the server-change dialog modally. */
    virtual void ShowChDvServer() = 0;
    /** Shows the offline-migration dialog modally. */
    virtual void ShowMigrationDialog() = 0;
    /** Sets the main window's interchange timer to 1000 ms and starts it. */
    virtual void StartInterchangeTimer() = 0;
    /** Brings the running instance's window with that caption forward; failures are ignored. */
    virtual void ActivateRunningInstance(const QString& caption) = 0;
    /**
     * Ends the program: leaves the running event loops with this code. Before the main loop the
     * caller of Startup::Main sees Startup::ended() and starts none.
     */
    virtual void EndProgram(int exitCode) = 0;
    /**
     * The start-up is being destroyed: every window that refers to it goes now, not once the event
     * loop runs again (it may never run again, or run for a later start-up's windows).
     */
    virtual void ReleaseWindows() = 0;
};

#pragma once

#include "startup/startuphost.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class FrmMain;
class Startup;

/**
 * @brief The program's windows for the start-up: FrmMain, the server change, migration, the event loop.
 *
 * It owns the windows it makes: they go when the start-up they refer to goes, or with the host.
 */
class ProgramHost : public StartupHost
{
public:
    ProgramHost() = default;
    ~ProgramHost() override;
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;
    void setStartup(Startup* startup);

    FrmMain* mainWindow() const;
    /** Brings the main window forward when its caption is the one a second start asked for. */
    void raiseMainWindow(const QString& caption);

    void ShowMainWindow() override;
    void UnloadAllWindows() override;
    void ShowChDvServer() override;
    void ShowMigrationDialog() override;
    void StartInterchangeTimer() override;
    void ActivateRunningInstance(const QString& caption) override;
    void EndProgram(int exitCode) override;
    void ReleaseWindows() override;

private:
    void remember(QWidget* window);

    Startup* m_startup = nullptr;
    QPointer<FrmMain> m_main;
    /** Every window made here that may still exist, unloaded ones waiting for their deferred delete too. */
    QList<QPointer<QWidget>> m_made;
};

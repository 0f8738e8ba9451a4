#pragma once

#include "startup/startuphost.h"

#include <QPointer>

class FrmMain;
class Startup;

/** @brief The program's windows for the start-up: FrmMain, the server change, migration, the event loop. */
class ProgramHost : public StartupHost
{
public:
    ProgramHost() = default;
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

private:
    Startup* m_startup = nullptr;
    QPointer<FrmMain> m_main;
};

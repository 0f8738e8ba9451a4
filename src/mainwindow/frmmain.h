#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QTimer;
class Startup;
class StartupHost;

/**
 * @brief The main window, as far as the start-up needs it: caption, the one-time
 * initialisation, the interchange timer that takes a second start's line, a summary of
 * the session and the file menu with server change, account refresh and exit.
 */
class FrmMain : public QMainWindow
{
    Q_OBJECT
public:
    FrmMain(Startup& startup, StartupHost& host, QWidget* parent = nullptr);

    /** The load: caption, and InitMain while it has not run since the last start-up. */
    void Load();
    void InitMain();
    /** Shows what the session holds (user, pane archives, file pane folder). */
    void RefreshSummary();

    QTimer* InterchangeTimer = nullptr;
    QAction* MnChangeServer = nullptr;
    QAction* MnRefeshAccount = nullptr;
    QAction* MnMoxDeskExit = nullptr;
    QLabel* Summary = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void interchangeTick();

    Startup& m_startup;
    StartupHost& m_host;
};

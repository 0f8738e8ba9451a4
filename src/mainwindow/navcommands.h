#pragma once

#include "panes/navigation.h"

#include <QString>
#include <memory>

class CommandRouter;
class FrmMain;
class QTabBar;

/** @brief The main window as the navigation sees it: its three lists, panes, path boxes and drive box. */
class MainNav : public NavWindow
{
public:
    explicit MainNav(FrmMain& main);
    ~MainNav() override;

    ListRows& rows(int view) override;
    void setActiveView(int view) override;
    void refreshActiveView() override;
    void updateLeftPane() override;
    void updateFSPane() override;
    void readFSFolder() override;
    void applyViewMode() override;
    void showDrive(const QString& drive, bool selectEntry) override;
    QString driveOf(const QString& path) const override;
    void keepSelectionShown(int view) override;

private:
    struct Rows;
    FrmMain& m_main;
    std::unique_ptr<Rows> m_rows;
};

/** Captions and tool tips of a pane's tab strip from its tab table (0 left, 1 right, 2 file pane). */
void InitViewTabs(FrmMain& main, QTabBar& strip, int pane);

/** The text of a pane's path box (0 left, 1 right, 2 file pane). */
QString PanePathText(FrmMain& main, int pane);

/**
 * Connects finds, pattern selection, type-ahead, roots, new folder, synchronisation, properties,
 * list export, label editing, selection size, settings prompt and the tab commands.
 */
std::unique_ptr<MainNav> ConnectNavigationCommands(CommandRouter& router, FrmMain& main);

#pragma once

#include "common/mainwindowport.h"
#include "panes/mainlayout.h"
#include "panes/picturetable.h"
#include "panes/viewmodes.h"
#include "panes/widgets/panes.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class Startup;
class StartupHost;
class clsToolTipDeluxe;
class MainControls;
class MainStatusBar;
class VbListView;
struct AppContext;

/**
 * @brief The two-pane main window: panes, path boxes, tab rows, status bar and timers.
 *
 * Geometry is kept in twips in the settings and laid out incrementally (see MainLayout). While
 * the window is busy its close box, the status-bar double-click and the timers do nothing.
 */
class FrmMain : public QMainWindow, public MainWindowPort
{
    Q_OBJECT
public:
    FrmMain(Startup& startup, StartupHost& host, QWidget* parent = nullptr);
    ~FrmMain() override;

    /** The load: tool tips, caption, and InitMain while it has not run since the last start-up. */
    void Load();
    void InitMain();
    void InitMenus();
    void InitViews();
    void InitViewMode();
    void InitFormSize();
    void Form_Resize();
    void SizeControls(float newWidth, float newHeight);
    void InitMainStatusbar();
    void InitImageLists();
    void InitSystemArchiveTable();
    void InitLMOXListViews();
    void InitRMOXListViews();
    void InitRPRPListViews();
    void InitFSListViews();
    void SetLMOXColNames();
    void SetRMOXColNames();
    void SetFSColNames();
    void LMOXHeaderWidth();
    void RMOXHeaderWidth();
    void RFSHeaderWidth();
    void ApplyViewMode();
    void ResetWindowGeometry();
    void ChildFormControl(bool show);
    void CreateToolTips();
    void SetFilterOptions();
    void StartStopWarnings();
    void ActivateOnFocus() {}

    // The active pane.
    int GetActiveView() const { return m_activeView; }
    void SetActiveViewLeft();
    void SetActiveViewRight();
    void SetActiveViewFS();
    void SetActiveView(int n);
    void PaintViewTitles();
    void RefreshActiveViewState();

    // The message/rule switch of a side.
    void ShowLeftRules(bool refresh);
    void ShowLeftMessages(bool refresh);
    void ShowRightRules(bool refresh);
    void ShowRightMessages(bool refresh);

    // Pane filling.
    PaneSet& panes() const { return *m_panes; }
    void UpdateLeftPane();
    void UpdateRightPane();
    void RefreshFSView();
    void ShowSelectionInfo();

    // MainWindowPort
    void setControlEnabled(const QString& name, bool enabled) override;
    void setToolbarEnabled(Toolbar bar, bool enabled) override;
    QStringList toolbarButtonKeys(Toolbar bar) const override;
    void setToolbarButtonEnabled(Toolbar bar, const QString& key, bool enabled) override;
    void setMousePointer(int kind) override;
    void setStatusText(int panel, const QString& text) override;
    void setStatusPicture(int panel, const QString& pictureKey) override;
    void setStatusToolTip(int panel, const QString& text) override;
    void setInterchangeTimerEnabled(bool enabled) override;
    bool hasPanes() const override { return true; }
    QList<PaneItem> paneItems(int pane) const override;
    void refreshAllViews() override;
    int activeView() const override { return m_activeView; }
    void setActiveViewPane(int pane) override;
    void paintViewTitles() override { PaintViewTitles(); }
    void setSelectionLine(const QString& text) override;
    void initViewMode() override { InitViewMode(); }
    void initDriveBar() override;
    void setPaneColumns(int side) override;
    void showSortIcons(int pane) override { showSortIconsOf(pane); }
    void showPanePath(int pane) override;
    void setMailArcButton(bool visible, const QString& pictureKey, const QString& toolTip) override;

    MainControls* controls() const { return m_controls; }
    MainStatusBar* MainStat() const { return m_status; }
    const MainLayout::ControlLayout& layoutState() const { return m_layout; }
    const PaneSortState& sortState() const { return m_sort; }
    const SystemArchiveTable& systemArchives() const { return m_systemArchives; }
    bool resizeEnabled() const { return m_resizeEnabled; }

    QTimer* InterchangeTimer = nullptr;
    QTimer* DisplayTimer = nullptr;
    std::unique_ptr<clsToolTipDeluxe> ToolTipsA;
    std::unique_ptr<clsToolTipDeluxe> ToolTipsB;
    QAction* MnChangeServer = nullptr;
    QAction* MnRefeshAccount = nullptr;
    QAction* MnMoxDeskExit = nullptr;
    QAction* MnResetForm = nullptr;
    QAction* MnLastSaveSize = nullptr;
    QAction* MnEnTabs = nullptr;
    QAction* MnCxDispMode = nullptr;
    QAction* MnDvFilter = nullptr;
    QAction* MnOptions = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppContext& ctx() const;
    void buildMenus();
    void interchangeTick();
    void displayTick();
    void filterWarningDoubleClick();
    void statusPanelDoubleClick(int panel);
    void headerClick(int view, int position);
    void paintPathBoxes(bool leftActive);
    void fillArchivePane(bool left);
    void initArchiveList(VbListView* view, bool left);
    void setColNames(bool left);
    void headerWidth(bool left);
    void showRoutingView(bool left, bool rules, bool refresh);
    void showSortIconsOf(int view);
    void modeButton(const QString& name);
    void applyGeometryToWindow();
    MainLayout::WindowFacts windowFacts() const;

    Startup& m_startup;
    StartupHost& m_host;
    MainControls* m_controls = nullptr;
    MainStatusBar* m_status = nullptr;
    MainLayout::ControlLayout m_layout;
    ViewControls m_viewControls;
    PaneSortState m_sort;
    SystemArchiveTable m_systemArchives;
    std::unique_ptr<PaneSet> m_panes;
    bool m_resizeEnabled = false;
    bool m_savedViewMode = false;
    int m_activeView = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> m_hiddenForms;
    QPointer<QWidget> m_lastShownForm;
};

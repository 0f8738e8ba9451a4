#pragma once

#include "commands/commandrouter.h"
#include "common/mainwindowport.h"
#include "panes/mainlayout.h"
#include "panes/picturetable.h"
#include "panes/viewmodes.h"
#include "panes/widgets/panes.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class MainActions;
class VisibilityPlan;
class QTimer;
class Startup;
class StartupHost;
class clsToolTipDeluxe;
class MainControls;
class MainNav;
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
    /** The activation: shown wait and progress windows to the front, the focus to LastShownForm once. */
    void Form_Activate();
    /** MoxDeskArc's picture and tip for the file view's folder and the helper-file switch. */
    void UpdateMailArcButton();
    QWidget* lastShownForm() const { return m_lastShownForm; }

    // Commands: menus, toolbar, keys and mouse reach their procedures through the router.
    CommandRouter& router() { return m_router; }
    MainActions* actions() const { return m_actions; }
    void InitUserMode();
    void InitMainToolbar();
    void RefreshExtAppButton();
    QIcon ExtAppIcon;
    void InitDriveBar();
    void UpdateLeftViewToolbar();
    void UpdateRightViewToolbar();
    void UpdateFSViewToolbar();
    /** Whole-list selection; view 0 left, 1 right archive view, 2 file view. */
    void SelectAll(int view, bool select);
    void NegSelectAll(int view);
    /** The kind of the selected entry of a list (archive views 1–4, file view 1–3), 0 when none. */
    int SelectedKind(int view) const;
    int ShiftState() const;
    // Navigation buttons.
    void ArcBack();
    void DirBack();
    void GoToArcRoot();
    void GoToDirRoot_Click();
    /** The file view's "orphaned archive" command, also called from outside the menu. */
    void MnCxFsAddToMOX_Click() { m_router.trigger(CommandId::ActivateOrphanArchive); }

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
    void refreshExtAppButton() override { RefreshExtAppButton(); }
    void setSelectionLine(const QString& text) override;
    void initViewMode() override { InitViewMode(); }
    void initDriveBar() override;
    void setPaneColumns(int side) override;
    void showSortIcons(int pane) override { showSortIconsOf(pane); }
    void showPanePath(int pane) override;
    void setMailArcButton(bool visible, const QString& pictureKey, const QString& toolTip) override;
    void showProperties() override;

    MainControls* controls() const { return m_controls; }
    /** The window as the navigation sees it (lists, panes, drive box). */
    MainNav& nav() const { return *m_nav; }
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
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppContext& ctx() const;
    void buildMenus();
    void connectCommands();
    void applyPlan(const VisibilityPlan& plan);
    VbListView* listOf(int view) const;
    bool listKeyDown(int view, QKeyEvent* event);
    void listKeyUp(int view, QKeyEvent* event);
    /** The other archive pane shows its property view. */
    bool otherShowsProperties(int view) const;
    void listClick(int view);
    void listItemClick(int view);
    void listDoubleClick(int view);
    void listMouseDown(int view, Qt::MouseButton button, const QPoint& globalPos);
    void tabMouseDown(int strip, Qt::MouseButton button, const QPoint& pos);
    void writeCountText(int view, bool keyUp);
    void archiveBack(bool left);
    void refreshDrive(const QString& path, const QString& key);
    void driveChosen(const QString& key);
    void placeExtAppButton();
    void openDialog(CommandId dialog, int arg);
    void interchangeTick();
    /** After an "-e" start or hand-over: the message file in the file view, its entry in the left pane. */
    void showStartMessageFile(bool reread);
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
    /** Lets the window manager frame the newly shown window, for a limited time. */
    void waitForWindowManager();
    /** Sizes the window again when its frame changed since the stored size was applied; true if it did. */
    bool followFrame();
    MainLayout::WindowFacts windowFacts() const;

    Startup& m_startup;
    StartupHost& m_host;
    CommandRouter m_router;
    MainActions* m_actions = nullptr;
    MainControls* m_controls = nullptr;
    MainStatusBar* m_status = nullptr;
    MainLayout::ControlLayout m_layout;
    ViewControls m_viewControls;
    PaneSortState m_sort;
    SystemArchiveTable m_systemArchives;
    std::unique_ptr<PaneSet> m_panes;
    std::unique_ptr<MainNav> m_nav;
    bool m_resizeEnabled = false;
    /** The outer size last applied from the stored geometry, until the user sizes the window himself. */
    QSize m_outerWanted;
    /** The frame that was taken off m_outerWanted. */
    QSize m_frameUsed;
    bool m_savedViewMode = false;
    int m_activeView = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> m_hiddenForms;
    QPointer<QWidget> m_lastShownForm;
    QPointer<QWidget> m_extAppAnchor; ///< the button of "tbrNotePad"; ExtAppButton follows its moves
};

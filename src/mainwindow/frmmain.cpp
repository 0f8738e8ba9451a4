/*
 * Runs the main window: its start, geometry, list columns, active pane, timers and the port
 * through which other parts reach it. The constructor creates and wires the controls, and Load
 * later triggers InitMain, which sizes the window and fills the panes once per session. Layout
 * flows from the settings through MainLayout into m_layout and from there to the widgets by
 * applyLayout; pane contents come from the PaneSet. m_activeView holds 0 for the left archive
 * pane, 1 for the right one and 2 for the file pane. Steps that let events run may destroy the
 * window, so code after them checks a QPointer first.
 */
#include "mainwindow/frmmain.h"

#include "common/busystate.h"
#include "common/operationwindows.h"
#include "common/rights.h"
#include "common/widgets/errorlogview.h"
#include "common/widgets/syscolors.h"
#include "common/widgets/tooltips.h"
#include "dvhost/dvconstants.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow/navcommands.h"
#include "panes/itemfilter.h"
#include "panes/paneoptions.h"
#include "panes/widgets/filteroptions.h"
#include "panes/widgets/pb.h"
#include "platform/core/pump.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/ui/widgets/windowregistry.h"
#include "platform/volumes/volumes.h"
#include "properties/widgets/propertyrowsmodel.h"
#include "reports/reportdefaults.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

using namespace Qt::StringLiterals;
using MainLayout::Ctl;

namespace {

// System colours in OLE form: the high byte 0x80 marks an index into the system colour table
// instead of an RGB value, so they pass through TranslateColor before use.
constexpr quint32 kActiveCaption = 0x80000002;
constexpr quint32 kInactiveCaption = 0x8000000B;
constexpr quint32 kWindowBackground = 0x80000005;

// Draws a path box like a caption bar: the given colour behind, the window background colour for
// the text.
void colourBox(QLineEdit* box, quint32 back)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, VbColorToQColor(TranslateColor(back)));
    p.setColor(QPalette::Text, VbColorToQColor(TranslateColor(kWindowBackground)));
    box->setPalette(p);
}

} // namespace

FrmMain::FrmMain(Startup& startup, StartupHost& host, QWidget* parent)
    : QMainWindow(parent)
    , m_startup(startup)
    , m_host(host)
{
    setObjectName(u"FrmMain"_s);
    // Closing must not delete the object; closeEvent still calls ShutDown through it, and its
    // lifetime is managed elsewhere.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* client = new QWidget(this);
    client->setObjectName(u"FrmMainClient"_s);
    setCentralWidget(client);
    // Created before the pane set and the menus, since both use its widgets: PaneSet is given the
    // three list views, buildMenus the toolbar.
    m_controls = new MainControls(client);
    m_status = new MainStatusBar(statusBar());
    m_panes = std::make_unique<PaneSet>(startup.context(), *m_controls->LMOXView, *m_controls->RMOXView,
                                        *m_controls->RFSView, m_systemArchives, m_sort);
    // The end of the chain the subsystems' handlers build on: an outcome none of them takes.
    m_panes->openDialog = [this](DispatchOutcome, int) {
        ctx().ui->msgBox(u"Noch nicht verfügbar"_s, VbMsg::OKOnly | VbMsg::Information, u"MOX Desk"_s);
    };
    buildMenus();

    // Neither timer starts here. This one keeps interval 0 until InitMain sets 1000, and
    // setInterchangeTimerEnabled refuses to start it before that.
    InterchangeTimer = new QTimer(this);
    InterchangeTimer->setObjectName(u"InterchangeTimer"_s);
    connect(InterchangeTimer, &QTimer::timeout, this, &FrmMain::interchangeTick);
    DisplayTimer = new QTimer(this);
    DisplayTimer->setObjectName(u"DisplayTimer"_s);
    DisplayTimer->setInterval(1000);
    connect(DisplayTimer, &QTimer::timeout, this, &FrmMain::displayTick);

    MainControls& c = *m_controls;
    connect(&c, &MainControls::filterWarningDoubleClicked, this, &FrmMain::filterWarningDoubleClick);
    connect(m_status, &MainStatusBar::panelDoubleClicked, this, &FrmMain::statusPanelDoubleClick);
    connect(c.LMOXView, &VbListView::columnClick, this, [this](int p) { headerClick(0, p); });
    connect(c.RMOXView, &VbListView::columnClick, this, [this](int p) { headerClick(1, p); });
    connect(c.RFSView, &VbListView::columnClick, this, [this](int p) { headerClick(2, p); });
    for (QToolButton* b :
         {c.LMOXMsgRoutView, c.RMOXMsgRoutView, c.LMOXPropView, c.RMOXPropView, c.MOXFSView, c.MoxDeskArc})
        connect(b, &QToolButton::clicked, this, [this, b] { modeButton(b->objectName()); });

    m_startup.context().mainWindow = this;
}

FrmMain::~FrmMain()
{
    // Clears the pointer only if it still refers to this window; a successor that has already
    // registered itself stays in place.
    if (m_startup.context().mainWindow == this)
        m_startup.context().mainWindow = nullptr;
}

AppContext& FrmMain::ctx() const { return m_startup.context(); }

void FrmMain::buildMenus()
{
    // The actions have to be installed before they can be looked up by name. The members filled
    // here are shortcuts into m_actions for the code that checks or enables single entries.
    m_actions = MainActions::install(*this, m_router, m_controls->MainToolbar);
    const auto action = [this](const QString& name) { return m_actions->action(name); };
    MnChangeServer = action(u"MnChangeServer"_s);
    MnRefeshAccount = action(u"MnRefeshAccount"_s);
    MnMoxDeskExit = action(u"MnMoxDeskExit"_s);
    MnResetForm = action(u"MnResetForm"_s);
    MnLastSaveSize = action(u"MnLastSaveSize"_s);
    MnEnTabs = action(u"MnEnTabs"_s);
    MnCxDispMode = action(u"MnCxDispMode"_s);
    MnDvFilter = action(u"MnDvFilter"_s);
    MnOptions = action(u"MnOptions"_s);
    connectCommands();
}

// Life cycle

void FrmMain::Load()
{
    CreateToolTips();
    setWindowTitle(m_startup.BuildWindowTitle());
    // The flag lives in the session, not in the window, so a second Load in the same session
    // refreshes tooltips and title without filling everything again.
    if (!ctx().session.MainInitDone)
        InitMain();
}

// FilterWarning gets a tooltip object of its own; the navigation buttons share ToolTipsB, to which
// InitViewMode and setMailArcButton later add texts that depend on the state.
void FrmMain::CreateToolTips()
{
    InitToolTips(this, ToolTipsA, ctx().settings, TranslateColor(0), false);
    InitToolTips(this, ToolTipsB, ctx().settings, TranslateColor(0), false);
    const MainControls& c = *m_controls;
    ToolTipsA->AddControl(c.FilterWarning, u"Filter aktiv. DoppelClick deaktiviert den Filter"_s);
    ToolTipsB->AddControl(c.DirArcSync, u"Verzeichnisinhalt auf Archivebene anzeigen [F4]"_s);
    ToolTipsB->AddControl(c.GoToDirRoot, u"Laufwerks/Archive-Root [Ctrl+\\]"_s);
    ToolTipsB->AddControl(c.DirBack, u"Eine Verzeichnis- oder Archivebene zurück"_s);
    ToolTipsB->AddControl(c.ArcBack, u"Eine Archivebene zurück"_s);
    ToolTipsB->AddControl(c.GoToArcRoot, u"Archive-Root [Ctrl+\\]"_s);
    ToolTipsB->AddControl(c.ArcDirSync, u"Archive-Inhalt auf Dateiebene anzeigen [F4]"_s);
}

void FrmMain::InitMain()
{
    Session& s = ctx().session;
    Settings& st = ctx().settings;
    // Set before the work begins, so that a Load arriving while events are let through does not
    // start the initialisation a second time.
    s.MainInitDone = true;
    SetBusy(1);
    // Matched by EndViewUpdate near the end. The one early return in between is taken when the
    // window no longer exists.
    BeginViewUpdate();
    m_savedViewMode = s.SavedViewMode != 0;
    InitFormSize();
    InitMenus();
    InitUserMode();
    Pump::letEventsRun();
    InitImageLists();
    Pump::letEventsRun();
    InitMainStatusbar();
    InitMainToolbar();
    InitViewTabs(*this, *m_controls->LMOXTabStrip, 0);
    InitViewTabs(*this, *m_controls->RMOXTabStrip, 1);
    InitViewTabs(*this, *m_controls->RFSTabStrip, 2);
    m_layout.tabCount = {m_controls->LMOXTabStrip->count(), m_controls->RMOXTabStrip->count(),
                         m_controls->RFSTabStrip->count()};
    MainLayout::UpdateTabWidths(m_layout);
    m_controls->applyTabWidths(m_layout);
    Pump::letEventsRun();
    // The system archives and default options are set up before InitViews fills the panes, as the
    // pane set works with that table.
    InitSystemArchiveTable();
    m_startup.InitDefaultOptions();
    InterchangeTimer->setInterval(1000);
    // A start with a message file needs the file view, so the mode is switched and the window laid
    // out again before the views are filled.
    const bool messageStart = s.StartMode == StartMessageFile && s.StartArgKind == 1;
    if (messageStart && st.ViewMode != 1) {
        st.ViewMode = 1;
        ApplyViewMode();
        Form_Resize();
    }
    InitViews();
    // When one side shows properties, the other side becomes the active one. With just the left in
    // property mode the right is active; with both at 1 the second test wins and the left is
    // active. The number itself is replaced by LastActiveView further down.
    if (st.LMOXViewMode == 1)
        SetActiveViewRight();
    else
        SetActiveViewLeft();
    if (st.RMOXViewMode == 1)
        SetActiveViewLeft();
    if (st.LMOXViewMode == 1 || st.RMOXViewMode == 1)
        showProperties();
    InitReportDefaults(ctx().options.reports, QDate::currentDate());
    UpdateErrLogButton(findChild<QAction*>(u"tbrErrLog"_s));
    m_activeView = st.LastActiveView;
    if (messageStart) {
        // Showing the file lets events run, and one of them may close and destroy this window;
        // self turns null in that case.
        QPointer<FrmMain> self(this);
        showStartMessageFile(false);
        if (!self)
            return;
        m_activeView = 0;
    }
    // m_activeView was assigned directly above, so toolbar, focus and box colours are brought into
    // line with it here.
    RefreshActiveViewState();
    PaintViewTitles();
    EndViewUpdate();
    SetReady(true);
    StartStopWarnings();
    if (s.StartArgKind == 1 && st.TICDisplayFile)
        m_controls->RFSView->setHideSelection(false);
    // Marks the start argument as used, so a later refill does not show the same file again.
    s.StartArgKind = 0;
}

void FrmMain::InitMenus()
{
    MnEnTabs->setChecked(ctx().settings.ViewTabs);
    MnCxDispMode->setChecked(ctx().settings.RestoreViewTabsMode == 0);
}

void FrmMain::InitImageLists()
{
    PB& pb = PB::instance();
    // The archive lists are detached from their icons while the shared lists may be loaded;
    // initArchiveList attaches them later. A count above 0 means the icons are loaded already, and
    // they are not loaded twice.
    m_controls->LMOXView->listModel()->setSmallIcons(nullptr);
    m_controls->RMOXView->listModel()->setSmallIcons(nullptr);
    if (pb.MOXSmallArchiveIcons.count() == 0)
        pb.InitImageLists();
    m_controls->RFSView->listModel()->setSmallIcons(&pb.FSSmallIcons);
}

void FrmMain::InitSystemArchiveTable() { m_systemArchives.Init(ctx().session.DvSession); }

void FrmMain::InitMainStatusbar()
{
    // The panels are created once. On later calls just panel 4, the user level, is rewritten.
    if (m_status->panelCount() == 0)
        m_status->InitMainStatusbar(UserLevelText(ctx().session.UserRights));
    else
        m_status->setText(4, UserLevelText(ctx().session.UserRights));
}

void FrmMain::InitViews()
{
    // Called at start and again whenever the file view is switched on or off. Columns and icons of
    // all lists are prepared before any pane is filled, and the right half then gets either files
    // or archive items, depending on ViewMode.
    SetBusy(1);
    Session& s = ctx().session;
    Settings& st = ctx().settings;
    if (s.StartMode == StartMessageFile && s.StartArgKind == 1)
        st.ViewMode = 1;
    InitDriveBar();
    InitViewMode();
    InitRMOXListViews();
    Pump::letEventsRun();
    InitRPRPListViews();
    Pump::letEventsRun();
    InitFSListViews();
    Pump::letEventsRun();
    InitLMOXListViews();
    Pump::letEventsRun();
    UpdateLeftPane();
    Pump::letEventsRun();
    if (st.ViewMode != 0)
        RefreshFSView();
    else
        UpdateRightPane();
    Pump::letEventsRun();
    ShowSelectionInfo();
}

void FrmMain::InitViewMode()
{
    Settings& st = ctx().settings;
    // Noted before InitViewModeState, which may change both routing flags. The comparison further
    // down then shows which list has to get its columns back.
    const bool routingBefore[2] = {st.LMOXViewModeRouting != 0, st.RMOXViewModeRouting != 0};
    InitViewModeState(m_viewControls, m_layout, st, m_sort, ctx().session.UserRights);
    m_controls->applyLayout(m_layout);
    m_controls->applyViewControls(m_viewControls);
    // The tooltip texts depend on the mode and are computed by InitViewModeState, so they are set
    // again on each call.
    for (Ctl c : {Ctl::LMOXPropView, Ctl::RMOXPropView, Ctl::LMOXMsgRoutView, Ctl::RMOXMsgRoutView, Ctl::MOXFSView})
        if (auto* b = qobject_cast<QToolButton*>(m_controls->widget(c)); b && ToolTipsB)
            ToolTipsB->AddControl(b, m_viewControls.toolTip[size_t(c)]);
    // A list that left the rule view gets its message columns back.
    if (routingBefore[0] != (st.LMOXViewModeRouting != 0)) {
        SetLMOXColNames();
        LMOXHeaderWidth();
    }
    if (routingBefore[1] != (st.RMOXViewModeRouting != 0)) {
        SetRMOXColNames();
        RMOXHeaderWidth();
    }
    // The index commands belong to the file view; the link button shows which links it makes.
    for (const QString& name : {u"tbrIndex"_s, u"tbrFolderIndex"_s, u"tbrDspIndex"_s, u"tph1"_s, u"MnMakeIndex"_s,
                                u"MnMakeFolderIndex"_s, u"MnShowIndex"_s, u"MnMakeLinks"_s})
        if (QAction* a = m_actions->action(name))
            a->setVisible(m_viewControls.IndexCommands);
    if (QAction* link = m_actions->action(u"tbrLink"_s); link && !m_viewControls.LinkImage.isEmpty()) {
        link->setIcon(PB::instance().imlToolBarIcons.icon(m_viewControls.LinkImage));
        link->setProperty("imageKey", m_viewControls.LinkImage);
    }
    placeExtAppButton();
}

// Geometry

MainLayout::WindowFacts FrmMain::windowFacts() const
{
    const QRect frame = frameGeometry();
    // State is 0 for normal, 1 for minimised and 2 for maximised. Minimised is tested first
    // because Qt can report both flags for a maximised window that was minimised.
    qint16 state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    return {float(Twips::fromPx(frame.width())), float(Twips::fromPx(frame.height())), Twips::fromPx(frame.top()),
            state};
}

void FrmMain::ApplyViewMode()
{
    // m_savedViewMode is passed to MainLayout and then copied into the session as 0 or 1, from
    // where InitMain reads it back.
    MainLayout::ApplyViewMode(m_layout, ctx().settings, m_savedViewMode);
    ctx().session.SavedViewMode = m_savedViewMode ? 1 : 0;
}

void FrmMain::ResetWindowGeometry()
{
    MainLayout::ResetWindowGeometry(m_layout, ctx().settings, m_savedViewMode);
    ctx().session.SavedViewMode = m_savedViewMode ? 1 : 0;
}

void FrmMain::applyGeometryToWindow()
{
    const Settings& st = ctx().settings;
    // For a minimised or maximised start the stored width and height are not applied, and
    // m_outerWanted is left alone.
    if (st.WindowsState == 1) {
        showMinimized();
        return;
    }
    if (st.WindowsState == 2) {
        showMaximized();
        return;
    }
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        showNormal();
    // The stored size is the outer one, frame included.
    m_outerWanted = QSize(Twips::toPx(st.FrmWidth), Twips::toPx(st.FrmHeight));
    m_frameUsed = frameGeometry().size() - size();
    // resize takes the client size, so the frame is taken off: an outer size of 800 x 600 with a
    // frame of 8 x 31 gives 792 x 569. expandedTo keeps both sides at 1 pixel or more.
    resize((m_outerWanted - m_frameUsed).expandedTo(QSize(1, 1)));
}

void FrmMain::waitForWindowManager()
{
    // Until the window manager has framed the window, its frame reads as nothing, and taking
    // nothing off the stored outer size would grow the window by the frame at every start.
    constexpr int kLimitMs = 2000;
    QWindow* handle = windowHandle();
    if (!handle || handle->isExposed())
        return;
    // A nested event loop instead of a sleep, because the window can be exposed only while events
    // are processed. It looks every 10 ms and gives up after about 2000 ms, so a window that is
    // never exposed cannot block the start.
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (handle->isExposed() || waited.elapsed() > kLimitMs)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
}

// Keeps the stored outer size while the frame becomes known. It returns true only when it has
// resized the window; the caller then stops, since another resize event follows. With 800 x 600
// wanted and a frame first read as 0 x 0, the client area is 800 x 600; once the frame reads 8 x
// 31 it shrinks to 792 x 569. An invalid m_outerWanted switches the correction off.
bool FrmMain::followFrame()
{
    if (!m_outerWanted.isValid() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return false;
    const QSize extra = frameGeometry().size() - size();
    if (extra == m_frameUsed) {
        // A size other than the one applied is the user's (or the window manager's) from now on.
        if (size() != (m_outerWanted - m_frameUsed).expandedTo(QSize(1, 1)))
            m_outerWanted = QSize();
        return false;
    }
    // A frame that came late (or changed): the window keeps the stored outer size.
    m_frameUsed = extra;
    const QSize client = (m_outerWanted - extra).expandedTo(QSize(1, 1));
    if (client == size())
        return false;
    resize(client);
    return true;
}

void FrmMain::InitFormSize()
{
    // Holds back SizeControls in Form_Resize: the resizes below would otherwise lay out the
    // controls before PlaceAbsolute has set their places.
    m_resizeEnabled = false;
    // On the first showing the window gets a default size and is centred on the primary screen. At
    // 15 twips a pixel, 11880 x 8235 is 792 x 549. It must be visible before its frame can be
    // measured, so show comes before the stored geometry.
    if (!isVisible()) {
        resize(Twips::toPx(11880), Twips::toPx(8235));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = rect();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
        show();
        waitForWindowManager();
    }
    applyGeometryToWindow();
    MainLayout::PlaceAbsolute(m_layout, ctx().settings);
    // The controls that InitViewMode moved stay where it put them until the next mode change.
    m_controls->applyLayout(m_layout);
    // The column widths are derived from the rectangles in m_layout, so they follow the layout
    // step.
    LMOXHeaderWidth();
    RMOXHeaderWidth();
    RFSHeaderWidth();
    m_resizeEnabled = true;
}

// Shared end point for resize events, state changes and mode switches. Minimising hides the other
// windows and ends there; otherwise frame correction, minimum size and layout follow in that
// order, and a step that resizes the window returns, leaving the rest to the next event.
void FrmMain::Form_Resize()
{
    if (windowState() & Qt::WindowMinimized) {
        ChildFormControl(false);
        ctx().settings.WindowsState = 1;
        return;
    }
    if (followFrame())
        return; // the resize event of the corrected size lays the window out
    // The minimum sizes are outer sizes, so the frame is subtracted before they are compared with
    // width() and height(), which exclude it.
    const QSize extra = frameGeometry().size() - size();
    const int minW = Twips::toPx(MainLayout::kMinWindowWidth) - extra.width();
    const int minH = Twips::toPx(MainLayout::kMinWindowHeight) - extra.height();
    if (!(windowState() & Qt::WindowMaximized) && (width() < minW || height() < minH)) {
        resize(std::max(width(), minW), std::max(height(), minH));
        return; // the resize event of the corrected size lays the window out
    }
    // The flag is down during the layout, so a nested resize event does not enter SizeControls
    // again. It also skips the layout while InitFormSize is working.
    if (m_resizeEnabled) {
        m_resizeEnabled = false;
        const MainLayout::WindowFacts w = windowFacts();
        SizeControls(w.width, w.height);
        m_resizeEnabled = true;
    }
    ChildFormControl(true);
    statusBar()->update();
}

void FrmMain::SizeControls(float newWidth, float newHeight)
{
    BeginViewUpdate();
    // State and top edge come from the real window, while the size is the caller's, so a layout
    // can be computed for a size passed in.
    MainLayout::WindowFacts w = windowFacts();
    w.width = newWidth;
    w.height = newHeight;
    MainLayout::SizeControls(m_layout, ctx().settings, w);
    m_controls->applyLayout(m_layout);
    LMOXHeaderWidth();
    RMOXHeaderWidth();
    RFSHeaderWidth();
    EndViewUpdate();
}

void FrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void FrmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Placing the window in its frame moves it; the frame is known from then on.
    followFrame();
}

bool FrmMain::event(QEvent* event)
{
    // The base class handles the event first, so Qt's own activation is done before other windows
    // are raised.
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}

void FrmMain::Form_Activate()
{
    // Wait and progress windows are brought up first. The window remembered by ChildFormControl is
    // raised afterwards and also takes the focus.
    const OpState& op = ctx().op;
    if (OperationWindowsPort* windows = ctx().opWindows; windows && (op.WaitShown || op.ProgressShown))
        windows->raiseShown();
    // Used once: a window gone since the restore, or hidden, is skipped.
    const QPointer<QWidget> last = std::exchange(m_lastShownForm, nullptr);
    if (last && last->isVisible()) {
        last->raise();
        last->activateWindow();
        last->setFocus();
    }
}

void FrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void FrmMain::ChildFormControl(bool show)
{
    // Hides the program's other windows while the main window is minimised and brings them back
    // later. Their visibility is recorded before hiding, so a window that was hidden already is
    // not shown by the restore. Windows with the main window's title are left alone.
    if (!show) {
        m_hiddenForms.clear();
        for (QWidget* w : WindowRegistry::loaded()) {
            if (w == this || w->windowTitle() == windowTitle())
                continue;
            m_hiddenForms.emplace_back(w, w->isVisible());
            w->hide();
        }
        return;
    }
    // Form_Resize calls this on each normal resize too; with nothing recorded there is nothing to
    // restore.
    if (m_hiddenForms.empty())
        return;
    for (auto& [w, visible] : m_hiddenForms) {
        if (!w)
            continue;
        w->setVisible(visible);
        // Ends up as the last surviving entry of the list. It may be a hidden window, which
        // Form_Activate checks before raising it.
        m_lastShownForm = w;
    }
    m_hiddenForms.clear();
}

// List views

void FrmMain::initArchiveList(VbListView* view, bool left)
{
    // Resets one archive list to five empty columns with its icons. The captions and widths are
    // applied afterwards, as they need existing columns; in the rule view setColNames removes the
    // fifth again.
    PB& pb = PB::instance();
    (left ? m_controls->FullPathLMOX : m_controls->FullPathRMOX)->setCursor(Qt::ArrowCursor);
    view->setMultiSelect(true);
    view->setHideSelection(true);
    view->listModel()->clearItems();
    view->listModel()->setSmallIcons(&pb.MOXSmallArchiveIcons);
    view->listModel()->setColumnHeaderIcons(&pb.ColIcons);
    view->listModel()->clearColumns();
    for (int i = 0; i < 5; ++i)
        view->listModel()->addColumn();
    setColNames(left);
    headerWidth(left);
    // Status panel 2 belongs to the left list and panel 3 to the right; picture and tooltip are
    // cleared with the list.
    m_status->setPicture(left ? 2 : 3, QString());
    m_status->setToolTip(left ? 2 : 3, QString());
}

void FrmMain::InitLMOXListViews()
{
    initArchiveList(m_controls->LMOXView, true);
    VbListView* p = m_controls->LPRPView;
    p->setMultiSelect(false);
    p->listModel()->clearItems();
    p->listModel()->clearColumns();
    for (int i = 0; i < 4; ++i)
        p->listModel()->addColumn();
    // Called a second time on purpose: in property mode the call inside initArchiveList addressed
    // LPRPView, whose columns have just been cleared and added anew here.
    SetLMOXColNames();
    LMOXHeaderWidth();
}

void FrmMain::InitRMOXListViews() { initArchiveList(m_controls->RMOXView, false); }

// Prepares the right property list. InitViews runs it after InitRMOXListViews, so in property mode
// the captions land on the columns created here.
void FrmMain::InitRPRPListViews()
{
    VbListView* p = m_controls->RPRPView;
    p->setMultiSelect(false);
    p->listModel()->clearItems();
    p->listModel()->clearColumns();
    for (int i = 0; i < 4; ++i)
        p->listModel()->addColumn();
    SetRMOXColNames();
    RMOXHeaderWidth();
}

void FrmMain::InitFSListViews()
{
    PB& pb = PB::instance();
    m_controls->FullPathFS->setCursor(Qt::ArrowCursor);
    VbListView* v = m_controls->RFSView;
    v->setMultiSelect(true);
    v->setHideSelection(true);
    v->listModel()->clearItems();
    v->listModel()->setSmallIcons(&pb.FSSmallIcons);
    v->listModel()->setColumnHeaderIcons(&pb.ColIcons);
    v->listModel()->clearColumns();
    for (int i = 0; i < 3; ++i)
        v->listModel()->addColumn();
    SetFSColNames();
    RFSHeaderWidth();
}

void FrmMain::setColNames(bool left)
{
    // Picks the list by mode: property mode names the columns of the property list and returns,
    // leaving the archive list as it is. Column numbers start at 1, while the caption list starts
    // at 0.
    const Settings& st = ctx().settings;
    const qint16 prop = left ? st.LMOXViewMode : st.RMOXViewMode;
    const bool routing = (left ? st.LMOXViewModeRouting : st.RMOXViewModeRouting) == 1;
    if (prop == 1) {
        VbListModel* m = (left ? m_controls->LPRPView : m_controls->RPRPView)->listModel();
        const QStringList captions = ColumnCaptions(ListKind::Property, false);
        for (int i = 0; i < captions.size(); ++i)
            m->setColumnCaption(i + 1, captions[i]);
        return;
    }
    VbListModel* m = (left ? m_controls->LMOXView : m_controls->RMOXView)->listModel();
    const QStringList captions = ColumnCaptions(ListKind::Archive, routing);
    // The rule view does without column 5. Going back to messages inserts it again, and the test
    // for an existing column keeps repeated calls from adding another.
    if (!routing && !m->hasColumn(5))
        m->insertColumnAt(5);
    if (routing)
        m->removeColumnAt(5);
    for (int i = 0; i < captions.size(); ++i)
        m->setColumnCaption(i + 1, captions[i]);
    showSortIconsOf(left ? 0 : 1);
}

void FrmMain::headerWidth(bool left)
{
    const Settings& st = ctx().settings;
    const qint16 prop = left ? st.LMOXViewMode : st.RMOXViewMode;
    const bool routing = (left ? st.LMOXViewModeRouting : st.RMOXViewModeRouting) == 1;
    // Property list and archive list of a side take their width from the same rectangle, that of
    // the archive list.
    const MainLayout::Rect& r = m_layout[left ? Ctl::LMOXView : Ctl::RMOXView];
    VbListView* v = prop == 1 ? (left ? m_controls->LPRPView : m_controls->RPRPView)
                              : (left ? m_controls->LMOXView : m_controls->RMOXView);
    const auto widths = ColumnWidths(prop == 1 ? ListKind::Property : ListKind::Archive, routing, r.width);
    for (size_t i = 0; i < widths.size(); ++i)
        v->setColumnWidthTwips(int(i) + 1, widths[i]);
    // Comes after the computed widths, which it adjusts for the property list.
    if (prop == 1)
        FitPropertyColumns(*v);
}

void FrmMain::SetLMOXColNames() { setColNames(true); }
void FrmMain::SetRMOXColNames() { setColNames(false); }
void FrmMain::LMOXHeaderWidth() { headerWidth(true); }
void FrmMain::RMOXHeaderWidth() { headerWidth(false); }

void FrmMain::SetFSColNames()
{
    VbListModel* m = m_controls->RFSView->listModel();
    const QStringList captions = ColumnCaptions(ListKind::Files, false);
    for (int i = 0; i < captions.size(); ++i)
        m->setColumnCaption(i + 1, captions[i]);
    showSortIconsOf(2);
}

void FrmMain::RFSHeaderWidth()
{
    const auto widths = ColumnWidths(ListKind::Files, false, m_layout[Ctl::RFSView].width);
    for (size_t i = 0; i < widths.size(); ++i)
        m_controls->RFSView->setColumnWidthTwips(int(i) + 1, widths[i]);
}

// First gives all columns header picture 3, then the sort column picture 1 for ascending or 2 for
// descending. With the files sorted descending by column 2, that column shows picture 2 and the
// others keep 3.
void FrmMain::showSortIconsOf(int view)
{
    const Settings& st = ctx().settings;
    VbListModel* m = (view == 0   ? m_controls->LMOXView
                      : view == 1 ? m_controls->RMOXView
                                  : m_controls->RFSView)
                         ->listModel();
    for (int c = 1; c <= m->columnTotal(); ++c)
        m->setColumnIcon(c, 3);
    int column = 0;
    bool ascending = true;
    if (view == 2) {
        column = st.FSSortingMode;
        ascending = st.FSSortingDirection;
    } else {
        column = ArchiveSortColumn(view == 0 ? m_sort.LeftSortColumn : m_sort.RightSortColumn);
        ascending = view == 0 ? m_sort.LeftSortDirection : m_sort.RightSortDirection;
    }
    m->setColumnIcon(column, ascending ? 1 : 2);
}

void FrmMain::headerClick(int view, int position)
{
    Settings& st = ctx().settings;
    if (view == 2) {
        SetActiveViewFS();
        // The folder is read again only if the click changed something, as FileHeaderClick
        // reports; the header pictures are set in either case.
        if (FileHeaderClick(st, position))
            RefreshFSView();
        showSortIconsOf(2);
        return;
    }
    if (view == 0)
        SetActiveViewLeft();
    else
        SetActiveViewRight();
    ArchivePane& pane = m_panes->archivePane(view);
    // Updates the sort column and direction in m_sort, which the sorting below reads, so it has to
    // run first. The table is sorted in memory and then filled into the list, without reading the
    // archive again.
    ArchiveHeaderClick(st, m_sort, pane.side(), position, pane.table.ItemCount);
    const bool rules = (view == 0 ? st.LMOXViewModeRouting : st.RMOXViewModeRouting) != 0;
    PaneReader::SortMOXView(pane.table, view == 0 ? m_sort.LeftSortColumn : m_sort.RightSortColumn,
                            view == 0 ? m_sort.LeftSortDirection : m_sort.RightSortDirection, rules);
    pane.Fill();
    showSortIconsOf(view);
}

// Message and rule view

void FrmMain::showRoutingView(bool left, bool rules, bool refresh)
{
    // Has to come first: setColNames and headerWidth read the routing flag from the settings to
    // choose captions and widths.
    SetRoutingView(ctx().settings, m_sort, left ? Side::Left : Side::Right, rules);
    QToolButton* button = left ? m_controls->LMOXMsgRoutView : m_controls->RMOXMsgRoutView;
    // Picture and tooltip name the view that the next click leads to: while rules are shown, the
    // button offers the messages.
    button->setIcon(PB::instance().picture(rules ? u"IMail"_s : u"IconForwarding"_s));
    setColNames(left);
    headerWidth(left);
    if (ToolTipsB)
        ToolTipsB->AddControl(button, rules ? u"Nachrichtenansicht"_s : u"Regelansicht"_s);
    if (refresh) {
        if (left)
            UpdateLeftPane();
        else
            UpdateRightPane();
    }
}

void FrmMain::ShowLeftRules(bool refresh) { showRoutingView(true, true, refresh); }
void FrmMain::ShowLeftMessages(bool refresh) { showRoutingView(true, false, refresh); }
void FrmMain::ShowRightRules(bool refresh) { showRoutingView(false, true, refresh); }
void FrmMain::ShowRightMessages(bool refresh) { showRoutingView(false, false, refresh); }

void FrmMain::modeButton(const QString& name)
{
    // Clicks are ignored while something is running, because the branches below refill or rebuild
    // lists.
    if (!IsIdle())
        return;
    Settings& st = ctx().settings;
    if (name == u"LMOXMsgRoutView"_s) {
        if (st.LMOXViewModeRouting == 0)
            ShowLeftRules(true);
        else
            ShowLeftMessages(true);
        SetActiveViewLeft();
    } else if (name == u"RMOXMsgRoutView"_s) {
        if (st.RMOXViewModeRouting == 0)
            ShowRightRules(true);
        else
            ShowRightMessages(true);
        SetActiveViewRight();
    } else if (name == u"LMOXPropView"_s || name == u"RMOXPropView"_s) {
        m_panes->TogglePropView(name == u"LMOXPropView"_s ? Side::Left : Side::Right, true);
    } else if (name == u"MOXFSView"_s) {
        if (st.ViewMode != 0) {
            st.ViewMode = 0;
            // The right half returns to an archive pane; resetting this makes it show its item
            // list rather than properties.
            st.RMOXViewMode = 0;
        } else {
            st.ViewMode = 1;
        }
        // Remembered across the rebuild. SetActiveView maps it to the new mode: with 2 active and
        // the file view now off, the right archive pane becomes active.
        const int active = GetActiveView();
        ApplyViewMode();
        Form_Resize();
        InitViews();
        SetActiveView(active);
        SetReady(false);
    } else if (name == u"MoxDeskArc"_s) {
        // Refers to the option itself, so the toggle changes the shared setting that the button
        // update and the pane refresh then work with.
        bool& hidden = ctx().options.panes->MailArcFilesHidden;
        hidden = !hidden;
        m_panes->files.UpdateMailArcButton();
        m_panes->UpdateFSPane();
    }
}

// Pane filling

void FrmMain::UpdateLeftPane() { m_panes->UpdateLeftPane(); }
void FrmMain::UpdateRightPane() { m_panes->UpdateRightPane(); }
void FrmMain::RefreshFSView() { m_panes->RefreshFSView(); }
void FrmMain::ShowSelectionInfo() { m_panes->ShowSelectionInfo(); }

QList<MainWindowPort::PaneItem> FrmMain::paneItems(int pane) const { return m_panes->paneItems(pane); }

void FrmMain::refreshAllViews() { m_panes->RefreshAllViews(); }

void FrmMain::setActiveViewPane(int pane)
{
    // Takes the pane number literally, unlike SetActiveView, which chooses the right-hand pane by
    // the view mode.
    if (pane == 0)
        SetActiveViewLeft();
    else if (pane == 1)
        SetActiveViewRight();
    else
        SetActiveViewFS();
}

void FrmMain::setSelectionLine(const QString& text) { m_controls->DispItemName->setText(text); }

void FrmMain::initDriveBar() { InitDriveBar(); }

void FrmMain::UpdateMailArcButton() { m_panes->files.UpdateMailArcButton(); }

void FrmMain::setPaneColumns(int side)
{
    if (side == 0) {
        SetLMOXColNames();
        LMOXHeaderWidth();
    } else {
        RMOXHeaderWidth();
        SetRMOXColNames();
    }
}

void FrmMain::showPanePath(int pane)
{
    Session& s = ctx().session;
    if (pane == 2) {
        m_controls->FullPathFS->setText(PanePathText(*this, 2));
        // Remembers the folder as the last one visited on its volume. The drive bar is rebuilt
        // after that, so it sees the new entry.
        s.LastFolders.setLastFolder(VolumeTable(MountTable::read()).keyOf(s.FileViewPath), s.FileViewPath);
        InitDriveBar();
        return;
    }
    (pane == 0 ? m_controls->FullPathLMOX : m_controls->FullPathRMOX)->setText(PanePathText(*this, pane));
}

void FrmMain::setMailArcButton(bool visible, const QString& pictureKey, const QString& toolTip)
{
    QToolButton* b = m_controls->MoxDeskArc;
    b->setVisible(visible);
    // An empty picture key or tooltip means no change, so a caller can switch the visibility
    // alone. The key is also kept as a property, since an icon cannot be asked for it.
    if (!pictureKey.isEmpty()) {
        b->setIcon(PB::instance().picture(pictureKey));
        b->setProperty("moxPicture", pictureKey);
    }
    if (!toolTip.isEmpty() && ToolTipsB)
        ToolTipsB->AddControl(b, toolTip);
}

// Active pane

void FrmMain::paintPathBoxes(bool leftActive)
{
    // The file box and the right archive box share one colour, as both stand for the right half of
    // the window.
    colourBox(m_controls->FullPathLMOX, leftActive ? kActiveCaption : kInactiveCaption);
    colourBox(m_controls->FullPathFS, leftActive ? kInactiveCaption : kActiveCaption);
    colourBox(m_controls->FullPathRMOX, leftActive ? kInactiveCaption : kActiveCaption);
}

void FrmMain::SetActiveViewLeft()
{
    // Focus, active number and box colours change together in these three setters; assigning
    // m_activeView alone leaves the other two behind.
    m_controls->LMOXView->setFocus();
    m_activeView = 0;
    paintPathBoxes(true);
}

void FrmMain::SetActiveViewRight()
{
    m_controls->RMOXView->setFocus();
    m_activeView = 1;
    paintPathBoxes(false);
}

void FrmMain::SetActiveViewFS()
{
    m_controls->RFSView->setFocus();
    m_activeView = 2;
    paintPathBoxes(false);
}

void FrmMain::SetActiveView(int n)
{
    // Any number but 0 means the right half, and ViewMode decides which pane that is:
    // SetActiveView(1) activates the file pane while the file view is on.
    if (n == 0)
        SetActiveViewLeft();
    else if (ctx().settings.ViewMode != 0)
        SetActiveViewFS();
    else
        SetActiveViewRight();
}

void FrmMain::PaintViewTitles()
{
    // Brings focus and box colours in line with m_activeView without changing it, for the start,
    // where the number is taken from the settings.
    switch (m_activeView) {
    case 0:
        m_controls->LMOXView->setFocus();
        paintPathBoxes(true);
        break;
    case 1:
        m_controls->RMOXView->setFocus();
        paintPathBoxes(false);
        break;
    case 2:
        m_controls->RFSView->setFocus();
        paintPathBoxes(false);
        break;
    default: break;
    }
}

void FrmMain::RefreshActiveViewState()
{
    switch (m_activeView) {
    case 0: UpdateLeftViewToolbar(); break;
    case 1: UpdateRightViewToolbar(); break;
    case 2: UpdateFSViewToolbar(); break;
    // With an unknown pane number neither the toolbar nor the selection line is touched.
    default: return;
    }
    ShowSelectionInfo();
}

// Timers and the filter

void FrmMain::StartStopWarnings()
{
    const Settings& st = ctx().settings;
    // The timer runs only while a filter is active. This is called at start and after filter
    // changes; it shows the warning at once instead of waiting for the first tick.
    if (ItemFilterActive(quint32(st.DvItemFilter), st.DvInhibitItems)) {
        DisplayTimer->setInterval(1000);
        DisplayTimer->start();
        m_controls->FilterWarning->setEnabled(true);
        m_controls->FilterWarning->setVisible(true);
    } else {
        DisplayTimer->stop();
        m_controls->FilterWarning->setEnabled(false);
        m_controls->FilterWarning->setVisible(false);
    }
}

void FrmMain::displayTick()
{
    const Settings& st = ctx().settings;
    if (ItemFilterActive(quint32(st.DvItemFilter), st.DvInhibitItems)) {
        m_controls->FilterWarning->setEnabled(true);
        // Toggling on each one-second tick makes the warning blink. If the filter has been
        // switched off elsewhere, the next tick hides the warning and stops the timer.
        m_controls->FilterWarning->setVisible(!m_controls->FilterWarning->isVisible());
    } else {
        m_controls->FilterWarning->setEnabled(false);
        m_controls->FilterWarning->setVisible(false);
        DisplayTimer->stop();
    }
}

void FrmMain::filterWarningDoubleClick()
{
    if (!IsIdle())
        return;
    // The setting is changed before StartStopWarnings, which evaluates it again, and before the
    // left pane is refilled with it.
    ctx().settings.DvItemFilter = qint32(kStandardItemFilter);
    StartStopWarnings();
    ctx().ui->msgBox(u"Alle Message Filter wurden deaktiviert"_s, VbMsg::Information, u"Filterstatus"_s);
    UpdateLeftPane();
}

void FrmMain::SetFilterOptions()
{
    if (ctx().op.Busy)
        return;
    Settings& st = ctx().settings;
    SetBusy(2);
    {
        // The inner block destroys the dialog before SetReady runs. Its two callbacks update the
        // blinking warning and refill the left pane.
        FilterOptions dialog(st.DvItemFilter, st.DvInhibitItems, HasRightBit10(ctx().session), *ctx().ui,
                             {[this] { StartStopWarnings(); }, [this] { UpdateLeftPane(); }}, this);
        dialog.exec();
    }
    SetReady(true);
}

void FrmMain::interchangeTick()
{
    // Resting while busy: the hand-over waits until the window is ready again.
    if (ctx().op.Busy || !m_startup.HandOverFileExists())
        return;
    // Stopped so that no further tick can enter while the hand-over is being handled. It is
    // started again at the end, whether or not the hand-over was taken, but not when the window or
    // the program has ended.
    InterchangeTimer->stop();
    // The handling may end the program or restart it; this window may be gone afterwards.
    QPointer<FrmMain> self(this);
    const bool handled = m_startup.HandleHandOver();
    if (!self || m_startup.ended())
        return;
    if (handled) {
        UpdateLeftPane();
        if (ctx().settings.ViewMode != 0)
            RefreshFSView();
        else
            UpdateRightPane();
        if (ctx().session.StartArgKind == 1 && ctx().session.StartMode == StartMessageFile) {
            // Passes true to have the entry looked up with a fresh read; the start itself passes
            // false, as its panes have just been filled.
            showStartMessageFile(true);
            if (!self || m_startup.ended())
                return;
            m_controls->RFSView->setHideSelection(false);
        }
        // The argument is used up; without this a later hand-over could show the old file again.
        ctx().session.StartArgKind = 0;
        RefreshActiveViewState();
    }
    InterchangeTimer->start();
}

void FrmMain::showStartMessageFile(bool reread)
{
    // Copied before events are let through, because another hand-over could replace the session's
    // value meanwhile.
    const QString file = ctx().session.StartItemArg;
    QPointer<FrmMain> self(this);
    if (ctx().settings.TICDisplayFile) {
        // The file is selected in the file pane only if TICDisplayFile is set; its archive entry
        // is looked up in both cases.
        SelectFileInFSView(ctx(), *m_nav, file);
        Pump::letEventsRun();
        if (!self)
            return;
    }
    FindEntryOfFSFile(ctx(), *m_nav, file, reread);
    if (!reread)
        Pump::letEventsRun();
}

void FrmMain::statusPanelDoubleClick(int panel)
{
    if (ctx().op.Busy)
        return; // a refill now would change the list a running operation walks
    Session& s = ctx().session;
    // StatusPanelDoubleClick works on the size limits and reports which pane has to be refilled;
    // None leaves both lists alone.
    switch (StatusPanelDoubleClick(panel, ctx().settings.SizeCheck, s.LeftLimitActive, s.RightLimitActive)) {
    case PanelRefresh::Left: UpdateLeftPane(); break;
    case PanelRefresh::Right: UpdateRightPane(); break;
    case PanelRefresh::None: break;
    }
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    // The close box does nothing while an operation runs; the program's own unload goes through.
    if (ctx().op.Busy && !property("moxUnloading").toBool()) {
        event->ignore();
        return;
    }
    // The timers stop before ShutDown, so no tick reaches panes or context while they are being
    // taken down. ShutDown comes last for the same reason.
    InterchangeTimer->stop();
    DisplayTimer->stop();
    InitToolTips(this, ToolTipsA, false);
    InitToolTips(this, ToolTipsB, false);
    event->accept();
    m_startup.ShutDown();
}

// MainWindowPort

void FrmMain::setControlEnabled(const QString& name, bool enabled)
{
    // A menu is disabled by its entry in the bar, not by its pop-up widget.
    if (QMenu* m = findChild<QMenu*>(name)) {
        m->menuAction()->setEnabled(enabled);
        return;
    }
    // Menus were tried first because a QMenu is a QWidget too and would be found here. Actions
    // come last; the first match wins, and an unknown name changes nothing.
    if (QWidget* w = findChild<QWidget*>(name)) {
        w->setEnabled(enabled);
        return;
    }
    if (QAction* a = findChild<QAction*>(name))
        a->setEnabled(enabled);
}

void FrmMain::setToolbarEnabled(Toolbar bar, bool enabled)
{
    (bar == Toolbar::DriveBar ? m_controls->DriveBar : m_controls->MainToolbar)->setEnabled(enabled);
}

QStringList FrmMain::toolbarButtonKeys(Toolbar bar) const
{
    // Actions without an object name are left out, since setToolbarButtonEnabled finds its buttons
    // by that same name.
    QStringList keys;
    for (QAction* a : (bar == Toolbar::DriveBar ? m_controls->DriveBar : m_controls->MainToolbar)->actions())
        if (!a->objectName().isEmpty())
            keys << a->objectName();
    return keys;
}

void FrmMain::setToolbarButtonEnabled(Toolbar bar, const QString& key, bool enabled)
{
    // Walks all actions without stopping at the first hit; a key that matches none has no effect.
    for (QAction* a : (bar == Toolbar::DriveBar ? m_controls->DriveBar : m_controls->MainToolbar)->actions())
        if (a->objectName() == key)
            a->setEnabled(enabled);
}

void FrmMain::setMousePointer(int kind)
{
    const Qt::CursorShape shape = kind == 1 ? Qt::WaitCursor : kind == 2 ? Qt::ForbiddenCursor : Qt::ArrowCursor;
    // For other kinds the window's own cursor is removed rather than set to an arrow. The path
    // boxes are set one by one, because a line edit has its own cursor and would not follow the
    // window.
    if (kind == 1 || kind == 2)
        setCursor(shape);
    else
        unsetCursor();
    for (QLineEdit* box : {m_controls->FullPathLMOX, m_controls->FullPathRMOX, m_controls->FullPathFS})
        box->setCursor(shape);
}

void FrmMain::setStatusText(int panel, const QString& text) { m_status->setText(panel, text); }
void FrmMain::setStatusPicture(int panel, const QString& pictureKey) { m_status->setPicture(panel, pictureKey); }
void FrmMain::setStatusToolTip(int panel, const QString& text) { m_status->setToolTip(panel, text); }

void FrmMain::setInterchangeTimerEnabled(bool enabled)
{
    // An interval of 0 means InitMain has not set it yet; starting then would make the timer fire
    // continuously.
    if (enabled && InterchangeTimer->interval() > 0)
        InterchangeTimer->start();
    else
        InterchangeTimer->stop();
}

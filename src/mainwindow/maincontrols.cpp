/*
 * Creates the widgets of the client area and of the status bar and keeps them in step with layout
 * and view mode. Most controls sit in m_widgets under their Ctl number, so placing and showing
 * them are loops over that array, with the toolbar, the drive bar and the external program button
 * handled apart. applyLayout stores the geometry, and placeControls can then run again by itself
 * when the drive bar appears or goes. The status bar part builds its panels in InitMainStatusbar,
 * and its setters find no panel before that call. Double-clicks on plain labels reach the outside
 * as signals through event filters.
 */
#include "mainwindow/maincontrols.h"

#include "panes/widgets/pb.h"
#include "platform/ui/widgets/shownstart.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;
using MainLayout::Ctl;

namespace {

constexpr int kToolbarPx = 31;
// The bar is 26 pixels high where the stored geometry reserves 52, so placeControls has 26 pixels
// to hand out while the bar is shown.
constexpr int kDriveBarPx = 26;
// The stored geometry keeps room for a drive bar with captions under its icons; the compact bar
// beside the toolbar's height gives what it does not need to the panes.
constexpr int kDriveBarRoomPx = 52;

QLineEdit* pathBox(QWidget* parent, Ctl c)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(MainLayout::ctlName(c));
    box->setReadOnly(true);
    box->setFrame(true);
    box->setCursor(Qt::ArrowCursor);
    return box;
}

// The tabs neither stretch nor scroll, because applyTabWidths gives them a fixed width through the
// style sheet.
QTabBar* tabStrip(QWidget* parent, Ctl c)
{
    auto* strip = new QTabBar(parent);
    strip->setObjectName(MainLayout::ctlName(c));
    strip->setExpanding(false);
    strip->setDrawBase(false);
    strip->setUsesScrollButtons(false);
    strip->setElideMode(Qt::ElideRight);
    strip->setDocumentMode(true);
    return strip;
}

} // namespace

MainControls::MainControls(QWidget* client)
    : QObject(client)
    , m_client(client)
{
    // Creating a control and filing it in m_widgets belong together: a control missing from the
    // array is neither placed nor switched by the loops below.
    auto listView = [&](Ctl c) {
        auto* v = new VbListView(client);
        v->setObjectName(MainLayout::ctlName(c));
        m_widgets[size_t(c)] = v;
        return v;
    };
    MainToolbar = new QToolBar(client);
    MainToolbar->setObjectName(u"MainToolbar"_s);
    MainToolbar->setMovable(false);
    MainToolbar->setIconSize(QSize(16, 16));
    ExtAppButton = new QToolButton(client);
    ExtAppButton->setObjectName(u"ExtAppButton"_s);
    ExtAppButton->setAutoRaise(true);
    ExtAppButton->setIcon(PB::instance().picture(u"ExtAppIcon"_s));
    DriveBar = new QToolBar(client);
    DriveBar->setObjectName(u"DriveBar"_s);
    DriveBar->setMovable(false);
    DriveBar->setIconSize(QSize(16, 16));
    DriveBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The filter sees the bar being shown or hidden, which changes where the panes start.
    DriveBar->installEventFilter(this);

    LMOXView = listView(Ctl::LMOXView);
    RMOXView = listView(Ctl::RMOXView);
    RFSView = listView(Ctl::RFSView);
    LPRPView = listView(Ctl::LPRPView);
    RPRPView = listView(Ctl::RPRPView);
    // The file view leaves the right property view as it was; the file list lies on top of it.
    RFSView->raise();
    const auto box = [&](Ctl c) {
        QLineEdit* b = pathBox(client, c);
        m_widgets[size_t(c)] = b;
        return b;
    };
    FullPathLMOX = box(Ctl::FullPathLMOX);
    FullPathRMOX = box(Ctl::FullPathRMOX);
    FullPathFS = box(Ctl::FullPathFS);
    DispItemName = box(Ctl::DispItemName);
    // This box is a plain text line below the panes, so it drops the frame pathBox gave it.
    DispItemName->setFrame(false);
    DrvBox = new QComboBox(client);
    DrvBox->setObjectName(u"DrvBox"_s);
    m_widgets[size_t(Ctl::DrvBox)] = DrvBox;
    const auto strip = [&](Ctl c) {
        QTabBar* t = tabStrip(client, c);
        m_widgets[size_t(c)] = t;
        return t;
    };
    LMOXTabStrip = strip(Ctl::LMOXTabStrip);
    RMOXTabStrip = strip(Ctl::RMOXTabStrip);
    RFSTabStrip = strip(Ctl::RFSTabStrip);

    ArcBack = smallButton(Ctl::ArcBack);
    GoToArcRoot = smallButton(Ctl::GoToArcRoot);
    ArcDirSync = smallButton(Ctl::ArcDirSync);
    LMOXMsgRoutView = smallButton(Ctl::LMOXMsgRoutView);
    LMOXPropView = smallButton(Ctl::LMOXPropView);
    DirBack = smallButton(Ctl::DirBack);
    GoToDirRoot = smallButton(Ctl::GoToDirRoot);
    DirArcSync = smallButton(Ctl::DirArcSync);
    MOXFSView = smallButton(Ctl::MOXFSView);
    RMOXMsgRoutView = smallButton(Ctl::RMOXMsgRoutView);
    RMOXPropView = smallButton(Ctl::RMOXPropView);
    MoxDeskArc = smallButton(Ctl::MoxDeskArc);
    PB& pb = PB::instance();
    ArcBack->setIcon(pb.picture(u"IconBack"_s));
    DirBack->setIcon(pb.picture(u"IconBack"_s));
    GoToArcRoot->setIcon(pb.picture(u"AArchive"_s));
    GoToDirRoot->setIcon(pb.picture(u"IconHd"_s));
    ArcDirSync->setIcon(pb.picture(u"IconFolderOpen"_s));
    DirArcSync->setIcon(pb.picture(u"IconArc"_s));
    MoxDeskArc->setIcon(pb.picture(u"IMOXArcOff"_s));

    FilterWarning = new QLabel(client);
    FilterWarning->setObjectName(u"FilterWarning"_s);
    FilterWarning->setPixmap(pb.picture(u"IconWarning"_s).pixmap(16, 16));
    FilterWarning->setVisible(false);
    FilterWarning->setEnabled(false);
    // A QLabel has no double-click signal, so the filter turns the event into
    // filterWarningDoubleClicked.
    FilterWarning->installEventFilter(this);
    m_widgets[size_t(Ctl::FilterWarning)] = FilterWarning;
    for (Ctl c : {Ctl::L_LMOXWait, Ctl::L_RFSWait}) {
        auto* wait = new QLabel(u"Bitte warten"_s, client);
        wait->setObjectName(MainLayout::ctlName(c));
        wait->setAlignment(Qt::AlignCenter);
        wait->setAutoFillBackground(true);
        wait->setFrameShape(QFrame::Box);
        wait->setVisible(false);
        m_widgets[size_t(c)] = wait;
    }
    L_LMOXWait = static_cast<QLabel*>(widget(Ctl::L_LMOXWait));
    L_RFSWait = static_cast<QLabel*>(widget(Ctl::L_RFSWait));
    // The notices lie over the lists, the warning over the toolbar.
    L_LMOXWait->raise();
    L_RFSWait->raise();
    FilterWarning->raise();
}

QToolButton* MainControls::smallButton(Ctl c)
{
    auto* b = new QToolButton(m_client);
    b->setObjectName(MainLayout::ctlName(c));
    b->setAutoRaise(false);
    b->setIconSize(QSize(14, 14));
    // Without focus, a click on a button leaves the keyboard in the list the user was working in.
    b->setFocusPolicy(Qt::NoFocus);
    m_widgets[size_t(c)] = b;
    return b;
}

int MainControls::barsHeightPx(bool driveBar) const { return kToolbarPx + (driveBar ? kDriveBarPx : 0); }

// The layout is stored before placing, since placeControls reads m_layout and is also called later
// from the event filter without an argument.
void MainControls::applyLayout(const MainLayout::ControlLayout& layout)
{
    m_layout = layout;
    placeControls();
    applyTabWidths(layout);
}

void MainControls::placeControls()
{
    const int width = m_client->width();
    MainToolbar->setGeometry(0, 0, width, kToolbarPx);
    DriveBar->setGeometry(0, kToolbarPx, width, kDriveBarPx);
    // isVisibleTo asks whether the bar would show along with the client, so the answer is right
    // even before the window itself is on screen. The lift is 52 - 26 = 26 pixels with the bar and
    // 0 without it.
    const int lift = DriveBar->isVisibleTo(m_client) ? kDriveBarRoomPx - kDriveBarPx : 0;
    for (int i = 0; i < MainLayout::kControlCount; ++i) {
        QWidget* w = m_widgets[size_t(i)];
        if (!w)
            continue;
        const MainLayout::Rect& r = m_layout.rect[size_t(i)];
        // A negative size leaves the control where it was.
        if (r.width < 0 || r.height < 0)
            continue; // a size the control refuses
        QRect g = Twips::rect(int(r.left), int(r.top), int(r.width), int(r.height));
        switch (Ctl(i)) {
        case Ctl::DispItemName:
        case Ctl::FilterWarning: break; // below the panes and in the toolbar's row
        case Ctl::LMOXView:
        case Ctl::RMOXView:
        case Ctl::RFSView:
        case Ctl::LPRPView:
        // setTop moves only the upper edge, so a list grows by the lift: one from 100 to 500 then
        // reaches from 74 to 500.
        case Ctl::RPRPView: g.setTop(g.top() - lift); break; // the bottom stays
        case Ctl::L_LMOXWait:
        // Half the lift keeps a notice centred: the middle of a list that grows upwards by 26
        // pixels rises by 13.
        case Ctl::L_RFSWait: g.translate(0, -lift / 2); break;
        default: g.translate(0, -lift); break;
        }
        w->setGeometry(g);
    }
}

void MainControls::applyTabWidths(const MainLayout::ControlLayout& layout)
{
    const std::array<QTabBar*, 3> strips{LMOXTabStrip, RMOXTabStrip, RFSTabStrip};
    for (size_t s = 0; s < strips.size(); ++s) {
        // The style sheet sets only the content width, so 12 pixels come off for padding (4 + 4),
        // borders (1 + 1) and the right margin (2). A tab of 100 pixels gets a content width of
        // 88, and the smallest tab of 16 gets 4.
        const int px = std::max(16, Twips::toPx(layout.tabWidth[s]));
        // Framed tabs, so that free ones still read as five places to save a view in.
        strips[s]->setStyleSheet(
            u"QTabBar::tab { width: %1px; height: %2px; padding: 0px 4px; margin: 1px 2px 0px 0px;"
            " border: 1px solid palette(mid); border-bottom: none; border-top-left-radius: 3px;"
            " border-top-right-radius: 3px; background: palette(button); color: palette(button-text); }"
            " QTabBar::tab:selected { background: palette(base); }"
            " QTabBar::tab:hover { background: palette(light); }"_s.arg(std::max(4, px - 12))
                .arg(std::max(10, Twips::toPx(285) - 3)));
    }
}

void MainControls::applyViewControls(const ViewControls& vc)
{
    PB& pb = PB::instance();
    for (int i = 0; i < MainLayout::kControlCount; ++i) {
        QWidget* w = m_widgets[size_t(i)];
        // These controls do not follow the view mode here, so whatever visibility they were given
        // elsewhere stays.
        if (!w || Ctl(i) == Ctl::FilterWarning || Ctl(i) == Ctl::L_LMOXWait || Ctl(i) == Ctl::L_RFSWait
            || Ctl(i) == Ctl::DispItemName)
            continue;
        w->setVisible(vc.visible[size_t(i)]);
        // An empty picture key keeps the button's present icon.
        if (auto* b = qobject_cast<QToolButton*>(w); b && !vc.picture[size_t(i)].isEmpty())
            b->setIcon(pb.picture(vc.picture[size_t(i)]));
    }
    // A change of the bar's visibility comes back through eventFilter, which places the controls
    // anew from the stored layout.
    DriveBar->setVisible(vc.DriveBar);
}

bool MainControls::eventFilter(QObject* watched, QEvent* event)
{
    // The ToParent events report the bar's own state, whether or not the window is visible. The
    // event is not consumed, so the bar still handles it.
    if (watched == DriveBar && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        placeControls(); // the controls below take or give back the bar's row
    if (watched == FilterWarning && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT filterWarningDoubleClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

MainStatusBar::MainStatusBar(QStatusBar* bar)
    : QObject(bar)
    , m_bar(bar)
{
    m_bar->setObjectName(u"MainStat"_s);
    m_bar->setSizeGripEnabled(true);
}

// Fills three parallel vectors, where panel n has its text, picture and picture key at index n -
// 1. They are only appended to, so a second call would add six more panels instead of rebuilding
// the first ones.
void MainStatusBar::InitMainStatusbar(const QString& userLevel)
{
    struct Spec
    {
        int minTwips;
        Qt::Alignment align;
        bool inset;
    };
    const Spec specs[6] = {{0, Qt::AlignLeft | Qt::AlignVCenter, false},
                           {0, Qt::AlignCenter, true},
                           {0, Qt::AlignCenter, true},
                           {900, Qt::AlignCenter, true},
                           {1200, Qt::AlignCenter, true},
                           {900, Qt::AlignCenter, true}};
    for (int n = 0; n < 6; ++n) {
        auto* frame = new QFrame(m_bar);
        frame->setObjectName(u"MainStatPanel%1"_s.arg(n + 1));
        if (specs[n].inset)
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(3, 0, 3, 0);
        row->setSpacing(3);
        auto* picture = new QLabel(frame);
        // A hidden label takes no room in the row, so panels without a picture show no gap.
        picture->setVisible(false);
        auto* text = new QLabel(frame);
        text->setAlignment(specs[n].align);
        row->addWidget(picture);
        row->addWidget(text, 1);
        if (specs[n].minTwips)
            frame->setMinimumWidth(Twips::toPx(specs[n].minTwips));
        // Frame and text are both watched, so a double-click counts beside the text as well as on
        // it.
        frame->installEventFilter(this);
        text->installEventFilter(this);
        // The first panel stretches over the free width; the permanent ones sit at the right and
        // stay visible during temporary status messages.
        if (n == 0)
            m_bar->addWidget(frame, 1);
        else
            m_bar->addPermanentWidget(frame);
        m_panels.push_back(text);
        m_pictures.push_back(picture);
        m_pictureKeys.emplace_back();
    }
    setText(1, u"Bereit"_s);
    setText(4, userLevel);
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &MainStatusBar::tick);
    m_clock->start();
    // Shows date and time at once instead of leaving both panels empty until the first timeout a
    // second later.
    tick();
}

void MainStatusBar::tick()
{
    if (m_panels.size() < 6)
        return;
    // One reading serves both panels, so date and time match even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    m_panels[4]->setText(now.date().toString(u"dd.MM.yyyy"_s));
    m_panels[5]->setText(now.time().toString(u"HH:mm"_s));
}

// Gives null for a number outside 1 to panelCount(); the setters and getters rely on this as their
// range check.
QLabel* MainStatusBar::panel(int n) const { return n >= 1 && n <= panelCount() ? m_panels[size_t(n - 1)] : nullptr; }

void MainStatusBar::setText(int n, const QString& text)
{
    // A walk shows the path of each archive here.
    if (QLabel* p = panel(n))
        p->setText(ShownStart(text));
}

// Returns what the label holds, which for a text from setText is the result of ShownStart and not
// necessarily the string passed in.
QString MainStatusBar::text(int n) const
{
    QLabel* p = panel(n);
    return p ? p->text() : QString();
}

void MainStatusBar::setPicture(int n, const QString& pictureKey)
{
    if (!panel(n))
        return;
    QLabel* picture = m_pictures[size_t(n - 1)];
    // The key is kept beside the pixmap because the picture cannot be traced back to its name from
    // the label.
    m_pictureKeys[size_t(n - 1)] = pictureKey;
    if (pictureKey.isEmpty()) {
        picture->clear();
        picture->setVisible(false);
        return;
    }
    picture->setPixmap(PB::instance().picture(pictureKey).pixmap(16, 16));
    picture->setVisible(true);
}

QString MainStatusBar::pictureKey(int n) const { return panel(n) ? m_pictureKeys[size_t(n - 1)] : QString(); }

void MainStatusBar::setToolTip(int n, const QString& text)
{
    // The tip goes to the frame, so it also appears over the picture and the margins.
    if (QLabel* p = panel(n))
        p->parentWidget()->setToolTip(text);
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (size_t i = 0; i < m_panels.size(); ++i) {
            if (watched == m_panels[i] || watched == m_panels[i]->parentWidget()) {
                Q_EMIT panelDoubleClicked(int(i) + 1);
                // Consuming the event keeps a double-click on the text from travelling on to the
                // frame, where it would be reported a second time.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// The main window under a real window manager (openbox on a private Xvfb display): what the X server
// reports, asked over the program's own connection, not what Qt believes.
#include "../mainwindow_gui/mainwindow_fixture.h"
#include "commands/commandid.h"
#include "mainwindow/maincontrols.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "properties/widgets/itemprop.h"
#include "xsession.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMargins>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

/** A top-level window as the X server has it: the client area in root coordinates and the frame around it. */
struct XGeometry
{
    QRect client;
    QMargins frame;
    QRect outer() const { return client.marginsAdded(frame); }
};

/** A reply of xcb, freed with it. */
template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XReply<T> owned(T* reply)
{
    return XReply<T>(reply, &std::free);
}

/** What the X server says of a window, or why it said nothing: the message of a failed settle. */
struct XReading
{
    std::optional<XGeometry> geometry;
    QString seen;
};

/**
 * Asks the server on the program's own connection, so the question queues behind every request
 * the program made for the window; a helper program on a connection of its own may ask before
 * they reach the server, and on a busy machine its start alone takes longer than the window needs.
 */
XReading readX(WId window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {std::nullopt, u"no X connection"_s};
    if (xcb_connection_has_error(c))
        return {std::nullopt, u"the X connection failed"_s};
    const auto id = xcb_window_t(window);
    const auto attributes = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!attributes || !geometry)
        return {std::nullopt, u"the server knows no window 0x%1"_s.arg(window, 0, 16)};
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return {std::nullopt,
                u"window 0x%1 not viewable (map state %2)"_s.arg(window, 0, 16).arg(attributes->map_state)};
    const auto origin =
        owned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr));
    if (!origin)
        return {std::nullopt, u"no position of window 0x%1"_s.arg(window, 0, 16)};
    XGeometry g{QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height), {}};
    static constexpr char kExtents[] = "_NET_FRAME_EXTENTS";
    const auto atom = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kExtents - 1, kExtents), nullptr));
    const auto extents =
        owned(atom ? xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr)
                   : nullptr);
    // left, right, top, bottom
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(extents.get()));
        g.frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    const QString seen = u"window 0x%1 at %2,%3 size %4x%5, frame %6,%7,%8,%9"_s.arg(window, 0, 16)
                             .arg(g.client.x())
                             .arg(g.client.y())
                             .arg(g.client.width())
                             .arg(g.client.height())
                             .arg(g.frame.left())
                             .arg(g.frame.top())
                             .arg(g.frame.right())
                             .arg(g.frame.bottom());
    return {g, seen};
}

class WindowManagerTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        const XSession* x = XSession::current();
        if (!x || x->display().isEmpty())
            GTEST_SKIP() << "no display with a window manager: " << (x ? x->missing() : u"not started"_s).toStdString();
        MainWindowFixture::SetUp();
    }

    /**
     * Waits until the window manager has framed the window and the server agrees with the window's own
     * size, and it stays so for a moment; the server's view then.
     */
    static XGeometry settled(QWidget& w)
    {
        XReading r;
        const auto agreed = [&] {
            r = readX(w.winId());
            return r.geometry && !r.geometry->frame.isNull() && r.geometry->client.size() == w.size();
        };
        // Generous limits: a busy machine may answer slowly; a healthy one settles at once.
        EXPECT_TRUE(QTest::qWaitFor(agreed, 20000))
            << "the window manager did not settle the window: " << r.seen.toStdString() << "; the window has "
            << w.width() << "x" << w.height();
        QTest::qWait(300);
        EXPECT_TRUE(QTest::qWaitFor(agreed, 20000)) << r.seen.toStdString();
        return r.geometry.value_or(XGeometry());
    }

    /** The empty band between the item-name box and the status bar. */
    static int bandAboveStatusBar(FrmMain& w)
    {
        const QWidget* name = w.controls()->DispItemName;
        const QPoint bottom = name->mapTo(&w, QPoint(0, name->height()));
        return w.statusBar()->geometry().top() - bottom.y();
    }
};

TEST_F(WindowManagerTest, WindowSizeIsKeptOverRestarts)
{
    // First start: the default outer size, frame included.
    auto w = open();
    XGeometry g = settled(*w);
    EXPECT_GT(g.frame.top(), 0) << "openbox frames its windows";
    EXPECT_NEAR(g.outer().width(), Twips::toPx(12000), 1);
    EXPECT_NEAR(g.outer().height(), Twips::toPx(9045), 1);

    // The user makes it 1400 by 850 on the screen and ends the program.
    const QSize wanted(1400, 850);
    w->resize(wanted.shrunkBy(g.frame));
    g = settled(*w);
    ASSERT_EQ(g.outer().size(), wanted);
    EXPECT_NEAR(ctx.settings.FrmWidth, Twips::fromPx(wanted.width()), 15);
    EXPECT_NEAR(ctx.settings.FrmHeight, Twips::fromPx(wanted.height()), 15);
    const int band = bandAboveStatusBar(*w);
    const QRect panes = w->controls()->LMOXView->geometry();
    // Ending saves the settings; the next start reads them back from the store.
    m_startup->SaveSettings(true);
    close(w);

    // Each new start shows the window as it was left: same outer size, the controls laid out for it.
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        w = open();
        g = settled(*w);
        EXPECT_EQ(g.outer().size(), wanted);
        EXPECT_EQ(bandAboveStatusBar(*w), band);
        EXPECT_EQ(w->controls()->LMOXView->geometry(), panes);
        EXPECT_NEAR(ctx.settings.FrmHeight, Twips::fromPx(wanted.height()), 15);
        m_startup->SaveSettings(true);
        close(w);
    }
}

TEST_F(WindowManagerTest, PropertiesWindowOpensCentredOverTheMainWindow)
{
    auto w = open();
    const XGeometry main = settled(*w);
    // An archive of the left pane, its properties by the command.
    VbListView& left = *w->controls()->LMOXView;
    int archiveRow = 0;
    for (int i = 1; i <= left.listModel()->count() && archiveRow == 0; ++i)
        if (left.listModel()->item(i)->key.mid(1, 1) == u"2"_s)
            archiveRow = i;
    ASSERT_GT(archiveRow, 0);
    w->SetActiveViewLeft();
    left.selectItem(archiveRow);
    w->router().trigger(CommandId::LeftItemProperties);
    auto* props = w->findChild<ItemProp*>();
    ASSERT_TRUE(props);
    const XGeometry g = settled(*props);
    // Both frames come from the same window manager; the centres meet within a pixel or two.
    const QPoint offset = g.outer().center() - main.outer().center();
    EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
    props->close();
    close(w);
}

} // namespace

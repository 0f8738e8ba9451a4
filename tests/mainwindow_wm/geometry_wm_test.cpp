// The main window under a real window manager (openbox on a private Xvfb display): what the X server
// reports, read with xwininfo and xprop, not what Qt believes.
#include "../mainwindow_gui/mainwindow_fixture.h"
#include "commands/commandid.h"
#include "mainwindow/maincontrols.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "properties/widgets/itemprop.h"
#include "xsession.h"

#include <QLineEdit>
#include <QMargins>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/** A top-level window as the X server has it: the client area in root coordinates and the frame around it. */
struct XGeometry
{
    QRect client;
    QMargins frame;
    QRect outer() const { return client.marginsAdded(frame); }
};

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::optional<XGeometry> readX(WId window)
{
    const QString id = u"0x"_s + QString::number(window, 16);
    const QString info = run(u"xwininfo"_s, {u"-id"_s, id});
    const auto field = [&](const QString& name) -> std::optional<int> {
        const QRegularExpressionMatch m =
            QRegularExpression(u"^\\s*"_s + QRegularExpression::escape(name) + u":\\s*(-?\\d+)"_s,
                               QRegularExpression::MultilineOption)
                .match(info);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = field(u"Absolute upper-left X"_s), y = field(u"Absolute upper-left Y"_s);
    const auto w = field(u"Width"_s), h = field(u"Height"_s);
    if (!x || !y || !w || !h)
        return std::nullopt;
    XGeometry g{QRect(*x, *y, *w, *h), {}};
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QRegularExpressionMatch m = QRegularExpression(u"=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"_s)
                                          .match(run(u"xprop"_s, {u"-id"_s, id, u"_NET_FRAME_EXTENTS"_s}));
    if (m.hasMatch())
        g.frame = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return g;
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
        std::optional<XGeometry> g;
        const auto agreed = [&] {
            g = readX(w.winId());
            return g && !g->frame.isNull() && g->client.size() == w.size();
        };
        // Generous limits: a busy machine may answer slowly; a healthy one settles at once.
        EXPECT_TRUE(QTest::qWaitFor(agreed, 20000)) << "the window manager did not settle the window";
        QTest::qWait(300);
        EXPECT_TRUE(QTest::qWaitFor(agreed, 20000));
        return g.value_or(XGeometry());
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

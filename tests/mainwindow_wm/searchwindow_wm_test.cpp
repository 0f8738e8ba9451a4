// The search window under a real window manager over the demo server's own index: its texts fit, and
// the window keeps answering while the index reads the tree.
#include "../mainwindow_gui/mainwindow_fixture.h"
#include "commands/commandid.h"
#include "mainwindow/searchcommands.h"
#include "platform/ui/germanqt.h"
#include "platform/ui/widgets/vblistview.h"
#include "search/widgets/searchwindow.h"
#include "xsession.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "screenshots.h"

using namespace Qt::StringLiterals;

namespace {

class SearchWindowWm : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        const XSession* x = XSession::current();
        if (!x || x->display().isEmpty())
            GTEST_SKIP() << "no display with a window manager: " << (x ? x->missing() : u"not started"_s).toStdString();
        MainWindowFixture::SetUp();
        openMainWindow(0);
        // Orders in two archives, beside the demo's own mails, for a list worth looking at.
        for (const char* name : {"Einkauf", "Vertrieb"}) {
            auto made = archive(demo().archiveRoot + "/common").CreateSubArchive(QString::fromUtf8(name));
            ASSERT_OK(made);
            ASSERT_OK(DemoBuilder::addMails(*made, 12));
        }
        win->show();
    }

    /** Every button, box and label shows its whole text. */
    static void expectTextsFit(QWidget& w)
    {
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
        }
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty() && !l->wordWrap()) {
                SCOPED_TRACE(l->text().toStdString());
                EXPECT_GE(l->width(), l->minimumSizeHint().width());
            }
        const QRect screen = w.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(w.frameGeometry())) << "window outside the screen";
    }
};

/** The whole display as the window manager shows it, frames and all; for looking at by hand. */
void saveScreen(const char* name)
{
    const QByteArray dir = qgetenv("MOX_SCREENSHOT_DIR");
    const QString xwd = QStandardPaths::findExecutable(u"xwd"_s);
    const QString convert = QStandardPaths::findExecutable(u"convert"_s);
    if (dir.isEmpty() || xwd.isEmpty() || convert.isEmpty())
        return;
    const QString raw = QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name);
    QProcess::execute(xwd, {u"-root"_s, u"-display"_s, XSession::current()->display(), u"-out"_s, raw + u".xwd"_s});
    QProcess::execute(convert, {raw + u".xwd"_s, raw + u".png"_s});
    QFile::remove(raw + u".xwd"_s);
}

} // namespace

TEST_F(SearchWindowWm, ResultsWhileTheIndexIsBuiltInBothLocales)
{
    // Qt's own texts (the calendar, the edit menus) follow the machine's locale unless the program
    // makes them German: the shots show the window both ways.
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "machine locale");
        std::unique_ptr<GermanQt> qtGerman = german ? std::make_unique<GermanQt>() : nullptr;
        win->router().trigger(CommandId::ShowSearchWindow);
        SearchWindow* w = OpenSearchWindow(win.get());
        ASSERT_NE(w, nullptr) << ui.messages().join(u" | "_s).toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->wordsField()->setText(u"bestellung"_s);
        w->treeButton()->setChecked(true);

        // The window's thread keeps turning while the first search builds the index of the whole tree.
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
            ++ticks;
        });
        ticker.start(10);
        ASSERT_TRUE(w->startSearch()) << w->statusLabel()->text().toStdString();
        QElapsedTimer refreshing;
        refreshing.start();
        QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 300000);
        ticker.stop();
        // A refresh over in a few milliseconds leaves the timer no turn; a longer one must.
        if (refreshing.elapsed() >= 200) {
            EXPECT_GT(ticks, 0);
        }
        std::printf("search window: %d ticks, longest pause of the event loop %lld ms\n", ticks, longest);
        ASSERT_FALSE(w->hits().isEmpty()) << w->statusLabel()->text().toStdString();
        EXPECT_TRUE(w->statusLabel()->text().isEmpty()) << w->statusLabel()->text().toStdString();
        w->list()->selectItem(2);
        QTest::qWait(200);
        expectTextsFit(*w);
        saveScreenshot(w, german ? "search-window-de" : "search-window-machine-locale");
        if (german)
            saveScreen("search-window-screen");
        // Qt's calendar names its months in the locale the window was made under.
        w->sinceBox()->setChecked(true);
        QCalendarWidget* calendar = w->sinceField()->calendarWidget();
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->locale().language(), german ? QLocale::German : QLocale::c().language());
        saveScreenshot(calendar, german ? "search-calendar-de" : "search-calendar-machine-locale");
        w->close();
        delete w; // the next round builds it anew, under the other locale
    }
}

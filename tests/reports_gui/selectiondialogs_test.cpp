/*
 * Operates the small selection dialogs and checks what surrounds their worker callback: whether it
 * is called, what the options hold at that moment, and that ctx.op.Busy is released at the end. A
 * dialog reads its starting values from ctx.options.reports; OK stores the choice and then calls
 * the worker, Cancel does neither. For modal runs the clicks are registered with whenModal before
 * exec() or run(), since those calls return only when the dialog is finished.
 */
#include "common/appcontext.h"
#include "platform/ui/scriptedui.h"
#include "reports/widgets/cxarctreedialog.h"
#include "reports/widgets/cxdocdialog.h"
#include "reports/widgets/cxmsgdocdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "screenshots.h"

namespace {

struct SelectionDialogs : ::testing::Test
{
    SelectionDialogs() { ctx.ui = &ui; }

    AppContext ctx;
    ScriptedUi ui;
};

} // namespace

TEST_F(SelectionDialogs, ArchiveTreeDepthAndOrder)
{
    ReportOptions& o = ctx.options.reports;
    // An empty text means -1, no limit, whereas in DocDialog it keeps the old depth. Unusable text
    // such as "abc" falls back to the 5 set before opening, and 2.5 becomes 2.
    struct Case
    {
        const char* text;
        qint32 depth;      // TreeDepth after OK
        const char* shown; // the field at the next opening
    } cases[] = {{"", -1, "-1"}, {"0", 0, "0"}, {"3", 3, "3"}, {"abc", 5, "5"}, {"2.5", 2, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        o.TreeDepth = 5;
        o.SortedTree = true;
        int runs = 0;
        bool hiddenWhileRunning = false;
        // 99 is not among the expected depths, so a worker that never ran cannot pass by chance.
        qint32 depthWhileRunning = 99;
        CxArcTreeDialog d(ctx, [&] {
            ++runs;
            // No active modal widget means that the dialog was gone from the screen before the
            // worker began.
            hiddenWhileRunning = !QApplication::activeModalWidget();
            depthWhileRunning = o.TreeDepth;
        });
        EXPECT_TRUE(ctx.op.Busy);
        EXPECT_EQ(d.InpArcTreeDepth->text(), u"5"_qs);
        EXPECT_TRUE(d.InpSortedTree->isChecked());
        whenModal<CxArcTreeDialog>([&c](CxArcTreeDialog* w) {
            w->InpArcTreeDepth->setText(QString::fromLatin1(c.text));
            w->InpSortedTree->click();
            w->OKButton->click();
        });
        d.exec();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(hiddenWhileRunning);
        // Taken inside the worker: the depth must be stored before the run, because the run works
        // with it.
        EXPECT_EQ(depthWhileRunning, c.depth);
        EXPECT_EQ(o.TreeDepth, c.depth);
        EXPECT_FALSE(o.SortedTree);
        EXPECT_FALSE(ctx.op.Busy);
        CxArcTreeDialog again(ctx, {});
        EXPECT_EQ(again.InpArcTreeDepth->text(), QString::fromLatin1(c.shown));
        EXPECT_FALSE(again.InpSortedTree->isChecked());
        again.reject();
    }
}

TEST_F(SelectionDialogs, ArchiveTreeCancelWritesNothingBack)
{
    ctx.options.reports.TreeDepth = 2;
    int runs = 0;
    CxArcTreeDialog d(ctx, [&] { ++runs; });
    // Shown without a modal loop, so the controls can be set and clicked directly from the test.
    d.show();
    EXPECT_EQ(d.windowTitle(), u"Archiv-Baum"_qs);
    EXPECT_EQ(d.L_TreeDepth->text(), u"Archiv-Ebenen"_qs);
    EXPECT_EQ(d.InpSortedTree->text(), u"Tree alphabetisch sortieren"_qs);
    EXPECT_TRUE(d.InpArcTreeDepth->toolTip().startsWith(u"Anzahl der Archiv-Unterebenen:\n-1 - ohne Beschränkung"_qs));
    saveScreenshot(&d, "cxarctreedialog");
    d.InpArcTreeDepth->setText(u"7"_qs);
    d.InpSortedTree->click();
    d.CancelButton->click();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ctx.options.reports.TreeDepth, 2);
    EXPECT_TRUE(ctx.options.reports.SortedTree);
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(SelectionDialogs, MessageDocumentChoiceLastsForTheRun)
{
    ReportOptions& o = ctx.options.reports;
    ASSERT_TRUE(o.CxMsgDocExtProps); // offered at every start
    std::vector<bool> runs;
    // Records the option as the run sees it, not the state of the box.
    const auto worker = [&] { runs.push_back(o.CxMsgDocExtProps); };
    {
        CxMsgDocDialog d(ctx, worker);
        EXPECT_EQ(d.windowTitle(), u"Dokumentation"_qs);
        EXPECT_TRUE(d.EnExtProps->isChecked());
        EXPECT_TRUE(ctx.op.Busy);
        whenModal<CxMsgDocDialog>([](CxMsgDocDialog* w) {
            saveScreenshot(w, "cxmsgdocdialog");
            w->EnExtProps->click();
            w->OkButton->click();
        });
        d.run();
    }
    EXPECT_EQ(runs, std::vector<bool>{false});
    EXPECT_FALSE(o.CxMsgDocExtProps);
    EXPECT_FALSE(ctx.op.Busy);
    {
        CxMsgDocDialog d(ctx, worker);
        // The stored choice carries over to the next dialog. Ticking the box there and cancelling
        // changes neither the option nor the number of runs.
        EXPECT_FALSE(d.EnExtProps->isChecked());
        whenModal<CxMsgDocDialog>([](CxMsgDocDialog* w) {
            w->EnExtProps->click();
            w->CancelButton->click();
        });
        d.run();
    }
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(o.CxMsgDocExtProps);
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(SelectionDialogs, MessageDocumentKeysActOnlyOnAFocusedButton)
{
    // A plain QDialog closes on Esc and lets Enter press its default button. Here Esc does
    // nothing, even with Ok focused, and Enter works only on the button that has the focus.
    struct Case
    {
        const char* name;
        int key;
        const char* focus; // objectName of the focused control
        bool ran;
        bool closed;
    } cases[] = {
        {"Enter on the box", Qt::Key_Return, "EnExtProps", false, false},
        {"keypad Enter on the box", Qt::Key_Enter, "EnExtProps", false, false},
        {"Esc on the box", Qt::Key_Escape, "EnExtProps", false, false},
        {"Esc on Ok", Qt::Key_Escape, "OkButton", false, false},
        {"Enter on Ok", Qt::Key_Return, "OkButton", true, true},
        {"Enter on Abbrechen", Qt::Key_Return, "CancelButton", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        CxMsgDocDialog d(ctx, [&] { ++runs; });
        // Stays true unless the window is still visible after the key. In that case the lambda
        // closes it itself, as run() would otherwise not return.
        bool closed = true;
        whenModal<CxMsgDocDialog>([&](CxMsgDocDialog* w) {
            auto* target = w->findChild<QWidget*>(QString::fromLatin1(c.focus));
            target->setFocus();
            QTest::keyClick(target, Qt::Key(c.key));
            QApplication::processEvents();
            if (w->isVisible()) {
                closed = false;
                w->close(); // the close box: like Abbrechen
            }
        });
        d.run();
        EXPECT_EQ(runs, c.ran ? 1 : 0);
        EXPECT_EQ(closed, c.closed);
        EXPECT_FALSE(ctx.op.Busy);
    }
}

TEST_F(SelectionDialogs, SubArchiveQuestionUnloadsWhenAnotherWindowTakesOver)
{
    QWidget other;
    other.setWindowTitle(u"Hauptfenster"_qs);
    other.show();
    int runs = 0;
    {
        CxDocDialog d(ctx, 4, [&](bool) { ++runs; });
        whenModal<CxDocDialog>([&](CxDocDialog* w) {
            // A box of its own keeps it open.
            QDialog child(w);
            child.show();
            QApplication::setActiveWindow(&child);
            QApplication::processEvents();
            // Gives a delayed reaction to the change of window time to happen, so that the dialog
            // still being visible means something.
            QTest::qWait(20);
            EXPECT_TRUE(w->isVisible());
            child.close();
            QApplication::setActiveWindow(w);
            QApplication::processEvents();
            // Another window of the program does not.
            w->InpSubArc->click();
            // The box was unticked just before, so a choice stored by mistake on this takeover
            // would show up as 0 instead of 1 below.
            QApplication::setActiveWindow(&other);
        });
        // If the dialog ignored the other window, run() would block the whole test program. After
        // five seconds the timer closes it and sets forced, which turns the hang into a failure.
        bool forced = false;
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [&forced] {
            forced = true;
            if (auto* w = QApplication::activeModalWidget())
                w->close();
        });
        fallback.start(5000);
        d.run();
        EXPECT_FALSE(forced) << "the dialog stayed open";
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ctx.options.reports.CxDocSubArc, 1); // unchanged by the unload
    EXPECT_FALSE(ctx.op.Busy);
}

/*
 * Runs the statistics, archive-tree and documentation commands from the main window and checks
 * which dialog opens and what the written HTML report contains. Where a report depends on the
 * pane, a row is selected first. The dialog handler is then armed with whenModal before the
 * command starts, because the command returns only after its modal dialog has closed. The paths of
 * the opened reports are then taken from the scripted ui and the pages are read from disk. Loops
 * call ui.clear() in each round so that the count of opened documents covers that round alone.
 */
#include "commands/commandrouter.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mainactions.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow_fixture.h"
#include "modal_helpers.h"
#include "opened_documents.h"
#include "panes/widgets/panes.h"
#include "platform/core/appinfo.h"
#include "platform/ui/widgets/vblistview.h"
#include "reports/widgets/cxarctreedialog.h"
#include "reports/widgets/cxdocdialog.h"
#include "reports/widgets/cxmsgdocdialog.h"
#include "statistics/widgets/msgstatisticdialog.h"
#include "statistics/widgets/statisticdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The report commands of the menus, the pane context menu and the keys, on the demo server:
// each reaches its dialog, and the selection's reports are of the selected entry.
class ReportCommandsTest : public MainWindowFixture
{
protected:
    /** The left pane on the archive holding `child`, with `child`'s row the only one selected. */
    void selectArchiveRow(FrmMain& w, const QString& child)
    {
        // The pane shows the parent folder of the path, and the row is then found by its tag,
        // which holds the child's full path. The assertion leaves only this helper when the row is
        // missing.
        showLeft(w, QFileInfo(child).path());
        ASSERT_TRUE(w.panes().left.FindItemByTag(child));
    }
    QStringList opened() const { return openedDocuments(ui); }
    static QString text(const QString& file)
    {
        // Latin-1 turns each byte into one character, so reading cannot fail on the encoding. A
        // file that cannot be opened gives an empty string, and the content checks then fail.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(ReportCommandsTest, StatisticsMenusOpenTheirDialogs)
{
    auto w = open();
    struct Case
    {
        const char* action;
        const char* title;
    } cases[] = {{"MnMakeStat", "Archiv-Statistik"}, {"MnMakeMsgStat", "Nachrichten-Statistik"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QString title;
        // Armed before the trigger, since the dialog blocks it. The title is copied out while the
        // dialog exists; if no dialog opens it stays empty and the comparison fails.
        whenModal<QDialog>([&title](QDialog* d) {
            title = d->windowTitle();
            d->reject();
        });
        w->actions()->action(QString::fromLatin1(c.action))->trigger();
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_FALSE(ctx.op.Busy);
    }
    close(w);
}

TEST_F(ReportCommandsTest, MessageStatisticsOfTheShownArchiveFromTheMenu)
{
    auto w = open();
    selectArchiveRow(*w, demo().vertrieb2024);
    // LeftArchive is the archive the pane shows, the parent of the selected row. The report must
    // name this one, because the handler clicks InpCurArc.
    const QString shown = ctx.session.LeftArchive.FullPath().value_or(QStringLiteral("?"));
    const QString file = path(QStringLiteral("Nachrichten.htm"));
    whenModal<MsgStatisticDialog>([&file](MsgStatisticDialog* d) {
        d->InpDocFile->setText(file);
        d->InpCurArc->click();
        d->OKButton->click();
    });
    w->actions()->action(QStringLiteral("MnMakeMsgStat"))->trigger();
    EXPECT_EQ(opened(), QStringList{file});
    EXPECT_TRUE(text(file).contains(QStringLiteral("<B>") + shown + QStringLiteral("</B>"))) << shown.toStdString();
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

TEST_F(ReportCommandsTest, MessageStatisticsOfTheSelectedArchiveAskForSubArchivesFirst)
{
    auto w = open();
    selectArchiveRow(*w, demo().vertrieb2024);
    auto selected = ctx.session.DvSession.GetArchive(demo().vertrieb2024);
    ASSERT_TRUE(selected);
    const QString fullPath = selected->FullPath().value_or(QStringLiteral("?"));
    VbListView* list = w->controls()->LMOXView;
    struct Case
    {
        const char* name;
        // Both routes must open the same dialog for the selected archive. They use opposite values
        // of withSub, so the stored MsgStatWalk has to follow the check box and cannot pass on a
        // fixed value.
        std::function<void()> start;
        bool withSub;
    } cases[] = {
        {"context menu", [&] { w->actions()->action(QStringLiteral("MnCxMsgStat"))->trigger(); }, true},
        {"Alt+F12", [&] { QTest::keyClick(list, Qt::Key_F12, Qt::AltModifier); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        QString title;
        whenModal<CxDocDialog>([&](CxDocDialog* d) {
            title = d->windowTitle();
            d->InpSubArc->setChecked(c.withSub);
            d->OKButton->click();
        });
        c.start();
        EXPECT_EQ(title, QStringLiteral("Nachrichten-Statistik"));
        ASSERT_EQ(opened().size(), 1);
        // This dialog is given no file name, so the report lands in the session's temporary folder
        // under a fixed name.
        EXPECT_TRUE(opened().first().endsWith(QStringLiteral("stat$temp.html")));
        EXPECT_TRUE(opened().first().startsWith(ctx.session.TempFolder));
        EXPECT_TRUE(text(opened().first()).contains(QStringLiteral("<B>") + fullPath + QStringLiteral("</B>")));
        EXPECT_EQ(ctx.options.reports.MsgStatScope, 4);
        EXPECT_EQ(ctx.options.reports.MsgStatWalk, c.withSub);
        EXPECT_FALSE(ctx.op.Busy);
    }
    close(w);
}

TEST_F(ReportCommandsTest, DocumentsOfTheSelection)
{
    auto w = open();
    // The archive tree of the marked archive.
    selectArchiveRow(*w, demo().vertrieb);
    for (const char* action : {"MnArcTree", "MnCxArcTree"}) {
        SCOPED_TRACE(action);
        ui.clear();
        whenModal<CxArcTreeDialog>([](CxArcTreeDialog* d) {
            d->InpArcTreeDepth->setText(QStringLiteral("0"));
            d->OKButton->click();
        });
        w->actions()->action(QString::fromLatin1(action))->trigger();
        ASSERT_EQ(opened().size(), 1);
        EXPECT_TRUE(opened().first().endsWith(QStringLiteral("doc$temp.html")));
        // Counting instead of searching also catches a page that holds the tree section twice.
        EXPECT_EQ(text(opened().first()).count(QStringLiteral("<A name='arctree'>")), 1);
        EXPECT_FALSE(ctx.op.Busy);
    }

    // A message entry: its documentation.
    showLeft(*w, demo().adminIn);
    VbListView* list = w->controls()->LMOXView;
    // List positions start at 1, so 0 can mean that nothing was found; the loop ends as soon as a
    // position is stored. The second character of the key is the entry kind.
    int message = 0;
    for (int i = 1; i <= list->listModel()->count() && !message; ++i)
        if (list->listModel()->item(i)->key.mid(1, 1) == QStringLiteral("3"))
            message = i;
    ASSERT_GT(message, 0);
    list->selectItem(message);
    ui.clear();
    whenModal<CxMsgDocDialog>([](CxMsgDocDialog* d) { d->OkButton->click(); });
    w->actions()->action(QStringLiteral("MnCxDoc"))->trigger();
    ASSERT_EQ(opened().size(), 1);
    EXPECT_TRUE(text(opened().first()).contains(QStringLiteral("Internals")));
    EXPECT_FALSE(ctx.op.Busy);
    close(w);
}

TEST_F(ReportCommandsTest, EveryStatisticsReportNamesItsUserAndTheProgramVersion)
{
    auto w = open();
    // A later start does not read the stored version back; the report must not depend on it.
    ctx.settings.MajorVersion = 0;
    ctx.settings.MinorVersion = 0;
    const QString user = ctx.session.DvSession.CurrentUser()->Name().value_or(QString());
    // An empty name would reduce the text searched for below to an empty bold tag, which says
    // nothing about the user.
    ASSERT_FALSE(user.isEmpty());
    const QString generator = QStringLiteral("<META name=\"GENERATOR\" content=\"MOX Desk %1.%2\">")
                                  .arg(AppInfo::versionMajor())
                                  .arg(AppInfo::versionMinor());
    // With program version 0.0 the expected tag would equal one built from the zeroed settings,
    // and the test could not tell them apart. The sum is nonzero as soon as either part is: 0.5
    // gives 5.
    ASSERT_NE(AppInfo::versionMajor() * 100 + AppInfo::versionMinor(), 0);
    struct Case
    {
        const char* action;
        const char* file; // the file typed into the dialog; empty: the work folder's temporary report
    } cases[] = {
        {"MnMakeStat", "Archive.htm"},
        {"MnMakeMsgStat", "Nachrichten.htm"},
        {"MnCxStat", ""},
        {"MnCxMsgStat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        selectArchiveRow(*w, demo().vertrieb2024);
        ui.clear();
        const QString typed = *c.file ? path(QString::fromLatin1(c.file)) : QString();
        // One handler serves all four commands and finds the dialog by its type. An unknown dialog
        // is rejected, so the command returns and the document count fails instead of the test
        // hanging.
        whenModal<QDialog>([&typed](QDialog* d) {
            if (auto* s = qobject_cast<StatisticDialog*>(d)) {
                s->InpDocFile->setText(typed);
                s->OKButton->click();
            } else if (auto* m = qobject_cast<MsgStatisticDialog*>(d)) {
                m->InpDocFile->setText(typed);
                m->OKButton->click();
            } else if (auto* x = qobject_cast<CxDocDialog*>(d)) {
                x->OKButton->click();
            } else {
                d->reject();
            }
        });
        w->actions()->action(QString::fromLatin1(c.action))->trigger();
        ASSERT_EQ(opened().size(), 1);
        const QString page = text(opened().first());
        EXPECT_TRUE(page.contains(QStringLiteral("gestartet von Benutzer: <B>") + user + QStringLiteral("</B>")))
            << page.left(1500).toStdString();
        EXPECT_TRUE(page.contains(generator)) << page.left(400).toStdString();
        EXPECT_FALSE(ctx.op.Busy);
    }
    close(w);
}

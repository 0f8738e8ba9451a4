/*
 * Drives the documentation dialogs through their real widgets and checks what they leave behind in
 * the AppContext. The fixture gives DocDialog a worker that records each run and writes the target
 * file, while a ScriptedUi supplies the answers to message boxes and file choosers and records
 * what gets opened. Options flow from ctx.options.reports into the controls when a dialog is built
 * and return there on GetButton or OKButton, so a test must set options and session rights before
 * it calls open(). The last test covers CxDocDialog, which runs modally and is operated through
 * whenModal.
 */
#include "common/appcontext.h"
#include "platform/ui/scriptedui.h"
#include "reports/widgets/cxdocdialog.h"
#include "reports/widgets/docdialog.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "screenshots.h"

namespace {

// One call of the worker. docRunning is a snapshot of ctx.doc.DocRunning taken inside the call,
// because a look at the flag after the click could show another value than the run saw.
struct DocRun
{
    int mode;
    QString file;
    bool withSub;
    bool docRunning;
};

struct DocDialogTest : ::testing::Test
{
    // Rights 0x10 with backend 0 is the combination in which the administrator's boxes, including
    // the ACL ones, are shown in mode 0. Tests for other users or backends overwrite the session
    // before open().
    DocDialogTest()
    {
        ctx.ui = &ui;
        ctx.session.UserRights = 0x10;
        ctx.session.ServerBackendType = 0;
        ctx.settings.LastDocFile = tmp.path() + u"/SysDokumentation.htm"_qs;
    }

    // The worker captures the fixture, so the dialog must not outlive it. It creates the file even
    // when runResult is false; a file that stays unopened is then due to the result and not to its
    // absence.
    std::unique_ptr<DocDialog> open(int mode)
    {
        auto d = std::make_unique<DocDialog>(ctx, mode, [this](int m, const QString& file, bool withSub) {
            runs.push_back({m, file, withSub, ctx.doc.DocRunning});
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            return runResult;
        });
        d->show();
        return d;
    }
    // Adds up both ways of showing a file, so the tests do not depend on which one the dialog
    // picks. The recorded calls pile up over the whole test: an unchanged count means that the
    // latest run opened nothing.
    int openings() const
    {
        return int(ui.calls(ScriptedUi::Kind::OpenDocument).size() + ui.calls(ScriptedUi::Kind::OpenWith).size());
    }

    QTemporaryDir tmp;
    AppContext ctx;
    ScriptedUi ui;
    std::vector<DocRun> runs;
    bool runResult = true;
};

} // namespace

TEST_F(DocDialogTest, FramesAndBoxesByRightsBackendAndMode)
{
    struct Case
    {
        bool admin;
        int backend;
        int mode;
    };
    // Rights, backend and mode act independently: {true, 2, 0} shows the database and system
    // frames without the ACL boxes, {true, 0, 1} the ACL boxes without those frames. For a user
    // without the right the ACL boxes stay hidden even with backend 0.
    for (const Case c : {Case{true, 0, 0}, Case{true, 2, 0}, Case{true, 0, 1}, Case{true, 2, 1}, Case{false, 0, 0},
                         Case{false, 2, 1}}) {
        SCOPED_TRACE(::testing::Message() << "admin " << c.admin << " backend " << c.backend << " mode " << c.mode);
        ctx.session.UserRights = c.admin ? 0x10 : 0;
        ctx.session.ServerBackendType = c.backend;
        auto d = open(c.mode);
        EXPECT_EQ(d->windowTitle(), c.mode == 0 ? u"System-Dokumentation"_qs : u"Markierte Objekte dokumentieren"_qs);
        // isVisible() also depends on the parents, so these checks hold only because open() has
        // already shown the window.
        EXPECT_TRUE(d->F_Doc->isVisible());
        EXPECT_TRUE(d->F_Cont->isVisible());
        EXPECT_EQ(d->F_Db->isVisible(), c.admin && c.mode == 0);
        EXPECT_EQ(d->F_Sys->isVisible(), c.admin && c.mode == 0);
        EXPECT_EQ(d->F_Tree->isVisible(), c.admin);
        EXPECT_EQ(d->InpOnlyWithRemoteAcc->isVisible(), c.admin);
        EXPECT_EQ(d->InpDeCrypt->isVisible(), c.admin);
        EXPECT_EQ(d->InpACL->isVisible(), c.admin && c.backend == 0);
        EXPECT_EQ(d->InpACLTree->isVisible(), c.admin && c.backend == 0);
        EXPECT_EQ(d->InpArchive->isVisible(), c.mode == 0);
        EXPECT_EQ(d->EnSubArc->isVisible(), c.mode != 0);
        EXPECT_TRUE(d->ShowAna->isChecked());
        EXPECT_TRUE(d->EnSubArc->isChecked());
        EXPECT_TRUE(d->ShowAna->isVisible());
        EXPECT_TRUE(d->InpMultiPart->isVisible());
        if (c.admin && c.backend == 0)
            saveScreenshot(d.get(), c.mode == 0 ? "docdialog-system" : "docdialog-marked");
        d->reject();
    }
}

TEST_F(DocDialogTest, OrdinaryUserHandsBackHiddenOptionsOff)
{
    ReportOptions& o = ctx.options.reports;
    ctx.session.UserRights = 0;
    o.TreeDepth = 3;
    o.DocInpOnlyWithRemoteAcc = true;
    auto d = open(0);
    d->GetButton->click();
    // Applying stores false in all these options for a user without the right, whatever they held
    // when the dialog was opened.
    for (bool* flag : {&o.DocInpDomains, &o.DocInpPermDom, &o.DocInpDenDom, &o.DocInpAuthDom, &o.DocInpEtrnDom,
                       &o.DocInpGrabPop3, &o.DocInpArcTree, &o.DocInpACLTree, &o.SortedTree, &o.DocInpSiteProp,
                       &o.DocInpResources, &o.DocInpUsrList, &o.DocInpDeCrypt, &o.DocInpACL, &o.DocUserDetails})
        EXPECT_FALSE(*flag);
    // Exceptions to that: the depth stays 3, and InpOnlyWithRemoteAcc keeps its value although its
    // box is hidden from this user. InpArchive is visible in mode 0 and simply stays on.
    EXPECT_EQ(o.TreeDepth, 3);
    EXPECT_TRUE(o.DocInpOnlyWithRemoteAcc);
    EXPECT_TRUE(o.DocInpArchive);
}

// The opposite of the ordinary user's case: for an administrator, a box hidden by backend or mode
// carries its option through unchanged. DocInpACL is off and DocInpACLTree on, so forcing hidden
// boxes to one fixed value would fail here.
TEST_F(DocDialogTest, HiddenAclBoxesAndHiddenFramesKeepTheirValues)
{
    ReportOptions& o = ctx.options.reports;
    ctx.session.ServerBackendType = 2;
    o.DocInpACL = false;
    o.DocInpACLTree = true;
    o.DocInpPermDom = false;
    auto d = open(1); // the frames "Datenbanken" and "System" are hidden here
    d->GetButton->click();
    EXPECT_FALSE(o.DocInpACL);
    EXPECT_TRUE(o.DocInpACLTree);
    EXPECT_FALSE(o.DocInpPermDom);
    EXPECT_TRUE(o.DocInpSiteProp);
}

TEST_F(DocDialogTest, ClicksChangeOnlyWhatIsEnabled)
{
    ReportOptions& o = ctx.options.reports;
    // These start off so that the dependent controls begin disabled. Each click below toggles the
    // state left by the one before, so the steps cannot be reordered or removed singly.
    o.DocInpWithRout = false;
    o.DocInpArcTree = false;
    o.DocInpACLTree = false;
    auto d = open(0);
    EXPECT_FALSE(d->InpOnlyWithRout->isEnabled());
    EXPECT_FALSE(d->InpTreeDepth->isEnabled());

    // InpArchive governs the whole group, and InpOnlyWithRout needs InpWithRout on top of it.
    // Switching the archives back on must therefore not enable it by itself.
    d->InpArchive->click(); // off
    for (QWidget* w : {d->InpWithRout, d->InpWithProp, d->InpOnlyWithRemoteAcc, d->InpDeCrypt, d->InpACL, d->EnSubArc,
                       d->InpOnlyWithRout})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    d->InpArchive->click();                        // on again
    EXPECT_FALSE(d->InpOnlyWithRout->isEnabled()); // the rules are still off
    EXPECT_TRUE(d->EnSubArc->isEnabled());
    d->InpWithRout->click();
    EXPECT_TRUE(d->InpOnlyWithRout->isEnabled());
    d->InpArchive->click();
    EXPECT_FALSE(d->InpOnlyWithRout->isEnabled());
    d->InpArchive->click();
    EXPECT_TRUE(d->InpOnlyWithRout->isEnabled());

    // Switching off the properties disables only what depends on them; InpACL hangs on InpArchive
    // alone.
    d->InpWithProp->click(); // off
    EXPECT_FALSE(d->InpDeCrypt->isEnabled());
    EXPECT_FALSE(d->InpOnlyWithRemoteAcc->isEnabled());
    EXPECT_TRUE(d->InpACL->isEnabled());

    d->InpDomains->click(); // off
    for (QWidget* w : {d->InpPermDom, d->InpDenDom, d->InpAuthDom, d->InpEtrnDom})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(d->InpGrabPop3->isEnabled());
    EXPECT_TRUE(d->InpPermDom->isChecked()); // marks stay

    // Either tree is enough to keep the shared tree settings usable: first only the ACL tree is
    // on, then both, then only the archive tree. InpSortedTree is disabled once both are off.
    d->InpACLTree->click();
    EXPECT_TRUE(d->InpTreeDepth->isEnabled());
    EXPECT_TRUE(d->L_TreeDepth->isEnabled());
    d->InpArcTree->click();
    d->InpACLTree->click();
    EXPECT_TRUE(d->InpSortedTree->isEnabled());
    d->InpArcTree->click();
    EXPECT_FALSE(d->InpSortedTree->isEnabled());

    // Blanks count as a name and only an empty field blocks OK. GetButton is not bound by that
    // check and stores the empty name.
    d->InpDocFile->setText(u"   "_qs);
    EXPECT_TRUE(d->OKButton->isEnabled());
    d->InpDocFile->clear();
    EXPECT_FALSE(d->OKButton->isEnabled());
    d->GetButton->click();
    EXPECT_TRUE(ctx.settings.LastDocFile.isEmpty());
}

TEST_F(DocDialogTest, DepthText)
{
    struct Case
    {
        const char* text;
        // Text that is no number, is empty or uses a decimal comma leaves the old depth of 5.
        // Fractions are rounded, 3.6 to 4 and 2.5 to the even 2, and 1e20 is rejected because it
        // does not fit into a qint32.
        qint32 depth;
    } cases[] = {{"-1", -1}, {"2", 2}, {"abc", 5}, {"", 5}, {"2,5", 5}, {"2.5", 2}, {"3.6", 4}, {"1e20", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each row, since a row that stores its number would otherwise change the
        // fallback value that the next one expects.
        ctx.options.reports.TreeDepth = 5;
        auto d = open(0);
        EXPECT_EQ(d->InpTreeDepth->text(), u"5"_qs);
        d->InpTreeDepth->setText(QString::fromLatin1(c.text));
        d->GetButton->click();
        EXPECT_EQ(ctx.options.reports.TreeDepth, c.depth);
        d->reject();
    }
}

TEST_F(DocDialogTest, PlainTextPasswordsNeedConsentAtEveryOpening)
{
    // The answers are used up in order: No for the first click, which leaves the box unchecked,
    // and Yes for the second.
    ui.answerMsgBox(VbMsg::No, u"Klartextdarstellung trotzdem aktivieren ?"_qs);
    ui.answerMsgBox(VbMsg::Yes, u"Sicherheitsrisiko"_qs);
    auto d = open(0);
    d->InpDeCrypt->click();
    EXPECT_FALSE(d->InpDeCrypt->isChecked());
    d->InpDeCrypt->click();
    EXPECT_TRUE(d->InpDeCrypt->isChecked());
    d->InpDeCrypt->click(); // unchecking asks nothing
    // Queued only now: both earlier answers are spent, so a question on unchecking would have met
    // no scripted answer.
    ui.answerMsgBox(VbMsg::Yes);
    d->InpDeCrypt->click();
    EXPECT_TRUE(d->InpDeCrypt->isChecked());
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'|').toStdString();
    // DefaultButton2 on a Yes/No box preselects No, so a hasty Enter does not switch on the plain
    // text.
    const auto box = ui.calls(ScriptedUi::Kind::MsgBox).first();
    EXPECT_EQ(box.title, u"Sicherheitshinweis"_qs);
    EXPECT_EQ(box.style, VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2);

    d->OKButton->click();
    EXPECT_TRUE(ctx.options.reports.DocInpDeCrypt);
    // OK has stored the option as true, yet a new dialog starts with the box unchecked: consent
    // counts for one opening only.
    auto again = open(0);
    EXPECT_FALSE(again->InpDeCrypt->isChecked());
}

TEST_F(DocDialogTest, OkRunsTheModeAndOpensOnlyAWrittenFile)
{
    const QString file = tmp.path() + u"/ohne_endung"_qs;
    // Set by hand so that the false expected below proves that the dialog released it.
    ctx.op.Busy = true;
    auto d = open(0);
    d->InpDocFile->setText(file);
    d->OKButton->click();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].mode, 0);
    EXPECT_EQ(runs[0].file, file); // no extension added
    EXPECT_EQ(openings(), 1);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(ctx.settings.LastDocFile, file);

    // Marked archives: the run is no section of a running documentation; sub-archives as ticked.
    ctx.doc.DocRunning = true;
    ctx.options.reports.DocInpArchive = false;
    runResult = false;
    // Opening in mode 1 switches the archive option on at once, in ctx as well as in the box,
    // without waiting for OK. The new dialog is built before the assignment destroys the old one,
    // so both exist for a moment and share ctx.
    d = open(1);
    EXPECT_TRUE(ctx.options.reports.DocInpArchive);
    EXPECT_TRUE(d->InpArchive->isChecked());
    d->EnSubArc->click();
    d->OKButton->click();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].mode, 1);
    EXPECT_FALSE(runs[1].withSub);
    // DocRunning was true before the click, so the dialog itself must have cleared it before
    // calling the worker.
    EXPECT_FALSE(runs[1].docRunning);
    // The worker has written the file, but its false result keeps the file from being opened: the
    // count is still the 1 of the first run.
    EXPECT_EQ(openings(), 1);

    // Not shown right away: written but not opened.
    runResult = true;
    d = open(0);
    d->ShowAna->click();
    d->OKButton->click();
    EXPECT_EQ(openings(), 1);
}

// GetButton writes to ctx straight away, and CancelButton does not take that back. InpSiteProp and
// InpMultiPart are clicked before it and persist, one in the report options and the other in the
// settings.
TEST_F(DocDialogTest, ApplyThenCancelKeepsTheOptions)
{
    ctx.op.Busy = true;
    auto d = open(0);
    d->InpSiteProp->click();
    d->InpMultiPart->click();
    d->GetButton->click();
    d->InpUsrList->click(); // after applying: dropped by the cancel
    d->CancelButton->click();
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_FALSE(ctx.options.reports.DocInpSiteProp);
    EXPECT_TRUE(ctx.options.reports.DocInpUsrList);
    EXPECT_TRUE(ctx.settings.MultiPartFiles);
    auto again = open(0);
    EXPECT_FALSE(again->InpSiteProp->isChecked());
    EXPECT_TRUE(again->InpMultiPart->isChecked());
}

TEST_F(DocDialogTest, BrowseReplacesTheNameOnlyWhenConfirmed)
{
    // The first answer stands for a chooser that was cancelled, which must leave the field as it
    // was; the second supplies the new name.
    ui.answerSaveFile(std::nullopt);
    ui.answerSaveFile(u"/tmp/x/Neu.htm"_qs);
    auto d = open(0);
    const QString before = d->InpDocFile->text();
    d->SrcDocFile->click();
    EXPECT_EQ(d->InpDocFile->text(), before);
    d->SrcDocFile->click();
    EXPECT_EQ(d->InpDocFile->text(), u"/tmp/x/Neu.htm"_qs);
    EXPECT_TRUE(ui.done());
}

TEST_F(DocDialogTest, SelectionDialogCaptionsAndSubArchiveChoice)
{
    struct Case
    {
        int mode;
        const char* caption;
    } cases[] = {{2, "Dokumentation"}, {3, "Archive-Statistik"}, {4, "Nachrichten-Statistik"}, {7, "Dokumentation"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The constructor already sets Busy, before any run(), and reject() has to release it. The
        // worker can be empty because no row presses OK.
        CxDocDialog d(ctx, c.mode, {});
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_TRUE(ctx.op.Busy);
        d.reject();
        EXPECT_FALSE(ctx.op.Busy);
    }

    // Unchecked in one mode, unchecked in the next; Cancel keeps the choice and runs nothing.
    std::vector<bool> ran;
    const auto worker = [&](bool withSub) { ran.push_back(withSub); };
    {
        CxDocDialog d(ctx, 2, worker);
        // Registered before run(), so that the clicks take place while the dialog is up; the
        // results are checked after run() has returned.
        whenModal<CxDocDialog>([](CxDocDialog* w) {
            w->InpSubArc->click();
            w->OKButton->click();
        });
        d.run();
    }
    // The braces list one element with the value false, not a size: exactly one run, without
    // sub-archives.
    EXPECT_EQ(ran, std::vector<bool>{false});
    EXPECT_EQ(ctx.options.reports.CxDocSubArc, 0);
    {
        CxDocDialog d(ctx, 3, worker);
        // The first dialog stored 0 on OK, and this one starts from it. The box is then ticked and
        // cancelled, so the option must still be 0 and the single recorded run must remain the
        // only one.
        EXPECT_FALSE(d.InpSubArc->isChecked());
        whenModal<CxDocDialog>([](CxDocDialog* w) {
            w->InpSubArc->click();
            w->CancelButton->click();
        });
        d.run();
    }
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(ctx.options.reports.CxDocSubArc, 0);
    EXPECT_FALSE(ctx.op.Busy);
}

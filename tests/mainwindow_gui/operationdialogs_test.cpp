#include "../startup/startup_fixture.h"
#include "dvhost/dvrules.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "operations/widgets/delmoxdialog.h"
#include "operations/widgets/moxcopymovedialog.h"
#include "operations/widgets/ruledialogs.h"
#include "panes/entrytable.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"

#include <QLineEdit>
#include <QPushButton>

#include "modal_helpers.h"
#include "screenshots.h"

using namespace PaneEntry;

namespace {

/** The main window over the demo server; the left pane shows a fresh archive with two mails and two rules. */
class OperationWiring : public StartupFixture
{
protected:
    void SetUp() override
    {
        StartupFixture::SetUp();
        Startup& s = started();
        ctx.session.MainInitDone = false;
        ctx.settings.ViewMode = 0;
        ctx.settings.LMOXViewModeRouting = 0;
        ctx.settings.RMOXViewModeRouting = 0;
        w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        DvArchive common = archive(demo().archiveRoot + "/common");
        const QString tag = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        auto q = common.CreateSubArchive("Quelle " + tag);
        auto z = common.CreateSubArchive("Ziel " + tag);
        ASSERT_OK(q);
        ASSERT_OK(z);
        quelle = *q;
        ziel = *z;
        ASSERT_OK(DemoBuilder::addMails(quelle, 2));
        auto rules = quelle.Rules();
        for (const char* name : {"r0", "r1"}) {
            auto r = rules->Add(name);
            ASSERT_OK(r->SetForward(true));
            ASSERT_OK(r->Save());
        }
        ctx.session.LeftArchive = quelle;
        ctx.session.RightArchive = ziel;
        w->UpdateLeftPane();
        w->UpdateRightPane();
        w->SetActiveViewLeft();
    }
    void TearDown() override
    {
        w->setProperty("moxUnloading", true);
        w.reset();
        StartupFixture::TearDown();
    }

    DvArchive archive(const QString& key) { return ctx.session.DvSession.GetArchive(key).value_or(DvArchive()); }
    int messages(const DvArchive& a) { return a.Items()->Count(); }

    /** Selects the first item of a kind in the left list. */
    bool selectFirstLeft(int kind)
    {
        VbListView& v = *w->controls()->LMOXView;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            if (DecodeKey(v.listModel()->item(p)->key).kind == kind) {
                v.selectItem(p);
                return true;
            }
        return false;
    }
    int rightCount(int kind)
    {
        VbListView& v = *w->controls()->RMOXView;
        int n = 0;
        for (int p = 1; p <= v.listModel()->count(); ++p)
            n += DecodeKey(v.listModel()->item(p)->key).kind == kind ? 1 : 0;
        return n;
    }

    std::unique_ptr<FrmMain> w;
    DvArchive quelle, ziel;
};

} // namespace

TEST_F(OperationWiring, MoveFromTheLeftPaneTakesTheSelectionAndShowsTheTargetRight)
{
    ASSERT_TRUE(selectFirstLeft(MessageEntry));
    QString proposed;
    whenModal<MOXCopyMoveDialogBox>([&proposed](MOXCopyMoveDialogBox* d) {
        proposed = d->CMDst->text();
        saveScreenshot(d, "wired-movedialog");
        d->OKButton->click();
    });
    w->panes().MoveSelection();
    EXPECT_EQ(proposed, ziel.FullPath().value());
    EXPECT_EQ(messages(quelle), 1);
    EXPECT_EQ(messages(ziel), 1);
    EXPECT_EQ(rightCount(MessageEntry), 1);
    EXPECT_EQ(w->GetActiveView(), 0);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

TEST_F(OperationWiring, DeleteOpensTheDeleteDialogAndRefreshesThePane)
{
    ASSERT_TRUE(selectFirstLeft(MessageEntry));
    whenModal<DelMOXDialogBox>([](DelMOXDialogBox* d) {
        saveScreenshot(d, "wired-deletedialog");
        d->OkButton->click();
    });
    w->panes().DeleteSelection();
    EXPECT_EQ(messages(quelle), 1);
    int left = 0;
    VbListView& v = *w->controls()->LMOXView;
    for (int p = 1; p <= v.listModel()->count(); ++p)
        left += DecodeKey(v.listModel()->item(p)->key).kind == MessageEntry ? 1 : 0;
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(OperationWiring, RulesAreCopiedAndDeletedFromTheRuleView)
{
    w->ShowLeftRules(true);
    w->SetActiveViewLeft();
    ASSERT_TRUE(selectFirstLeft(RoutingEntry));
    whenModal<RoutCopyMoveDialogBox>([](RoutCopyMoveDialogBox* d) {
        saveScreenshot(d, "wired-rulecopydialog");
        d->OKButton->click();
    });
    w->panes().CopySelection();
    EXPECT_EQ(ziel.Rules()->Count().value(), 1);
    EXPECT_EQ(ctx.settings.RMOXViewModeRouting, 1);
    EXPECT_EQ(rightCount(RoutingEntry), 1);
    EXPECT_EQ(w->GetActiveView(), 0);

    ASSERT_TRUE(selectFirstLeft(RoutingEntry));
    whenModal<DelRoutDialogBox>([](DelRoutDialogBox* d) {
        saveScreenshot(d, "wired-ruledeletedialog");
        d->OkButton->click();
    });
    w->panes().DeleteSelection();
    EXPECT_EQ(quelle.Rules()->Count().value(), 1);
    EXPECT_FALSE(ctx.op.Busy);
}

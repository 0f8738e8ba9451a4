/*
 * Tests the dialog that copies or moves archives between the two panes. The request gives mode,
 * active pane and items; the dialog proposes the other pane's archive as target, checks the target
 * on OK, then stores its options and runs the operation. Each test sets ctx first, because the
 * dialog reads selection counts and options while it is constructed. Results are read from the
 * dialog, from ctx and from the sub-archives in the store.
 */
#include "common/appcontext.h"
#include "operations/widgets/moxcopymovedialog.h"
#include "platform/ui/scriptedui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screenshots.h"

#include "../dvhost/fixture.h"
#include "modal_helpers.h"
#include "qstring_print.h"

namespace {

/** The left pane shows common, the right one the admin's in box; one archive is selected. */
struct CopyMoveDialog : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10 | 0x1000;
        ctx.ui = &ui;
        auto quelle = archive(common()).CreateSubArchive("Quelle");
        // ASSERT_OK leaves SetUp on failure, so the result is not dereferenced without a value.
        ASSERT_OK(quelle);
        quelleId = quelle->ArchiveID().value();
        ctx.session.LeftArchive = archive(common());
        ctx.session.RightArchive = archive(tree.adminIn);
        // The dialog decides by these counts whether anything is selected and refuses if they are
        // empty, whatever the request lists.
        ctx.op.ReportProfile.SelArchives = 1;
        ctx.op.ReportProfile.Archives = 1;
    }

    // Looks for a direct sub-archive by display name; deeper levels are not searched.
    bool hasSub(const QString& parent, const QString& name)
    {
        auto subs = archive(parent).SubArchives();
        EXPECT_TRUE(subs.has_value());
        // A failed EXPECT does not end the function, so the loop tests subs itself before using
        // it.
        for (int i = 0; subs && i < subs->Count(); ++i)
            if (subs->Item(i)->DisplayName().value() == name)
                return true;
        return false;
    }

    // Mode 0 copies and mode 1 moves; activeView is 0 for the left pane and 1 for the right. The
    // item stays Quelle from common in both views, so the right-pane test looks at the proposed
    // texts and runs nothing.
    CopyMoveRequest request(int mode, int activeView = 0)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.activeView = activeView;
        r.items = {{2, quelleId, false, "Quelle", true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    AppContext ctx;
    ScriptedUi ui;
    QString quelleId;
};

} // namespace

TEST_F(CopyMoveDialog, ModeDecidesCaptionHiddenBoxAndFocus)
{
    // onlyArcsShown covers two boxes at once: copying shows EnCopyOnlyArcs and hides
    // EnDelArchives, moving does the reverse.
    struct Row
    {
        const char* name;
        int mode;
        const char* caption;
        bool onlyArcsShown;
        const char* focus;
    };
    const Row rows[] = {{"copy", 0, "Archive/Messages kopieren", true, "OKButton"},
                        {"move", 1, "Archive/Messages verschieben", false, "CancelButton"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MOXCopyMoveDialogBox dlg(ctx, request(row.mode));
        ASSERT_FALSE(dlg.refused());
        EXPECT_EQ(dlg.windowTitle(), row.caption);
        // The dialog has not been shown, so isVisible() would be false for every child;
        // isVisibleTo tells whether the child would appear along with it.
        EXPECT_EQ(dlg.EnCopyOnlyArcs->isVisibleTo(&dlg), row.onlyArcsShown);
        EXPECT_EQ(dlg.EnDelArchives->isVisibleTo(&dlg), !row.onlyArcsShown);
        EXPECT_TRUE(dlg.SrcArc->isVisibleTo(&dlg));
        // Neither button may be the default, or Enter in the target field would press it. The
        // initial focus decides instead: OK for a copy, Cancel for the riskier move.
        EXPECT_FALSE(dlg.OKButton->isDefault());
        EXPECT_FALSE(dlg.CancelButton->isDefault());
        ASSERT_NE(dlg.focusWidget(), nullptr);
        EXPECT_EQ(dlg.focusWidget()->objectName(), row.focus);
        EXPECT_EQ(dlg.CMDst->text(), archive(tree.adminIn).FullPath().value());
        EXPECT_TRUE(dlg.CMSrc->text().endsWith(" von\n" + archive(common()).FullPath().value() + "\nnach"))
            << dlg.CMSrc->text().toStdString();
        saveScreenshot(&dlg, row.mode == 0 ? "copydialog" : "movedialog");
    }
}

TEST_F(CopyMoveDialog, FromTheRightPaneTheLeftArchiveIsProposed)
{
    // With the right pane active source and target swap: common becomes the target and the in box
    // the source.
    MOXCopyMoveDialogBox dlg(ctx, request(0, 1));
    EXPECT_EQ(dlg.CMDst->text(), archive(common()).FullPath().value());
    EXPECT_TRUE(dlg.CMSrc->text().contains("von\n" + archive(tree.adminIn).FullPath().value()));
}

TEST_F(CopyMoveDialog, NothingSelectedIsRefused)
{
    ctx.op.ReportProfile = {};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ui.clear();
        // The refusal is raised while the dialog is constructed, so the answer is queued first.
        // run() then returns Rejected without asking for a second one.
        ui.answerMsgBox(VbMsg::OK, mode == 0 ? "Es sind keine Objekte zum Kopieren markiert"
                                             : "Es sind keine Objekte zum Verschieben markiert");
        MOXCopyMoveDialogBox dlg(ctx, request(mode));
        EXPECT_TRUE(dlg.refused());
        EXPECT_EQ(dlg.run(), int(QDialog::Rejected));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(ui.calls().first().title, "Fehler");
    }
}

TEST_F(CopyMoveDialog, WrongTargetKeepsTheDialogAndTheOptions)
{
    ctx.options.copyMove.CopyProperties = false;
    MOXCopyMoveDialogBox dlg(ctx, request(0));
    // The box is changed before the failing OK, so the option still being false proves that
    // options are stored after the target check, not before it.
    dlg.EnCpyProp->setChecked(true);
    dlg.CMDst->setText(common() + "/gibt-es-nicht");
    ui.answerMsgBox(VbMsg::OK, "Das ausgewählte Zielarchiv existiert nicht");
    dlg.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().first().title, "Falsches Zielarchiv");
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_FALSE(ctx.options.copyMove.CopyProperties);
    EXPECT_EQ(ctx.op.OpArchiveCount, 0);
}

TEST_F(CopyMoveDialog, CancelAfterChangingOptionsKeepsThemAndCopiesNothing)
{
    ctx.options.copyMove.CopyRoutings = true;
    ctx.options.copyMove.CopyProperties = false;
    const int before = archive(tree.adminIn).SubArchives()->Count();
    MOXCopyMoveDialogBox dlg(ctx, request(0));
    // One option is switched off and the other on, so a write in either direction would be
    // noticed.
    dlg.EnRoutings->setChecked(false);
    dlg.EnCpyProp->setChecked(true);
    dlg.CancelButton->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
    EXPECT_TRUE(ctx.options.copyMove.CopyRoutings);
    EXPECT_FALSE(ctx.options.copyMove.CopyProperties);
    EXPECT_EQ(archive(tree.adminIn).SubArchives()->Count(), before);
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(CopyMoveDialog, OkStoresTheOptionsAndTheHiddenBoxUnchangedThenCopies)
{
    // A copy hides the box for this option, yet it is still loaded and written back. Were it left
    // unloaded, OK would turn the stored true into false.
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.CopyRoutings = true;
    MOXCopyMoveDialogBox dlg(ctx, request(0));
    EXPECT_TRUE(dlg.EnDelArchives->isChecked());
    dlg.EnRoutings->setChecked(false);
    dlg.EnDblArcNames->setChecked(true);
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    dlg.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_TRUE(ctx.options.copyMove.CopyDelArcs);
    EXPECT_FALSE(ctx.options.copyMove.CopyRoutings);
    EXPECT_TRUE(ctx.options.copyMove.CopyDblArcNames);
    auto subs = archive(tree.adminIn).SubArchives();
    ASSERT_OK(subs);
    bool found = false;
    for (int i = 0; i < subs->Count(); ++i)
        found = found || subs->Item(i)->DisplayName().value() == "Quelle";
    EXPECT_TRUE(found);
    // The operation must leave the right pane on its own archive, not on the new copy.
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value(), tree.adminIn);
}

// Enter presses the button that has the focus: a copy opens on OK and runs, a move opens on Cancel
// and needs OK chosen; Enter elsewhere (the target) starts nothing.
TEST_F(CopyMoveDialog, EnterPressesTheFocusedButton)
{
    // tabs is the number of Tab presses before Enter. A move starts on Cancel, one Tab leads to OK
    // and two to the target field.
    const struct
    {
        const char* name;
        int mode;
        int tabs; // before Enter
        bool runs;
    } cases[] = {
        {"copy opens on OK", 0, 0, true},
        {"move opens on Cancel", 1, 0, false},
        {"move from the target field", 1, 2, false},
        {"move with OK chosen", 1, 1, true}, // last: it empties the source
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One ui serves the four cases, so leftovers of the previous case are dropped before the
        // next answer is queued.
        ui.clear();
        if (c.runs)
            ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        MOXCopyMoveDialogBox dlg(ctx, request(c.mode));
        // The handler runs inside dlg.run() and writes to these locals, which the checks read
        // after the dialog has closed.
        QString focused;
        bool openAfterEnter = false;
        whenModal<MOXCopyMoveDialogBox>([&](MOXCopyMoveDialogBox* d) {
            // Keys go where the dialog has its focus, active already or not (a busy machine is late).
            (void)QTest::qWaitForWindowActive(d);
            for (int i = 0; i < c.tabs; ++i)
                QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
            focused = d->focusWidget()->objectName();
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
            openAfterEnter = d->isVisible();
            // Enter in the target field starts nothing and leaves the dialog open; without Escape
            // run() would not return.
            if (openAfterEnter)
                QTest::keyClick(d, Qt::Key_Escape);
        });
        const int result = dlg.run();
        // Read in order: two tabs give CMDst; otherwise a copy or one tab gives OKButton; a move
        // without tabs gives CancelButton.
        EXPECT_EQ(focused, c.tabs == 2 ? "CMDst" : c.mode == 0 || c.tabs == 1 ? "OKButton" : "CancelButton");
        // Just the target field case stays open. Enter on Cancel does not start the move either,
        // but it closes the dialog.
        EXPECT_EQ(openAfterEnter, !c.runs && c.tabs == 2);
        EXPECT_EQ(result, c.runs ? int(QDialog::Accepted) : int(QDialog::Rejected));
        EXPECT_EQ(hasSub(tree.adminIn, "Quelle"), c.runs);
        // The source disappears from common only after a move that ran; a copy or a cancelled move
        // leaves it there.
        EXPECT_EQ(hasSub(common(), "Quelle"), !(c.runs && c.mode == 1));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        // Removes the copy, since hasSub would otherwise find Quelle in the in box in the cases
        // that must not run.
        if (c.runs && c.mode == 0) // the next case starts from the same trees
            ASSERT_OK(archive("Archive/Benutzer/Anna Admin/Eingang/Quelle").Delete());
    }
}

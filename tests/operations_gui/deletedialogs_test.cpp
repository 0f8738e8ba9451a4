/*
 * Drives the message delete dialog and the rule copy, move and delete dialogs against the
 * fixture's archives and checks both what they show and what the archives hold afterwards. Rights,
 * options and both panes reach a dialog through the shared ctx, and message boxes go to a scripted
 * UI, so a test queues its answers before the step that raises a box. The selected objects come in
 * a request, but the counts come from ctx.op.ReportProfile, which has to be filled before the
 * dialog is built. ctx lives as long as the test, so options changed by one dialog are still there
 * for the next.
 */
#include "common/appcontext.h"
#include "dvhost/dvrules.h"
#include "operations/widgets/delmoxdialog.h"
#include "operations/widgets/ruledialogs.h"
#include "platform/ui/scriptedui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "screenshots.h"

#include "../dvhost/fixture.h"
#include "qstring_print.h"

namespace {

/** The left pane shows common/Quelle (3 mails, rules r0 … r2), the right one common. */
struct OperationDialogs : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        // Both bits are set so that a test starts with every box available: 0x10 shows the
        // physical erase and linked archive boxes, 0x1000 enables the archive structure box.
        ctx.session.UserRights = 0x10 | 0x1000;
        ctx.ui = &ui;
        auto q = archive(common()).CreateSubArchive("Quelle");
        ASSERT_OK(q);
        quelle = q->ArchiveID().value();
        ASSERT_OK(DemoBuilder::addMails(*q, 3));
        auto rules = q->Rules();
        for (int i = 0; i < 3; ++i) {
            // The number in the name tells later which rule survived: after rules 0 and 2 are
            // deleted, r1 has to be left.
            auto r = rules->Add("r" + QString::number(i));
            ASSERT_OK(r->SetForward(true));
            ASSERT_OK(r->Save());
        }
        // The left pane is the source and the right one the proposed target, which is why the rule
        // copy dialog is expected to open with the path of common in CMDst.
        ctx.session.LeftArchive = archive(quelle);
        ctx.session.RightArchive = archive(common());
        // One message, which the delete dialog words as "0 Archive / 1 Message". The rule tests
        // replace it with {2, 0, 2, 0} to get "2 Regeln".
        ctx.op.ReportProfile = {1, 0, 1, 0};
    }

    /** The first message, or with rules the rules of these numbers, selected in the left pane. */
    CopyMoveRequest request(int mode = 0, QList<int> rules = {})
    {
        CopyMoveRequest r;
        r.mode = mode;
        if (rules.isEmpty()) {
            // The message number is read from the archive instead of being assumed, so the request
            // still names an existing message after earlier rounds have deleted some.
            r.items = {{3, "R" + QString::number(archive(quelle).Items()->numbers()[0]), false, "m", true}};
        } else {
            // The list {0, 2} gives two items with the keys R0 and R2. Kind 4 marks a rule where a
            // message has kind 3.
            for (int n : rules)
                r.items.append({4, "R" + QString::number(n), false, "r", true});
        }
        r.currentItem = 0;
        r.selectedItemCount = qint32(r.items.size());
        return r;
    }
    /** The recount of the dialog: one message, whatever the options. */
    RecountSelection oneMessage()
    {
        // Ignoring both flags and writing the same profile as SetUp means that ticking a box in a
        // test cannot change the counts.
        return [this](bool, bool) {
            ctx.op.ReportProfile = {1, 0, 1, 0};
            return 1;
        };
    }
    int messages() { return archive(quelle).Items()->Count(); }
    int rules() { return archive(quelle).Rules()->Count().value(); }

    AppContext ctx;
    ScriptedUi ui;
    QString quelle;
};

} // namespace

TEST_F(OperationDialogs, DeleteDialogShowsItsBoxesByRights)
{
    // adminBoxes follows bit 0x10 and structureEnabled bit 0x1000. With 0x1000 alone the admin
    // boxes are hidden while the structure box stays enabled.
    struct Row
    {
        const char* name;
        qint32 rights;
        bool adminBoxes;
        bool structureEnabled;
    };
    const Row rows[] = {
        {"administrator", 0x10 | 0x1000, true, true},
        {"archive right only", 0x1000, false, true},
        {"administrator without the archive right", 0x10, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.session.UserRights = row.rights;
        // A stored tick is needed to show that the right wins over it: without 0x1000 the box has
        // to come up unticked as well as disabled.
        ctx.options.copyMove.CopyDelArcs = true;
        ctx.options.mailArchive.CopyLinkedArcs = true; // left over from a copy: not shown here
        DelMOXDialogBox dlg(ctx, request(), {}, oneMessage());
        ASSERT_FALSE(dlg.refused());
        EXPECT_EQ(dlg.windowTitle(), "Archive/Messages löschen");
        // The dialog is not shown here, so isVisible() would be false for every child;
        // isVisibleTo() asks whether the box would appear together with the dialog.
        EXPECT_EQ(dlg.EnPhysErase->isVisibleTo(&dlg), row.adminBoxes);
        EXPECT_EQ(dlg.EnLinkedArcs->isVisibleTo(&dlg), row.adminBoxes);
        EXPECT_EQ(dlg.EnDelArchives->isEnabled(), row.structureEnabled);
        EXPECT_EQ(dlg.EnDelArchives->isChecked(), row.structureEnabled);
        EXPECT_FALSE(dlg.EnLinkedArcs->isChecked());
        EXPECT_TRUE(dlg.CancelButton->isDefault());
        // An autoDefault button takes Enter as soon as it has the focus, so both properties must
        // be off to keep Enter from deleting.
        EXPECT_FALSE(dlg.OkButton->isDefault() || dlg.OkButton->autoDefault());
        EXPECT_EQ(dlg.focusWidget(), dlg.CancelButton);
        EXPECT_EQ(dlg.DelSrc->text(), "0 Archive / 1 Message löschen aus\n" + archive(quelle).FullPath().value());
        if (row.rights == (0x10 | 0x1000))
            saveScreenshot(&dlg, "deletedialog");
    }
}

TEST_F(OperationDialogs, NothingToDeleteIsRefusedWithTheErrorBox)
{
    // The request still carries a message, so the refusal has to come from the empty counts and
    // not from an empty list.
    ctx.op.ReportProfile = {};
    ui.answerMsgBox(VbMsg::OK, "Es sind keine Objekte zum Löschen markiert oder \r\nder Benutzer hat keine "
                               "Berechtigung zum Löschen.");
    DelMOXDialogBox dlg(ctx, request(), {}, oneMessage());
    EXPECT_TRUE(dlg.refused());
    // Nobody would close the dialog here, so run() has to come back by itself once the dialog is
    // refused.
    EXPECT_EQ(dlg.run(), int(QDialog::Rejected));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().first().title, "Fehler");
    EXPECT_EQ(messages(), 3);
}

TEST_F(OperationDialogs, LinkWarningDecidesWhetherLinksAreFollowed)
{
    struct Row
    {
        const char* name;
        int answer;
        bool deletes;
        bool linkedAfter;
    };
    // Yes and No both delete and differ only in the value CopyLinkedArcs ends with. Cancel deletes
    // nothing, yet the option is true afterwards, so the tick is stored even when the user backs
    // out.
    const Row rows[] = {
        {"yes", VbMsg::Yes, true, true},
        {"no", VbMsg::No, true, false},
        {"cancel keeps the dialog", VbMsg::Cancel, false, true},
    };
    // Carried across the rows: 3 messages at first, 2 after yes, 1 after no, and still 1 after
    // cancel.
    int left = messages();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Forgets the boxes of the previous row, so that calls().first() below is the box of this
        // one.
        ui.clear();
        ctx.options.copyMove.DeletePhysErase = false;
        DelMOXDialogBox dlg(ctx, request(), {}, oneMessage());
        dlg.EnDelArchives->setChecked(false);
        dlg.EnPhysErase->setChecked(true); // without the structure option this never erases
        dlg.EnLinkedArcs->setChecked(true);
        ui.answerMsgBox(row.answer, "Sollen die verknüpften Archive wirklich mit gelöscht werden?");
        dlg.OkButton->click();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(ui.calls().first().title, "Warnung");
        // The third button of YesNoCancel is Cancel, so pressing Enter in the warning deletes
        // nothing.
        EXPECT_EQ(ui.calls().first().style, VbMsg::YesNoCancel | VbMsg::Exclamation | VbMsg::DefaultButton3);
        // A dialog that is still open has result 0, which is also the value of QDialog::Rejected.
        EXPECT_EQ(dlg.result(), row.deletes ? int(QDialog::Accepted) : 0);
        EXPECT_EQ(ctx.options.mailArchive.CopyLinkedArcs, row.linkedAfter);
        EXPECT_FALSE(ctx.options.copyMove.CopyDelArcs);
        EXPECT_FALSE(ctx.options.copyMove.DeletePhysErase);
        if (row.deletes)
            --left;
        EXPECT_EQ(messages(), left);
    }
}

TEST_F(OperationDialogs, RuleCopyDialogProposesTheOtherPaneAndCopies)
{
    struct Row
    {
        const char* name;
        int mode;
        qint32 rights;
        const char* title;
    };
    const Row rows[] = {{"copy", 0, 0x10 | 0x1000, "Regeln kopieren"}, {"move", 1, 0x10, "Regeln verschieben"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.session.UserRights = row.rights;
        ctx.op.ReportProfile = {2, 0, 2, 0};
        RoutCopyMoveDialogBox dlg(ctx, request(row.mode, {0, 2}));
        ASSERT_FALSE(dlg.refused());
        EXPECT_EQ(dlg.windowTitle(), row.title);
        // mid(7) cuts "Regeln " off the title, so "Regeln kopieren" leaves "kopieren" for the
        // second line of the text.
        EXPECT_EQ(dlg.CMSrc->text(),
                  "2 Regeln\n" + QString(row.title).mid(7) + " von\n" + archive(quelle).FullPath().value() + "\nnach");
        EXPECT_EQ(dlg.CMDst->text(), archive(common()).FullPath().value());
        EXPECT_EQ(dlg.EnCreateArcs->isEnabled(), (row.rights & 0x1000) != 0);
        EXPECT_TRUE(dlg.EnUpdRouteArcs->isChecked());
        EXPECT_TRUE(dlg.EnDelLostArcs->isChecked());
        EXPECT_FALSE(dlg.EnCreateArcs->isChecked());
        EXPECT_TRUE(dlg.OKButton->isDefault());
        if (row.mode == 0)
            saveScreenshot(&dlg, "rulecopydialog");
    }
    ctx.session.UserRights = 0x10 | 0x1000;
    // The dialogs of the loop were never confirmed, so this is the number of rules before any
    // copy.
    const int before = archive(common()).Rules()->Count().value();
    RoutCopyMoveDialogBox dlg(ctx, request(0, {0, 2}));
    dlg.EnDelLostArcs->setChecked(false);
    dlg.CMDst->setText(archive(common()).FullPath().value() + "/gibt-es-nicht");
    ui.answerMsgBox(VbMsg::OK, "Das ausgewählte Zielarchiv existiert nicht oder es bestehen keine Zugriffsrechte.");
    dlg.OKButton->click();
    EXPECT_EQ(dlg.result(), 0);
    // The box is unticked but the option still reads true: a click that fails on the target path
    // stores no options. The second click, with a valid path, turns it to false.
    EXPECT_TRUE(ctx.options.copyMove.RuleDelLostArcs);

    dlg.CMDst->setText(archive(common()).FullPath().value());
    ui.answerMsgBox(VbMsg::OK); // the summary
    dlg.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_FALSE(ctx.options.copyMove.RuleDelLostArcs);
    EXPECT_EQ(archive(common()).Rules()->Count().value(), before + 2);
}

TEST_F(OperationDialogs, RuleDialogsRefuseAnEmptySelectionWithTheirHint)
{
    ctx.op.ReportProfile = {};
    // The box comes up in the constructor, so the answer has to be queued before the dialog is
    // declared.
    ui.answerMsgBox(VbMsg::OK, "Es sind keine Objekte zum Verschieben markiert.\r\nHinweis: Archive lassen sich nur in "
                               "der Message-Ansicht verschieben.");
    // Mode 1 selects the wording and title for moving; the profile is empty although the request
    // names rule 1.
    RoutCopyMoveDialogBox copy(ctx, request(1, {1}));
    EXPECT_TRUE(copy.refused());
    ui.answerMsgBox(VbMsg::OK, "Es sind keine Objekte zum Löschen markiert.\r\nHinweis: Archive lassen sich nur in der "
                               "Message-Ansicht löschen.");
    DelRoutDialogBox del(ctx, request(0, {1}));
    EXPECT_TRUE(del.refused());
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().at(0).title, "Regeln verschieben");
    EXPECT_EQ(ui.calls().at(1).title, "Regeln löschen");
}

TEST_F(OperationDialogs, RuleDeleteDialogNamesTheRulesAndDeletesOnOk)
{
    ctx.op.ReportProfile = {2, 0, 2, 0};
    DelRoutDialogBox dlg(ctx, request(0, {0, 2}));
    ASSERT_FALSE(dlg.refused());
    EXPECT_EQ(dlg.windowTitle(), "Regeln löschen");
    EXPECT_EQ(dlg.DelSrc->text(), "2 Regeln\nlöschen aus\n" + archive(quelle).FullPath().value());
    EXPECT_TRUE(dlg.CancelButton->isDefault());
    saveScreenshot(&dlg, "ruledeletedialog");
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(rules(), 1);
    // Of r0, r1 and r2 the numbers 0 and 2 were selected. Finding r1 shows that removing the first
    // did not make the second deletion hit the wrong rule.
    EXPECT_EQ(archive(quelle).Rules()->Item(0)->Name().value(), "r1");
}

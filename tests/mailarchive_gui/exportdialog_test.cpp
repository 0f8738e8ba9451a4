/*
 * Drives the copy/move dialog for messages without a user: each test builds it on an application
 * context whose message boxes are answered from a script, works the widgets, then reads widget
 * state, options and session. Rights, selection and stored options go into the context before the
 * dialog is constructed, since the expected starting state depends on them. Changes to the options
 * are expected there only after an accepted OK, so a refused OK must leave them as they were.
 */
#include "common/appcontext.h"
#include "mailarchive/widgets/copymovedialog.h"
#include "platform/ui/scriptedui.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstring_print.h"
#include "screenshots.h"

namespace {

struct ExportDialog : ::testing::Test
{
    void SetUp() override
    {
        ctx.ui = &ui;
        ctx.session.UserRights = 0x1000;
        // The path ends in a slash, and the dialog shows it unchanged; a target typed without one,
        // such as ".../neu", is stored in the session as ".../neu/".
        ctx.session.FileViewPath = dir.path() + "/";
        // A non-empty selection is needed: with an empty profile the constructor raises a message
        // box and the dialog reports itself refused.
        ctx.op.ReportProfile.SelMessages = 1;
        ctx.op.ReportProfile.Messages = 1;
    }
    AppContext ctx;
    ScriptedUi ui;
    QTemporaryDir dir;
};

TEST_F(ExportDialog, CheckBoxesFollowTheirRules)
{
    CopyMoveDialogBox dlg(ctx, 0, 1, {});
    dlg.show();
    saveScreenshot(&dlg, "exportdialog_copy");
    EXPECT_EQ(dlg.windowTitle(), "Messages kopieren");
    EXPECT_EQ(dlg.CMSrc->text(), "0 Archive / 1 Message kopieren von\n\n nach");
    EXPECT_EQ(dlg.CMDst->text(), dir.path() + "/");

    // All three are ticked first so that clearing EnSavEml shows the difference: EnOnlyEml loses
    // its check, while EnSaveSMTP is only disabled.
    dlg.EnSavEml->setChecked(true);
    dlg.EnOnlyEml->setChecked(true);
    dlg.EnSaveSMTP->setChecked(true);
    dlg.EnSavEml->setChecked(false);
    EXPECT_FALSE(dlg.EnOnlyEml->isChecked());
    EXPECT_FALSE(dlg.EnOnlyEml->isEnabled());
    EXPECT_FALSE(dlg.EnSaveSMTP->isEnabled());
    EXPECT_TRUE(dlg.EnSaveSMTP->isChecked()) << "the header option keeps its check";
    dlg.EnSavEml->setChecked(true);
    EXPECT_TRUE(dlg.EnOnlyEml->isEnabled() && dlg.EnSaveSMTP->isEnabled());

    // Both pairs act on EnMakeIndex in the same way. Each pass ends with its two boxes cleared, so
    // the second starts with the index box enabled again.
    const std::tuple<QCheckBox*, QCheckBox*> pairs[] = {{dlg.EnSavAtt, dlg.EnOnlyAtt}, {dlg.EnSavCmt, dlg.EnOnlyCmt}};
    for (const auto& [save, only] : pairs) {
        SCOPED_TRACE(save->objectName().toStdString());
        save->setChecked(true);
        only->setChecked(true);
        EXPECT_FALSE(dlg.EnMakeIndex->isEnabled());
        save->setChecked(false);
        EXPECT_FALSE(only->isChecked());
        EXPECT_FALSE(only->isEnabled());
        EXPECT_TRUE(dlg.EnMakeIndex->isEnabled());
    }
    dlg.EnMakeIndex->setChecked(true);
    // A ticked but disabled EnMakeIndex counts as no index, so the page size depends on its
    // enabled state as well as its check.
    dlg.EnSavCmt->setChecked(true);
    dlg.EnOnlyCmt->setChecked(true);
    EXPECT_TRUE(dlg.EnMakeIndex->isChecked()) << "disabled, but the check stays";
    EXPECT_FALSE(dlg.EnIdxSize->isEnabled()) << "no index, no page size";
    dlg.EnOnlyCmt->setChecked(false);
    EXPECT_TRUE(dlg.EnIdxSize->isEnabled() && dlg.EnMailtoLinks->isEnabled());
    dlg.EnMakeIndex->setChecked(false);
    EXPECT_FALSE(dlg.EnIdxSize->isEnabled() || dlg.EnMailtoLinks->isEnabled());
    EXPECT_TRUE(dlg.EnDelArchives->isHidden());
}

TEST_F(ExportDialog, MoveShowsTheStructureOptionOnlyWithItsRight)
{
    for (qint32 rights : {0x1000, 0}) {
        SCOPED_TRACE(rights);
        ctx.session.UserRights = rights;
        // Stored as true so that the pass with rights 0 shows a box that is disabled yet still
        // checked.
        ctx.options.copyMove.CopyDelArcs = true;
        CopyMoveDialogBox dlg(ctx, 1, 1, {});
        dlg.show();
        if (rights == 0)
            saveScreenshot(&dlg, "exportdialog_move");
        EXPECT_EQ(dlg.windowTitle(), "Messages verschieben");
        EXPECT_EQ(dlg.EnWithErr->text(), "Messages mit Fehler verschieben");
        EXPECT_FALSE(dlg.EnDelArchives->isHidden());
        EXPECT_EQ(dlg.EnDelArchives->isEnabled(), rights != 0);
        EXPECT_TRUE(dlg.EnDelArchives->isChecked());
        // With Cancel as the default button, pressing Enter does not start a move.
        EXPECT_TRUE(dlg.CancelButton->isDefault());
    }
}

TEST_F(ExportDialog, OkTakesTheOptionsOrRefusesAMissingFolder)
{
    int runs = 0;
    {
        CopyMoveDialogBox dlg(ctx, 0, 1, [&runs] { ++runs; });
        dlg.CMDst->setText(dir.path() + "/neu");
        dlg.EnSavAtt->setChecked(false);
        // Answers are queued before the click. No to the first box leads to the second, after
        // which the dialog stays open for another try.
        ui.answerMsgBox(VbMsg::No, "existiert nicht");
        ui.answerMsgBox(VbMsg::OK, "Das ausgewählte Zielverzeichnis existiert nicht");
        dlg.OKButton->click();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(ui.calls().last().title, "Falsches Zielverzeichnis");
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(ctx.options.mailArchive.CopySaveAtt) << "nothing taken over yet";

        // The index choices, shown as stored and taken on OK.
        EXPECT_FALSE(dlg.EnAddOnly->isChecked());
        EXPECT_TRUE(dlg.EnMailtoLinks->isChecked());
        EXPECT_EQ(dlg.EnIdxSize->value(), 0);
        // The value 0 is displayed as a word, not a number.
        EXPECT_EQ(dlg.EnIdxSize->text(), "alle");
        dlg.EnAddOnly->setChecked(true);
        dlg.EnMailtoLinks->setChecked(false);
        dlg.EnIdxSize->setValue(250);
        // Yes lets the missing folder be created, so this click accepts the dialog and runs the
        // callback once.
        ui.answerMsgBox(VbMsg::Yes, "existiert nicht");
        dlg.OKButton->click();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(ctx.options.mailArchive.CopySaveAtt);
    EXPECT_TRUE(ctx.options.mailArchive.AddOnly);
    EXPECT_FALSE(ctx.options.mailArchive.MailtoLinks);
    EXPECT_EQ(ctx.options.mailArchive.IdxSize, 250);
    EXPECT_EQ(ctx.session.FileViewPath, dir.path() + "/neu/");
    EXPECT_TRUE(QDir(dir.path() + "/neu").exists());

    // Nothing selected: the box, and no dialog.
    ctx.op.ReportProfile = {};
    // Queued before construction, because the constructor itself raises this box.
    ui.answerMsgBox(VbMsg::OK, "Es sind keine Objekte zum Kopieren markiert");
    CopyMoveDialogBox none(ctx, 0, 0, {});
    EXPECT_TRUE(none.refused());
    EXPECT_TRUE(ui.done());
}

} // namespace

/*
 * Opens the import, copy and link dialogs against a demo archive session and a temporary folder,
 * and checks their texts, their guards and what reaches the target archive. The fixture makes an
 * empty sub-archive as target and a one-file folder as source; the tests then either construct a
 * dialog class directly or go through its Show function. Selection, rights, counts and options sit
 * in the fixture's members, so they must be set before a dialog is made. Message boxes go to the
 * scripted UI, which supplies prepared answers and records the calls for the checks.
 */
#include "common/appcontext.h"
#include "common/rights.h"
#include "dvhost/dvitem.h"
#include "mailarchive/widgets/importdialogs.h"
#include "platform/ui/scriptedui.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "../dvhost/fixture.h"
#include "mailarchive/importoptions.h"
#include "modal_helpers.h"
#include "panes/paneoptions.h"
#include "screenshots.h"

using namespace Qt::StringLiterals;

namespace {

class ImportDialogs : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.ui = &ui;
        ctx.session.DvSession = srv;
        // Both bits are needed: the Show functions open nothing with just one of them, as a test
        // below checks.
        ctx.session.UserRights = 0x10 | 0x1000;
        auto t = archive(common()).CreateSubArchive("Ziel");
        ASSERT_OK(t);
        target = *t;
        ctx.session.LeftArchive = target;
        files = m_tmp.path() + "/Dateien";
        QDir().mkpath(files);
        writeBytes(files + "/brief.txt", "Hallo");
        ctx.session.FileViewPath = files;
        // The counts in the dialogs' source text come from this profile, not from the selection:
        // the text says 2 directories and 1 file while the selection holds a single file.
        ctx.op.FSReportProfile = {1, 0, 1, 2};
        ctx.options.panes->SelectedFSItemCount = 1;
        selection.folder = files;
        selection.items = {{3, "brief.txt", "brief.txt", true}};
        selection.current = 0;
    }
    // A missing item collection gives -1, so it can't pass for an empty archive with 0 entries.
    int entries() const { return target.Items() ? target.Items()->Count() : -1; }

    AppContext ctx;
    ScriptedUi ui;
    DvArchive target;
    QString files;
    ImportSelection selection;
};

} // namespace

TEST_F(ImportDialogs, LoadShowsCountsVerbAndTargetWithTheRightDefaultButton)
{
    const QString from = "2 Verzeichnisse\n1 Datei\n";
    const QString full = target.FullPath().value_or("");
    struct Case
    {
        const char* name;
        // A factory, not a finished dialog: two rows share ExtToMOXCopyDialogbox and differ by
        // ExtCopyMode, which has to be set right before that row's dialog is constructed.
        std::function<std::unique_ptr<QDialog>()> make;
        QString caption, source;
        bool cancelIsDefault;
    } cases[] = {
        {"mailarctomox",
         [&] { return std::make_unique<MailArcToMOXCopyDialogbox>(ctx, selection, ImportDialogHooks{}); },
         "Archivierte Mails in Archiv kopieren", from + " kopieren von " + files + " nach", false},
        {"fstomox", [&] { return std::make_unique<FSToMOXCopyDialogbox>(ctx, selection, ImportDialogHooks{}); },
         "Dateien / Verzeichnisse in MOX kopieren", from + " kopieren von " + files + " nach", false},
        {"exttomox_copy",
         [&] {
             ctx.options.import->ExtCopyMode = 0;
             return std::make_unique<ExtToMOXCopyDialogbox>(ctx, selection, ImportDialogHooks{});
         },
         "Externe Dokumente in Archiv kopieren", from + " kopieren von " + files + " nach", true},
        {"exttomox_move",
         [&] {
             ctx.options.import->ExtCopyMode = 1;
             return std::make_unique<ExtToMOXCopyDialogbox>(ctx, selection, ImportDialogHooks{});
         },
         "Externe Dokumente in Archiv verschieben", from + " verschieben von " + files + " nach", true},
        {"createlinks", [&] { return std::make_unique<CreateLinksDialogBox>(ctx, selection, ImportDialogHooks{}); },
         "Links anlegen", from + "verlinken aus\n" + files + " in \n" + full, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = c.make();
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), c.caption);
        auto* src = dlg->findChild<QLabel*>(c.caption == "Links anlegen" ? "LnkSrc" : "CMSrc");
        ASSERT_TRUE(src);
        EXPECT_EQ(src->text(), c.source);
        if (auto* dst = dlg->findChild<QLineEdit*>("CMDst")) {
            EXPECT_EQ(dst->text(), full);
        }
        auto* cancel = dlg->findChild<QPushButton*>("CancelButton");
        auto* ok = dlg->findChild<QPushButton*>("OkButton");
        EXPECT_EQ(cancel->isDefault(), c.cancelIsDefault);
        EXPECT_EQ(ok->isDefault(), !c.cancelIsDefault);
        // Needs the show() above, since layouts give the boxes their width then; a box narrower
        // than its hint would cut its caption.
        for (QCheckBox* box : dlg->findChildren<QCheckBox*>())
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
        saveScreenshot(dlg.get(), c.name);
    }
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(ImportDialogs, AWrongTargetKeepsTheDialogOpenAndTheOptionsAsTheyWere)
{
    ctx.options.import->ExtCopyMode = 0;
    ExtToMOXCopyDialogbox dlg(ctx, selection, {});
    dlg.show();
    // Ticked before the failing Ok: the option must still be false after it and turn true with the
    // accepted one.
    dlg.EnDocPath->setChecked(true);
    dlg.CMDst->setText("Archive/common/GibtEsNicht");
    ui.answerMsgBox(VbMsg::OK);
    dlg.OkButton->click();
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_EQ(ui.calls()[0].title, "Falsches Zielarchiv");
    EXPECT_EQ(ui.calls()[0].text, "Das ausgewählte Zielarchiv existiert nicht oder es bestehen keine Zugriffsrechte.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(ctx.options.import->ExtDocPath);
    EXPECT_EQ(entries(), 0);

    // Same dialog, corrected target: the refusal left it usable, and the file is imported. Mode 0
    // copies, so the source file is still there at the end.
    dlg.CMDst->setText(target.FullPath().value_or(""));
    dlg.OkButton->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ctx.options.import->ExtDocPath);
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(QFileInfo::exists(files + "/brief.txt"));
}

TEST_F(ImportDialogs, WithoutBothRightsTheTreeAndDocumentImportsDoNothing)
{
    for (qint32 rights : {0x10, 0x1000, 0}) {
        SCOPED_TRACE(rights);
        ctx.session.UserRights = rights;
        bool opened = false;
        // Should a dialog open after all, it is noted and rejected, so the test fails instead of
        // hanging in the modal loop.
        whenModal<QDialog>(
            [&](QDialog* d) {
                opened = true;
                d->reject();
            },
            500);
        ShowExtToMOXDialog(ctx, 0, selection, {}, nullptr);
        ShowFSToMOXDialog(ctx, selection, {}, nullptr);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(ui.calls().isEmpty());
        EXPECT_EQ(entries(), 0);
    }
}

TEST_F(ImportDialogs, NothingSelectedSaysSoAndOpensNoDialog)
{
    ctx.op.FSReportProfile = {};
    ctx.options.panes->SelectedFSItemCount = 0;
    const std::pair<int, QString> cases[] = {{0, "Kopieren"}, {1, "Verschieben"}};
    for (const auto& [mode, verb] : cases) {
        // Clears the calls of the round before, so that the size check below counts one message
        // box per mode.
        ui.clear();
        ui.answerMsgBox(VbMsg::OK);
        ShowExtToMOXDialog(ctx, mode, {}, {}, nullptr);
        ASSERT_EQ(ui.calls().size(), 1);
        EXPECT_EQ(ui.calls()[0].text, "Es sind keine Dateien zum " + verb + " markiert");
    }
    ui.clear();
    ui.answerMsgBox(VbMsg::OK);
    ShowCreateLinksDialog(ctx, {}, {}, nullptr);
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_EQ(ui.calls()[0].text, "Es sind keine Dateien zum Verlinken markiert");
}

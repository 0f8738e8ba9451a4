/*
 * Opens the file delete dialog on a temporary folder and checks that Cancel is the default, that
 * OK deletes just the selected file and refreshes the view once, and that an empty profile is
 * refused.
 */
#include "common/appcontext.h"
#include "operations/widgets/delfsdialog.h"
#include "platform/ui/scriptedui.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "qstring_print.h"
#include "screenshots.h"

namespace {

TEST(DelFSDialog, CancelIsTheDefaultAndOkDeletesTheSelection)
{
    AppContext ctx;
    ScriptedUi ui;
    ctx.ui = &ui;
    QTemporaryDir dir;
    ctx.session.FileViewPath = dir.path() + "/";
    writeBytes(dir.path() + "/a.txt", "a");
    writeBytes(dir.path() + "/b.txt", "b");
    ctx.op.FSReportProfile = {1, 0, 1, 0};
    ctx.options.mailArchive.CopyMakeIdx = false;
    FSDeleteRequest request;
    // The last flag marks the selection, so a.txt goes and b.txt has to stay. The "[..]" entry
    // comes first, which puts a.txt at index 1, the value of currentItem.
    request.items = {{1, " [..]", false}, {3, "a.txt", true}, {3, "b.txt", false}};
    request.currentItem = 1;
    request.selectedCount = 1;
    int refreshes = 0;
    DelFSHooks hooks;
    hooks.refreshActiveView = [&refreshes] { ++refreshes; };
    DelFSDialogBox dlg(ctx, request, hooks);
    dlg.show();
    saveScreenshot(&dlg, "delfsdialog");
    EXPECT_EQ(dlg.windowTitle(), "Dateien löschen");
    EXPECT_TRUE(dlg.CancelButton->isDefault());
    EXPECT_FALSE(dlg.OKButton->isDefault());
    EXPECT_EQ(dlg.DFSSrc->text(), "0 Verzeichnisse\n1 Datei\nlöschen aus\n" + dir.path() + "/");
    dlg.OKButton->click();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/b.txt"));
    EXPECT_EQ(refreshes, 1);

    ctx.op.FSReportProfile = {};
    // Queued before the dialog is declared, because its constructor already raises the box.
    ui.answerMsgBox(VbMsg::OK, "Es sind keine Dateien zum Löschen markiert");
    DelFSDialogBox none(ctx, {}, {});
    EXPECT_TRUE(none.refused());
    EXPECT_TRUE(ui.done());
}

} // namespace

/*
 * Marks folders as mail archives through the marking dialog and copies the parts of an archived
 * mail through the components dialog, then checks the files on disk. A mark is a descriptor file
 * in the folder, so the tests need no archive server, just a temporary directory and an AppContext
 * with a scripted UI. GetMailArcKind and ReadMailArcDescriptor read the folder again after the
 * dialog has acted, so what was really written counts, not what the widgets show.
 */
#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcmarking.h"
#include "mailarchive/widgets/copymailcomponents.h"
#include "mailarchive/widgets/setmailarcdialog.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "qstring_print.h"
#include "screenshots.h"

namespace {

struct MailArcDialogs : ::testing::Test
{
    void SetUp() override
    {
        ctx.ui = &ui;
        folder = dir.path() + "/Vertrieb";
        QDir().mkpath(folder);
    }
    // Writes a sub-archive mark that puts the reader to work: an empty display name, for which the
    // dialog shows the folder name, and a comment with entities, an HTML line break and a doubly
    // escaped "&amp;lt;".
    void markAsSub()
    {
        writeBytes(folder + "/MoxDeskSubArc.qvr",
                   ";MOX Desk Mail Subarchive\r\nArchiveDisplayName=\r\nArchiveFullPath=common/Vertrieb\r\n"
                   "ArchiveDirName=A1B2\r\nArchiveComment=Gr&uuml;&szlig;e<BR>aus&nbsp;K&ouml;ln &amp;lt;\r\n"
                   "ArchiveCopyRight=&copy; Firma\r\n\r\n");
    }
    AppContext ctx;
    ScriptedUi ui;
    QTemporaryDir dir;
    QString folder;
};

TEST_F(MailArcDialogs, MarkingShowsTheDescriptorAndAsksBeforeChangingAMark)
{
    markAsSub();
    // Cancel and No both leave the mark as it was, but No still closes the dialog as accepted; Yes
    // comes last because the checks after the loop read what it wrote.
    const std::tuple<int, int, int> cases[] = {
        // answer, expected kind afterwards, dialog result
        {VbMsg::Cancel, 2, -1},
        {VbMsg::No, 2, QDialog::Accepted},
        {VbMsg::Yes, 1, QDialog::Accepted},
    };
    for (const auto& [answer, kind, result] : cases) {
        SCOPED_TRACE(answer);
        // Puts the sub-archive mark back, so each round starts from kind 2 whatever the round
        // before wrote.
        markAsSub();
        int refreshes = 0;
        SetMailArcDialogBox dlg(ctx, folder, [&refreshes] { ++refreshes; });
        EXPECT_TRUE(dlg.SetMailSub->isChecked());
        EXPECT_EQ(dlg.ArcFormDispName->text(), "Vertrieb"); // empty in the descriptor: the folder's own name
        EXPECT_EQ(dlg.ArcFormDirName->text(), "A1B2");
        // "&amp;lt;" is the text "&lt;": read once, never twice.
        EXPECT_EQ(dlg.ArcFormComment->toPlainText(), "Grüße\naus Köln &lt;");
        if (answer == VbMsg::Yes)
            saveScreenshot(&dlg, "setmailarcdialog");
        dlg.SetMailRoot->setChecked(true);
        ui.answerMsgBox(answer, "Typ des Mail-Archivs wirklich verändern?");
        dlg.OkButton->click();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(ui.calls().last().title, "Typwechsel");
        EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind, kind);
        // Results other than Accepted are folded to -1, so the Cancel row passes whether the
        // dialog stayed open or was rejected.
        EXPECT_EQ(dlg.result() == QDialog::Accepted ? int(QDialog::Accepted) : -1, result);
        EXPECT_EQ(refreshes, answer == VbMsg::Yes ? 1 : 0);
    }
    // The texts went through one round trip unchanged.
    const auto values = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    // The text is the same but the markup is not: the plain blank before "&amp;lt;" comes back as
    // "&nbsp;". The dialog shows either as a blank.
    EXPECT_EQ(values[2].toString(), "Gr&uuml;&szlig;e<BR>aus&nbsp;K&ouml;ln&nbsp;&amp;lt;");
    EXPECT_EQ(ctx.options.mailArchive.MailArcComment, "Grüße\r\naus Köln &lt;");
}

TEST_F(MailArcDialogs, AnUnmarkedFolderIsMarkedWithoutAQuestion)
{
    SetMailArcDialogBox dlg(ctx, folder);
    EXPECT_TRUE(dlg.SetMailNo->isChecked());
    EXPECT_TRUE(dlg.ArcFormDispName->text().isEmpty());
    dlg.SetMailData->setChecked(true);
    dlg.OkButton->click();
    EXPECT_TRUE(ui.calls().isEmpty());
    // The exact bytes matter: title line, then an empty line, both ended by CR LF, and no field
    // lines when no text was entered.
    EXPECT_EQ(readBytes(folder + "/MoxDeskDataArc.qvr"), ";MOX Desk Mail Dataarchive\r\n\r\n");
}

// A mark that cannot be written is said, and the dialog stays open; nothing counts as marked.
TEST_F(MailArcDialogs, AMarkThatCannotBeWrittenIsSaidAndTheDialogStays)
{
    const QString mark = folder + "/MoxDeskDataArc.qvr";
    QDir().mkpath(mark); // a folder where the mark's file goes: no write can replace it
    SetMailArcDialogBox dlg(ctx, folder);
    dlg.SetMailData->setChecked(true);
    ui.answerMsgBox(VbMsg::OK, "Das Mail-Archiv konnte nicht markiert werden: ");
    dlg.OkButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(mark).isDir());
    // The path of the mark exists, but as a folder; existence of the name alone must not count as
    // a mark.
    EXPECT_FALSE(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).IsMailArc);
}

TEST_F(MailArcDialogs, OnlyCheckedComponentsAreCopied)
{
    QDir(folder).mkpath("Attachments");
    QDir(folder).mkpath("Eml");
    // Without this mark the list would come back empty with NotAMailArchive, as the end of the
    // test shows for the parent folder.
    writeBytes(folder + "/MoxDeskSubArc.qvr", ";MOX Desk Mail Subarchive\r\n\r\n");
    writeBytes(folder + "/Angebot.htm", "page");
    writeBytes(folder + "/Eml/Angebot.eml", "eml");
    writeBytes(folder + "/Attachments/Plan.pdf", "pdf");
    writeBytes(dir.path() + "/victim", "keep");
    writeBytes(folder + "/Angebot.add", "Subject=Angebot\r\nMailArcEntry=Angebot.htm\r\nMailArcAdd=Angebot.add\r\n"
                                        "HTML=\r\nEML=Eml\\Angebot.eml\r\nSMTP=\r\nCOMMENT=..\\victim\r\n"
                                        "Attachments=\"Attachments\\Plan.pdf\",\"Attachments\\fehlt.pdf\"\r\n");
    MailComponentsError error{};
    const QList<MailComponent> items = ListMailComponents(folder, "Angebot.htm", &error);
    QStringList keys;
    for (const MailComponent& c : items)
        keys << c.key + (c.checked ? "+" : "-");
    EXPECT_EQ(keys, (QStringList{"FSX-", "FS6-", "FS1+", "FS3+", "FS3+"}));

    const QString out = dir.path() + "/out";
    QDir().mkpath(out);
    writeBytes(out + "/Plan.pdf", "alt");
    ctx.settings.LastMailExportFile = out;
    int activated = 0;
    CopyMailComponents dlg(ctx, items, [&activated] { ++activated; });
    saveScreenshot(&dlg, "copymailcomponents");
    dlg.CompListView->item(2)->setCheckState(Qt::Unchecked); // the EML file
    dlg.OKButton->click();
    // Two components were still checked, yet one file arrives: "fehlt.pdf" does not exist, and the
    // file outside the folder that COMMENT names is not copied.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"Plan.pdf"});
    EXPECT_EQ(readBytes(out + "/Plan.pdf"), "pdf");
    EXPECT_EQ(activated, 1);

    EXPECT_TRUE(ListMailComponents(dir.path(), "x.htm", &error).isEmpty());
    EXPECT_EQ(error, MailComponentsError::NotAMailArchive);
    EXPECT_TRUE(ListMailComponents(folder, "Plan.htm", &error).isEmpty());
    EXPECT_EQ(error, MailComponentsError::NotAnEntry);
}

} // namespace

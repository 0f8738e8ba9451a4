/*
 * Drives the address book export and import dialogs through their own widgets and checks what
 * reaches the shared context `ctx`, the disk and the target archive. A test first sets options,
 * settings and session values, because a dialog takes its initial state from them, then opens the
 * dialog, clicks, and compares. Picker and message box answers are scripted on `ui` before the
 * click that needs them. Hooks feed a selected file in and count the callbacks coming out. Many
 * dialogs sit in an inner block, so they are destroyed before the stored values are checked.
 */
#include "addressbook/widgets/addrbookdialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../addressbook/addrfixture.h"
#include "recording_errorlog.h"
#include "recording_mainwindow.h"
#include "screenshots.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

// Main window whose active pane a test can choose. The tests pair view 0 with `LeftArchive` and
// view 1 with `RightArchive`, so the two have to be changed together.
struct PaneWindow : RecordingMainWindow
{
    int view = 0;
    int activeView() const override { return view; }
};

// Joins the address fixture to a window and to counting hooks. Dialogs are locals of the test
// bodies, so they are gone before `window` and the counters their hooks point at.
class AddrDialogs : public AddrFixture
{
protected:
    PaneWindow window;
    int refreshes = 0;
    int shown = 0;
    QString selected;

    void SetUp() override
    {
        // A fatal failure inside the base `SetUp` returns from that function alone; the wrapper
        // stops this one too, before it uses a half-built context.
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        ctx.mainWindow = &window;
        // The trailing slash matters: folder and file name are stored separately, and the expected
        // texts below show whether the dialog keeps or drops it.
        ctx.settings.CSVAddressPath = out.path() + "/";
    }

    // The lambdas capture `this`, so `selected` is read when the dialog asks for it, and changing
    // it between two dialogs needs no new wiring.
    AddrDialogHooks hooks()
    {
        AddrDialogHooks h;
        h.selectedFile = [this] { return selected; };
        h.refreshFilePane = [this] { ++refreshes; };
        h.showMessages = [this] { ++shown; };
        return h;
    }
};

TEST_F(AddrDialogs, ExportDialogLoadsItsChoices)
{
    // One row holds the stored state before opening, followed by what the dialog must show for it.
    struct Case
    {
        const char* name;
        qint32 rights;
        int format;
        QString separator;
        bool subArcs;
        QString field;
        bool separatorsOn;
        QStringList checked; // separator boxes checked
    };
    const QString x = out.path();
    // With sub-archives the CSV row shows the bare folder, while the last row, without them, shows
    // the folder plus "Adressbuch.csv". The workbook row still has its tab box checked although
    // the boxes are disabled: format governs enabling, the stored separator governs checking.
    const Case cases[] = {
        {"admin, CSV into a folder", 0x10, 1, ";", true, x, true, {"CSVSemiColon"}},
        {"user, workbook file", 0, 2, "\t", false, x + "/Adressbuch.xls", false, {"CSVTab"}},
        {"vCard folder whatever the sub-archives", 0x10, 4, ",", false, x + "/", false, {"CSVComma"}},
        {"unknown separator checks no box", 0x10, 1, "|", false, x + "/Adressbuch.csv", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.session.UserRights = c.rights;
        ctx.options.addressBook.AddrExportFormat = qint16(c.format);
        ctx.options.addressBook.AddrCsvSeparator = c.separator;
        ctx.settings.AddressEnableSubarchive = c.subArcs;
        AddrBookExp d(ctx, hooks());
        d.show();
        if (c.format == 1 && c.subArcs)
            saveScreenshot(&d, "addrbookexp");
        EXPECT_EQ(d.ExpGlobalAddr->isEnabled(), c.rights == 0x10);
        EXPECT_EQ(d.AddrFileName->text(), c.field);
        EXPECT_EQ(d.separators.CSVComma->isEnabled(), c.separatorsOn);
        QStringList checked;
        // Names are gathered from all boxes, so a second box left checked fails the comparison as
        // surely as a missing one.
        for (QCheckBox* box : d.separators.boxes())
            if (box->isChecked())
                checked << box->objectName();
        EXPECT_EQ(checked, c.checked);
        EXPECT_TRUE(ctx.op.Busy);
        // Rejecting explicitly, while the object still exists, ties the cleared busy flag to
        // closing the dialog and not to its destructor.
        d.reject();
        EXPECT_FALSE(ctx.op.Busy) << "the unload makes the window ready";
    }
}

TEST_F(AddrDialogs, ExportDialogStoresOnlyWhatItWasToldTo)
{
    ctx.options.addressBook.AddrExportFormat = 1;
    ctx.options.addressBook.AddrCsvSeparator = ";";
    {
        AddrBookExp d(ctx, hooks());
        d.show();
        // Clicking the checked box clears it; the separator stays.
        QTest::mouseClick(d.separators.CSVSemiColon, Qt::LeftButton);
        EXPECT_FALSE(d.separators.CSVSemiColon->isChecked());
        QTest::mouseClick(d.separators.CSVComma, Qt::LeftButton);
        // Switching to the workbook format disables the separator boxes, yet the comma picked just
        // before must still be stored.
        QTest::mouseClick(d.FrmtXL, Qt::LeftButton);
        EXPECT_FALSE(d.separators.CSVComma->isEnabled());
        EXPECT_EQ(d.AddrFileName->text(), ctx.settings.ExcelAddressPath + "/Adressbuch.xls");
        // Stores the state so far, format 2 and ",". The format click after it is dropped by
        // Cancel.
        QTest::mouseClick(d.GetButton, Qt::LeftButton);
        QTest::mouseClick(d.FrmtGW, Qt::LeftButton);
        QTest::mouseClick(d.CancelButton, Qt::LeftButton);
    }
    EXPECT_EQ(ctx.options.addressBook.AddrExportFormat, 2) << "Übernehmen kept, the later click not";
    EXPECT_EQ(ctx.options.addressBook.AddrCsvSeparator, ",");

    // Sub-archives: OK without changes keeps the file name and names the same folder.
    ctx.options.addressBook.AddrExportFormat = 1;
    ctx.settings.AddressEnableSubarchive = true;
    ctx.settings.CSVAddressForm = "Buch.csv";
    AddrBookExp d(ctx, hooks());
    d.show();
    // Called directly, so the dialog stays open for the next steps. The box holds the folder
    // without its slash, and the stored path must still end in one.
    d.GetParms();
    EXPECT_EQ(ctx.settings.CSVAddressForm, "Buch.csv");
    EXPECT_EQ(ctx.settings.CSVAddressPath, out.path() + "/");
    // Typing a file without sub-archives splits it into folder and name.
    d.ExpSubArcs->click();
    // Splits after the last slash: "/tmp/x/" becomes the path and "neu.csv" the name.
    d.AddrFileName->setText("/tmp/x/neu.csv");
    d.GetParms();
    EXPECT_EQ(ctx.settings.CSVAddressPath, "/tmp/x/");
    EXPECT_EQ(ctx.settings.CSVAddressForm, "neu.csv");
    d.AddrFileName->clear();
    EXPECT_FALSE(d.OkButton->isEnabled());
}

TEST_F(AddrDialogs, ExportDialogPicksFoldersOrFiles)
{
    ctx.options.addressBook.AddrExportFormat = 4;
    AddrBookExp d(ctx, hooks());
    d.show();
    ui.answerFolder("/tmp/karten");
    QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
    EXPECT_EQ(d.AddrFileName->text(), "/tmp/karten");
    QTest::mouseClick(d.FrmtCSV, Qt::LeftButton);
    ui.answerSaveFile(std::nullopt);
    // Taken after the format switch, so the comparison sees the effect of the cancelled picker
    // alone.
    const QString before = d.AddrFileName->text();
    QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
    EXPECT_EQ(d.AddrFileName->text(), before) << "a cancelled picker changes nothing";
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).size(), 1);
    EXPECT_TRUE(ui.done());
    ctx.session.FileViewPath = "/srv/daten";
    // A double click fills in the session's current folder without a picker, so no answer is
    // queued.
    QTest::mouseDClick(d.AddrFileName, Qt::LeftButton);
    EXPECT_EQ(d.AddrFileName->text(), "/srv/daten");
}

TEST_F(AddrDialogs, ExportOkWritesTheCurrentArchiveAndReportsABadTarget)
{
    DvArchive book1 = book("Buch");
    ASSERT_NO_FATAL_FAILURE(addCard(book1, richCard()));
    ctx.session.LeftArchive = book1;
    ctx.settings.ViewMode = 1;
    ctx.options.addressBook.AddrExportFormat = 1;
    ctx.options.addressBook.AddrExportScope = 0;
    ctx.settings.AddressEnableSubarchive = false;
    {
        AddrBookExp d(ctx, hooks());
        d.show();
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    }
    EXPECT_TRUE(QFileInfo::exists(out.path() + "/Adressbuch.csv"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ctx.op.ReportProfile.Messages, 1);

    // A folder with the export file's name makes the file impossible to open for writing, which
    // forces the error path.
    QDir().mkpath(out.path() + "/Ordner.csv");
    ctx.settings.CSVAddressForm = "Ordner.csv";
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Adressenexport");
    // Created after the successful export, so the count of one belongs to the failing one.
    RecordingErrorLog log;
    {
        AddrBookExp d(ctx, hooks());
        d.show();
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    }
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(log.count(), 1);
}

TEST_F(AddrDialogs, ImportDialogTakesTheSelectedFileAndItsFormat)
{
    ctx.options.addressBook.AddrImportFormat = 6;
    // The file is never created; the extension alone has to override the stored format 6.
    selected = out.path() + "/buch.nab";
    {
        AddrBookInp d(ctx, hooks());
        d.show();
        saveScreenshot(&d, "addrbookinp");
        EXPECT_EQ(d.AddrFileName->text(), selected);
        EXPECT_TRUE(d.FrmtGW->isChecked());
        EXPECT_TRUE(d.ImpCurArc->isChecked());
        EXPECT_TRUE(d.OkButton->isEnabled());
        ui.answerOpenFile(std::nullopt);
        QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
        EXPECT_TRUE(d.AddrFileName->text().isEmpty()) << "a cancelled chooser empties the box";
        EXPECT_FALSE(d.OkButton->isEnabled());
        ASSERT_EQ(ui.calls(ScriptedUi::Kind::OpenFile).size(), 1);
        EXPECT_TRUE(ui.calls(ScriptedUi::Kind::OpenFile)[0].extra.contains("(*.nab)|*.nab"));
    }
    // Drops the recorded calls, so the next count of one covers the second dialog alone.
    ui.clear();
    selected.clear();
    // A stored format that matches no radio button leaves all four unchecked, and the chooser then
    // falls back to the filter for every file.
    ctx.options.addressBook.AddrImportFormat = 9;
    ctx.session.UserRights = 0;
    AddrBookInp d(ctx, hooks());
    d.show();
    EXPECT_FALSE(d.FrmtCSV->isChecked() || d.FrmtXL->isChecked() || d.FrmtGW->isChecked() || d.FrmtVCF->isChecked());
    EXPECT_FALSE(d.ImpGlobalAddr->isEnabled());
    EXPECT_FALSE(d.OkButton->isEnabled());
    ui.answerOpenFile(std::nullopt);
    QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::OpenFile).size(), 1);
    EXPECT_TRUE(ui.calls(ScriptedUi::Kind::OpenFile)[0].extra.contains("(*)|*")) << "every file";
    // Folder mode: the chooser is the folder one, the format controls rest.
    QTest::mouseClick(d.ImpSubArcs, Qt::LeftButton);
    EXPECT_FALSE(d.FrmtCSV->isEnabled());
    EXPECT_FALSE(d.separators.CSVTab->isEnabled());
    ui.answerFolder(out.path());
    QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
    EXPECT_EQ(d.AddrFileName->text(), out.path());
    QTest::mouseClick(d.ImpSubArcs, Qt::LeftButton);
    EXPECT_TRUE(d.separators.CSVTab->isEnabled()) << "all seven come back, whatever the format";
}

TEST_F(AddrDialogs, ImportDialogOffersVCardsAndReadsThem)
{
    DvArchive target = book("Karten");
    ctx.session.RightArchive = target;
    window.view = 1;
    selected = out.path() + "/karten.vcf";
    {
        QFile f(selected);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:eins\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:zwei\r\nEND:VCARD\r\n");
    }
    // Differs from the vCard value 8, so the checked button must come from the ".vcf" extension
    // and the 8 found later from pressing OK.
    ctx.options.addressBook.AddrImportFormat = 6;
    {
        AddrBookInp d(ctx, hooks());
        d.show();
        EXPECT_EQ(d.FrmtVCF->text(), "VCard");
        EXPECT_TRUE(d.FrmtVCF->isChecked()) << "a selected .vcf file chooses its format";
        EXPECT_FALSE(d.separators.CSVSemiColon->isEnabled());
        ui.answerOpenFile(selected);
        QTest::mouseClick(d.SrcAddrFile, Qt::LeftButton);
        ASSERT_EQ(ui.calls(ScriptedUi::Kind::OpenFile).size(), 1);
        EXPECT_TRUE(ui.calls(ScriptedUi::Kind::OpenFile)[0].extra.contains("(*.vcf)|*.vcf"));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    }
    EXPECT_EQ(cardsOf(target).size(), 2);
    EXPECT_EQ(ctx.options.addressBook.AddrImportFormat, 8);
    // Opened again, the stored choice is the vCard one.
    selected.clear();
    // With no file selected there is no extension to go by, so the stored 8 decides.
    AddrBookInp d(ctx, hooks());
    d.show();
    EXPECT_TRUE(d.FrmtVCF->isChecked());
    QTest::mouseClick(d.ImpSubArcs, Qt::LeftButton);
    EXPECT_FALSE(d.FrmtVCF->isEnabled()) << "folder mode reads every file by its own extension";
}

TEST_F(AddrDialogs, ImportOkReadsIntoTheCurrentArchiveAndShowsItsMessages)
{
    DvArchive target = book("Ziel");
    ctx.session.RightArchive = target;
    window.view = 1;
    const QString file = out.path() + "/a.csv";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One header row and two data rows, hence two cards. With a single column the separator
        // cannot affect that count.
        f.write("\"Anzeigename\"\r\n\"eins\"\r\n\"zwei\"\r\n");
    }
    ctx.options.addressBook.AddrImportFormat = 6;
    ctx.options.addressBook.AddrCsvSeparator = ";";
    {
        AddrBookInp d(ctx, hooks());
        d.show();
        d.AddrFileName->setText(file);
        QTest::mouseClick(d.FrmtCSV, Qt::LeftButton);
        // Clicking a checked box clears it, so the test goes to the comma and back to end with the
        // semicolon really checked.
        QTest::mouseClick(d.separators.CSVComma, Qt::LeftButton);
        QTest::mouseClick(d.separators.CSVSemiColon, Qt::LeftButton);
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    }
    EXPECT_EQ(cardsOf(target).size(), 2);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ctx.options.addressBook.AddrImportFormat, 5);
    EXPECT_EQ(ctx.options.addressBook.AddrCsvSeparator, ";");

    // Cancel alone keeps the stored choices; "Übernehmen" before it keeps the new ones.
    {
        AddrBookInp d(ctx, hooks());
        d.show();
        QTest::mouseClick(d.FrmtXL, Qt::LeftButton);
        QTest::mouseClick(d.CancelButton, Qt::LeftButton);
    }
    EXPECT_EQ(ctx.options.addressBook.AddrImportFormat, 5);
    // The stored format is still 5 here, so the 7 at the end can come from nothing but the apply
    // button, which Cancel does not undo.
    AddrBookInp d(ctx, hooks());
    d.show();
    QTest::mouseClick(d.FrmtGW, Qt::LeftButton);
    QTest::mouseClick(d.GetButton, Qt::LeftButton);
    QTest::mouseClick(d.CancelButton, Qt::LeftButton);
    EXPECT_EQ(ctx.options.addressBook.AddrImportFormat, 7);
}

} // namespace

/*
 * Drives the settings dialog, the user-information dialog it opens, and the about box with its
 * picture window, without a real user or session. The fixture wires a context to a recording main
 * window, a scripted user interface and a session stub. Tests set values in the context, build a
 * dialog from them, work its controls and then compare the context with what was expected. Main
 * window and session write into one log, so the order of calls across both can be checked. The
 * busy state is global: a dialog sets it when constructed and has to release it when it closes or
 * is destroyed.
 */
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/sessionport.h"
#include "mailarchive/widgets/arcformuserinfo.h"
#include "platform/ui/scriptedui.h"
#include "startup/widgets/dornoptions.h"
#include "startup/widgets/info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "screenshots.h"

namespace {

/** The logon session, writing what it was asked into the window's log so the order shows. */
struct RecordingSession : SessionPort
{
    AppContext& ctx;
    // A reference to the main window's own list, not a second one; with separate lists the order
    // between session and window calls would be lost.
    QStringList& log;
    bool admin = false;
    RecordingSession(AppContext& c, QStringList& l)
        : ctx(c)
        , log(l)
    {}
    void note(const QString& call) { log << call; }
    void SaveSettings(bool force) override { note(QStringLiteral("SaveSettings(%1)").arg(force ? 1 : 0)); }
    void DeleteAllSettings() override { note("DeleteAllSettings()"); }
    void RestartSession() override { note("RestartSession()"); }
    void DeleteTempFolder() override { note("DeleteTempFolder()"); }
    void InitTempFolder(const QString& folder) override
    {
        note("InitTempFolder(" + folder + ")");
        // Unlike the other recorded calls this one also changes the context, because the tests
        // read the work folder back from there.
        ctx.session.TempFolder = folder;
    }
    void LoadDesignTemplates() override { note("LoadDesignTemplates()"); }
    bool IsUserAdmin(const QString& server, const QString& user) override
    {
        // Answers with the admin flag just for an empty server and an empty user; a question about
        // a named user or server gets false.
        return server.isEmpty() && user.isEmpty() && admin;
    }
};

// Members are constructed in the order they are declared. The session binds references to ctx and
// main.log, so both have to stay above it.
struct OptionsFixture : ::testing::Test
{
    AppContext ctx;
    RecordingMainWindow main;
    ScriptedUi ui;
    RecordingSession session{ctx, main.log};
    QTemporaryDir tmp;

    void SetUp() override
    {
        main.panes = true;
        ctx.mainWindow = &main;
        ctx.ui = &ui;
        ctx.sessionPort = &session;
        ctx.session.UserRights = 0x1010;
        ctx.session.OriginalUserRights = 0x1010;
        // The dialog shows the parent of this folder: for "<tmp>/Work/$$MoxDesk/" the input field
        // reads "<tmp>/Work/".
        ctx.session.TempFolder = tmp.path() + "/Work/$$MoxDesk/";
        ctx.settings.DesignPath = tmp.path() + "/Designs";
        QDir().mkpath(ctx.settings.DesignPath);
        // "Blau.INI" has its ending in capitals and still has to be offered as a design.
        for (const char* name : {"Standard.ini", "Blau.INI", "notiz.txt", "Grau.alt.ini"}) {
            QFile f(ctx.settings.DesignPath + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // Runs after each test of the fixture, so a scripted answer that was not asked for fails the
    // test that left it over.
    void TearDown() override { EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString(); }
    QStringList calls() const { return main.log; }
};

} // namespace

TEST_F(OptionsFixture, LoadAndOkRoundTripEveryControl)
{
    Settings& s = ctx.settings;
    // Every flag opposite to its default, so a control that is not wired shows.
    s.DisplayFileIcons = false;
    s.DisplayArcSize = true;
    s.DisplayCircularReferences = false;
    s.DisplayHiddenChar = true;
    s.SeparateAttachmentsFolder = false;
    s.NoDuplicateFiles = true;
    s.MakeIndex = false;
    s.CreateAutorunInf = true;
    s.ClearErrorLog = true;
    s.DeleteArchive = true;
    s.DeleteFolder = false;
    s.TICIntegration = true;
    s.TICDisplayFile = false;
    s.HideMailArcHelperFiles = true;
    s.SizeCheck = 500;
    s.DateIndexSortedUp = false;
    s.DefaultAddressbookName = "Adressen";
    s.ArchiveDesign = "Blau";
    s.ExternalApplication = "xdg-open";
    s.AutoSaveSettings = false;
    ctx.options.addressBook.AddrCsvSeparator = ",";
    // Format 1 is CSV, which also enables the separator boxes; the checks further down show 3 for
    // FrmtGW and 4 for FrmtVCF.
    ctx.options.addressBook.AddrExportFormat = 1;

    DornOptions dialog(ctx);
    // Construction alone makes the program busy; the dialog has not been shown yet.
    EXPECT_FALSE(IsIdle());
    EXPECT_EQ(main.pointer, 2);
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_FALSE(dialog.EnDynIcons->isChecked());
    EXPECT_TRUE(dialog.EnDispArcSize->isChecked());
    EXPECT_FALSE(dialog.EnMakeIndex->isChecked());
    // The box is disabled although CreateAutorunInf is true, because it depends on EnMakeIndex,
    // which is unchecked here.
    EXPECT_FALSE(dialog.EnAutorunInf->isEnabled());
    EXPECT_TRUE(dialog.EnDelArc->isEnabled());
    EXPECT_EQ(dialog.EnSizeCheck->text(), "500");
    EXPECT_TRUE(dialog.FrmtCSV->isChecked());
    EXPECT_TRUE(dialog.CSVComma->isChecked());
    EXPECT_FALSE(dialog.CSVSemiColon->isChecked());
    EXPECT_TRUE(dialog.CSVComma->isEnabled());
    // Standard and Blau; not notiz.txt, and not Grau.alt.ini, whose second part is "alt".
    EXPECT_EQ(dialog.SelFormDesign->count(), 2);
    EXPECT_EQ(dialog.SelFormDesign->currentText(), "Blau");
    EXPECT_EQ(dialog.InpTempDir->text(), tmp.path() + "/Work/");
    EXPECT_FALSE(dialog.AutoSave->isChecked());
    EXPECT_EQ(dialog.DlgToolTips->toolCount(), 39);
    EXPECT_EQ(dialog.DlgToolTips->tipText(dialog.CSVSemiColon), "Trennzeichen \";\" Dorvan kompatibel");
    EXPECT_TRUE(dialog.DlgToolTips->tipText(dialog.InpTempDir).contains("temporäre Verzeichnis $$MoxDesk angelegt"));

    // Shown before OK is clicked, as the later check that it is not visible would otherwise hold
    // without any closing. The loop below leaves out the CSV boxes, which exclude one another, and
    // the rights box, which is hidden from users who are not administrators.
    dialog.show();
    // Flip every control, then OK.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->objectName() != "EnShrinkRights" && !box->objectName().startsWith("CSV"))
            box->setChecked(!box->isChecked());
    // The dot is read as a thousands separator, so "1.234" is stored as 1234 and not as 1.
    dialog.EnSizeCheck->setText("1.234");
    dialog.FrmtGW->click();
    dialog.InpDefAddrBook->setText("Kontakte");
    // This name is not in the list of designs; typed text has to be stored as it stands.
    dialog.SelFormDesign->setEditText("Eigener Satz");
    dialog.InpExtApp->setText("meld %l %r");
    // Cleared so that the true expected afterwards can only come from what follows.
    ctx.session.LeftLimitActive = false;
    saveScreenshot(&dialog, "dornoptions");
    dialog.OKButton->click();

    // The dialog object still exists here, so closing it ends the busy state without waiting for
    // the destructor.
    EXPECT_TRUE(IsIdle());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(s.DisplayFileIcons);
    EXPECT_FALSE(s.DisplayArcSize);
    EXPECT_TRUE(s.DisplayCircularReferences);
    EXPECT_FALSE(s.DisplayHiddenChar);
    EXPECT_TRUE(s.SeparateAttachmentsFolder);
    EXPECT_FALSE(s.NoDuplicateFiles);
    // Some choices are held twice, in the settings and in an option group, and OK has to bring
    // both to the same value. The checks of CopyMakeIdx and CopyDelArcs below do the same.
    EXPECT_FALSE(ctx.options.copyMove.CopyDstNum);
    EXPECT_TRUE(s.MakeIndex);
    EXPECT_TRUE(ctx.options.mailArchive.CopyMakeIdx);
    EXPECT_FALSE(s.CreateAutorunInf);
    EXPECT_FALSE(s.ClearErrorLog);
    EXPECT_FALSE(s.DeleteArchive);
    EXPECT_FALSE(ctx.options.copyMove.CopyDelArcs);
    EXPECT_TRUE(s.DeleteFolder);
    EXPECT_FALSE(s.TICIntegration);
    EXPECT_TRUE(s.TICDisplayFile);
    EXPECT_FALSE(s.HideMailArcHelperFiles);
    EXPECT_EQ(s.SizeCheck, 1234);
    EXPECT_TRUE(s.DateIndexSortedUp);
    EXPECT_TRUE(s.AutoSaveSettings);
    EXPECT_TRUE(ctx.session.LeftLimitActive);
    EXPECT_EQ(s.AddressExportFormat, 3);
    EXPECT_EQ(s.AddressImportFormat, 7);
    EXPECT_EQ(ctx.options.addressBook.AddrImportFormat, 7);
    EXPECT_EQ(s.CSVSeparator, ","); // kept while another format is chosen
    EXPECT_EQ(s.DefaultAddressbookName, "Kontakte");
    EXPECT_EQ(s.ArchiveDesign, "Eigener Satz");
    EXPECT_EQ(s.ExternalApplication, "meld %l %r");
    // The whole list is compared, so it also shows what OK leaves out: the work folder did not
    // change and is neither deleted nor set up again, and no SaveSettings call is made.
    EXPECT_EQ(calls(), (QStringList{"LoadDesignTemplates()", "RefreshExtAppButton()", "PaintViewTitles()",
                                    "RefreshAllViews()"}));
}

TEST_F(OptionsFixture, ChoicesAndEdgeCases)
{
    // An unknown format shows FrmtXL as checked, but the number itself is kept: 9 goes in and 9 is
    // written back until another format is clicked.
    ctx.options.addressBook.AddrExportFormat = 9; // outside 1 to 4
    // No box stands for this separator, so none is checked, and "|" has to survive being applied.
    ctx.options.addressBook.AddrCsvSeparator = "|";
    ctx.settings.SizeCheck = 77;
    ctx.session.UserRights = 0; // no right to move archives
    ctx.settings.DeleteArchive = true;
    DornOptions dialog(ctx);
    dialog.show();
    EXPECT_TRUE(dialog.FrmtXL->isChecked());
    EXPECT_FALSE(dialog.CSVSemiColon->isChecked() || dialog.CSVComma->isChecked() || dialog.CSVTab->isChecked());
    EXPECT_FALSE(dialog.EnDelArc->isEnabled());
    EXPECT_TRUE(dialog.F_ShrinkRights->isHidden());
    // Text that is not a number leaves the former size, 77, in place.
    dialog.EnSizeCheck->setText("viele");
    // Applies the controls without closing the dialog, which is why it can be called again further
    // down.
    dialog.SetDornOptions();
    EXPECT_EQ(ctx.settings.AddressExportFormat, 9);
    EXPECT_EQ(ctx.settings.CSVSeparator, "|");
    EXPECT_EQ(ctx.settings.SizeCheck, 77);
    // The stored wish stays true without the right to carry it out; just the copy and move option
    // is switched off.
    EXPECT_TRUE(ctx.settings.DeleteArchive);
    EXPECT_FALSE(ctx.options.copyMove.CopyDelArcs) << "removing archive structure needs the move right";

    // CSV enables the separators; clicking the checked box unchecks it and keeps the separator.
    dialog.FrmtCSV->click();
    EXPECT_TRUE(dialog.CSVTab->isEnabled());
    dialog.CSVTab->click();
    EXPECT_TRUE(dialog.CSVTab->isChecked());
    dialog.CSVSemiColon->click();
    EXPECT_FALSE(dialog.CSVTab->isChecked());
    dialog.CSVSemiColon->click();
    EXPECT_FALSE(dialog.CSVSemiColon->isChecked());
    EXPECT_EQ(dialog.SelCsvSeparator, ";");
    // The separator boxes are disabled again, yet the ";" chosen before is still stored by the
    // next SetDornOptions.
    dialog.FrmtVCF->click();
    EXPECT_FALSE(dialog.CSVSemiColon->isEnabled());
    EXPECT_FALSE(dialog.FrmtCSV->isChecked());
    dialog.EnMakeIndex->click();
    // Compared with the other box rather than a fixed value, since this test does not set
    // MakeIndex and the click merely flips its default.
    EXPECT_EQ(dialog.EnAutorunInf->isEnabled(), dialog.EnMakeIndex->isChecked());
    dialog.SetDornOptions();
    EXPECT_EQ(ctx.settings.CSVSeparator, ";");
    EXPECT_EQ(ctx.settings.AddressExportFormat, 4);
    main.log.clear();
}

TEST_F(OptionsFixture, WorkFolderMovesOnlyWhenTheFolderChanged)
{
    // "moves" says whether the old folder is deleted and a new one set up; "folder" is the path
    // then expected, and is left empty where nothing moves.
    struct Row
    {
        const char* name;
        QString typed;
        bool moves;
        QString folder;
    };
    // Comparison ignores letter case, so the upper-cased parent counts as unchanged and the
    // session keeps its old spelling. A typed folder without a final slash gets one before
    // "$$MoxDesk/" is added.
    const QString parent = tmp.path() + "/Work/";
    const Row rows[] = {
        {"unchanged", parent, false, {}},
        {"only the letter case", parent.toUpper(), false, {}},
        {"another folder", tmp.path() + "/Anders", true, tmp.path() + "/Anders/$$MoxDesk/"},
        {"empty: the root's $$MoxDesk, which the start-up may refuse", "", true, "/$$MoxDesk/"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The log and the work folder carry over from row to row, because a moving row changes
        // both; each row needs them reset before its dialog is built.
        main.log.clear();
        ctx.session.TempFolder = parent + "$$MoxDesk/";
        DornOptions dialog(ctx);
        dialog.InpTempDir->setText(r.typed);
        dialog.SetDornOptions();
        EXPECT_EQ(calls().contains("DeleteTempFolder()"), r.moves);
        EXPECT_EQ(calls().contains("InitTempFolder(" + r.folder + ")"), r.moves);
        // The new value is set by the session stub inside InitTempFolder, so it also shows that
        // the dialog passed the complete path.
        EXPECT_EQ(ctx.session.TempFolder, r.moves ? r.folder : parent + "$$MoxDesk/");
    }
}

TEST_F(OptionsFixture, SaveStandardAndCancel)
{
    ctx.settings.ForceStandardRights = false;
    // Has to be set before the dialog is built, because the constructor decides whether the rights
    // group is hidden.
    session.admin = true;
    {
        DornOptions dialog(ctx);
        // isHidden() asks for the widget's own flag and works before show(); isVisible() would
        // still be false for any child at this point.
        EXPECT_FALSE(dialog.F_ShrinkRights->isHidden());
        dialog.show();
        saveScreenshot(&dialog, "dornoptions_admin");
        dialog.EnShrinkRights->setChecked(true);
        // One answer for each of the two clicks: No leaves the context untouched, Yes applies the
        // controls and then saves with force set.
        ui.answerMsgBox(VbMsg::No, "Einstellungen speichern ?");
        ui.answerMsgBox(VbMsg::Yes, "Einstellungen speichern ?");
        dialog.Saveopt->click();
        EXPECT_FALSE(ctx.settings.ForceStandardRights);
        dialog.Saveopt->click();
        EXPECT_TRUE(ctx.settings.ForceStandardRights);
        EXPECT_TRUE(calls().contains("SaveSettings(1)"));
        EXPECT_EQ(ui.calls()[0].title, "Speichern");
        EXPECT_EQ(ui.calls()[0].style, VbMsg::YesNo | VbMsg::Question);
        EXPECT_FALSE(IsIdle()) << "the dialog stays open";
    }
    // No button closed this dialog. Leaving the block destroyed it, and that alone has to end the
    // busy state.
    EXPECT_TRUE(IsIdle());

    // "Standard" with No closes like Abbrechen; with Yes it resets and restarts.
    for (int answer : {int(VbMsg::No), int(VbMsg::Yes)}) {
        SCOPED_TRACE(answer);
        main.log.clear();
        ctx.settings.SizeCheck = 5;
        DornOptions dialog(ctx);
        dialog.show();
        // Typed but never applied, so a 9 in the settings would show that closing had stored the
        // controls.
        dialog.EnSizeCheck->setText("9");
        ui.answerMsgBox(answer, "Alle Einstellungen auf Standardwerte setzen");
        dialog.SetDefault->click();
        EXPECT_FALSE(dialog.isVisible());
        // Still 5 after Yes as well, since the stub merely records DeleteAllSettings and does not
        // reset anything.
        EXPECT_EQ(ctx.settings.SizeCheck, 5);
        EXPECT_TRUE(IsIdle());
        if (answer == VbMsg::Yes) {
            EXPECT_TRUE(ctx.session.Restarting);
            // The order matters here: the work folder goes first, the settings are deleted after
            // the dialog's own repaint, and the restart comes last.
            EXPECT_EQ(calls(), (QStringList{"DeleteTempFolder()", "PaintViewTitles()", "DeleteAllSettings()",
                                            "RestartSession()"}));
        } else {
            EXPECT_FALSE(ctx.session.Restarting);
            EXPECT_EQ(calls(), QStringList{"PaintViewTitles()"});
        }
    }
    // Resetting has No as its default button, while the question about saving above has none set.
    EXPECT_EQ(ui.calls().last().style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);

    // Enter (the default button is Abbrechen) and Esc close without applying.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        ctx.settings.SizeCheck = 5;
        DornOptions dialog(ctx);
        dialog.show();
        dialog.EnSizeCheck->setText("9");
        dialog.EnSizeCheck->setFocus();
        // The key is sent to the input field and has to reach the dialog from there. If OK were
        // the default button, Enter would store the 9.
        QTest::keyClick(dialog.EnSizeCheck, Qt::Key(key));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(ctx.settings.SizeCheck, 5);
    }
}

TEST_F(OptionsFixture, UserInformationAndPickers)
{
    ctx.settings.ArchiveFormCopyRight = "© Alt";
    ctx.settings.ArchiveFormComment = "Kommentar";
    DornOptions dialog(ctx);
    // Prepared before the click, because the click does not return until the modal dialog has
    // closed.
    whenModal<ArcFormUserInfo>([](ArcFormUserInfo* info) {
        EXPECT_EQ(info->windowTitle(), "Benutzerinformationen");
        EXPECT_EQ(info->ArcFormCopyRight->toPlainText(), "© Alt");
        info->ArcFormCopyRight->setPlainText("© Neu");
        info->OKButton->click();
    });
    dialog.SetUsrInfo->click();
    // Takes effect as soon as the inner dialog is confirmed, in settings and mail archive options
    // alike; OK of the settings dialog is not needed.
    EXPECT_EQ(ctx.settings.ArchiveFormCopyRight, "© Neu");
    EXPECT_EQ(ctx.options.mailArchive.MailArcCopyRight, "© Neu");
    EXPECT_EQ(ctx.options.mailArchive.MailArcComment, "Kommentar");
    EXPECT_FALSE(IsIdle()) << "the user-information dialog leaves the busy state alone";

    // A cancelled file choice is a missing value, a cancelled folder choice an empty string. Both
    // have to leave the input field as it was, so each picker is cancelled once before it is
    // answered.
    ui.answerOpenFile(std::nullopt);
    ui.answerOpenFile(QStringLiteral("/usr/bin/meld"));
    ui.answerFolder(QString());
    ui.answerFolder(QStringLiteral("/var/tmp"));
    const QString before = dialog.InpExtApp->text();
    dialog.SrcExtApp->click();
    EXPECT_EQ(dialog.InpExtApp->text(), before);
    dialog.SrcExtApp->click();
    EXPECT_EQ(dialog.InpExtApp->text(), "/usr/bin/meld");
    dialog.SrcTempDir->click();
    EXPECT_EQ(dialog.InpTempDir->text(), tmp.path() + "/Work/");
    dialog.SrcTempDir->click();
    EXPECT_EQ(dialog.InpTempDir->text(), "/var/tmp");
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::OpenFile)[0].title, "Externe Applikation");
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::Folder)[0].title, "Temporäres Verzeichnis");
}

TEST_F(OptionsFixture, AboutBoxAndTundra)
{
    {
        Info info;
        EXPECT_FALSE(IsIdle());
        EXPECT_EQ(info.windowTitle(), "Info zu MoxDesk");
        EXPECT_EQ(info.L_Name->text(), "MOX Desk 1.52");
        EXPECT_EQ(info.L_Version->text(), "Build: 1.52.005");
        EXPECT_TRUE(info.L_Date->text().startsWith("Created: "));
        info.show();
        saveScreenshot(&info, "info");
        info.OkButton->click();
        // Checked while the object still exists: the button has to release the busy state, not the
        // destructor.
        EXPECT_TRUE(IsIdle());
    }
    // The picture opens Tundra; left alone it closes (shortened here) and takes the about box with it.
    QWidget elsewhere;
    // Each way of closing gets its own about box, because closing the picture window closes that
    // too.
    for (const char* way : {"timer", "button", "focus loss"}) {
        SCOPED_TRACE(way);
        QElapsedTimer clock;
        clock.start();
        Info info;
        info.show();
        int interval = 0;
        QString quote;
        whenModal<Tundra>([&](Tundra* tundra) {
            // Read before the timer branch below, where start(20) would replace the interval with
            // 20.
            interval = tundra->CloseTimer->interval();
            quote = tundra->QuoteText->toPlainText();
            saveScreenshot(tundra, "tundra");
            if (QByteArray(way) == "timer")
                tundra->CloseTimer->start(20);
            else if (QByteArray(way) == "button")
                tundra->Focus->click();
            else {
                elsewhere.show();
                // Activating another window may not reach the picture window in every window
                // system, so the deactivation event is also sent directly.
                QApplication::setActiveWindow(&elsewhere);
                QEvent deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(tundra, &deactivate);
            }
        });
        // Returns once the picture window has closed, so the values taken in the callback are
        // ready to be checked.
        QTest::mouseClick(info.Tolm, Qt::LeftButton);
        EXPECT_EQ(interval, 15000);
        // Three line breaks, that is a quotation of four lines.
        EXPECT_EQ(quote.count("\n"), 3);
        EXPECT_FALSE(info.isVisible());
        EXPECT_TRUE(IsIdle());
        // Well below the regular 15000 ms, so a window that closed just by its normal timer would
        // fail here.
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

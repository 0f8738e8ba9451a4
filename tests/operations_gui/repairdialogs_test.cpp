/*
 * Exercises the windows that remove duplicate and circular archive entries, the expert tools and
 * the start of a migration. The tests for entries damage an archive.dir file directly, invalidate
 * the session for that folder and pass a selection to a check function; the dialog is built from
 * its finding and repairs on OK. The records are then read back from disk, so the outcome does not
 * rest on what the window says. Answers to message boxes are queued before the click that raises
 * them.
 */
#include "common/appcontext.h"
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "operations/widgets/repairdialogs.h"
#include "platform/ui/scriptedui.h"
#include "record_files.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "recording_errorlog.h"
#include "screenshots.h"

#include "../dvhost/fixture.h"
#include "qstring_print.h"

namespace {

/** common/Rep with A and B; B's record stands in Rep's archive.dir `copies` times. */
struct RepairDialogs : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10;
        ctx.ui = &ui;
        rep = archive(common()).CreateSubArchive("Rep").value().ArchiveID().value();
        a = archive(rep).CreateSubArchive("A").value().ArchiveID().value();
        // B is created after A, which makes its record the last one in Rep's archive.dir;
        // duplicateB relies on that order.
        b = archive(rep).CreateSubArchive("B").value().ArchiveID().value();
    }
    // Leaves 2 + extra records in the file: A, B and the added copies of B. It expects B's record
    // at the end of the list.
    void duplicateB(int extra)
    {
        auto list = RecordsAt(rep + "/archive.dir").value();
        const ArcRecord rb = list.last();
        for (int i = 0; i < extra; ++i)
            list << rb;
        ASSERT_TRUE(RecordFile::replace(rep + "/archive.dir", list).has_value());
        // The file was replaced without the session taking part, so what it may still hold about
        // Rep has to be dropped before the next check.
        srv.Invalidate(rep);
    }
    int recordCount() { return int(RecordsAt(rep + "/archive.dir").value().size()); }

    AppContext ctx;
    ScriptedUi ui;
    QString rep, a, b;
};

/** Answers every box and, while it is open, tells the window that it lost the focus. */
class DeactivatingUi : public ScriptedUi
{
public:
    // Not owned. While it is null, boxes are answered without any event.
    QWidget* window = nullptr;
    int msgBox(const QString& text, int style, const QString& title) override
    {
        if (window) {
            QEvent e(QEvent::WindowDeactivate);
            // sendEvent() delivers at once, so the window has dealt with the deactivation before
            // the box returns its answer.
            QApplication::sendEvent(window, &e);
        }
        return ScriptedUi::msgBox(text, style, title);
    }
};

} // namespace

TEST_F(RepairDialogs, DuplicatesWindowRemovesAndSaysHowManyInSingularAndPlural)
{
    // One removed entry takes the singular "Mehrfacheintrag", two take the plural
    // "Mehrfacheinträge".
    struct Row
    {
        int extra;
        const char* done;
    } rows[] = {{1, "Es wurden 1 Mehrfacheintrag aus \"Archive.dir\" entfernt."},
                {2, "Es wurden 2 Mehrfacheinträge aus \"Archive.dir\" entfernt."}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extra);
        duplicateB(row.extra);
        RepairSelection sel;
        sel.hasItem = true;
        sel.isArchive = true;
        sel.tag = b;
        sel.paneFolder = rep;
        const auto found = CheckDoubleArchiveEntries(ctx, sel);
        ASSERT_TRUE(found.has_value());
        // The count includes the record that stays: with one extra copy, 2 are found and shown but
        // only 1 is reported as removed.
        EXPECT_EQ(found->count, row.extra + 1);
        bool refreshed = false;
        DelDblArcEntries dialog(ctx, *found, [&] { refreshed = true; });
        dialog.show();
        EXPECT_EQ(dialog.SrcArc->text(), "Archive/Allgemein/Rep/B");
        EXPECT_EQ(dialog.DblCnt->text(), QString::number(row.extra + 1));
        saveScreenshot(&dialog, "DelDblArcEntries");
        ui.answerMsgBox(VbMsg::OK, QString::fromUtf8(row.done));
        dialog.OKButton->click();
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_TRUE(refreshed);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // A and a single B remain, which is also the state that duplicateB needs at the start of
        // the next row.
        EXPECT_EQ(recordCount(), 2);
    }
}

TEST_F(RepairDialogs, DuplicatesWindowSaysWhenNothingCouldBeRemoved)
{
    duplicateB(1);
    // The name archivedir.bak in Rep is taken by a link that leads elsewhere. The removal then has
    // to fail with an error and leave archive.dir as it was.
    ASSERT_TRUE(QFile::link(m_tmp.path() + "/fremd.txt", rep + "/archivedir.bak"));
    RepairSelection sel;
    sel.hasItem = true;
    sel.isArchive = true;
    sel.tag = b;
    sel.paneFolder = rep;
    const auto found = CheckDoubleArchiveEntries(ctx, sel);
    ASSERT_TRUE(found.has_value());
    DelDblArcEntries dialog(ctx, *found, [] {});
    dialog.show();
    ui.answerMsgBox(VbMsg::OK, "Es wurden 0 Mehrfacheinträge aus \"Archive.dir\" entfernt.\r\n"
                               "mit 1 Fehler(n) (siehe Fehlerprotokoll)");
    dialog.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The style may carry further bits, so only the exclamation bits are compared.
    EXPECT_EQ(ui.calls().last().style & VbMsg::Exclamation, VbMsg::Exclamation);
    // A, B and the one copy of B are all still there.
    EXPECT_EQ(recordCount(), 3);
}

TEST_F(RepairDialogs, CircularWindowListsPairsAndRemovesThem)
{
    auto list = RecordsAt(a + "/archive.dir").value();
    list << RecordsAt(rep + "/archive.dir").value(); // A itself and its sibling B below A
    ASSERT_TRUE(RecordFile::replace(a + "/archive.dir", list).has_value());
    srv.Invalidate(a);
    RepairSelection sel;
    sel.hasItem = true;
    sel.isArchive = true;
    sel.tag = a;
    sel.paneFolder = rep;
    const auto found = FindCircularReferences(ctx, sel);
    ASSERT_TRUE(found.has_value());
    // Both appended records are reported: A listed below itself, and B listed below its sibling.
    EXPECT_EQ(found->count, 2);
    DelCircArcEntries dialog(ctx, *found, [] {});
    dialog.show();
    // Only the parent line and the start of the first child line are compared, which leaves the
    // order of the children open.
    EXPECT_TRUE(dialog.ListCircRef->toPlainText().startsWith("+Parent:Archive/Allgemein/Rep/A\n  ---Child: "));
    saveScreenshot(&dialog, "DelCircArcEntries");
    // Answering No must keep the window open and the records in place, because the same dialog is
    // clicked again below and then reports both entries.
    ui.answerMsgBox(VbMsg::No, "Alle zirkularen Referenzen im Archiv");
    dialog.OKButton->click();
    EXPECT_TRUE(dialog.isVisible());
    // The second click raises two boxes, and the answers are used in this order: first the
    // question, then the report.
    ui.answerMsgBox(VbMsg::Yes, "Alle zirkularen Referenzen im Archiv");
    ui.answerMsgBox(VbMsg::OK,
                    "Es wurden 2 zirkulare Einträge aus \"Archive.dir\" von\r\nArchive/Allgemein/Rep/A entfernt.");
    dialog.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // A had no archives of its own, so nothing may remain once the two entries are gone.
    EXPECT_TRUE(RecordsAt(a + "/archive.dir").value().isEmpty());
}

TEST_F(RepairDialogs, CircularWindowLogsWhyItsArchiveCannotBeOpened)
{
    auto list = RecordsAt(a + "/archive.dir").value();
    list << RecordsAt(rep + "/archive.dir").value();
    ASSERT_TRUE(RecordFile::replace(a + "/archive.dir", list).has_value());
    srv.Invalidate(a);
    RepairSelection sel;
    sel.hasItem = true;
    sel.isArchive = true;
    sel.tag = a;
    sel.paneFolder = rep;
    const auto found = FindCircularReferences(ctx, sel);
    ASSERT_TRUE(found.has_value());
    DelCircArcEntries dialog(ctx, *found, [] {});
    dialog.show();
    // The path is changed after the finding was made. The window opens the archive named in this
    // field, so the click fails although the finding itself is valid.
    dialog.SrcArc->setText("Archive/Allgemein/Rep/Nirgends");
    // The log is not handed to the dialog, so it has to exist before the click to catch the entry.
    RecordingErrorLog log;
    ui.answerMsgBox(VbMsg::OK, "ist ein Link oder es liegt ein Zugriffsfehler vor.");
    dialog.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    ASSERT_EQ(log.count(), 1) << "the box keeps its words, the log says what the object API answered";
    EXPECT_EQ(log.entries[0].code.toInt(), 1001);
    EXPECT_TRUE(log.entries[0].subject.contains("Zugriffsfehler")) << log.entries[0].subject.toStdString();
}

TEST_F(RepairDialogs, ExpertToolsClosesOnDeactivationButNotForItsOwnBoxes)
{
    DeactivatingUi boxes;
    ctx.ui = &boxes;
    // The tool renames B's archive.dat, so there has to be one; an empty file is enough.
    QFile f(b + "/archive.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    RepairSelection sel;
    sel.hasItem = true;
    sel.isArchive = true;
    sel.tag = b;
    sel.paneFolder = rep;
    ExpertTools tools(ctx, [sel] { return sel; });
    boxes.window = &tools;
    tools.show();
    EXPECT_EQ(tools.L_RenArcDat->text(), "Zugriff auf Nachrichten durch DvHost\nund API verhindern");
    saveScreenshot(&tools, "ExpertTools");
    // Two boxes follow one click, and each sends a deactivation to the window while it is open.
    // The window has to ignore both.
    boxes.answerMsgBox(VbMsg::Yes, "durch Umbenennen der \"archive.dat\" in \"archivedat.bak\" verhindern?");
    boxes.answerMsgBox(VbMsg::OK, "gesichert und gelöscht.");
    tools.HideArcItems->click();
    EXPECT_TRUE(boxes.done()) << boxes.errors().join('\n').toStdString();
    EXPECT_TRUE(tools.isVisible());
    EXPECT_TRUE(QFile::exists(b + "/archivedat.bak"));

    // The same event with no box open is a real loss of focus and closes the window.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&tools, &deactivate);
    EXPECT_FALSE(tools.isVisible());
}

TEST_F(RepairDialogs, MigrationWindowShowsItsSettingsAndReportsAMissingStartFolder)
{
    // The third value is the start folder. Nothing creates "fehlt" in the temporary directory, so
    // the start ends in the message box and the window stays open.
    MigrationDialog dialog(ui, {"\\\\ALT\\SYS:DORVAN", "\\\\neu\\dorvan", m_tmp.path() + "/fehlt"});
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Offline-Migration");
    EXPECT_EQ(dialog.BtnStartMig->text(), "Migration starten");
    EXPECT_EQ(dialog.InpOldPrefix->text(), "\\\\ALT\\SYS:DORVAN");
    saveScreenshot(&dialog, "MigrationDialog");
    ui.answerMsgBox(VbMsg::OK, "ist nicht vorhanden");
    dialog.BtnStartMig->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

/*
 * Tests the dialogs that clean messages, change message properties and empty the trash archives,
 * with their effect on a demo store. A dialog gets a request naming the selected items and the
 * shared context; what it takes over lands in ctx.options.maintenance, from which the next dialog
 * is filled. The recorded ui calls show which boxes appeared and with what text. Counting the
 * mails again after a click shows whether anything was really removed.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "operations/widgets/cleaningdialogs.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screenshots.h"

#include "../operations/operations_fixture.h"
#include "qstring_print.h"

namespace {

/** common/Putz with three mails, selected as one archive in the left pane. */
struct CleaningDialogs : OperationsFixture
{
    // The base SetUp comes first, since the store and ctx are used at once. The profile must be
    // filled as well: ArcCleanDialog refuses to open with an empty one, even if the request names
    // an item.
    void SetUp() override
    {
        OperationsFixture::SetUp();
        putz = make(archive(common()), "Putz");
        mails(putz, 3, 0);
        ctx.session.LeftArchive = archive(common());
        ctx.op.ReportProfile = {0, 1, 3, 1};
    }

    // One selected item, the archive putz given by its ID; currentItem is an index into items, so
    // 0 refers to it.
    CopyMoveRequest request()
    {
        CopyMoveRequest r;
        r.items = {{2, putz, false, "Putz", true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }
    // Opens the archive anew for each count, so the number reflects what a dialog has just
    // removed.
    int messages() { return archive(putz).Items()->Count(); }

    QString putz;
};

TEST_F(CleaningDialogs, FirstOpeningShowsEmptyCriteriaTheLinksAndTheAgeList)
{
    // The callback supplies today's date. Fixing it at 31 March 2024 keeps the end date computed
    // further down independent of the day the test runs.
    ArcCleanDialog dlg(ctx, request(), {}, [] { return QDate(2024, 3, 31); });
    ASSERT_FALSE(dlg.refused());
    EXPECT_EQ(dlg.windowTitle(), "Nachrichten bereinigen");
    const QStringList links = {"Und", "Oder", "Und nicht", "Oder nicht"};
    // The array counts from 0 and the object names from 1, so AndOr[0] is called AndOr1. Every box
    // must offer the same four links and start on Und.
    for (size_t i = 0; i < dlg.AndOr.size(); ++i) {
        SCOPED_TRACE(i + 1);
        QStringList texts;
        for (int k = 0; k < dlg.AndOr[i]->count(); ++k)
            texts << dlg.AndOr[i]->itemText(k);
        EXPECT_EQ(texts, links);
        EXPECT_EQ(dlg.AndOr[i]->currentText(), "Und");
        EXPECT_EQ(dlg.AndOr[i]->objectName(), "AndOr" + QString::number(i + 1));
    }
    // The 55 entries are 31 days followed by 24 months: indexes 0 to 30 hold 1 to 31 days, indexes
    // 31 to 54 hold 1 to 24 months. The singular is used for 1 in both groups.
    ASSERT_EQ(dlg.InpAge->count(), 55);
    EXPECT_EQ(dlg.InpAge->itemText(0), "1 Tag");
    EXPECT_EQ(dlg.InpAge->itemText(1), "2 Tage");
    EXPECT_EQ(dlg.InpAge->itemText(30), "31 Tage");
    EXPECT_EQ(dlg.InpAge->itemText(31), "1 Monat");
    EXPECT_EQ(dlg.InpAge->itemText(54), "24 Monate");
    EXPECT_TRUE(dlg.InpStartDate->text().isEmpty());
    EXPECT_FALSE(dlg.EnViewed->isChecked());
    EXPECT_TRUE(dlg.CancelButton->isDefault());
    EXPECT_EQ(dlg.toolTips()->tipText(dlg.AndOr[3]), "Verknüpfung mit Sektion \"Adressen\"");

    // Choosing an age fills the end date only.
    dlg.InpStartDate->setText("1.1.2024");
    // Setting the index in code does not emit activated, which Qt reserves for a choice by the
    // user, so the signal is sent by hand.
    dlg.InpAge->setCurrentIndex(31);
    Q_EMIT dlg.InpAge->activated(31);
    // One month before 31 March would be 31 February, which is cut back to the last day of that
    // month, the 29th in the leap year 2024.
    EXPECT_EQ(dlg.InpEndDate->text(), "29.02.2024");
    // The typed start date is neither replaced nor reformatted by choosing an age.
    EXPECT_EQ(dlg.InpStartDate->text(), "1.1.2024");
    dlg.show();
    saveScreenshot(&dlg, "arccleandialog");
}

TEST_F(CleaningDialogs, TakeOverRewritesDatesAndKeepsOptionsForTheNextOpening)
{
    {
        ArcCleanDialog dlg(ctx, request());
        dlg.InpStartDate->setText("1.2.2024");
        dlg.InpSubject->setText("Rechnung");
        dlg.AndOr[6]->setCurrentIndex(3);
        // Taking over leaves the dialog open but rewrites the field: 1.2.2024 is read day first
        // and comes back as 01.02.2024, and is stored as midnight on 1 February.
        QTest::mouseClick(dlg.GetButton, Qt::LeftButton);
        EXPECT_EQ(dlg.InpStartDate->text(), "01.02.2024");
        EXPECT_EQ(ctx.options.maintenance->CleanStartDate, QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    }
    // The first dialog is gone by now, so the values can reach this one only through the options
    // in ctx.
    ArcCleanDialog again(ctx, request());
    EXPECT_EQ(again.InpStartDate->text(), "01.02.2024");
    EXPECT_EQ(again.InpSubject->text(), "Rechnung");
    EXPECT_EQ(again.AndOr[6]->currentText(), "Oder nicht");
}

TEST_F(CleaningDialogs, ResetAsksWithNoAsDefault)
{
    ArcCleanDialog dlg(ctx, request());
    dlg.InpFrom->setText("x@y.de");
    dlg.EnErrors->setChecked(true);
    dlg.AndOr[1]->setCurrentIndex(2);
    ui.answerMsgBox(VbMsg::No, "Alle Bereinigungskriterien löschen?");
    QTest::mouseClick(dlg.ResetButton, Qt::LeftButton);
    // With DefaultButton2 on a Yes/No box the default is No, so a hasty Enter keeps the criteria.
    EXPECT_EQ(ui.calls().last().style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);
    EXPECT_EQ(ui.calls().last().title, "Löschen");
    EXPECT_EQ(dlg.InpFrom->text(), "x@y.de");
    ui.answerMsgBox(VbMsg::Yes);
    QTest::mouseClick(dlg.ResetButton, Qt::LeftButton);
    EXPECT_TRUE(dlg.InpFrom->text().isEmpty());
    EXPECT_FALSE(dlg.EnErrors->isChecked());
    for (QComboBox* box : dlg.AndOr) {
        // Resetting selects the first link again and must leave the list itself at four entries,
        // neither emptied nor filled twice.
        EXPECT_EQ(box->count(), 4);
        EXPECT_EQ(box->currentText(), "Und");
    }
}

TEST_F(CleaningDialogs, ABadTakeOverKeepsTheWindowAndCleansNothing)
{
    // enter spoils one field of a dialog that is otherwise valid, and box is the text of the error
    // that must follow.
    struct Row
    {
        const char* name;
        std::function<void(ArcCleanDialog&)> enter;
        const char* box;
    };
    const Row rows[] = {
        {"impossible date", [](ArcCleanDialog& d) { d.InpStartDate->setText("31.02.2024"); }, "Typen unverträglich"},
        {"typed link", [](ArcCleanDialog& d) { d.AndOr[3]->setEditText("Und oder"); },
         "Unbekannte Verknüpfung \"Und oder\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The recorded calls are shared by the rows and have to be cleared, or the check for
        // exactly one box would fail in the second row.
        ui.clear();
        ArcCleanDialog dlg(ctx, request());
        // A usable criterion stands beside the bad value, so the unchanged count of 3 shows that
        // cleaning does not start with the good part alone.
        dlg.InpSubject->setText("bestellung");
        dlg.EnSubArcs->setChecked(true);
        r.enter(dlg);
        dlg.show();
        QTest::mouseClick(dlg.OkButton, Qt::LeftButton);
        ASSERT_EQ(ui.calls().size(), 1);
        EXPECT_EQ(ui.calls()[0].title, "Parameterfehler");
        EXPECT_EQ(ui.calls()[0].text, r.box);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), int(QDialog::Accepted));
        EXPECT_EQ(messages(), 3);
        // An unknown link is reported and the box falls back to Und.
        if (QString(r.name) == "typed link") {
            EXPECT_EQ(dlg.AndOr[3]->currentText(), "Und");
        }
    }
}

TEST_F(CleaningDialogs, OkCleansAtOnce)
{
    ArcCleanDialog dlg(ctx, request());
    dlg.InpSubject->setText("Bestellung 1");
    dlg.show();
    QTest::mouseClick(dlg.OkButton, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    // Of the three mails one matches the subject, which leaves 2.
    EXPECT_EQ(messages(), 2);
    EXPECT_TRUE(ui.calls().last().text.endsWith(" s bereinigt"));
}

TEST_F(CleaningDialogs, NothingSelectedIsRefused)
{
    ctx.op.ReportProfile = {};
    ArcCleanDialog dlg(ctx, request());
    EXPECT_TRUE(dlg.refused());
    // Running a refused dialog returns Rejected without a second message: the one box recorded
    // came from the constructor.
    EXPECT_EQ(dlg.run(), int(QDialog::Rejected));
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_EQ(ui.calls()[0].text, "Es sind keine Objekte zum Bereinigen markiert");
}

TEST_F(CleaningDialogs, ChangeDialogGroupsAllowOneBoxOrNone)
{
    // The stored priority 3 opens the dialog with the low box checked.
    ctx.options.maintenance->ChPriority = 3;
    ChItemProp dlg(ctx, request());
    EXPECT_EQ(dlg.windowTitle(), "Message-Eigenschaften ändern");
    EXPECT_TRUE(dlg.InpPrioLow->isChecked());
    dlg.show();
    QTest::mouseClick(dlg.InpPrioHigh, Qt::LeftButton);
    EXPECT_TRUE(dlg.InpPrioHigh->isChecked());
    EXPECT_FALSE(dlg.InpPrioLow->isChecked());
    // Check boxes serve as a group here: checking one clears its neighbours, but a second click on
    // the checked one clears it too, so the group can end up with no choice. Radio buttons would
    // not allow that.
    QTest::mouseClick(dlg.InpPrioHigh, Qt::LeftButton);
    EXPECT_FALSE(dlg.InpPrioHigh->isChecked() || dlg.InpPrioNorm->isChecked() || dlg.InpPrioLow->isChecked());
    QTest::mouseClick(dlg.InpViewed, Qt::LeftButton);
    QTest::mouseClick(dlg.InpUnviewed, Qt::LeftButton);
    EXPECT_FALSE(dlg.InpViewed->isChecked());
    EXPECT_TRUE(dlg.InpUnviewed->isChecked());
    saveScreenshot(&dlg, "chitemprop");
}

TEST_F(CleaningDialogs, ChangeDialogOpensWithTheOneSelectedMessage)
{
    // The request names the message by its record number, which has meaning only within an
    // archive, so the left pane must show putz.
    ctx.session.LeftArchive = archive(putz);
    const DvItem m = archive(putz).Items()->Item(1).value();
    CopyMoveRequest r;
    r.items = {{3, "R" + QString::number(m.RecordNumber()), false, "m", true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    // This has to run before the dialog is built: it reads the message and puts its properties
    // into the maintenance options, from which the dialog fills its fields and tips.
    ASSERT_TRUE(ShowChangeItemProps(ctx.session, *ctx.options.maintenance, *ctx.options.panes, r));
    ChItemProp dlg(ctx, r);
    EXPECT_EQ(dlg.InpOwner->text(), "Anna Admin");
    EXPECT_EQ(dlg.presentTips()->tipText(dlg.InpOwner), "Aktueller Besitzer: Anna Admin");
    EXPECT_EQ(dlg.InpStatusTime->text(), "01.01.2024 09:10:00");
    EXPECT_EQ(dlg.presentTips()->tipText(dlg.InpStatusTime), "Aktuelle Empfangs-/Sendezeit: 01.01.2024 09:10:00");
    EXPECT_TRUE(dlg.InpViewed->isChecked());
    EXPECT_TRUE(dlg.EnOnlyUnknown->isChecked());
}

TEST_F(CleaningDialogs, ChosenUserAndIgnoredTime)
{
    // Starts with no stored time, so a valid one at the end could come only from the dialog.
    ctx.options.maintenance->ChStatusTime = QDateTime();
    int asked = 0;
    ChItemProp dlg(ctx, request(), {}, [&asked](int caller) -> std::optional<QuickSelResult> {
        asked = caller;
        return QuickSelResult{"Zweiundvierzig", 42};
    });
    dlg.show();
    QTest::mouseClick(dlg.SrcOwner, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg.InpOwner->text(), "Zweiundvierzig");
    // The tip shows the ID as eight hexadecimal digits: 42 is 2A, padded to 0000002A.
    EXPECT_EQ(dlg.InpOwner->toolTip(), "UserID=0x0000002A");
    EXPECT_TRUE(dlg.InpCreator->text().isEmpty());
    // This date does not exist. OK skips it without holding up the rest, so the owner is stored
    // while the time stays invalid.
    dlg.InpStatusTime->setText("31.02.2024");
    // The creator picked with OK but no row: an empty field that names ID 0.
    ChItemProp other(ctx, request(), {}, [](int) -> std::optional<QuickSelResult> { return QuickSelResult{}; });
    other.InpCreator->setText("Alt");
    other.show();
    QTest::mouseClick(other.SrcCreator, Qt::LeftButton);
    EXPECT_TRUE(other.InpCreator->text().isEmpty());
    // The tag stays empty although the tip shows ID 0, and the former text is removed as well.
    EXPECT_TRUE(other.InpCreator->property("tag").toString().isEmpty());
    EXPECT_EQ(other.InpCreator->toolTip(), "UserID=0x00000000");
    other.close();
    QTest::mouseClick(dlg.OkButton, Qt::LeftButton);
    EXPECT_EQ(ctx.options.maintenance->ChOwnerId, "42");
    EXPECT_FALSE(ctx.options.maintenance->ChStatusTime.isValid());
}

TEST_F(CleaningDialogs, TrashDialogStartsUncheckedEveryTime)
{
    // The path is put together from the type 1 archive, the admin's UID and the fixed folders
    // below it.
    const QString trash =
        AddBackslash(srv.GetArchiveByType(1).value().ArchiveID().value()) + tree.adminUid + "/system/trash";
    DvArchive t = archive(trash);
    ASSERT_OK(DemoBuilder::addMails(t, 2));
    {
        TrashClean dlg(ctx, CopyMoveRequest{});
        EXPECT_EQ(dlg.windowTitle(), "Papierkörbe löschen");
        EXPECT_FALSE(dlg.EnPhysDel->isChecked());
        EXPECT_TRUE(dlg.L_Trash->text().endsWith("verloren. "));
        dlg.show();
        saveScreenshot(&dlg, "trashclean");
        // The box is checked before Cancel, so finding it unchecked in the next dialog shows that
        // its state is not kept.
        dlg.EnPhysDel->setChecked(true);
        QTest::mouseClick(dlg.CancelButton, Qt::LeftButton);
        EXPECT_EQ(archive(trash).Items()->Count(), 2);
    }
    TrashClean dlg(ctx, CopyMoveRequest{});
    EXPECT_FALSE(dlg.EnPhysDel->isChecked());
    dlg.show();
    QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
    EXPECT_EQ(archive(trash).Items()->Count(), 0);
    // The message counts trash archives, not mails: two mails were removed here, yet the number is
    // 3.
    EXPECT_EQ(ui.calls().last().text, "3 Papierkörbe geleert");
}

} // namespace

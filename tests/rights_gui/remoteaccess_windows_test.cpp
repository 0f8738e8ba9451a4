/*
 * Drives the dialogs for remote access and for reminder entries as a user would, by clicks and
 * typed text, and checks what reaches the options, the callbacks and the file. The first tests
 * build a dialog directly and hand it lambdas that count or record calls. The UserNotifier tests
 * go through EditUserNotifier, which blocks while its window is open. They therefore register a
 * whenModal callback and script the message box answers before calling it, and the callback has to
 * close the window. What the user's file holds afterwards is compared byte for byte or by its
 * parts.
 */
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"
#include "rights/notifier.h"
#include "rights/remoteaccess.h"
#include "rights/widgets/notifierwindows.h"
#include "rights/widgets/remoteaccessdialog.h"

#include "demo_session.h"
#include "file_bytes.h"
#include "modal_helpers.h"
#include "qstring_print.h"
#include "recording_errorlog.h"
#include "rights/rightsoptions.h"
#include "screenshots.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ChRemoteAcc, ModesEnableTheirControlsAndTakeOverStoresWithoutRunning)
{
    // Both dialogs of this test work on the one context: what the first stores in
    // ctx.options.rights is what the second loads.
    AppContext ctx;
    int runs = 0;
    ChRemoteAcc dialog(ctx, [&runs] { ++runs; });
    // A child widget counts as visible only once its window is shown, so without this the check
    // that L_And is hidden would pass for the wrong reason and the later one that it is visible
    // would fail.
    dialog.show();
    saveScreenshot(&dialog, "chremoteacc");
    EXPECT_EQ(dialog.windowTitle(), u"Remote Access bearbeiten"_s);
    // Loaded from the defaults: start-archive credentials, only configured archives by access.ini.
    EXPECT_TRUE(dialog.OptUseStartArc->isChecked());
    EXPECT_TRUE(dialog.OptAccIni->isEnabled());
    EXPECT_FALSE(dialog.L_And->isVisible());
    EXPECT_FALSE(dialog.InpNewUserName->isEnabled());

    struct Row
    {
        QRadioButton* option;
        bool credentialsOptions;
        bool newData;
    };
    // OptUseStartArc is already checked on loading. With OptNewAcc clicked first, the click on
    // OptUseStartArc is a real change of mode and not a click on the button already chosen.
    for (const Row& r : {Row{dialog.OptNewAcc, true, true}, Row{dialog.OptUseStartArc, true, false},
                         Row{dialog.OptAccOn, false, false}, Row{dialog.OptAccOff, false, false},
                         Row{dialog.OptDelAcc, false, false}}) {
        SCOPED_TRACE(r.option->objectName().toStdString());
        r.option->click();
        EXPECT_EQ(dialog.EnActivate->isEnabled(), r.credentialsOptions);
        EXPECT_EQ(dialog.EnNewArcIni->isEnabled(), r.credentialsOptions);
        EXPECT_EQ(dialog.InpNewPassword->isEnabled(), r.newData);
        EXPECT_EQ(dialog.F_NewRemAcc->isEnabled(), r.newData);
        EXPECT_TRUE(dialog.EnSubArcs->isEnabled());
    }
    dialog.EnOnlyEnabledArcs->click();
    EXPECT_FALSE(dialog.OptAccIni->isEnabled());
    EXPECT_FALSE(dialog.L_OptAcc->isEnabled());
    // This puts the box back as it was. The options it governs have to be enabled again before the
    // next click, since click() does nothing on a disabled button.
    dialog.EnOnlyEnabledArcs->click();
    dialog.OptArcIni->click();
    EXPECT_TRUE(dialog.L_And->isVisible());

    dialog.OptNewAcc->click();
    dialog.InpNewUserName->setText(u"bob"_s);
    dialog.InpNewPassword->setText(u"geheim"_s);
    EXPECT_EQ(dialog.InpNewPassword->echoMode(), QLineEdit::Password);
    saveScreenshot(&dialog, "chremoteacc-new");
    // GetButton stores the input but neither runs the callback nor closes the window, which is why
    // runs is still 0 here and reaches exactly 1 through OK in the second dialog.
    dialog.GetButton->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(ctx.options.rights->RemoteAccNewAcc);
    EXPECT_FALSE(ctx.options.rights->RemoteAccUseStartArc);
    EXPECT_TRUE(ctx.options.rights->RemoteAccArcIni);
    EXPECT_EQ(ctx.options.rights->RemoteAccUserName, u"bob"_s);

    // The next opening shows what was taken over; OK runs once and closes.
    dialog.close();
    ChRemoteAcc again(ctx, [&runs] { ++runs; });
    again.show();
    EXPECT_TRUE(again.OptNewAcc->isChecked());
    EXPECT_TRUE(again.InpNewUserName->isEnabled());
    // text() returns the real characters even though the field shows them masked.
    EXPECT_EQ(again.InpNewPassword->text(), u"geheim"_s);
    again.OKButton->click();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(again.isVisible());
}

TEST(ChRemoteAcc, OkWithAPasswordArchiveIniCannotHoldSaysSoAndStaysOpen)
{
    AppContext ctx;
    ScriptedUi ui;
    // Set before OK is clicked, because the message about the password is expected to arrive at
    // this scripted ui.
    ctx.ui = &ui;
    int runs = 0;
    ChRemoteAcc dialog(ctx, [&runs] { ++runs; });
    dialog.show();
    dialog.OptNewAcc->click();
    dialog.InpNewUserName->setText(u"bob"_s);
    // The letters fit into Windows-1252, the key symbol does not, so this one character is enough
    // to have the whole password refused.
    dialog.InpNewPassword->setText(u"geheim🔑"_s);
    ui.answerMsgBox(VbMsg::OK, u"Das Passwort enthält Zeichen außerhalb des Zeichensatzes Windows-1252"_s);
    dialog.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(dialog.isVisible());
    // Corrected, OK runs.
    dialog.InpNewPassword->setText(u"geheim"_s);
    dialog.OKButton->click();
    EXPECT_EQ(runs, 1);
}

TEST(RemindCfg, OkAppliesAndStaysOpenThePickerFillsTheField)
{
    AppContext ctx;
    struct Call
    {
        QString path;
        bool active, remove;
    };
    QList<Call> calls;
    // The last argument stands in for the archive picker. It appends to the start path it is
    // given, so "Allgemein" in the field must come back as "Allgemein/Vertrieb"; that also shows
    // the picker is started with the field's current text.
    RemindCfg dialog(
        ctx.settings,
        [&calls](const QString& p, bool a, bool r) {
            calls.append({p, a, r});
        },
        [](const QString& start) -> std::optional<QString> { return start + u"/Vertrieb"_s; });
    dialog.show();
    saveScreenshot(&dialog, "remindcfg");
    EXPECT_EQ(dialog.windowTitle(), u"Notifier Konfiguration"_s);
    EXPECT_TRUE(dialog.EnAdd->isChecked());
    EXPECT_TRUE(dialog.EnActState->isChecked());
    dialog.InpNewRemind->setText(u"Allgemein"_s);
    dialog.SrcArc->click();
    EXPECT_EQ(dialog.InpNewRemind->text(), u"Allgemein/Vertrieb"_s);
    dialog.OKButton->click();
    // EnDel selects removal and the click on EnActState takes its tick away, so the second OK must
    // report active false and remove true for the same path.
    dialog.EnDel->click();
    dialog.EnActState->click();
    dialog.OKButton->click();
    EXPECT_TRUE(dialog.isVisible());
    // Stops the test here if a call is absent, as calls[0] and calls[1] would otherwise be read
    // out of range.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].path, u"Allgemein/Vertrieb"_s);
    EXPECT_TRUE(calls[0].active && !calls[0].remove);
    EXPECT_TRUE(!calls[1].active && calls[1].remove);
}

namespace {

// Logs on to a demo session and picks the first archive below the root as the user whose reminder
// file is edited. SetUp also keeps the file's bytes, so that a test can show that a failed save
// left them alone.
class UserNotifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion inside a helper only leaves the helper; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        // The key ADDCOMMONIN_DEMO expected in the written files ends in this name.
        ctx.session.ServerName = u"DEMO"_s;
        auto root = tree.admin.GetArchiveByType(1);
        ASSERT_TRUE(root.has_value());
        auto subs = root->SubArchives();
        ASSERT_TRUE(subs.has_value() && subs->Count() > 0);
        user = subs->Item(0)->ArchiveID().value();
        // The last part of the path, "c" for "a/b/c"; the window title is expected to show it.
        userName = subs->Item(0)->FullPath().value().section(u'/', -1);
        file = RemindIniPath(user);
        original = readBytes(file);
    }

    // Gives one string per line of the list, "[x] path" if ticked and "[ ] path" otherwise, so
    // that order, tick and path are compared in one go.
    static QStringList texts(const QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << (list->topLevelItem(i)->checkState(0) == Qt::Checked ? u"[x] "_s : u"[ ] "_s)
                       + list->topLevelItem(i)->text(0);
        return out;
    }

    DemoSession demo;
    // Bound to a part of demo, so demo has to be declared before it: members are initialised in
    // the order of their declaration.
    DemoTree& tree = demo.tree;
    AppContext ctx;
    ScriptedUi ui;
    RecordingErrorLog log;
    QString user, userName, file;
    QByteArray original;
};

} // namespace

TEST_F(UserNotifier, ShowsTheWatchedArchivesAndSavesTheTicks)
{
    const QString inbox = tree.admin.GetArchive(tree.adminIn)->FullPath().value();
    const QString common = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s)->FullPath().value();
    QStringList shown;
    QByteArray afterSave;
    whenModal<UserReminder>([&](UserReminder* w) {
        saveScreenshot(w, "userreminder");
        EXPECT_EQ(w->windowTitle(), u"Notifier "_s + userName);
        // Copied out while the window is open, because the expected order is only worked out after
        // EditUserNotifier has returned.
        shown = texts(w->ArcList);
        // Nothing changed: leaving asks nothing.
        w->SaveChanges();
        EXPECT_TRUE(ui.calls(ScriptedUi::Kind::MsgBox).isEmpty());
        for (int i = 0; i < w->ArcList->topLevelItemCount(); ++i)
            w->ArcList->topLevelItem(i)->setCheckState(0, Qt::Checked);
        ui.answerMsgBox(VbMsg::Yes, u"Änderungen speichern ?"_s);
        // Leaving with changes asks the question scripted just above; Yes saves, and closing lets
        // EditUserNotifier return.
        w->MnExit->trigger();
    });
    EditUserNotifier(ctx, ui, user, {}, nullptr);
    // Sorted by path, the inactive one unticked.
    QStringList paths{inbox, common};
    paths.sort();
    // The paths depend on the demo tree, so the tick is derived from the sorting: with the inbox
    // first the list must read "[x] inbox", "[ ] common", else "[ ] common", "[x] inbox".
    const QString mark = paths[0] == inbox ? u"[x] "_s : u"[ ] "_s;
    EXPECT_EQ(shown, (QStringList{mark + paths[0], (mark == u"[x] "_s ? u"[ ] "_s : u"[x] "_s) + paths[1]}));
    // Both now active, in list order, the native folder of the common archive restored whole.
    const QByteArray written = readBytes(file);
    EXPECT_TRUE(written.contains(QByteArray("=" + (tree.archiveRoot + u"/common"_s).toUtf8() + "\r\n")));
    // With every line ticked, no entry may have a value that begins with a minus.
    EXPECT_FALSE(written.contains("=-"));
    EXPECT_TRUE(written.startsWith("[ArchivePath]\r\nArchive0="));
    EXPECT_TRUE(written.contains("\r\nArchive1="));
    EXPECT_TRUE(written.endsWith("\r\n\r\n[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n"));
}

TEST_F(UserNotifier, AFailedSaveKeepsTheChangesAndLeavingAsksAgain)
{
    whenModal<UserReminder>([&](UserReminder* w) {
        w->AddNewReminderEntry(tree.admin.GetArchive(tree.vertrieb)->FullPath().value());
        ui.answerMsgBox(VbMsg::Yes, u"Änderungen speichern ?"_s);
        {
            // The inner block ends the fault before the window is left, so it covers this one save
            // alone.
            const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
            w->MnSaveReminder->trigger();
        }
        EXPECT_TRUE(w->changed());
        ui.answerMsgBox(VbMsg::No, u"Änderungen speichern ?"_s);
        w->MnExit->trigger();
    });
    EditUserNotifier(ctx, ui, user, {}, nullptr);
    QStringList boxes;
    for (const auto& c : ui.calls(ScriptedUi::Kind::MsgBox))
        boxes << c.text;
    ASSERT_EQ(boxes.size(), 3);
    // Three boxes are recorded though only two answers were scripted: the question of the save,
    // this error naming the file, and the question on leaving. The last one appears because the
    // failed save left changed() true.
    EXPECT_EQ(boxes[1], u"Fehler beim Erstellen von "_s + user + u"/dvremind.ini"_s);
    EXPECT_EQ(boxes[2], u"Änderungen speichern ?"_s);
    EXPECT_EQ(readBytes(file), original);
}

TEST_F(UserNotifier, AMissingFileIsOfferedAndWrittenFromTheDefaults)
{
    QFile::remove(file);
    ui.answerMsgBox(VbMsg::No, u"DVREMIND.INI existiert nicht. Neu anlegen ?"_s);
    // With No as the answer no window is expected, so no whenModal callback is registered, and the
    // file must stay absent.
    EditUserNotifier(ctx, ui, user, {}, nullptr);
    EXPECT_FALSE(QFile::exists(file));

    const QString vertrieb = tree.admin.GetArchive(tree.vertrieb)->FullPath().value();
    ui.answerMsgBox(VbMsg::Yes, u"DVREMIND.INI existiert nicht. Neu anlegen ?"_s);
    whenModal<UserReminder>([&](UserReminder* w) {
        EXPECT_EQ(w->windowTitle(), u"Notifier "_s + userName + u" Neu"_s);
        EXPECT_EQ(w->ArcList->topLevelItemCount(), 0);
        // The same archive twice gives two lines.
        w->AddNewReminderEntry(vertrieb);
        w->AddNewReminderEntry(vertrieb);
        ui.answerMsgBox(VbMsg::Yes, u"Änderungen speichern ?"_s);
        w->MnExit->trigger();
    });
    EditUserNotifier(ctx, ui, user, {}, nullptr);
    const QByteArray folder = tree.vertrieb.toUtf8();
    // Compared whole: the two equal entries are numbered 0 and 1 and not merged, and the second
    // section is there although no earlier file supplied it.
    EXPECT_EQ(readBytes(file), "[ArchivePath]\r\nArchive0=" + folder + "\r\nArchive1=" + folder
                                   + "\r\n\r\n[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n");
}

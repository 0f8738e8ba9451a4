#include "../startup/startup_fixture.h"
#include "../support/modal_helpers.h"
#include "commands/commandrouter.h"
#include "common/busystate.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/programhost.h"
#include "startup/widgets/dornoptions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

class OptionsSessionTest : public StartupFixture
{};

// The options dialog against the real start-up: "Speichern" writes the store, "Standard" empties
// it and restarts into a new main window with the defaults.
TEST_F(OptionsSessionTest, SaveWritesTheStoreAndStandardRestartsWithDefaults)
{
    ProgramHost programHost;
    Startup s(ctx, *store, programHost, QString(), lock.get());
    programHost.setStartup(&s);
    EXPECT_EQ(ctx.sessionPort, &s);
    s.Main();
    ASSERT_FALSE(s.ended());
    FrmMain* main = programHost.mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(ctx.settings.DisplayArcSize);

    const SettingValue missing = SettingValue::other(QStringLiteral("<missing>"));
    {
        DornOptions dialog(ctx);
        dialog.show();
        dialog.EnDispArcSize->setChecked(false);
        ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Einstellungen speichern ?"));
        dialog.Saveopt->click();
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_FALSE(ctx.settings.DisplayArcSize);
    EXPECT_NE(user(QStringLiteral("Options"), QStringLiteral("DisplayArcSize")), missing);
    EXPECT_TRUE(IsIdle());

    // OK with a user's folder as the parent: the old work folder goes, the user's folder and its
    // file stay, and the new work folder is the program's own inside it.
    const QString oldWork = ctx.session.TempFolder;
    const QString userFolder = path(QStringLiteral("Eigene"));
    QDir().mkpath(userFolder);
    QFile keep(userFolder + QStringLiteral("/bleibt.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    {
        DornOptions dialog(ctx);
        dialog.show();
        dialog.InpTempDir->setText(userFolder);
        dialog.OKButton->click();
    }
    EXPECT_FALSE(QFileInfo::exists(oldWork));
    EXPECT_EQ(ctx.session.TempFolder, userFolder + QStringLiteral("/$$MoxDesk/"));
    EXPECT_TRUE(WorkFolder::isMarked(userFolder + QStringLiteral("/$$MoxDesk")));
    EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("/bleibt.txt")));

    {
        DornOptions dialog(ctx);
        dialog.show();
        ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Alle Einstellungen auf Standardwerte setzen"));
        dialog.SetDefault->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.ended());
    FrmMain* after = programHost.mainWindow();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, main);
    EXPECT_FALSE(ctx.session.Restarting);
    EXPECT_TRUE(ctx.settings.DisplayArcSize) << "the restart loaded the defaults";
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    ctx.settings.AutoSaveSettings = false;
    after->close();
    EXPECT_TRUE(s.ended());
    EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("/bleibt.txt")));
}

// "Standard" chosen in the dialog the options command opened: the window that ran the command is
// unloaded under it, and the command must not touch it afterwards.
TEST_F(OptionsSessionTest, StandardThroughTheOptionsCommandRestartsSafely)
{
    ProgramHost programHost;
    Startup s(ctx, *store, programHost, QString(), lock.get());
    programHost.setStartup(&s);
    s.Main();
    ASSERT_FALSE(s.ended());
    FrmMain* main = programHost.mainWindow();
    ASSERT_NE(main, nullptr);

    bool clicked = false;
    ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Alle Einstellungen auf Standardwerte setzen"));
    whenModal<DornOptions>([&](DornOptions* dialog) {
        clicked = true;
        dialog->SetDefault->click();
    });
    main->router().trigger(CommandId::ShowOptions);
    EXPECT_TRUE(clicked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FrmMain* after = programHost.mainWindow();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, main);
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    ctx.settings.AutoSaveSettings = false;
    after->close();
    EXPECT_TRUE(s.ended());
}

} // namespace

#include "../startup/startup_fixture.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "mainwindow/programhost.h"
#include "modal_helpers.h"
#include "platform/ui/widgets/vblistview.h"
#include "startup/widgets/chdvserver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

class ChDvServerTest : public StartupFixture
{};

TEST_F(ChDvServerTest, ControlsListAndDefaultButton)
{
    Startup& s = startup();
    ctx.session.ServerName = QStringLiteral("DEMO");
    ctx.settings.ServerList = {QStringLiteral("DEMO"), QString(), QStringLiteral("ZWEI")};
    ChDvServer dialog(s);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DvHost-Server wechseln"));
    EXPECT_EQ(dialog.L_SrvName->text(), QStringLiteral("Servername :"));
    EXPECT_EQ(dialog.SrvName->currentText(), QStringLiteral("DEMO"));
    EXPECT_EQ(dialog.SrvName->count(), 2);
    EXPECT_EQ(dialog.SrvName->itemText(1), QStringLiteral("ZWEI"));
    EXPECT_EQ(dialog.m_toolTips->tipText(dialog.SrvName), QStringLiteral("Name des Dorvan Hosts angeben."));
    EXPECT_EQ(dialog.CancelButton->text(), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(dialog.CancelButton->isDefault());
    EXPECT_FALSE(dialog.OkButton->isDefault());

    dialog.show();
    QTest::keyClicks(dialog.SrvName->lineEdit(), QStringLiteral("X"));
    EXPECT_TRUE(dialog.OkButton->isDefault());
    EXPECT_FALSE(dialog.CancelButton->isDefault());
}

TEST_F(ChDvServerTest, OkTakesTheTypedServerAndEscCancels)
{
    Startup& s = startup();
    ctx.session.ServerName = QStringLiteral("DEMO");
    {
        ChDvServer dialog(s);
        dialog.show();
        dialog.SrvName->setEditText(QStringLiteral("zwei"));
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        EXPECT_TRUE(dialog.changeRequested());
        EXPECT_EQ(ctx.session.ServerName, QStringLiteral("zwei"));
    }
    {
        ChDvServer dialog(s);
        dialog.show();
        dialog.SrvName->setEditText(QString());
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        EXPECT_EQ(ctx.session.ServerName, QStringLiteral("zwei")); // an empty box keeps the server
    }
    {
        ChDvServer dialog(s);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.changeRequested());
    }
}

TEST_F(ChDvServerTest, ProgramHostRunsTheMainWindowAndTheServerChange)
{
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MajorVersion"), qint32(1));
    store->SaveUserSetting(QStringLiteral("Information"), QStringLiteral("MinorVersion"), qint32(52));
    ProgramHost programHost;
    Startup s(ctx, *store, programHost, QString(), lock.get());
    programHost.setStartup(&s);
    s.Main();
    ASSERT_FALSE(s.ended());
    FrmMain* main = programHost.mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("MOX Desk 1.52 - Anna Admin (anna@example.invalid)"));
    EXPECT_TRUE(main->InterchangeTimer->isActive());
    EXPECT_EQ(main->InterchangeTimer->interval(), 1000);
    EXPECT_GT(main->controls()->LMOXView->listModel()->count(), 0);

    // The server change from the menu: OK on the same server restarts into a new main window.
    // The dialog's load pumps events (SetBusy) before it shows: the click waits until it is up.
    bool clicked = false;
    whenModal<ChDvServer>([&clicked](ChDvServer* d) {
        clicked = true;
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    main->MnChangeServer->trigger();
    EXPECT_TRUE(clicked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.ended());
    FrmMain* after = programHost.mainWindow();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, main);
    EXPECT_FALSE(ctx.session.LogonFailed);

    // The close box ends the program through the shutdown, which saves.
    after->close();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(user(QStringLiteral("Options"), QStringLiteral("LastUsedServer")), SettingValue(QStringLiteral("DEMO")));
}

// The main window refers to its start-up: it must not outlive it, closed or waiting for its deferred
// delete, or a later modal window (another start-up's) reaches it through its event filter.
TEST_F(ChDvServerTest, TheMainWindowGoesWithItsStartup)
{
    const struct
    {
        const char* name;
        std::function<void(Startup&, FrmMain&)> end;
    } cases[] = {
        {"closed by the user", [](Startup&, FrmMain& main) { main.close(); }},
        {"unloaded, its delete pending", [](Startup& s, FrmMain&) { s.ConfirmExit(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<FrmMain> main;
        {
            ProgramHost programHost;
            Startup s(ctx, *store, programHost, QString(), lock.get());
            programHost.setStartup(&s);
            s.Main();
            ASSERT_FALSE(s.ended());
            main = programHost.mainWindow();
            ASSERT_NE(main, nullptr);
            ctx.settings.AutoSaveSettings = false;
            c.end(s, *main);
            EXPECT_TRUE(s.ended());
        }
        EXPECT_TRUE(main.isNull());
        EXPECT_EQ(ctx.mainWindow, nullptr);
    }
}

// An end before or after the event loop (the main window closed in a test, a batch start) leaves
// nothing to quit: later loops of the process must still run.
TEST_F(ChDvServerTest, AnEndOutsideTheEventLoopLeavesLaterLoopsRunning)
{
    ProgramHost programHost;
    programHost.EndProgram(3);
    QDialog later;
    QTimer::singleShot(0, &later, [&later] { later.done(7); });
    EXPECT_EQ(later.exec(), 7);
}

} // namespace

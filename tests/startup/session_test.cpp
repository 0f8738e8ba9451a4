/*
 * Runs a Startup against the fixture's demo servers and checks logon, server change, restart and
 * exit through the session fields, the settings store, the message boxes and the fake host's
 * records. A test first seeds the store, the login name and the answers to coming message boxes,
 * because the start-up reads them while it runs. It then either calls started(), which runs Main()
 * and expects a main window, or takes a bare startup() and calls single steps itself. The session
 * lives in ctx and the settings in store, so both carry over when a test builds a second start-up.
 */
#include "startup_fixture.h"

namespace {

using Sec = QString;
const QString kOptions = QStringLiteral("Options");
const QString kGlobal = QStringLiteral("GlobalSettings");
const QString kServer = QStringLiteral("ServerSettings_DEMO");

class LogonTest : public StartupFixture
{};

TEST_F(LogonTest, CaptionNamesUserAndOfflineSession)
{
    started();
    EXPECT_EQ(m_startup->BuildWindowTitle(), QStringLiteral("MOX Desk 1.52 - Anna Admin (anna@example.invalid)"));
    EXPECT_EQ(host->mainWindowsShown, 1);
    EXPECT_TRUE(host->timerRunning);

    // The next start takes its server from LastUsedServer, so the name has to be stored before it.
    // The suite set-up gave MOBIL's server.ini another Product value, and the caption then ends in
    // the two extra words.
    store->SaveUserSetting(kOptions, QStringLiteral("LastUsedServer"), QStringLiteral("MOBIL"));
    started();
    EXPECT_EQ(ctx.session.ServerName, QStringLiteral("MOBIL"));
    EXPECT_EQ(m_startup->BuildWindowTitle(),
              QStringLiteral("MOX Desk 1.52 - Anna Admin (anna@example.invalid) Mobil Offline"));
}

TEST_F(LogonTest, ForceStandardRightsTable)
{
    const struct
    {
        const char* name;
        std::optional<QString> stored;
        qint32 rights;
        // Forcing clears 0x1010 and sets 0x200: 0x1010 becomes 0x200, while 0xFFFFFFFF becomes
        // 0xFFFFEFEF, where 0x200 was set already. Only the stored text "1" switches it on.
        qint32 forced;
    } cases[] = {
        {"admin forced", "1", 0x1010, 0x200},
        {"all bits", "1", qint32(0xFFFFFFFF), qint32(0xFFFFFFFF & ~0x1010)},
        {"off", "0", 0x1010, 0x1010},
        {"yes is not on", "yes", 0x1010, 0x1010},
        {"missing", std::nullopt, 0x1010, 0x1010},
    };
    Startup& s = startup();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by all rows, so the row without a value has to delete what the row
        // before it saved.
        if (c.stored)
            store->SaveMachineSetting(kOptions, QStringLiteral("ForceStandardRights"), *c.stored);
        else
            store->DeleteMachineSetting(kOptions, QStringLiteral("ForceStandardRights"));
        ctx.session.UserRights = c.rights;
        ctx.session.OriginalUserRights = c.rights;
        s.ApplyForceStandardRights();
        EXPECT_EQ(ctx.session.UserRights, c.forced);
        EXPECT_EQ(ctx.session.OriginalUserRights, c.rights);
        // A missing value compares unequal to "1", so the same expression also expects false for
        // the row that stores nothing.
        EXPECT_EQ(ctx.session.ForceStandardRights, c.stored == QStringLiteral("1"));
    }
}

TEST_F(LogonTest, RootArchiveFollowsTheForcedRights)
{
    Startup& s = startup();
    // Main() does not run here, so the test names the server itself before it logs on.
    ctx.session.ServerName = QStringLiteral("DEMO");
    ASSERT_TRUE(s.LogonDvHost());
    EXPECT_EQ(ctx.session.RootArchive.ArchiveID().value_or(QString()), demo().archiveRoot);
    EXPECT_EQ(ctx.session.UserRights, 0x1010);

    store->SaveMachineSetting(kOptions, QStringLiteral("ForceStandardRights"), QStringLiteral("1"));
    // A second logon on the same start-up reads the switch afresh: the rights drop from 0x1010 to
    // 0x200, the original rights stay, and the root archive moves from the archive root down to
    // the user's own folder below it.
    ASSERT_TRUE(s.LogonDvHost());
    EXPECT_EQ(ctx.session.UserRights, 0x200);
    EXPECT_EQ(ctx.session.OriginalUserRights, 0x1010);
    EXPECT_EQ(ctx.session.RootArchive.ArchiveID().value_or(QString()),
              demo().archiveRoot + QStringLiteral("/user/") + demo().adminUid);
}

TEST_F(LogonTest, ServerListTable)
{
    const struct
    {
        const char* name;
        QStringList before;
        QString server;
        QStringList after;
    } cases[] = {
        {"known server stays in place", {"A", "B", "C"}, "b", {"A", "B", "C"}},
        {"new server first", {"A", "B", "C"}, "D", {"D", "A", "B", "C"}},
        {"full list drops the tenth",
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
         "K",
         {"K", "A", "B", "C", "D", "E", "F", "G", "H", "I"}},
        {"trimmed and upper-cased", {"A"}, "srv01 ", {"SRV01", "A"}},
    };
    Startup& s = startup();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All ten slots are written each time; value(i) gives an empty string past the end of the
        // list, which wipes the entries of the previous row.
        for (int i = 0; i < 10; ++i)
            store->SaveUserSetting(kGlobal, QStringLiteral("DvServer%1").arg(i), c.before.value(i));
        s.LoadServerList();
        ctx.session.ServerName = c.server;
        // This works on the list just read by LoadServerList(). The name "b" matches "B" without
        // regard to case and moves nothing; "K" goes in front of ten names and pushes "J" out.
        s.UpdateServerList();
        QStringList after;
        for (int i = 0; i < 10; ++i)
            after << store->GetUserSetting(kGlobal, QStringLiteral("DvServer%1").arg(i), QString()).toString();
        // Only empty slots at the end are cut, so {"D", "A", "B", "C"} is compared without its six
        // unused slots, while a gap inside the list would still show up as a difference.
        while (!after.isEmpty() && after.last().isEmpty())
            after.removeLast();
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(LogonTest, ServerListIsNotWrittenBeforeItWasRead)
{
    store->SaveUserSetting(kGlobal, QStringLiteral("DvServer0"), QStringLiteral("OTHER"));
    Startup& s = startup();
    ctx.session.ServerName = QStringLiteral("DEMO");
    // LoadServerList() has not been called, so the logon must leave the stored list alone. Writing
    // it now would replace OTHER with a list that never contained it.
    ASSERT_TRUE(s.LogonDvHost());
    EXPECT_EQ(user(kGlobal, QStringLiteral("DvServer0")), SettingValue(QStringLiteral("OTHER")));
    EXPECT_EQ(user(kGlobal, QStringLiteral("DvServer1")).kind(), SettingValue::Kind::Other);
}

TEST_F(LogonTest, NoDvHostUserEndsWithoutWindowOrShutdown)
{
    qputenv("MOXDESK_LOGIN", "nobody");
    ui.answerMsgBox(1, QStringLiteral("nicht als DvHost-Benutzer"));
    Startup& s = startup();
    s.Main();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(ui.messages(),
              QStringList{QStringLiteral("Der aktuelle Benutzer ist nicht als DvHost-Benutzer eingetragen!")});
    EXPECT_EQ(ui.calls().first().title, QStringLiteral("MOX Desk - Abbruch"));
    EXPECT_EQ(host->mainWindowsShown, 0);
    // A stored version would be a number; kind Other is the fallback of user() for a missing key,
    // so the refused start has written no version.
    EXPECT_EQ(user(QStringLiteral("Information"), QStringLiteral("MajorVersion")).kind(), SettingValue::Kind::Other);
}

TEST_F(LogonTest, FailedLogonCancelEnds)
{
    store->SaveUserSetting(kOptions, QStringLiteral("LastUsedServer"), QStringLiteral("NOPE"));
    ui.answerMsgBox(1);
    Startup& s = startup();
    // The callback is set after startup(), which creates a new host each time. ConfirmExit(false)
    // ends without a question, which is why the logon failure is the only message.
    host->onChDvServer = [&] { s.ConfirmExit(false); };
    s.Main();
    EXPECT_EQ(ui.messages(), QStringList{QStringLiteral("Die Anmeldung am DvHost ist fehlgeschlagen!")});
    EXPECT_EQ(ui.calls().first().title, QStringLiteral("MOX Desk - Anmeldung"));
    EXPECT_TRUE(ctx.session.LogonFailed);
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(host->mainWindowsShown, 0);
}

TEST_F(LogonTest, FailedLogonOkRestartsOnTheTypedServer)
{
    store->SaveUserSetting(kOptions, QStringLiteral("LastUsedServer"), QStringLiteral("NOPE"));
    ui.answerMsgBox(1);
    Startup& s = startup();
    // The dialog runs inside Main(), so the server change restarts the session while the first,
    // failed logon is still on the call stack. The typed "demo" ends up as "DEMO", and only the
    // successful pass shows a window.
    host->onChDvServer = [&] {
        ctx.session.ServerName = QStringLiteral("demo");
        s.ChangeDorvanServer();
    };
    s.Main();
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(host->mainWindowsShown, 1);
    EXPECT_EQ(ctx.session.ServerName, QStringLiteral("DEMO"));
    EXPECT_FALSE(ctx.session.Restarting);
    EXPECT_TRUE(ui.done());
}

TEST_F(LogonTest, ServerChangeToARefusingServerFallsBackToThePreviousOne)
{
    Startup& s = started();
    ui.answerMsgBox(1, QStringLiteral("Die Anmeldung an NOPE ist fehlgeschlagen !"));
    ctx.session.ServerName = QStringLiteral("NOPE");
    // The result is false although the program goes on: it reports the refused change, not the
    // state of the session. The second main window belongs to the return to DEMO.
    EXPECT_FALSE(s.ChangeDorvanServer());
    EXPECT_EQ(ui.calls().first().title, QStringLiteral("Logon"));
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(ctx.session.ServerName, QStringLiteral("DEMO"));
    EXPECT_EQ(host->mainWindowsShown, 2);
}

TEST_F(LogonTest, DismissedDialogInARestartGivesNoSession)
{
    Startup& s = started();
    ASSERT_EQ(ctx.session.UserRights, 0x1010);
    // Every logon is refused; the dialog is dismissed (deactivated) without a choice.
    ctx.session.ServerName = QStringLiteral("NOPE");
    ctx.session.Restarting = true;
    ui.answerMsgBox(1);
    // With no callback set, the dialog returns without a choice. The logon then has to clear what
    // the earlier one left behind, so the rights go from 0x1010 to 0 and the archive and session
    // become null.
    EXPECT_FALSE(s.LogonDvHost());
    EXPECT_EQ(ctx.session.UserRights, 0);
    EXPECT_TRUE(ctx.session.RootArchive.isNull());
    EXPECT_TRUE(ctx.session.DvSession.isNull());

    // The restart ends the program instead of running on without a session.
    ui.answerMsgBox(1);
    s.RestartSession();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(host->mainWindowsShown, 1);
}

TEST_F(LogonTest, ExitAsksFirst)
{
    Startup& s = started();
    ui.answerMsgBox(VbMsg::No, QStringLiteral("MOX Desk wirklich beenden?"));
    s.ConfirmExit(true);
    EXPECT_FALSE(s.ended());
    EXPECT_TRUE(host->mainLoaded);
    EXPECT_EQ(ui.calls().first().title, QStringLiteral("Ende"));
    EXPECT_EQ(ui.calls().first().style, VbMsg::YesNo | VbMsg::Question);

    ui.answerMsgBox(VbMsg::Yes);
    // After Yes the host unloads the main window, which calls ShutDown(), and that is what stores
    // LastUsedServer.
    s.ConfirmExit(true);
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(host->mainLoaded);
    EXPECT_EQ(user(kOptions, QStringLiteral("LastUsedServer")), SettingValue(QStringLiteral("DEMO")));
}

TEST_F(LogonTest, MigrationModeIsRefusedBesideARunningInstance)
{
    // This second lock on the fixture's runtime folder plays the other running instance. It must
    // be held before Main() and released before the second start.
    InstanceLock running(path(QStringLiteral("runtime")));
    ASSERT_TRUE(running.tryLock());
    ui.answerMsgBox(1);
    // The switch counts despite the blanks around it and the capitals; the plain lower-case form
    // below is taken the same way.
    Startup& s = startup(QStringLiteral("  -MIGRATE "));
    s.Main();
    EXPECT_EQ(ui.messages(), QStringList{QStringLiteral("Im Migrationsmode ist der Mehrfachstart nicht erlaubt.")});
    EXPECT_EQ(ui.calls().first().title, QStringLiteral("Fehler"));
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(host->calls.contains(QStringLiteral("ShowMigrationDialog")));

    running.unlock();
    // This replaces both the start-up and its host, so s must not be used any more and host->calls
    // holds only the calls of the new start.
    Startup& alone = startup(QStringLiteral("-migrate"));
    alone.Main();
    EXPECT_TRUE(host->calls.contains(QStringLiteral("ShowMigrationDialog")));
    EXPECT_TRUE(alone.ended());
}

} // namespace

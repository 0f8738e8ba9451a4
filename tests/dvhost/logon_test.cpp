/*
 * Opens sessions by server name through an ini directory or directly at a root folder, then checks
 * what the session's user may see and what Logoff ends. The fixture supplies the demo tree and
 * srv, a session already open on it. The first test changes MOXDESK_SERVERS, which holds for the
 * whole process, and points it back at the test root's directory in its last line so that later
 * tests find their servers.
 */
#include "fixture.h"

#include "dvhost/inifile.h"

using Logon = DemoFixture;

TEST_F(Logon, FindsServerByDirectoryAndUserByLogin)
{
    IniFile dir;
    dir.setValue(QStringLiteral("General"), QStringLiteral("Default"), QStringLiteral("DEMO"));
    dir.setValue(QStringLiteral("Server Demo"), QStringLiteral("DorvanRoot"), tree.root);
    const QString path = m_tmp.path() + QStringLiteral("/servers.ini");
    ASSERT_OK(dir.save(path));
    qputenv("MOXDESK_SERVERS", path.toUtf8());

    DvHostAPI api;
    // An empty name falls back to Default, and names match the section "Server Demo" in either
    // case. The description comes back as DEMO for all three, not in the spelling asked for.
    for (const QString& name : {QString(), QStringLiteral("demo"), QStringLiteral("DEMO")}) {
        auto s = api.Logon(name, {}, {}, {}, {}, QStringLiteral("AUTH"));
        ASSERT_OK(s);
        EXPECT_EQ(s->DorvanRoot().value(), tree.root);
        EXPECT_EQ(s->Description().value(), QStringLiteral("DEMO"));
        EXPECT_EQ(s->CurrentUser()->Rights().value(), 0x1010);
        EXPECT_EQ(s->CurrentUser()->Name().value(), QStringLiteral("Anna Admin"));
    }
    // A name that is given but not listed is an error; Default does not step in for it.
    EXPECT_ERR(api.Logon(QStringLiteral("OTHER")), DvErr::UnknownServer);
    // The temp folder reaches sessions opened before it was set, and those opened later.
    auto before = api.Logon();
    const QString temp = m_tmp.path() + QStringLiteral("/work/tmp");
    ASSERT_OK(api.SetTempFolder(temp));
    EXPECT_EQ(before->TempFolder().value(), temp);
    EXPECT_EQ(api.Logon()->TempFolder().value(), temp);
    // Nothing in the test creates work/tmp, so SetTempFolder has to make both levels.
    EXPECT_TRUE(QFileInfo(temp).isDir());

    // The same api object now fails, so the variable is read at each logon and not once at
    // construction.
    qputenv("MOXDESK_SERVERS", QByteArray(path.toUtf8() + ".missing"));
    EXPECT_ERR(api.Logon(), DvErr::LogonFailed);
    // Without the variable the program's own setting names the directory.
    qunsetenv("MOXDESK_SERVERS");
    EXPECT_EQ(DvHostAPI(path).serverDirectoryPath(), path);
    EXPECT_TRUE(DvHostAPI(path).Logon().has_value());
    // With neither variable nor setting, the path comes from the user's configuration folder.
    EXPECT_EQ(DvHostAPI().serverDirectoryPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/moxdesk/servers.ini"));
    qputenv("MOXDESK_SERVERS", QByteArray(qgetenv("MOX_TEST_ROOT") + "/servers.ini"));
}

TEST_F(Logon, RefusedRootAndUnknownUser)
{
    EXPECT_ERR(DvHostAPI::OpenRoot(m_tmp.path() + QStringLiteral("/NoDorvan")), DvErr::LogonFailed);

    // An unknown user still gets a session, under the name given and with rights 0; the refusal
    // comes only when an archive is asked for.
    auto stranger = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("nobody"));
    ASSERT_OK(stranger);
    EXPECT_EQ(stranger->CurrentUser()->Rights().value(), 0);
    EXPECT_EQ(stranger->CurrentUser()->Name().value(), QStringLiteral("nobody"));
    EXPECT_FALSE(stranger->GetArchiveByType(0).has_value());
    EXPECT_ERR(stranger->GetArchiveByType(100), DvErr::NoArchiveType);
}

TEST_F(Logon, LogoffEndsEveryObjectOfTheSession)
{
    // A session of its own, because Logoff ends it and srv must stay open for the last check.
    DvServer s = logon(QStringLiteral("admin"));
    auto in = s.GetArchive(tree.adminIn);
    ASSERT_OK(in);
    auto items = in->Items();
    ASSERT_OK(items);
    ASSERT_GT(items->Count(), 0);
    auto item = items->Item(0);
    ASSERT_OK(item);
    ASSERT_OK(s.Logoff());
    // The archive and item were fetched while the session was open, yet they answer with the same
    // error as the session itself; a second Logoff is an error too.
    EXPECT_ERR(s.Logoff(), DvErr::NoSession);
    EXPECT_ERR(in->ArchiveID(), DvErr::NoSession);
    EXPECT_ERR(item->Subject(), DvErr::NoSession);
    EXPECT_ERR(s.GetArchive(QString()), DvErr::NoSession);
    // Another session on the same tree is not affected.
    EXPECT_TRUE(srv.GetArchive(tree.adminIn).has_value());
}

TEST_F(Logon, ServerUsersSiteAndResources)
{
    auto users = srv.Users();
    ASSERT_OK(users);
    ASSERT_EQ(users->Count().value(), 3);
    EXPECT_EQ(users->Item(1)->Name(), QStringLiteral("Bernd Berger"));
    // The ID is independent of the position: the user at index 1 has ID 27.
    EXPECT_EQ(users->Item(1)->ID(), 0x1B);
    EXPECT_EQ(users->Item(1)->Address(), QStringLiteral("bernd@example.invalid"));
    EXPECT_ERR(users->Item(3), DvErr::IndexOutOfRange);

    auto card = srv.CurrentUser()->Address();
    ASSERT_OK(card);
    EXPECT_EQ(card->City().value(), QStringLiteral("Köln"));
    EXPECT_EQ(card->Notes().value(), QStringLiteral("Administratorin\nZentrale"));
    EXPECT_EQ(card->Subject().value(), QStringLiteral("Anna Admin"));
    // The card can be read but not saved, even by the administrator it describes.
    EXPECT_ERR(card->Save(), DvErr::NotPermitted);
    EXPECT_ERR(users->User(1)->Address(), DvErr::ItemNotFound);

    EXPECT_EQ(srv.Site()->Company().value(), QStringLiteral("Müller & Söhne GmbH"));
    EXPECT_EQ(srv.Product().value(), 3);
    EXPECT_EQ(srv.BackendType().value(), 0);

    auto lists = srv.Resources()->BroadcastLists();
    ASSERT_OK(lists);
    ASSERT_EQ(lists->Count().value(), 2);
    EXPECT_EQ(lists->Item(0)->FileName(), QStringLiteral("kunden.rnd"));
    // The blank at the end belongs to the stored description and is not trimmed.
    EXPECT_EQ(lists->Item(0)->Description(), QStringLiteral("Kunden Köln "));
    // A list without a description still counts and reads as empty text, not as an error.
    EXPECT_EQ(lists->Item(1)->Description(), QString());
    EXPECT_ERR(lists->Item(2), DvErr::IndexOutOfRange);
    auto covers = srv.Resources()->CoverSheets();
    ASSERT_EQ(covers->Count().value(), 1);
    EXPECT_EQ(covers->Item(0)->Description(), QStringLiteral("Standard-Deckblatt"));
}

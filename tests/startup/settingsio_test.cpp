/*
 * Checks how settings travel between the store and the running program: what a start loads,
 * corrects or drops, what a reset removes, and what an exit writes back. The tests seed the store
 * with a version and values, run started(), and look at ctx; for the other direction they change
 * ctx, call ShutDown() and read the store. Seeds must be in place before started(), since Main()
 * loads them. The version matters in nearly every test, because a stored major or minor number
 * that differs from 1.52 makes the start fall back to defaults.
 */
#include "platform/core/programfolders.h"
#include "startup_fixture.h"

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kGlobal = QStringLiteral("GlobalSettings");
const QString kServer = QStringLiteral("ServerSettings_DEMO");
const QString kInfo = QStringLiteral("Information");

class SettingsIoTest : public StartupFixture
{
protected:
    // Tests that expect their seeded settings to be loaded call this with 1 and 52 first; another
    // major or minor number would have the start drop those settings.
    void storeVersion(qint32 major, qint32 minor, qint32 revision)
    {
        store->SaveUserSetting(kInfo, QStringLiteral("MajorVersion"), major);
        store->SaveUserSetting(kInfo, QStringLiteral("MinorVersion"), minor);
        store->SaveUserSetting(kInfo, QStringLiteral("Revison"), revision);
    }
    // True when the key exists, whatever its value: user() hands back a value of kind Other only
    // as its fallback for a missing key.
    bool stored(const QString& section, const QString& key)
    {
        return user(section, key).kind() != SettingValue::Kind::Other;
    }
};

TEST_F(SettingsIoTest, FirstStartLoadsDefaultsAndTheFirstSaveWritesEveryTab)
{
    Startup& s = started();
    const Session& ss = ctx.session;
    // Nothing has been stored yet, so there are no pane archives to restore and both panes open on
    // the root archive.
    EXPECT_EQ(ss.LeftArchive.ArchiveID(), ss.RootArchive.ArchiveID());
    EXPECT_EQ(ss.RightArchive.ArchiveID(), ss.RootArchive.ArchiveID());
    EXPECT_EQ(ss.FileViewPath, ss.MyDocumentsFolder);
    EXPECT_TRUE(ss.MyDocumentsFolder.endsWith(u'/'));
    for (const QString& slot : ctx.settings.LMOXTabItems)
        EXPECT_TRUE(slot.isEmpty());
    EXPECT_EQ(ctx.settings.MaxItemCount, 50);
    EXPECT_TRUE(ctx.settings.TICIntegration);

    s.ShutDown();
    EXPECT_TRUE(s.ended());
    // Tabs are stored as records of eight quoted fields. Record 4 is written although no tab was
    // set, so the store holds every field after the first save.
    EXPECT_EQ(user(kServer, QStringLiteral("RFSTabItem(4)")),
              SettingValue(QStringLiteral("\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"")));
    EXPECT_EQ(user(kOptions, QStringLiteral("MaxItemCount")), SettingValue(qint32(50)));
    EXPECT_EQ(user(kInfo, QStringLiteral("MajorVersion")), SettingValue(qint32(1)));
    EXPECT_EQ(user(kInfo, QStringLiteral("MinorVersion")), SettingValue(qint32(52)));
    EXPECT_EQ(user(kInfo, QStringLiteral("Revison")), SettingValue(qint32(5)));
    EXPECT_EQ(user(kInfo, QStringLiteral("Application")), SettingValue(QStringLiteral("MOX Desk")));
    EXPECT_EQ(user(kOptions, QStringLiteral("LastUsedServer")), SettingValue(QStringLiteral("DEMO")));
    EXPECT_EQ(user(kGlobal, QStringLiteral("DvServer0")), SettingValue(QStringLiteral("DEMO")));
}

TEST_F(SettingsIoTest, VersionCheckComparesMajorAndMinorOnly)
{
    const struct
    {
        const char* name;
        qint32 major, minor, revision;
        // Whether the stored settings survive the start. The revision has no say: 1.52 revision 4
        // keeps them, while 2.52 loses them although its minor number and revision match.
        bool kept;
    } cases[] = {{"1.52 rev 4", 1, 52, 4, true}, {"1.51", 1, 51, 5, false}, {"2.52", 2, 52, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeVersion(c.major, c.minor, c.revision);
        // Seeded anew in each round, because a round with another version drops it. The value 7
        // differs from the default 0, so the check after the start can tell loaded from dropped.
        store->SaveUserSetting(kOptions, QStringLiteral("SizeCheck"), qint32(7));
        Startup& s = startup();
        EXPECT_EQ(s.CheckSettingsVersion(), c.kept);
        // CheckSettingsVersion() was called on a start-up that had not run Main(); this builds a
        // new one and runs the whole start, which must come to the same verdict.
        started();
        EXPECT_EQ(ctx.settings.SizeCheck, c.kept ? 7 : 0);
    }
    // Text that is no number counts as a different version, not as an error.
    store->SaveUserSetting(kInfo, QStringLiteral("MajorVersion"), QStringLiteral("eins"));
    EXPECT_FALSE(startup().CheckSettingsVersion());
}

TEST_F(SettingsIoTest, ResetKeepsTabsAutoSaveInformationAndOtherServers)
{
    storeVersion(1, 52, 5);
    // Auto-save is on by default, as the first-start test shows by the exit that writes
    // everything. A false at the end of this test therefore speaks for the kept key.
    store->SaveUserSetting(kOptions, QStringLiteral("AutoSaveSettings"), QStringLiteral("0"));
    store->SaveUserSetting(kOptions, QStringLiteral("SizeCheck"), qint32(7));
    store->SaveUserSetting(kOptions, QStringLiteral("LastDocFile"), QStringLiteral("/x/doc.htm"));
    store->SaveUserSetting(kGlobal, QStringLiteral("ViewMode"), qint32(0));
    store->SaveUserSetting(kGlobal, QStringLiteral("SaveCmdLineInFile"), qint32(2));
    store->SaveUserSetting(kServer, QStringLiteral("LastUsedPath"), QStringLiteral("/tmp"));
    store->SaveUserSetting(kServer, QStringLiteral("RestoreViewTabsMode"), qint32(1));
    store->SaveUserSetting(kServer, QStringLiteral("LMOXTabItemCount"), qint32(3));
    // The record holds two fields, not eight; they fill slots 0 and 1.
    store->SaveUserSetting(kServer, QStringLiteral("LMOXTabItem(0)"), QStringLiteral("\"A\",\"3\""));
    store->SaveUserSetting(QStringLiteral("ServerSettings_OTHER"), QStringLiteral("LastUsedPath"),
                           QStringLiteral("/o"));
    Startup& s = started();
    s.DeleteAllSettings();

    EXPECT_TRUE(stored(kOptions, QStringLiteral("AutoSaveSettings")));
    EXPECT_TRUE(stored(kInfo, QStringLiteral("MajorVersion")));
    EXPECT_TRUE(stored(kServer, QStringLiteral("RestoreViewTabsMode")));
    EXPECT_TRUE(stored(kServer, QStringLiteral("LMOXTabItemCount")));
    EXPECT_TRUE(stored(kServer, QStringLiteral("LMOXTabItem(0)")));
    EXPECT_TRUE(stored(QStringLiteral("ServerSettings_OTHER"), QStringLiteral("LastUsedPath")));
    // The first entry spells out std::pair to fix the element type, since the bare braces after it
    // have no type that could be deduced.
    for (const auto& [section, key] : {std::pair{kOptions, QStringLiteral("SizeCheck")},
                                       {kOptions, QStringLiteral("LastDocFile")},
                                       {kGlobal, QStringLiteral("ViewMode")},
                                       {kGlobal, QStringLiteral("SaveCmdLineInFile")},
                                       {kServer, QStringLiteral("LastUsedPath")}}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(stored(section, key));
    }

    // The restart after a reset: defaults, but the tabs as they were.
    ctx.session.Restarting = true;
    // The restart loads into the same ctx, so the old values have to be overwritten: SizeCheck
    // goes from 7 to 0 and ViewMode from the seeded 0 to its default 1, while the tab slots come
    // back from the kept record.
    s.RestartSession();
    EXPECT_EQ(ctx.settings.SizeCheck, 0);
    EXPECT_EQ(ctx.settings.ViewMode, 1);
    EXPECT_EQ(ctx.settings.LMOXTabItems[0], QStringLiteral("A"));
    EXPECT_EQ(ctx.settings.LMOXTabItems[1], QStringLiteral("3"));
    EXPECT_FALSE(ctx.settings.AutoSaveSettings);
}

TEST_F(SettingsIoTest, RestoreRulesOfThePaneArchives)
{
    const QString vertrieb = demo().vertrieb;
    // The store remembers a pane by the full path of its archive, but the checks compare archive
    // IDs. The path is therefore looked up once through a separate connection to the demo server.
    const QString fullPath = [&] {
        auto s = DvHostAPI::OpenRoot(demo().root, QStringLiteral("DEMO"), QStringLiteral("admin"));
        return s->GetArchive(vertrieb)->FullPath().value_or(QString());
    }();
    const struct
    {
        const char* name;
        QString login;
        // The rights remembered from the last run. The admin has 0x1010 now, so a stored 0x1010
        // restores the panes and a stored 0x10 sends both back to the root archive.
        qint32 lastRights;
        QString line;
        // Each pane is decided for itself: when this path names no archive, the left pane falls
        // back to the root archive and the right one is still restored.
        QString left;
        bool leftRestored;
        bool rightRestored;
    } cases[] = {
        {"same rights", "admin", 0x1010, "", fullPath, true, true},
        {"rights changed", "admin", 0x10, "", fullPath, false, false},
        {"-r", "admin", 0x1010, "-r", fullPath, false, false},
        {"a path start still restores", "admin", 0x1010, "/tmp/x.txt", fullPath, true, true},
        {"deleted left archive", "admin", 0x1010, "", "Archive/Gibt es nicht", false, true},
        {"restricted for a user", "bernd", 0x1, "", fullPath, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeVersion(1, 52, 5);
        // The login has to be set before started(), which logs on. It stays in the environment, so
        // each row sets it again.
        qputenv("MOXDESK_LOGIN", c.login.toUtf8());
        store->SaveUserSetting(kOptions, QStringLiteral("LastUserRights"), c.lastRights);
        store->SaveUserSetting(kServer, QStringLiteral("LastUsedCArchive"), c.left);
        store->SaveUserSetting(kServer, QStringLiteral("LastUsedDArchive"), fullPath);
        started(c.line);
        const Session& ss = ctx.session;
        EXPECT_EQ(ss.LeftArchive.ArchiveID().value_or(QString()),
                  c.leftRestored ? vertrieb : ss.RootArchive.ArchiveID().value_or(QString()));
        EXPECT_EQ(ss.RightArchive.ArchiveID().value_or(QString()),
                  c.rightRestored ? vertrieb : ss.RootArchive.ArchiveID().value_or(QString()));
    }
}

TEST_F(SettingsIoTest, TabCountsLimitWhatLoadsButNotWhatSaves)
{
    storeVersion(1, 52, 5);
    for (int n = 0; n < 5; ++n)
        store->SaveUserSetting(kServer, QStringLiteral("RMOXTabItem(%1)").arg(n), QStringLiteral("\"r%1\"").arg(n));
    // The count exceeds the five stored records; all five load and the surplus has no effect.
    store->SaveUserSetting(kServer, QStringLiteral("RMOXTabItemCount"), qint32(7));
    started();
    // Record n fills the slots from 8 * n on, so "r2" is found in slot 16.
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(ctx.settings.RMOXTabItems[size_t(8 * n)], QStringLiteral("r%1").arg(n));

    store->SaveUserSetting(kServer, QStringLiteral("RMOXTabItemCount"), qint32(0));
    Startup& s = started();
    EXPECT_TRUE(ctx.settings.RMOXTabItems[0].isEmpty());
    // The count of 0 kept the records from loading, but not from being saved: the exit writes the
    // empty slots over "r4" in record 4.
    s.ShutDown();
    EXPECT_EQ(user(kServer, QStringLiteral("RMOXTabItem(4)")),
              SettingValue(QStringLiteral("\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"")));
}

TEST_F(SettingsIoTest, TabValuesWithACommaSurviveARestart)
{
    storeVersion(1, 52, 5);
    store->SaveUserSetting(kOptions, QStringLiteral("AutoSaveSettings"), QStringLiteral("1"));
    Startup& s = started();
    // The comma belongs to the value. The quotes around each field have to keep it from being read
    // as a separator, which would push the later fields of the record one slot on.
    ctx.settings.LMOXTabItems[0] = QStringLiteral("Rechnungen, alt");
    ctx.settings.LMOXTabItems[1] = QStringLiteral("/srv/a,b");
    ctx.settings.LMOXTabItems[7] = QStringLiteral("1");
    // Slot 32 is the first field of record 4, since 4 * 8 = 32; slot 7 above is the last field of
    // record 0.
    ctx.settings.LMOXTabItems[32] = QStringLiteral("vier");
    s.ShutDown();
    EXPECT_EQ(user(kServer, QStringLiteral("LMOXTabItem(4)")),
              SettingValue(QStringLiteral("\"vier\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"")));

    // A count of 3 loads records 0 to 2, that is slots 0 to 23.
    store->SaveUserSetting(kServer, QStringLiteral("LMOXTabItemCount"), qint32(3));
    started();
    EXPECT_EQ(ctx.settings.LMOXTabItems[0], QStringLiteral("Rechnungen, alt"));
    EXPECT_EQ(ctx.settings.LMOXTabItems[1], QStringLiteral("/srv/a,b"));
    EXPECT_EQ(ctx.settings.LMOXTabItems[7], QStringLiteral("1"));
    EXPECT_TRUE(ctx.settings.LMOXTabItems[32].isEmpty()); // record 4 is past the count
}

TEST_F(SettingsIoTest, ExitWithAutoSaveOffWritesOnlyTheFlagAndTheVersion)
{
    storeVersion(1, 52, 4);
    store->SaveUserSetting(kOptions, QStringLiteral("AutoSaveSettings"), QStringLiteral("0"));
    Startup& s = started();
    // This change exists only in memory. With auto-save off the exit must not store it, although
    // it still raises the stored revision from 4 to 5.
    ctx.settings.SizeCheck = 99;
    s.ShutDown();
    EXPECT_EQ(user(kOptions, QStringLiteral("AutoSaveSettings")), SettingValue(QStringLiteral("0")));
    EXPECT_EQ(user(kInfo, QStringLiteral("Revison")), SettingValue(qint32(5)));
    EXPECT_FALSE(stored(kOptions, QStringLiteral("SizeCheck")));
    EXPECT_FALSE(stored(kOptions, QStringLiteral("LastUsedServer")));
    EXPECT_FALSE(stored(kServer, QStringLiteral("LastUsedPath")));
    // The account running the tests is an administrator here, and Anna is one by her rights.
    EXPECT_EQ(store->GetMachineSetting(kOptions, QStringLiteral("ForceStandardRights"), QString()),
              SettingValue(QStringLiteral("0")));
}

TEST_F(SettingsIoTest, HelpAtStartLeavesTheStoreByteIdentical)
{
    storeVersion(1, 52, 5);
    store->SaveUserSetting(kOptions, QStringLiteral("AutoSaveSettings"), QStringLiteral("0"));
    // The store is closed before the file is read, here and at the end of the test, so that both
    // readings see the file at rest.
    store.reset();
    const QByteArray before = readBytes(path(QStringLiteral("user.sqlite")));
    store = std::make_unique<SettingsStore>(
        SettingsStore::Locations{path(QStringLiteral("user.sqlite")), path(QStringLiteral("machine.sqlite"))});
    ui.answerMsgBox(1, QStringLiteral("Kommandozeile:"));
    // Startup is handed a reference to the store, so it may be built only after the store has been
    // opened again.
    Startup& s = startup(QStringLiteral("-?"));
    s.Main();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(host->mainWindowsShown, 0);
    EXPECT_TRUE(ui.done());
    store.reset();
    EXPECT_EQ(readBytes(path(QStringLiteral("user.sqlite"))), before);
}

TEST_F(SettingsIoTest, LoadedValuesAreTidied)
{
    storeVersion(1, 52, 5);
    store->SaveUserSetting(kOptions, QStringLiteral("AttachmentFolder"), QStringLiteral("Files/"));
    store->SaveUserSetting(kOptions, QStringLiteral("CommentFolder"), QStringLiteral("Notes"));
    // A folder that does not exist is replaced by the Designs folder of the installation.
    store->SaveUserSetting(kOptions, QStringLiteral("DesignPath"), QStringLiteral("/no/such/Designs"));
    store->SaveUserSetting(kServer, QStringLiteral("LastUsedPath"), path(QStringLiteral("win")));
    store->SaveUserSetting(kOptions, QStringLiteral("LastDocFile"), QStringLiteral("/no/such/folder/doc.htm"));
    // Only the folder has to exist, not the file: tree.csv was never created but its folder is
    // there, so the path is kept. LastDocFile points into a missing folder and gets the default
    // name in the documents folder.
    store->SaveUserSetting(kOptions, QStringLiteral("LastExpFile"), path(QStringLiteral("tree.csv")));
    store->SaveUserSetting(kOptions, QStringLiteral("DeleteArchive"), QStringLiteral("1"));
    started();
    const Settings& st = ctx.settings;
    EXPECT_EQ(st.AttachmentFolder, QStringLiteral("Files"));
    EXPECT_EQ(st.CommentFolder, QStringLiteral("Notes"));
    EXPECT_EQ(st.DesignPath, ProgramFolders::installFolder() + QStringLiteral("/Designs"));
    // The path was stored without a slash at its end and gets one on loading, whereas the
    // attachment folder above loses its slash.
    EXPECT_EQ(ctx.session.FileViewPath, path(QStringLiteral("win")) + u'/');
    EXPECT_EQ(st.LastDocFile, ctx.session.MyDocumentsFolder + QStringLiteral("SysDokumentation.htm"));
    EXPECT_EQ(st.LastExpFile, path(QStringLiteral("tree.csv")));
    EXPECT_TRUE(st.DeleteArchive); // Anna holds 0x1000
    EXPECT_TRUE(ctx.options.copyMove.CopyDelArcs);

    // The store still says DeleteArchive is "1"; the setting is switched off on loading because
    // this user lacks the right for it.
    qputenv("MOXDESK_LOGIN", "bernd");
    started();
    EXPECT_FALSE(ctx.settings.DeleteArchive);
    EXPECT_FALSE(ctx.options.copyMove.CopyDelArcs);
}

} // namespace

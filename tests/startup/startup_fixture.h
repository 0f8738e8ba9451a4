/*
 * Gives the tests a complete surrounding for a Startup: two demo servers, a settings store and an
 * instance lock in a temporary folder, scripted message boxes and a host without real windows.
 * Startup calls the host to show or unload windows, and FakeHost records the call and calls back
 * as a main window would, with InitDefaultOptions() on load and ShutDown() on unload. The servers
 * are built once and shared, while folders, store and lock are new for each test. startup() links
 * host and Startup to each other, which has to happen before Main() runs.
 */
#pragma once

#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "dvresult_assert.h"
#include "file_bytes.h"
#include "platform/instance/instancelock.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/scriptedui.h"
#include "qstring_print.h"
#include "settingvalue_print.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

/** Windows as the start-up sees them: the main window's load and unload, the dialogs, the end. */
class FakeHost : public StartupHost
{
public:
    Startup* startup = nullptr;
    QStringList calls;
    bool mainLoaded = false;
    int mainWindowsShown = 0;
    bool timerRunning = false;
    std::optional<int> endedWith;
    QStringList activations;
    /** What the user does in the server-change dialog; nothing (dismissed) when unset. */
    std::function<void()> onChDvServer;

    void ShowMainWindow() override
    {
        calls << QStringLiteral("ShowMainWindow");
        ++mainWindowsShown;
        mainLoaded = true;
        // The options are set up by the first window only; a window shown later with the flag
        // still set leaves them as they are.
        if (!startup->context().session.MainInitDone) {
            startup->context().session.MainInitDone = true;
            startup->InitDefaultOptions();
        }
    }
    void UnloadAllWindows() override
    {
        calls << QStringLiteral("UnloadAllWindows");
        if (mainLoaded) {
            // The flag is cleared before ShutDown(), so a further unload request from within it
            // finds nothing loaded and does not shut down twice.
            mainLoaded = false;
            timerRunning = false;
            startup->ShutDown();
        }
    }
    void ShowChDvServer() override
    {
        calls << QStringLiteral("ShowChDvServer");
        if (onChDvServer)
            onChDvServer();
    }
    void ShowMigrationDialog() override { calls << QStringLiteral("ShowMigrationDialog"); }
    void StartInterchangeTimer() override { timerRunning = true; }
    void ActivateRunningInstance(const QString& caption) override { activations << caption; }
    // Only records the exit code and returns, so the calling code runs on after it.
    void EndProgram(int exitCode) override
    {
        calls << QStringLiteral("EndProgram");
        endedWith = exitCode;
    }
    void ReleaseWindows() override {}
};

/** A demo server, a private settings store, work and runtime folders, and a start-up over them. */
class StartupFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Each test class derived from the fixture runs this set-up again; the flag limits the
        // building to once per process.
        static bool built = false;
        if (built)
            return;
        // An offline server first, so that DEMO ends up as the default server.
        DemoOptions m;
        m.root = qEnvironmentVariable("MOX_TEST_ROOT") + QStringLiteral("/MobilDorvan");
        m.serverName = QStringLiteral("MOBIL");
        m.adminLogin = QStringLiteral("admin");
        m.registerServer = true;
        ASSERT_OK(DemoBuilder::build(m));
        const QString ini = m.root + QStringLiteral("/config/server.ini");
        QByteArray text = readBytes(ini);
        // The ini exists only after the build, so it is changed here. This relies on the builder
        // writing Product=3; with another value nothing would be replaced, and the caption test
        // would miss its offline words.
        text.replace("Product=3", "Product=9");
        writeBytes(ini, text);

        DemoOptions o;
        o.root = qEnvironmentVariable("MOX_TEST_ROOT") + QStringLiteral("/StartupDorvan");
        o.adminLogin = QStringLiteral("admin");
        o.registerServer = true;
        auto tree = DemoBuilder::build(o);
        ASSERT_OK(tree);
        demo() = *tree;
        built = true;
    }

    // Holds an empty tree until SetUpTestSuite() has filled it; after that every test reads the
    // same one.
    static DemoTree& demo()
    {
        static DemoTree tree;
        return tree;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"tmp", "runtime", "win"})
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
        qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
        qputenv("windir", m_dir.filePath(QStringLiteral("win")).toUtf8());
        qputenv("MOXDESK_LOGIN", "admin");
        // Removed here and again in TearDown(), so that no test finds the command line saved by
        // another.
        QFile::remove(Startup::savedCommandLinePath());
        store = std::make_unique<SettingsStore>(SettingsStore::Locations{
            m_dir.filePath(QStringLiteral("user.sqlite")), m_dir.filePath(QStringLiteral("machine.sqlite"))});
        lock = std::make_unique<InstanceLock>(m_dir.filePath(QStringLiteral("runtime")));
        ctx.ui = &ui;
    }

    void TearDown() override
    {
        QFile::remove(Startup::savedCommandLinePath());
        qputenv("MOXDESK_LOGIN", "admin");
    }

    /** A start-up of this process with its command line (a new one replaces the old). */
    Startup& startup(const QString& line = {})
    {
        // The old start-up must go while its host still exists. References returned by earlier
        // calls are dead from here on, but ctx and store keep their contents, which is how tests
        // play a second program start.
        m_startup.reset(); // it tells its host when it goes
        host = std::make_unique<FakeHost>();
        m_startup = std::make_unique<Startup>(ctx, *store, *host, line, lock.get());
        host->startup = m_startup.get();
        return *m_startup;
    }

    /** A first start that ends in the main window. */
    Startup& started(const QString& line = {})
    {
        Startup& s = startup(line);
        s.Main();
        EXPECT_FALSE(s.ended()) << ui.messages().join(QStringLiteral(" | ")).toStdString();
        return s;
    }

    SettingValue user(const QString& section, const QString& key)
    {
        // The fallback has kind Other, so a missing key can be told from one stored with an empty
        // string.
        return store->GetUserSetting(section, key, SettingValue::other(QStringLiteral("<missing>")));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Members are destroyed from last to first: m_startup goes while the host, lock, store and ctx
    // it was given still exist, and the folder is removed at the end. Keep this order when adding
    // members.
    QTemporaryDir m_dir{qEnvironmentVariable("MOX_TEST_ROOT") + QStringLiteral("/startup-XXXXXX")};
    AppContext ctx;
    ScriptedUi ui;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<Startup> m_startup;
};

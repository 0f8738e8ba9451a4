#pragma once
// The main window over the start-up fixture's demo server, loaded as the program loads it.
#include "../startup/startup_fixture.h"
#include "mainwindow/frmmain.h"

#include <memory>

class MainWindowFixture : public StartupFixture
{
protected:
    /** Starts, then loads the main window with this view mode and both archive panes on messages. */
    void openMainWindow(qint16 viewMode)
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        ctx.settings.ViewMode = viewMode;
        ctx.settings.LMOXViewModeRouting = 0;
        ctx.settings.RMOXViewModeRouting = 0;
        w = std::make_unique<FrmMain>(s, *host);
        w->Load();
    }
    void TearDown() override
    {
        w->setProperty("moxUnloading", true);
        w.reset();
        StartupFixture::TearDown();
    }

    DvArchive archive(const QString& key) { return ctx.session.DvSession.GetArchive(key).value_or(DvArchive()); }
    /** The running test's name, for archives a test makes in the shared tree. */
    static QString testName()
    {
        return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::unique_ptr<FrmMain> w;
};

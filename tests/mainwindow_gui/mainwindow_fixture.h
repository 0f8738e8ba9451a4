#pragma once
// The main window over the start-up fixture's demo server, loaded as the program loads it: either
// owned by the test (`open`/`close`) or by the fixture (`openMainWindow`, ended in TearDown).
#include "../startup/startup_fixture.h"
#include "mainwindow/frmmain.h"

#include <memory>

class MainWindowFixture : public StartupFixture
{
protected:
    std::unique_ptr<FrmMain> open()
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        auto w = std::make_unique<FrmMain>(s, *host);
        w->Load();
        ctx.session.UserRights = 0x1010;
        return w;
    }

    /** Ends the window without the shutdown of the fixture's start-up. */
    void close(std::unique_ptr<FrmMain>& w)
    {
        ctx.op.Busy = true;
        w->setProperty("moxUnloading", true);
        w.reset();
        ctx.op.Busy = false;
    }

    /** The left pane on an archive by its folder; the left pane active. */
    void showLeft(FrmMain& w, const QString& folder)
    {
        auto archive = ctx.session.DvSession.GetArchive(folder);
        ASSERT_TRUE(archive);
        ctx.session.LeftArchive = *archive;
        w.UpdateLeftPane();
        w.SetActiveViewLeft();
    }

    /** Starts, then loads the main window with this view mode and both archive panes on messages. */
    void openMainWindow(qint16 viewMode)
    {
        Startup& s = started();
        ctx.session.MainInitDone = false;
        ctx.settings.ViewMode = viewMode;
        ctx.settings.LMOXViewModeRouting = 0;
        ctx.settings.RMOXViewModeRouting = 0;
        win = std::make_unique<FrmMain>(s, *host);
        win->Load();
    }
    void TearDown() override
    {
        if (win) {
            win->setProperty("moxUnloading", true);
            win.reset();
        }
        StartupFixture::TearDown();
    }

    DvArchive archive(const QString& key) { return ctx.session.DvSession.GetArchive(key).value_or(DvArchive()); }
    /** The running test's name, for archives a test makes in the shared tree. */
    static QString testName()
    {
        return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::unique_ptr<FrmMain> win;
};

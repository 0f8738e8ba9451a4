#pragma once
// The main window on the demo server, logged on as its administrator.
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
};

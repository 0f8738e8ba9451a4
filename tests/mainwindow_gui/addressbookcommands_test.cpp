/*
 * Triggers address-book commands on a real main window and checks by object name which modal
 * window opens, or that none does where the administrator right 0x10 is needed and absent. A timer
 * set before the trigger does the looking, because a modal window keeps trigger() from returning
 * until it is closed.
 */
#include "../startup/startup_fixture.h"
#include "addressbook/widgets/addrbookdialogs.h"
#include "addressbook/widgets/userlistwindows.h"
#include "commands/commandrouter.h"
#include "mainwindow/frmmain.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

using C = CommandId;

class AddressBookCommands : public StartupFixture
{};

TEST_F(AddressBookCommands, CommandsOpenTheirWindowsAndUserWindowsNeedTheAdministrator)
{
    Startup& s = started();
    ctx.session.MainInitDone = false;
    auto w = std::make_unique<FrmMain>(s, *host);
    w->Load();
    struct Row
    {
        const char* name;
        C command;
        qint32 rights;
        const char* window; // objectName of the modal that opens, "" for none
    };
    const Row rows[] = {
        {"export", C::AddressExport, 0, "AddrBookExp"},
        {"import", C::AddressImport, 0, "AddrBookInp"},
        {"user list by an administrator", C::ShowUserList, 0x10, "UserList"},
        {"user list by a user", C::ShowUserList, 0, ""},
        {"quick access by an administrator", C::ShowUserQuickSel, 0x10, "UserQuickSel"},
        {"quick access by a user", C::ShowUserQuickSel, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.session.UserRights = r.rights;
        // One look at the modal window shortly after the command; the state outlives this row.
        auto opened = std::make_shared<QString>();
        // Fires inside the modal window's own event loop and rejects it, which lets trigger()
        // return. With no modal open it leaves the string empty, matching the "" rows.
        QTimer::singleShot(200, [opened] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                *opened = d->objectName();
                d->reject();
            }
        });
        w->router().trigger(r.command);
        // Longer than the 200 ms of the timer, so the look has happened before the check even when
        // no window opened.
        QTest::qWait(300);
        EXPECT_EQ(*opened, QString::fromUtf8(r.window));
        EXPECT_FALSE(ctx.op.Busy) << "the window is ready again";
    }
    // Ends the window without the shutdown of the fixture's start-up.
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
    w.reset();
    ctx.op.Busy = false;
}

} // namespace

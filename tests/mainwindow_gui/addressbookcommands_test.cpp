#include "../startup/startup_fixture.h"
#include "addressbook/widgets/addrbookdialogs.h"
#include "addressbook/widgets/userlistwindows.h"
#include "commands/commandrouter.h"
#include "mainwindow/frmmain.h"
#include "modal_helpers.h"

#include <QTest>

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
        QString opened;
        whenModal<QDialog>(
            [&opened](QDialog* d) {
                opened = d->objectName();
                d->reject();
            },
            500);
        w->router().trigger(r.command);
        QTest::qWait(r.window[0] ? 0 : 600);
        EXPECT_EQ(opened, QString::fromUtf8(r.window));
        EXPECT_FALSE(ctx.op.Busy) << "the window is ready again";
    }
    // Ends the window without the shutdown of the fixture's start-up.
    ctx.op.Busy = true;
    w->setProperty("moxUnloading", true);
    w.reset();
    ctx.op.Busy = false;
}

} // namespace

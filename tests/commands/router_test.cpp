#include "commands/commandrights.h"
#include "commands/commandrouter.h"
#include "common/appcontext.h"

#include <gtest/gtest.h>

#include "qstring_print.h"
#include "recording_mainwindow.h"

namespace {

using C = CommandId;

TEST(CommandRouter, RunsTheProcedureOrTheStandIn)
{
    AppContext ctx;
    RecordingMainWindow window;
    ctx.mainWindow = &window;
    CommandRouter router;
    int copied = 0;
    int tab = -1;
    router.connect(C::CopySelection, [&] { ++copied; });
    router.connect(C::GoToTabByNumber, [&](int n) { tab = n; });

    EXPECT_TRUE(router.trigger(C::CopySelection));
    EXPECT_TRUE(router.trigger(C::GoToTabByNumber, 3));
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(tab, 3);
    EXPECT_TRUE(window.panels.value(1).text.isEmpty());

    // Not built yet: the stand-in says so in panel 1.
    EXPECT_FALSE(router.isConnected(C::ExpertTools));
    EXPECT_TRUE(router.trigger(C::ExpertTools));
    EXPECT_EQ(window.panels.value(1).text, "Noch nicht verfügbar");

    // A later connect replaces the earlier one; disconnect returns to the stand-in.
    router.connect(C::CopySelection, [&] { copied += 10; });
    // Adds 10 to the earlier 1. If the first procedure were still connected as well, the count
    // would be 12.
    router.trigger(C::CopySelection);
    EXPECT_EQ(copied, 11);
    router.disconnect(C::CopySelection);
    window.panels.clear();
    router.trigger(C::CopySelection);
    EXPECT_EQ(copied, 11);
    EXPECT_EQ(window.panels.value(1).text, "Noch nicht verfügbar");
    EXPECT_EQ(CommandName(C::CopySelection), "CopySelection");
    EXPECT_EQ(CommandName(C::SelectDrive), "SelectDrive");
}

// Both procedures raise the same counter, so a count of 0 shows that neither ran. The busy flag
// stops commands before a gate is set, and the gate then refuses one command while letting the
// other through.
TEST(CommandRouter, NothingActsWhileBusyOrWhenTheGateRefuses)
{
    AppContext ctx;
    CommandRouter router;
    QStringList seen;
    router.setObserver([&](C id, int) { seen << CommandName(id); });
    int runs = 0;
    router.connect(C::ConfirmExit, [&] { ++runs; });
    router.connect(C::DeleteSelection, [&] { ++runs; });

    ctx.op.Busy = true; // Alt+F4 and Del under a running operation
    EXPECT_FALSE(router.trigger(C::ConfirmExit));
    EXPECT_FALSE(router.trigger(C::DeleteSelection));
    EXPECT_EQ(runs, 0);
    ctx.op.Busy = false;

    router.setGate([](C id, int) { return id != C::DeleteSelection; });
    EXPECT_FALSE(router.trigger(C::DeleteSelection));
    EXPECT_TRUE(router.trigger(C::ConfirmExit));
    EXPECT_EQ(runs, 1);
    // The observer hears only of commands that get past both checks: the three refused triggers
    // leave no entry.
    EXPECT_EQ(seen, QStringList{"ConfirmExit"});
}

// Panes are 0 left, 1 right and 2 files. The bits 0x10 and 0x1000 permit when set, while 0x200 and
// 0x2000 forbid when set, so rights of 0 still allow renaming a message.
TEST(CommandRights, EachCommandTestsItsMainMenuRight)
{
    struct Row
    {
        const char* name;
        C command;
        qint32 rights;
        int pane, kind;
        bool allowed;
    };
    // The kind decides which bit counts. Renaming a rule looks at 0x2000 and ignores 0x200.
    // Copying a rule with 0x3000 fails although 0x1000 is present, because 0x2000 forbids it. In
    // the file pane, rename and delete pass even with 0x2200.
    const Row rows[] = {
        {"change properties by a standard user", C::ShowChangeItemProps, 0x1000, 0, 2, false},
        {"change properties by an administrator", C::ShowChangeItemProps, 0x10, 0, 2, true},
        {"expert tools of a standard user", C::ExpertTools, 0, 0, 2, false},
        {"orphan archive by a standard user", C::ActivateOrphanArchive, 0, 2, 2, false},
        {"rename an archive with 0x200 set", C::LMOXLabelEdit, 0x1210, 0, 2, false},
        {"rename a message with 0x200 clear", C::RMOXLabelEdit, 0, 1, 3, true},
        {"rename a rule with 0x2000 set", C::RenameSelection, 0x2000, 0, 4, false},
        {"rename a rule with 0x200 set but 0x2000 clear", C::RenameSelection, 0x200, 0, 4, true},
        {"rename a file whatever the rights", C::RenameSelection, 0x2200, 2, 3, true},
        {"copy a rule with 0x2000 set", C::CopySelection, 0x3000, 1, 4, false},
        {"copy a message", C::CopySelection, 0x2200, 1, 3, true},
        {"move a rule needs both rights", C::MoveSelection, 0x1000, 0, 4, true},
        {"move a rule without 0x1000", C::MoveSelection, 0, 0, 4, false},
        {"move an archive without 0x1000", C::MoveSelection, 0x10, 0, 2, false},
        {"move a message without 0x1000", C::MoveSelection, 0, 0, 3, true},
        {"delete an archive without 0x1000", C::DeleteSelection, 0, 1, 2, false},
        {"delete files whatever the rights", C::DeleteSelection, 0x2200, 2, 2, true},
        {"folder tree copy with one of two rights", C::CopyTreeToMOXDialog, 0x10, 2, 2, false},
        {"folder tree copy with both", C::CopyTreeToMOXDialog, 0x1010, 2, 2, true},
        {"a command without a right", C::ShowHelpFile, 0x2200, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CommandAllowed(r.command, UserRights{r.rights}, r.pane, r.kind), r.allowed);
    }
}

} // namespace

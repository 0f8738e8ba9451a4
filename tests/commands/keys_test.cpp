/*
 * Checks how key presses become commands and how the lists answer them, on plain values and
 * without a window. KeyTable::Decode takes a set of facts (view, key, modifiers, rights,
 * selection) and returns commands to run plus flags and a pane to activate. VirtualKeys supplies
 * the key codes and the modifier mask that Decode works with. ListLogic computes the selection
 * changes, the count texts and the tab under a click. Command lists are compared in order, because
 * one key press may run two commands.
 */
#include "commands/keytable.h"
#include "commands/listlogic.h"
#include "platform/ui/virtualkeys.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

namespace {

using C = CommandId;
using KeyTable::Invocation;
using KeyTable::View;

// Has the bits 0x10 and 0x1000 set. The rows below take one of them away, or add 0x200 or 0x2000,
// to show which bit a key depends on.
constexpr qint32 Admin = 0x1010;

// The defaults describe an administrator with a message selected; the rows use kind 2 for an
// archive, 3 for a message and 4 for a rule. Facts not set here, such as viewEmpty or
// rightShowsFiles, keep the defaults of KeyFacts, so a test that depends on them must set them
// itself.
KeyTable::KeyFacts facts(View v, int key, int shift, qint32 rights = Admin, int kind = 3)
{
    KeyTable::KeyFacts f;
    f.view = v;
    f.key = key;
    // A bit mask: 1 is Shift, 2 is Ctrl and 4 is Alt, so 3 means Shift+Ctrl and 6 means Ctrl+Alt.
    f.shift = shift;
    f.rights = UserRights{rights};
    f.hasSelection = true;
    f.selectedKind = kind;
    return f;
}

// Combined modifiers add up instead of having a meaning of their own. Shift+Ctrl+A first runs the
// Shift row, which deselects with argument 0, then the Ctrl row, which selects with argument 1, so
// the list ends up selected. Swapping the two would leave it deselected.
TEST(KeyTable, DecodesKeysWithModifiersAndRights)
{
    struct Row
    {
        const char* name;
        KeyTable::KeyFacts facts;
        // An empty list says only that no command runs. The second value of an invocation is its
        // argument: Ctrl+3 passes 2, as tabs are counted from 0 here.
        std::vector<Invocation> expected;
    };
    // Neighbouring rows often differ in a single fact. F4 in the left view runs with rights 0x1010
    // and does nothing with 0; F2 is refused on an archive when 0x200 is set but still works on a
    // rule. So some bits permit when set and others forbid when set.
    const Row rows[] = {
        {"Enter in the left view", facts(View::Left, 13, 0), {{C::OpenLeftItem}}},
        {"Enter in the file view", facts(View::Files, 13, 0), {{C::FSOpenItem}}},
        {"keypad multiply inverts", facts(View::Right, 106, 0), {{C::RMOXNegSelectAll}}},
        {"F3 on a message", facts(View::Left, 114, 0), {{C::OpenLeftMessage}}},
        {"F3 on an archive", facts(View::Left, 114, 0, Admin, 2), {}},
        {"F4 right view", facts(View::Right, 115, 0), {}},
        {"F4 left view, administrator", facts(View::Left, 115, 0), {{C::SyncFSViewToArchiveDir}}},
        {"F4 left view, standard user", facts(View::Left, 115, 0, 0), {}},
        {"F6 archive view without 0x1000", facts(View::Left, 117, 0, 0x10), {}},
        {"F6 file view without 0x1000", facts(View::Files, 117, 0, 0), {{C::MoveSelection}}},
        {"F12 by a standard user", facts(View::Right, 123, 0, 0), {}},
        {"Shift+A deselects", facts(View::Files, 65, 1), {{C::FSSelectAll, 0}}},
        {"Shift+Ctrl+A deselects, then selects",
         facts(View::Left, 65, 3),
         {{C::LMOXSelectAll, 0}, {C::LMOXSelectAll, 1}}},
        {"Ctrl+Alt+A selects, then searches",
         facts(View::Left, 65, 6),
         {{C::LMOXSelectAll, 1}, {C::StartArchiveViewSearch, 65}}},
        {"Shift+F4 on an archive", facts(View::Left, 115, 1, Admin, 2), {{C::ShowPhysicalDirOfArchive}}},
        {"Shift+F4 on a message", facts(View::Left, 115, 1, Admin, 3), {{C::ShowPhysicalFileOfEntry}}},
        {"Ctrl+3 goes to the third tab", facts(View::Files, 51, 2), {{C::GoToTabByNumber, 2}}},
        {"Ctrl+period", facts(View::Right, 190, 2), {{C::ShowRightItemInfo}}},
        {"Ctrl+VK_OEM_4", facts(View::Files, 219, 2), {{C::GoFSToDriveRoot}}},
        {"Ctrl+Alt+VK_OEM_2 runs both rows", facts(View::Left, 191, 6), {{C::StandardGeometry}, {C::SavedGeometry}}},
        {"Alt+F3 in an archive view searches with r", facts(View::Left, 114, 4), {{C::StartArchiveViewSearch, 114}}},
        {"Alt+F1 in the file view searches", facts(View::Files, 112, 4), {{C::StartFSViewSearch, 112}}},
        {"Alt+F5 file view, standard user", facts(View::Files, 116, 4, 0x1000), {}},
        {"Alt+VK_OEM_4 file view", facts(View::Files, 219, 4), {}},
        {"Alt+F4", facts(View::Files, 115, 4), {{C::ConfirmExit}}},
        // Rights the menus withhold hold for keys too.
        {"Alt+F11 by a non-administrator", facts(View::Left, 122, 4, 0x1000), {}},
        {"Alt+F11 by an administrator", facts(View::Left, 122, 4), {{C::ShowChangeItemProps}}},
        {"F2 on an archive with 0x200 set", facts(View::Left, 113, 0, 0x1210, 2), {}},
        {"F2 on a rule with 0x200 set", facts(View::Right, 113, 0, 0x200, 4), {{C::RMOXLabelEdit}}},
        {"F2 in the file view", facts(View::Files, 113, 0, 0x2200, 3), {{C::FSLabelEdit}}},
        {"F8 on an archive without 0x1000", facts(View::Left, 119, 0, 0x10, 2), {}},
        {"Alt+F7 in the file view by a standard user", facts(View::Files, 118, 4, 0x1000), {}},
        {"Backspace does nothing", facts(View::Left, 8, 0), {}},
        {"Ctrl+F searches in every view", facts(View::Files, 70, 2, 0), {{C::ShowSearchWindow}}},
        {"Ctrl+Alt+F searches, then starts the quick search",
         facts(View::Right, 70, 6),
         {{C::ShowSearchWindow}, {C::StartArchiveViewSearch, 70}}},
    };
    for (const Row& r : rows) {
        // Puts the row's name into a failure message; the line number would be the same for all
        // rows.
        SCOPED_TRACE(r.name);
        const KeyTable::KeyResult res = KeyTable::Decode(r.facts);
        EXPECT_EQ(res.commands, r.expected);
    }
    // Flags are reported apart from the commands: Alt+F4 runs ConfirmExit and is swallowed as
    // well. Key 77 is M, which starts the quick search with Alt but not with Ctrl.
    EXPECT_TRUE(KeyTable::Decode(facts(View::Left, 115, 4)).swallow);
    EXPECT_TRUE(KeyTable::Decode(facts(View::Left, 77, 4)).quickSearch);
    EXPECT_FALSE(KeyTable::Decode(facts(View::Left, 77, 2)).quickSearch);
}

TEST(KeyTable, WithoutSelectionOnlyTabInsertSearchAndTheFileViewsOwnKeysAct)
{
    // F5 stands for the keys that need a selection. The same facts are used again below with only
    // the key changed, so hasSelection stays false for Insert and Tab too.
    KeyTable::KeyFacts f = facts(View::Left, 116, 0);
    f.hasSelection = false;
    EXPECT_TRUE(KeyTable::Decode(f).commands.empty());
    // An empty archive is a place to search from; Alt+F there stays the quick search's, which needs rows.
    for (int shift : {2, 6}) {
        KeyTable::KeyFacts search = facts(View::Left, 70, shift);
        search.hasSelection = false;
        search.viewEmpty = true;
        EXPECT_EQ(KeyTable::Decode(search).commands, std::vector<Invocation>{{C::ShowSearchWindow}}) << shift;
    }
    // Insert needs a selected row to work from, whereas Tab moves on without one; 1 is the index
    // of the right pane.
    f.key = 45;
    EXPECT_FALSE(KeyTable::Decode(f).insert);
    f.key = 9;
    EXPECT_EQ(KeyTable::Decode(f).activate, 1);

    // The file view has keys that work with no entries at all: F7 (118) creates a directory or
    // archive, and F3 (114) creates a text file.
    KeyTable::KeyFacts files = facts(View::Files, 118, 0);
    files.hasSelection = false;
    files.viewEmpty = true;
    EXPECT_EQ(KeyTable::Decode(files).commands, std::vector<Invocation>{{C::CreateNewArchiveOrDir}});
    files.key = 114;
    EXPECT_EQ(KeyTable::Decode(files).commands, std::vector<Invocation>{{C::CreateNewTextFile}});
    // With entries, F3 is the editor and F7 is not run twice.
    files.viewEmpty = false;
    // Changed together with viewEmpty, since an empty view cannot hold a selection. Comparing the
    // whole vector is what would reveal F7 being run a second time.
    files.hasSelection = true;
    EXPECT_EQ(KeyTable::Decode(files).commands, std::vector<Invocation>{{C::ViewFileInNotepad}});
    files.key = 118;
    EXPECT_EQ(KeyTable::Decode(files).commands, std::vector<Invocation>{{C::CreateNewArchiveOrDir}});
}

// The activate result is a pane index: 0 left, 1 right, 2 files, and -1 when focus stays where it
// is. From the left, the target depends on what is shown beside it.
TEST(KeyTable, TabMovesToThePaneBeside)
{
    struct Row
    {
        const char* name;
        View view;
        bool files, otherProps;
        int active;
    };
    const Row rows[] = {
        {"left beside the file view", View::Left, true, false, 2},
        {"left beside archives", View::Left, false, false, 1},
        {"left beside a property view", View::Left, false, true, -1},
        {"right beside a property view", View::Right, false, true, -1},
        {"right", View::Right, false, false, 0},
        {"files", View::Files, true, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Passes Shift, so these rows cover Shift+Tab; the test above covers Tab alone. Both lead
        // from the left view to pane 1 when archives are beside it.
        KeyTable::KeyFacts f = facts(r.view, 9, 1);
        f.rightShowsFiles = r.files;
        f.otherShowsProperties = r.otherProps;
        EXPECT_EQ(KeyTable::Decode(f).activate, r.active);
    }
}

// The third argument is the key's physical position, and 0 leaves the decision to the Qt key. A
// known position wins: Key_Minus with 0 gives OemMinus, but at position 20 it gives Oem4.
TEST(VirtualKeys, KeysByCodeAndOemKeysByPosition)
{
    using namespace VirtualKeys;
    EXPECT_EQ(fromQt(Qt::Key_A, Qt::AltModifier, 0), 65);
    EXPECT_EQ(fromQt(Qt::Key_F11, Qt::NoModifier, 0), 122);
    // The keypad modifier tells the two minus keys apart: with it the result is Subtract, without
    // it OemMinus.
    EXPECT_EQ(fromQt(Qt::Key_Asterisk, Qt::KeypadModifier, 0), Multiply);
    EXPECT_EQ(fromQt(Qt::Key_Plus, Qt::KeypadModifier, 0), Add);
    EXPECT_EQ(fromQt(Qt::Key_Minus, Qt::KeypadModifier, 0), Subtract);
    EXPECT_EQ(fromQt(Qt::Key_Minus, Qt::NoModifier, 0), OemMinus);
    EXPECT_EQ(fromQt(Qt::Key_3, Qt::ControlModifier, 0), 51);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, which has to be folded back to Tab
    // for the key table to find it.
    EXPECT_EQ(fromQt(Qt::Key_Backtab, Qt::ShiftModifier, 0), Tab);
    // The key right of "0" is 219 whatever the layout puts on it; "." and "#" by position too.
    EXPECT_EQ(fromQt(Qt::Key_Minus, Qt::ControlModifier, 20), Oem4);
    EXPECT_EQ(fromQt(Qt::Key_Backslash, Qt::ControlModifier, 0), Oem4);
    EXPECT_EQ(fromQt(Qt::Key_Period, Qt::ControlModifier, 60), OemPeriod);
    EXPECT_EQ(fromQt(Qt::Key_Apostrophe, Qt::ControlModifier, 51), Oem2);
    // A modifier pressed alone yields 0, even with a position given, so there is no key to decode.
    EXPECT_EQ(fromQt(Qt::Key_Shift, Qt::ShiftModifier, 50), 0);
    // Shift is 1 and Alt is 4, which add up to 5, in the same mask that KeyFacts::shift uses.
    EXPECT_EQ(shiftMask(Qt::ShiftModifier | Qt::AltModifier), 5);
}

TEST(ListLogic, SelectAllAndInvertLeaveTheParentEntryOut)
{
    using ListLogic::Entry;
    // An entry is a kind and its selected flag; kind 1 is the parent entry. It starts out
    // selected, so the check below shows that selecting all clears it and does not merely skip it.
    std::vector<Entry> list{{1, true}, {2, false}, {2, true}, {3, false}, {3, true}};
    ListLogic::SelectAll(list, true);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].selected, i != 0) << i;
    ListLogic::SelectAll(list, false);
    for (const Entry& e : list)
        EXPECT_FALSE(e.selected);

    // Invert with the focus on a selected message: it stays selected, the others flip.
    list = {{1, false}, {2, false}, {2, true}, {3, true}, {3, false}};
    const std::vector<Entry> before = list;
    // Item numbers count from 1, so 4 means list[3], the selected message that has the focus.
    ListLogic::NegSelectAll(list, 4);
    EXPECT_FALSE(list[0].selected);
    EXPECT_TRUE(list[1].selected);
    EXPECT_FALSE(list[2].selected);
    EXPECT_TRUE(list[3].selected);
    EXPECT_TRUE(list[4].selected);
    // Inverting twice with the same focus restores the list, because the flips cancel out and the
    // focused entry is not touched.
    ListLogic::NegSelectAll(list, 4);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].selected, before[i].selected) << i;
    // Without a current item only the parent entry is left out; an empty list is fine.
    ListLogic::NegSelectAll(list, 0);
    EXPECT_FALSE(list[3].selected);
    std::vector<Entry> empty;
    ListLogic::SelectAll(empty, true);
    ListLogic::NegSelectAll(empty, 0);

    // Insert twice on the same entry selects and deselects the one below; on the last, nothing.
    ListLogic::InsertToggle(list, 2);
    EXPECT_TRUE(list[2].selected);
    ListLogic::InsertToggle(list, 2);
    EXPECT_FALSE(list[2].selected);
    const bool last = list[4].selected;
    ListLogic::InsertToggle(list, 5);
    EXPECT_EQ(list[4].selected, last);
}

// The first field of ArchiveCounts is the number of rows ahead of the messages: row 5 with 4 such
// rows is message 1, hence "1/120". A row within those 4 shows the total instead. Brackets mark a
// total cut by an active limit: 120 against 100 gives "(120) Items", and "120 Items" once the
// limit is switched off. A limit of 0 means none.
TEST(ListLogic, CountTexts)
{
    using ListLogic::ArchiveCounts;
    const ArchiveCounts noLimit{4, 120, 120, 0, true};
    EXPECT_EQ(ListLogic::ArchiveClickText(5, noLimit), "1/120");
    EXPECT_EQ(ListLogic::ArchiveClickText(3, noLimit), "120 Items");
    EXPECT_EQ(ListLogic::ArchiveClickText(1, ArchiveCounts{4, 120, 120, 100, true}), "(120) Items");
    EXPECT_EQ(ListLogic::ArchiveClickText(1, ArchiveCounts{4, 120, 120, 100, false}), "120 Items");
    EXPECT_EQ(ListLogic::ArchiveClickText(1, ArchiveCounts{1, 1, 1, 0, true}), "1 Item");
    EXPECT_EQ(ListLogic::ArchiveClickText(1, ArchiveCounts{1, 0, 1, 1, true}), "(1) Item");
    // Key release on the 7th message of 40.
    EXPECT_EQ(ListLogic::ArchiveKeyUpText(10, ArchiveCounts{3, 40, 40, 0, true}), "7/40");
    EXPECT_EQ(ListLogic::ArchiveKeyUpText(10, ArchiveCounts{3, 40, 40, 30, false}), "7/40");
    EXPECT_EQ(ListLogic::ArchiveKeyUpText(10, ArchiveCounts{3, 0, 150, 100, true}), "7/(150)");
    EXPECT_EQ(ListLogic::ArchiveKeyUpText(2, ArchiveCounts{3, 40, 40, 0, true}), "40 Items");

    // The row number less the directories and the parent entry gives the file: 4 - 2 - 1 = 1.
    // Without a parent entry, row 3 is already file 1. A result of 0 shows the total.
    EXPECT_EQ(ListLogic::FileClickText(4, 2, true, 5), "1/5");
    EXPECT_EQ(ListLogic::FileClickText(3, 2, true, 5), "5 Files");
    EXPECT_EQ(ListLogic::FileClickText(3, 2, false, 5), "1/5");
    EXPECT_EQ(ListLogic::FileClickText(1, 0, true, 1), "1 File");
}

TEST(ListLogic, TabHitTest)
{
    EXPECT_EQ(ListLogic::TabAt(200, 500, 5), 2); // exactly on the boundary 2·W/N
    EXPECT_EQ(ListLogic::TabAt(200.01, 500, 5), 3);
    EXPECT_EQ(ListLogic::TabAt(0, 500, 5), 1);
    EXPECT_EQ(ListLogic::TabAt(500, 500, 5), 5);
    // 14/3 has no exact binary form, so this edge tests that rounding does not push the hit into
    // tab 3.
    EXPECT_EQ(ListLogic::TabAt(2.0 * 7 / 3, 7, 3), 2);
    EXPECT_EQ(ListLogic::TabAt(501, 500, 5), 0);
    EXPECT_EQ(ListLogic::TabAt(-1, 500, 5), 0);
    // With no tabs the answer is 0 whatever the position, so the width must not be divided by the
    // count first.
    EXPECT_EQ(ListLogic::TabAt(10, 500, 0), 0);
}

} // namespace

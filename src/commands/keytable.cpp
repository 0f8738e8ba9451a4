/*
 * Turns a key press in one of the three pane lists into a list of commands. Decode first settles
 * the keys that do not depend on the table, such as Tab and Insert, then calls runTable for each
 * modifier held. runTable finds the row, takes the cell of the current view, checks what that cell
 * needs and what CommandAllowed says, and appends to the KeyResult. Because results are appended,
 * the order of these calls is the order in which the caller sees the commands.
 */
#include "commands/keytable.h"

#include "commands/commandrights.h"

namespace KeyTable {

namespace {

using C = CommandId;
using N = Needs;

// A default Cell has Needs::Unset, which makes runTable return without a command.
constexpr Cell none{};
constexpr Cell cmd(C c, int arg = 0) { return {N::Nothing, c, arg}; }
constexpr Cell admin(C c) { return {N::Admin, c, 0}; }
constexpr Cell all3(C c) { return cmd(c); }
// Count_ is a filler here: the QuickSearch branch of runTable chooses the search command from the
// view.
constexpr Cell quick{N::QuickSearch, C::Count_, 0};

// clang-format off
constexpr Row kRows[] = {
    // No modifier.
    {0, 13, cmd(C::OpenLeftItem), cmd(C::OpenRightItem), cmd(C::FSOpenItem)},
    {0, 32, all3(C::ShowSelectionSize), all3(C::ShowSelectionSize), all3(C::ShowSelectionSize)},
    {0, 106, cmd(C::LMOXNegSelectAll), cmd(C::RMOXNegSelectAll), cmd(C::FSNegSelectAll)},
    {0, 109, cmd(C::LMOXItemDeselection), cmd(C::RMOXItemDeselection), cmd(C::FSItemDeselection)},
    {0, 107, cmd(C::LMOXItemSelection), cmd(C::RMOXItemSelection), cmd(C::FSItemSelection)},
    {0, 112, all3(C::ShowHelpFile), all3(C::ShowHelpFile), all3(C::ShowHelpFile)},
    {0, 113, cmd(C::LMOXLabelEdit), cmd(C::RMOXLabelEdit), cmd(C::FSLabelEdit)},
    {0, 114, {N::Message, C::OpenLeftMessage, 0}, {N::Message, C::OpenRightMessage, 0}, cmd(C::ViewFileInNotepad)},
    {0, 115, admin(C::SyncFSViewToArchiveDir), none, admin(C::OpenFSDirAsArchive)},
    {0, 116, all3(C::CopySelection), all3(C::CopySelection), all3(C::CopySelection)},
    {0, 117, {N::ArcMove, C::MoveSelection, 0}, {N::ArcMove, C::MoveSelection, 0}, cmd(C::MoveSelection)},
    {0, 118, cmd(C::CreateNewArchiveOrDir), cmd(C::CreateNewArchiveOrDir), none},
    {0, 119, all3(C::DeleteSelection), all3(C::DeleteSelection), all3(C::DeleteSelection)},
    {0, 120, none, none, cmd(C::ShowFolderIndex)},
    {0, 122, cmd(C::LeftItemProperties), cmd(C::RightItemProperties), cmd(C::ShowFSFileProperties)},
    {0, 123, admin(C::ShowUserQuickSel), admin(C::ShowUserQuickSel), none},
    {0, 46, all3(C::DeleteSelection), all3(C::DeleteSelection), all3(C::DeleteSelection)},
    // Shift.
    {1, 65, cmd(C::LMOXSelectAll, 0), cmd(C::RMOXSelectAll, 0), cmd(C::FSSelectAll, 0)},
    {1, 114, none, none, cmd(C::ShowMailArcEntryDescriptor)},
    {1, 115, {N::PhysicalByKind, C::ShowPhysicalFileOfEntry, 0}, none, admin(C::ShowEntryOfFSFile)},
    // Ctrl.
    {2, 65, cmd(C::LMOXSelectAll, 1), cmd(C::RMOXSelectAll, 1), cmd(C::FSSelectAll, 1)},
    {2, 69, none, none, cmd(C::FillMailComponents)},
    {2, 70, all3(C::ShowSearchWindow), all3(C::ShowSearchWindow), all3(C::ShowSearchWindow)},
    {2, 77, none, none, cmd(C::ShowSetMailArcDialog)},
    {2, 82, all3(C::RefreshActiveView), all3(C::RefreshActiveView), all3(C::RefreshActiveView)},
    {2, 85, all3(C::SwapMOXViews), all3(C::SwapMOXViews), none},
    {2, 113, none, none, cmd(C::OpenMOXArchiveOfMailArc)},
    {2, 116, none, none, cmd(C::MailArcToMOXCopyDialog)},
    {2, 49, cmd(C::GoToTabByNumber, 0), cmd(C::GoToTabByNumber, 0), cmd(C::GoToTabByNumber, 0)},
    {2, 50, cmd(C::GoToTabByNumber, 1), cmd(C::GoToTabByNumber, 1), cmd(C::GoToTabByNumber, 1)},
    {2, 51, cmd(C::GoToTabByNumber, 2), cmd(C::GoToTabByNumber, 2), cmd(C::GoToTabByNumber, 2)},
    {2, 52, cmd(C::GoToTabByNumber, 3), cmd(C::GoToTabByNumber, 3), cmd(C::GoToTabByNumber, 3)},
    {2, 53, cmd(C::GoToTabByNumber, 4), cmd(C::GoToTabByNumber, 4), cmd(C::GoToTabByNumber, 4)},
    {2, 190, cmd(C::ShowLeftItemInfo), cmd(C::ShowRightItemInfo), cmd(C::ShowFSItemInfo)},
    {2, 191, all3(C::StandardGeometry), all3(C::StandardGeometry), all3(C::StandardGeometry)},
    {2, 219, cmd(C::GoLeftToArchiveRoot), cmd(C::GoRightToArchiveRoot), cmd(C::GoFSToDriveRoot)},
    // Alt.
    {4, 13, cmd(C::LeftItemProperties), cmd(C::RightItemProperties), cmd(C::ShowFSFileProperties)},
    {4, 112, {N::ArchivesBeside, C::LeftShowsRightArchive, 0}, {N::ArchivesBeside, C::LeftShowsRightArchive, 0}, quick},
    {4, 113, {N::ArchivesBeside, C::RightShowsLeftArchive, 0}, {N::ArchivesBeside, C::RightShowsLeftArchive, 0}, quick},
    {4, 114, quick, quick, cmd(C::ShowMailArcDescriptor)},
    {4, 115, all3(C::ConfirmExit), all3(C::ConfirmExit), all3(C::ConfirmExit)},
    {4, 116, quick, quick, admin(C::CopyTreeToMOXDialog)},
    {4, 118, cmd(C::CreateShortCutDialog), cmd(C::CreateShortCutDialog), cmd(C::ActivateOrphanArchive)},
    {4, 119, cmd(C::ArcMsgCleaningDialog), cmd(C::ArcMsgCleaningDialog), quick},
    {4, 122, cmd(C::ShowChangeItemProps), cmd(C::ShowChangeItemProps), quick},
    {4, 123, cmd(C::ShowMsgStatDialog), cmd(C::ShowMsgStatDialog), quick},
    {4, 219, cmd(C::GoLeftToUserRoot), cmd(C::GoRightToUserRoot), none},
    // Ctrl+Alt.
    {6, 191, all3(C::SavedGeometry), all3(C::SavedGeometry), all3(C::SavedGeometry)},
};
// clang-format on

const Row* findRow(int shift, int key)
{
    // The first match wins, so a second row with the same modifier and key would never be reached.
    // Modifiers are compared whole: a lookup with 2 does not find the rows of 6.
    for (const Row& r : kRows)
        if (r.shift == shift && r.key == key)
            return &r;
    return nullptr;
}

const Cell& cellOf(const Row& r, View v) { return v == View::Left ? r.left : v == View::Right ? r.right : r.files; }

// Appends at most one invocation. The shift argument names the table to look in and can differ
// from f.shift, which may hold several bits.
void runTable(const KeyFacts& f, int shift, KeyResult& out)
{
    const Row* row = findRow(shift, f.key);
    // A missing row and a none cell both end as Unset. The range test below looks at the row, so a
    // key with an Alt row keeps its cells: Alt with 65 has no row and starts the search, Alt with
    // 115 stays ConfirmExit.
    Cell cell = row ? cellOf(*row, f.view) : Cell{};
    // Any other code from 33 to 126 under Alt starts the quick search.
    if (!row && shift == 4 && f.key >= 33 && f.key <= 126)
        cell = quick;
    C command = cell.command;
    switch (cell.needs) {
    case N::Unset: return;
    case N::Nothing: break;
    case N::Admin:
        if (!f.rights.admin())
            return;
        break;
    case N::ArcMove:
        if (!f.rights.arcMove())
            return;
        break;
    case N::Message:
        if (f.selectedKind != Enabling::MessageEntry)
            return;
        break;
    case N::ArchivesBeside:
        if (f.rightShowsFiles)
            return;
        break;
    // The cell's own command stands for messages; an archive swaps it for the folder command, and
    // other kinds give nothing.
    case N::PhysicalByKind:
        if (!f.rights.admin())
            return;
        if (f.selectedKind == Enabling::MessageEntry)
            command = C::ShowPhysicalFileOfEntry;
        else if (f.selectedKind == Enabling::ArchiveEntry)
            command = C::ShowPhysicalDirOfArchive;
        else
            return;
        break;
    // Adds its command and returns, so the steps after the switch do not apply to it.
    case N::QuickSearch:
        out.quickSearch = true;
        out.commands.push_back({f.view == View::Files ? C::StartFSViewSearch : C::StartArchiveViewSearch, f.key});
        return;
    }
    // Set ahead of the rights check, so the key is swallowed even when CommandAllowed withholds
    // the command.
    if (command == C::ConfirmExit)
        out.swallow = true;
    // A second gate after the cell's needs; it has to judge the final command, which
    // PhysicalByKind may have replaced.
    if (!CommandAllowed(command, f.rights, PaneOf(f.view), f.selectedKind))
        return;
    out.commands.push_back({command, cell.arg});
}

} // namespace

// The span points at the constant array, so it stays valid for the life of the program.
std::span<const Row> Rows() { return kRows; }

int PaneOf(View v) { return v == View::Left ? 0 : v == View::Right ? 1 : 2; }

KeyResult Decode(const KeyFacts& f)
{
    KeyResult out;
    // Modifiers are not looked at. When the other archive pane shows its properties, activate
    // stays at -1 while tab is still true, so the caller can tell a Tab without a target from
    // another key.
    if (f.key == 9) {
        out.tab = true;
        switch (f.view) {
        case View::Left:
            if (f.rightShowsFiles)
                out.activate = 2;
            else if (!f.otherShowsProperties)
                out.activate = 1;
            break;
        case View::Right:
            if (!f.otherShowsProperties)
                out.activate = 0;
            break;
        case View::Files: out.activate = 0; break;
        }
        return out;
    }
    if (f.key == 45) {
        out.insert = f.hasSelection;
        return out;
    }
    // F7 has to work in a folder without a selection, so it is added here, before the selection
    // test. The files cell of its table row is none, which keeps the command from being added
    // twice.
    if (f.view == View::Files && f.shift == 0) {
        if (f.key == 118)
            out.commands.push_back({C::CreateNewArchiveOrDir, 0});
        if (f.viewEmpty) {
            if (f.key == 114)
                out.commands.push_back({C::CreateNewTextFile, 0});
            return out;
        }
    }
    // Searching needs no selection: an empty archive or folder is a place to start one from.
    if (!f.hasSelection) {
        // Only the Ctrl table runs, even if Shift or Alt is held too.
        if ((f.shift & 2) && f.key == 70)
            runTable(f, 2, out);
        return out;
    }
    if (f.shift == 0) {
        runTable(f, 0, out);
        return out;
    }
    // Each held bit is looked up on its own. Ctrl+Shift (3) with key 65 in the left view asks for
    // LMOXSelectAll with 0 from the Shift table, then with 1 from the Ctrl table.
    for (int bit : {1, 2, 4})
        if (f.shift & bit)
            runTable(f, bit, out);
    // Runs in addition to the single bits: with key 191, Ctrl asks for StandardGeometry, Alt adds
    // nothing because 191 is above 126, and SavedGeometry follows last.
    if ((f.shift & 6) == 6)
        runTable(f, 6, out);
    return out;
}

} // namespace KeyTable

/*
 * Maps a command to the user right it needs, from the active pane and the kind of the selected
 * entry. It keeps no state and only answers yes or no; the refusal itself happens in the router's
 * gate. Commands fall into three groups: those for administrators, those whose right depends on
 * the selection, and the rest, which pass.
 */
#include "commands/commandrights.h"

// The selection counts only while an archive pane is active. With activeView 2 both rule and
// archive are false whatever selectedKind says, so a kind left over from an archive pane cannot
// block copying, moving or deleting in the file view.
bool CommandAllowed(CommandId id, UserRights r, int activeView, int selectedKind)
{
    using C = CommandId;
    const bool archivePane = activeView == 0 || activeView == 1;
    const bool rule = archivePane && selectedKind == Enabling::RoutingEntry;
    const bool archive = archivePane && selectedKind == Enabling::ArchiveEntry;
    switch (id) {
    // Administrator tools.
    case C::ShowChangeItemProps:
    case C::CxChangeItemProps:
    case C::ActivateOrphanArchive:
    case C::CheckDoubleArchiveEntries:
    case C::FindCircularReferences:
    case C::DeleteArchiveEntry:
    case C::ExpertTools:
    case C::AskCleanTrash:
    case C::TrashClean:
    case C::ChRemoteAcc:
    case C::ShowReminderConfig:
    case C::EditUserNotifier:
    case C::ShowDvLogs:
    case C::ShowSiteInformation:
    case C::ShowUserList:
    case C::ShowBroadcastLists:
    case C::ChangeServer:
    case C::MakeSitePropertiesDoc:
    case C::MakeUserListDoc:
    case C::ShowUserQuickSel:
    case C::SyncFSViewToArchiveDir:
    case C::OpenFSDirAsArchive:
    case C::ArcDirSync:
    case C::DirArcSync:
    case C::ShowPhysicalDirOfArchive:
    case C::ShowPhysicalFileOfEntry:
    case C::ShowEntryOfFSFile:
    case C::ShowMOXFileProperties:
    case C::ShowMOXFolderACL:
    // All labels above fall through to this one test, so an administrator command is added by
    // putting its label anywhere in that run.
    case C::ShowFSFolderACL: return r.admin();
    // Needs both rights: an administrator without the archive-move right is refused.
    case C::CopyTreeToMOXDialog: return r.admin() && r.arcMove();
    // Renames: rules need the rule right, messages and archives the properties right.
    case C::RenameSelection:
    case C::LMOXLabelEdit:
    case C::RMOXLabelEdit:
    case C::RenameLeftViewItem:
    case C::RenameRightViewItem:
        // RenameSelection serves the file view too, where neither the rule nor the properties
        // right applies. The other four ids belong to a fixed archive pane and skip this exit, so
        // they need a right in any case.
        if (!archivePane && id == C::RenameSelection)
            return true;
        return rule ? r.rules() : r.props();
    // Copying asks for a right only with a rule selected; archives and messages may be copied
    // without one.
    case C::CopySelection: return !rule || r.rules();
    case C::MoveSelection:
    case C::DeleteSelection:
        // A rule needs both rights to be moved or deleted, an archive only the move right, and
        // anything else none. With rules() true and arcMove() false, deleting a rule is refused
        // here, while deleting a message reaches the line below and passes.
        if (rule)
            return r.rules() && r.arcMove();
        return !archive || r.arcMove();
    // A command without a case is open to every user, so one that needs a right must be listed
    // above.
    default: return true;
    }
}

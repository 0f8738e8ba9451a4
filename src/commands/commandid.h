/*
 * Names the commands of the main window in one macro list and derives the enum, the command count
 * and, in commandrouter.cpp, the name table from it, so that these cannot drift apart. The menu
 * and toolbar tables refer to a command by its enumerator, CommandAllowed switches on it to find
 * the right it needs, and CommandRouter uses its number as the index of the procedure to run. An
 * id therefore carries no behaviour of its own: what it does depends on what was connected to it.
 * Routes that share an id also share the procedure and the rights test, while twins with separate
 * ids must be connected and tested separately.
 */
#pragma once

#include <QString>

// Every procedure a menu item, context item, toolbar button, key or mouse route of the main
// window reaches, by the name of the procedure. Items of one procedure share its id; where one
// procedure serves several panes by separate twins (LMOXSelectAll, RMOXSelectAll …), each twin
// has its own id. The argument of CommandRouter::trigger is noted where a command reads one.

#define MOX_COMMAND_IDS(X)                                                                                             \
    /* File */                                                                                                         \
    X(SaveViewAsList)                                                                                                  \
    X(AskSaveSettings)                                                                                                 \
    X(ExitProgram) /* the exit menu item: ConfirmExit(true) */                                                         \
    X(ConfirmExit) /* Alt+F4 in a list: ConfirmExit(true) */                                                           \
    /* Edit */                                                                                                         \
    X(CopySelection)                                                                                                   \
    X(MoveSelection)                                                                                                   \
    X(DeleteSelection)                                                                                                 \
    X(RenameSelection)                                                                                                 \
    X(ShowSearchWindow) /* "Suchen…": the search window, raised when it is open */                                   \
    X(ShowFolderIndex)                                                                                                 \
    X(MakeMailArcTreeIndex)                                                                                            \
    X(MakeMailArcFolderIndex)                                                                                          \
    X(MailArcToMOXCopyDialog)                                                                                          \
    X(OpenMOXArchiveOfMailArc)                                                                                         \
    X(ShowSetMailArcDialog)                                                                                            \
    X(ShowMailArcDescriptor)                                                                                           \
    X(ShowMailArcEntryDescriptor)                                                                                      \
    X(CreateNewArchiveOrDir)                                                                                           \
    X(ShowChangeItemProps)                                                                                             \
    X(CxChangeItemProps) /* the context item: ShowChangeItemProps while an archive pane is active */                   \
    X(CheckDoubleArchiveEntries)                                                                                       \
    X(FindCircularReferences)                                                                                          \
    X(DeleteArchiveEntry)                                                                                              \
    X(ArcMsgCleaningDialog)                                                                                            \
    X(AskCleanTrash)                                                                                                   \
    X(CopyTreeToMOXDialog)                                                                                             \
    X(ActivateOrphanArchive)                                                                                           \
    X(RefreshWindow) /* "Fenster aktualisieren": idle test, SetBusy, RefreshActiveView, SetReady */                    \
    X(RefreshAccount)                                                                                                  \
    /* Documentation and statistics */                                                                                 \
    X(MakeSystemDoc) /* DocDialog with DocMode 0 */                                                                    \
    X(MakeMarkedDoc) /* DocDialog with DocMode 1 */                                                                    \
    X(CxArcTreeDialog)                                                                                                 \
    X(MakeSitePropertiesDoc)                                                                                           \
    X(MakeUserListDoc)                                                                                                 \
    X(MakeACLList) /* asks, then MakeACLListDoc */                                                                     \
    X(MakeCurrentUserDoc)                                                                                              \
    X(StatisticDialog)                                                                                                 \
    X(MsgStatisticDialog)                                                                                              \
    /* Extras */                                                                                                       \
    X(ReadItemProperties)                                                                                              \
    X(CreateLinksDialog)                                                                                               \
    X(ShowArchiveTree)                                                                                                 \
    X(ShowUserInformation)                                                                                             \
    X(ShowUserList)                                                                                                    \
    X(ShowDvLogs)                                                                                                      \
    X(ShowBroadcastLists)                                                                                              \
    X(ShowReminderConfig)                                                                                              \
    X(ChRemoteAcc)                                                                                                     \
    X(TrashClean)                                                                                                      \
    X(ShowSiteInformation)                                                                                             \
    X(ExpArcTreeDialog)                                                                                                \
    X(ImpArcTreeDialog)                                                                                                \
    X(AddressExport)                                                                                                   \
    X(AddressImport)                                                                                                   \
    X(ChangeServer)                                                                                                    \
    X(SetFilterOptions)                                                                                                \
    X(ShowOptions)                                                                                                     \
    /* View */                                                                                                         \
    X(ToggleViewTabs) /* MnEnTabs: check mark, ViewTabs, then the strips */                                            \
    X(ResetForm)                                                                                                       \
    X(LastSaveSize)                                                                                                    \
    /* Help */                                                                                                         \
    X(ShowHelpFile)                                                                                                    \
    X(StartSysInfo)                                                                                                    \
    X(OpenWebSite)                                                                                                     \
    X(ShowInfo)                                                                                                        \
    /* Archive-view context menu */                                                                                    \
    X(MakeDocCurObj)                                                                                                   \
    X(MakeStatCurObj)                                                                                                  \
    X(ShowMsgStatDialog)                                                                                               \
    X(ShowMOXFileProperties)                                                                                           \
    X(ShowPhysicalDirOfArchive)                                                                                        \
    X(ShowPhysicalFileOfEntry)                                                                                         \
    X(EditUserNotifier)                                                                                                \
    X(ShowMOXFolderACL)                                                                                                \
    X(SaveViewToTab) /* arg 0: the pane's shown target, 1: the selected entry */                                       \
    X(ExpertTools)                                                                                                     \
    /* File-view context menu */                                                                                       \
    X(FSLabelEdit) /* F2 or "Umbenennen" in the file view: label editing of the selected item */                       \
    X(OpenFSDirAsArchive)                                                                                              \
    X(DisplayFSFile) /* the selected file with its application, files only */                                          \
    X(ShowEntryOfFSFile)                                                                                               \
    X(ShowFSFileProperties)                                                                                            \
    X(ShowFSFolderACL)                                                                                                 \
    /* Tab context menu */                                                                                             \
    X(DeleteTab)                                                                                                       \
    X(DeleteAllTabs)                                                                                                   \
    X(ShowTabProperties)                                                                                               \
    X(SetStandardTabs)                                                                                                 \
    X(ToggleDispMode) /* MnCxDispMode: check mark and RestoreViewTabsMode */                                           \
    /* Toolbar */                                                                                                      \
    X(RefreshFromToolbar)                                                                                              \
    X(ShowUserQuickSel)                                                                                                \
    X(ShowErrorLog)                                                                                                    \
    X(CreateNewTextFile)                                                                                               \
    X(RunExternalApp)                                                                                                  \
    /* Keys and mouse of the lists */                                                                                  \
    X(OpenLeftItem)                                                                                                    \
    X(OpenRightItem)                                                                                                   \
    X(FSOpenItem) /* Enter or double click in the file view: into a folder, or the file opened */                      \
    X(OpenLeftMessage)                                                                                                 \
    X(OpenRightMessage)                                                                                                \
    X(ViewFileInNotepad)                                                                                               \
    X(ShowSelectionSize)                                                                                               \
    X(LMOXSelectAll) /* arg 1 select, 0 deselect */                                                                    \
    X(RMOXSelectAll)                                                                                                   \
    X(FSSelectAll)                                                                                                     \
    X(LMOXNegSelectAll)                                                                                                \
    X(RMOXNegSelectAll)                                                                                                \
    X(FSNegSelectAll)                                                                                                  \
    X(LMOXItemSelection)                                                                                               \
    X(RMOXItemSelection)                                                                                               \
    X(FSItemSelection)                                                                                                 \
    X(LMOXItemDeselection)                                                                                             \
    X(RMOXItemDeselection)                                                                                             \
    X(FSItemDeselection)                                                                                               \
    X(LMOXLabelEdit)                                                                                                   \
    X(RMOXLabelEdit)                                                                                                   \
    X(LeftItemProperties)  /* F11, Alt+Enter: FillItemPropertyList of the left pane */                                 \
    X(RightItemProperties) /* the same for the right pane */                                                           \
    X(SyncFSViewToArchiveDir)                                                                                          \
    X(FillMailComponents)                                                                                              \
    X(SwapMOXViews)                                                                                                    \
    X(RefreshActiveView)                                                                                               \
    X(GoToTabByNumber) /* arg 0 … 4 */                                                                               \
    X(ShowLeftItemInfo)                                                                                                \
    X(ShowRightItemInfo)                                                                                               \
    X(ShowFSItemInfo)                                                                                                  \
    X(StandardGeometry) /* Ctrl+VK_OEM_2: ResetWindowGeometry, InitFormSize */                                         \
    X(SavedGeometry)    /* Ctrl+Alt+VK_OEM_2: LoadWindowGeometry, ApplyViewMode, InitFormSize */                       \
    X(GoLeftToArchiveRoot)                                                                                             \
    X(GoRightToArchiveRoot)                                                                                            \
    X(GoFSToDriveRoot)                                                                                                 \
    X(GoLeftToUserRoot)                                                                                                \
    X(GoRightToUserRoot)                                                                                               \
    X(LeftShowsRightArchive) /* Alt+F1: LeftArchive := RightArchive, UpdateLeftPane */                                 \
    X(RightShowsLeftArchive) /* Alt+F2: RightArchive := LeftArchive, UpdateRightPane */                                \
    X(CreateShortCutDialog)                                                                                            \
    X(StartArchiveViewSearch) /* arg: the key code that starts the search */                                           \
    X(StartFSViewSearch)                                                                                               \
    /* Navigation buttons */                                                                                           \
    X(ArcBack)                                                                                                         \
    X(DirBack)                                                                                                         \
    X(GoToArcRoot)                                                                                                     \
    X(GoToDirRoot)                                                                                                     \
    X(ArcDirSync)                                                                                                      \
    X(DirArcSync)                                                                                                      \
    /* Tab strips */                                                                                                   \
    X(LeftTabClicked)                                                                                                  \
    X(RightTabClicked)                                                                                                 \
    X(FSTabClicked)                                                                                                    \
    /* Mouse on the lists and path boxes */                                                                            \
    X(RenameLeftViewItem)                                                                                              \
    X(RenameRightViewItem)                                                                                             \
    X(RenameFSViewItem)                                                                                                \
    X(ShowLeftArchivePath)                                                                                             \
    X(ShowRightArchivePath)                                                                                            \
    X(ApplyFSPathField)                                                                                                \
    /* Dialogs the object commands open (their subsystems connect them); arg as noted */                               \
    X(CxDocDialog)          /* arg: 2 documentation, 3 statistics of the selected archive */                           \
    X(CxMsgDocDialog)       /* arg: 2 */                                                                               \
    X(MakeCurrentObjectDoc) /* the selected rule's documentation, no dialog */                                         \
    X(CreateNewArcDialog)   /* arg: CreateArcMode 0 */                                                                 \
    X(CreateNewFSFolder)                                                                                               \
    X(CreateLinksDialogBox) /* arg: the number of selected file-view entries */                                        \
    X(FSToMOXCopyDialogbox) /* arg: the number of selected file-view entries */                                        \
    X(ArcCleanDialog)       /* arg: the number of selected archive-pane entries */                                     \
    /* Drive bar */                                                                                                    \
    X(SelectDrive) /* arg: position of the drive in the drive list */

enum class CommandId : int
{
#define MOX_COMMAND_ENUM(name) name,
    MOX_COMMAND_IDS(MOX_COMMAND_ENUM)
#undef MOX_COMMAND_ENUM
        Count_
};

// Count_ stands behind the last command, so its value equals the number of commands: a list of
// three would give 0, 1, 2 and Count_ 3. It sizes the router's procedure array and is the upper
// limit of the range test in trigger() and run(). It is not a command itself, and it must stay
// last in the enum, since an enumerator placed after it would have a number outside the array.
inline constexpr int kCommandCount = int(CommandId::Count_);

/** The id's name as written above ("CopySelection"). */
QString CommandName(CommandId id);

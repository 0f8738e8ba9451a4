/*
 * Holds the menus, context menus and toolbar of the main window as constant tables and gives read
 * access to them. A menu row names its parent row by text, which makes the flat table a tree, and
 * carries the command it starts; toolbar rows point to the same command ids. Nothing is built or
 * run here: whoever creates the menus walks the rows and passes the command, with its argument if
 * the row has one, to the router. Rights are not in the tables either, since CommandAllowed
 * decides them by id, so two rows with one id fall under the same test.
 */
#include "commands/commandtable.h"

#include <array>

namespace CommandTable {

namespace {

using C = CommandId;
// Marks a row that holds other rows. Such rows have std::nullopt as their command, and the rows
// below them repeat their name in the parent column. The tree can be several levels deep:
// MnShowIndex lies in MnCOntMngmt, that in MnMailArcOp, and that in MnCommands. A parent row
// stands before its children throughout the table, so one pass from top to bottom can create each
// menu before anything is added to it; keep that order when inserting rows. Renaming a parent
// means changing the parent column of its children as well, because the compiler does not check
// these texts.
constexpr int Sub = Submenu;
// Marks the root of a context menu, which is a container and a popup at once, so a test for the
// Submenu flag finds it too. MnCxMOXItem, MnCxFSItem and MnCxTab use it. Their rows often start
// the same commands as the main menu: MnCopy and MnCxCopy both lead to CopySelection, so one
// connected procedure serves both. Where rows share an id but must act differently, the value at
// the end of the row tells them apart: SaveViewToTab gets 0 from MnCxSaveViewToTab for the shown
// target, and 1 from MnMOXCxAddTab and MnCxFSAddTab for the selected entry.
constexpr int Pop = Popup | Submenu;

// clang-format off
const MenuItem kMenu[] = {
    {u"MnFile", u"Datei", u"", Sub, std::nullopt},
    {u"MnSaveViewAsList", u"&Ansicht als Liste speichern", u"MnFile", None, C::SaveViewAsList},
    {u"MnSaveStatus", u"Einstellungen &speichern", u"MnFile", None, C::AskSaveSettings},
    {u"MnMoxDeskExit", u"&Beenden", u"MnFile", None, C::ExitProgram},

    {u"MnCommands", u"Bearbeiten", u"", Sub, std::nullopt},
    {u"MnCopy", u"&Kopieren", u"MnCommands", None, C::CopySelection},
    {u"MnMove", u"&Verschieben", u"MnCommands", None, C::MoveSelection},
    {u"MnDelete", u"&Löschen", u"MnCommands", None, C::DeleteSelection},
    {u"MnRename", u"&Umbenennen", u"MnCommands", None, C::RenameSelection},
    {u"MnSearch", u"&Suchen…", u"MnCommands", None, C::ShowSearchWindow},
    {u"MnMailArcOp", u"Mailarchive", u"MnCommands", Sub, std::nullopt},
    {u"MnCOntMngmt", u"&Inhaltsverzeichnis", u"MnMailArcOp", Sub, std::nullopt},
    {u"MnShowIndex", u"Inhalts&verzeichnis anzeigen ", u"MnCOntMngmt", None, C::ShowFolderIndex},
    {u"MnMakeIndex", u"Inhaltsver&zeichnisbaum erstellen", u"MnCOntMngmt", None, C::MakeMailArcTreeIndex},
    {u"MnMakeFolderIndex", u"&Inhaltsverzeichnis erstellen", u"MnCOntMngmt", None, C::MakeMailArcFolderIndex},
    {u"MnMailArcToMox", u"Archivierte Mails in Archiv &kopieren ", u"MnMailArcOp", None, C::MailArcToMOXCopyDialog},
    {u"MnSrchMailArcInMOX", u"Mailarchiv im MOX &suchen", u"MnMailArcOp", None, C::OpenMOXArchiveOfMailArc},
    {u"MnSetAsMailArc", u"&Verzeichnis als Mail-Archiv kennzeichnen", u"MnMailArcOp", None, C::ShowSetMailArcDialog},
    {u"MnMailArcProp", u"Mail&archiv Eigenschaften (Descriptor) anzeigen", u"MnMailArcOp", None, C::ShowMailArcDescriptor},
    {u"MnArcEntryProp", u"Mailarchiv&eintrag Eigenschaften (Descriptor) anzeigen", u"MnMailArcOp", None, C::ShowMailArcEntryDescriptor},
    {u"MnNewArc", u"&Neues Archiv", u"MnCommands", None, C::CreateNewArchiveOrDir},
    {u"MnNewDir", u"Neues &Verzeichnis", u"MnCommands", None, C::CreateNewArchiveOrDir},
    {u"MnChgItemProp", u"&Eigenschaften ändern", u"MnCommands", None, C::ShowChangeItemProps},
    {u"MnDelDblArcEntries", u"&Doppelte Archiveinträge entfernen", u"MnCommands", None, C::CheckDoubleArchiveEntries},
    {u"MnDelCircArcEntries", u"&Zirkulare Archivreferenzen suchen/entfernen", u"MnCommands", None, C::FindCircularReferences},
    {u"MnDelArcEntry", u"&Archiveintrag entfernen", u"MnCommands", None, C::DeleteArchiveEntry},
    {u"MnArcCleaning", u"Nachrichten &bereinigen", u"MnCommands", None, C::ArcMsgCleaningDialog},
    {u"MnCleanTrash", u"&Papierkorb löschen", u"MnCommands", None, C::AskCleanTrash},
    {u"MnCopyTreeToMOX", u"Verzeichnisstruktur in &MOX kopieren", u"MnCommands", None, C::CopyTreeToMOXDialog},
    {u"MnAddToMOX", u"Verwaistes Archiv zum MOX &hinzufügen", u"MnCommands", None, C::ActivateOrphanArchive},
    {u"MnRefresh", u"&Fenster aktualisieren", u"MnCommands", None, C::RefreshWindow},
    {u"MnRefeshAccount", u"&Account aktualisieren", u"MnCommands", None, C::RefreshAccount},

    {u"MnDoc", u"Dokumentation", u"", Sub, std::nullopt},
    {u"MnMakeAna", u"System-&Dokumentation", u"MnDoc", None, C::MakeSystemDoc},
    {u"MnDocCurObj", u"&Markierte Archive", u"MnDoc", None, C::MakeMarkedDoc},
    {u"MnArcTree", u"Archiv-&Baum", u"MnDoc", None, C::CxArcTreeDialog},
    {u"MnDocSiteProp", u"&Site-Eigenschaften", u"MnDoc", None, C::MakeSitePropertiesDoc},
    {u"MnUserListDoc", u"Benutzer-&Liste", u"MnDoc", None, C::MakeUserListDoc},
    {u"MnMakeACLList", u"&Filesystem-Berechtigungen", u"MnDoc", None, C::MakeACLList},
    {u"MnCurUsrDoc", u"Angemeldeter &Benutzer", u"MnDoc", None, C::MakeCurrentUserDoc},

    {u"MnStatistics", u"Statistik", u"", Sub, std::nullopt},
    {u"MnMakeStat", u"&Archiv-Statistik", u"MnStatistics", None, C::StatisticDialog},
    {u"MnMakeMsgStat", u"&Nachrichten-Statistik", u"MnStatistics", None, C::MsgStatisticDialog},

    {u"MnExtras", u"Extras", u"", Sub, std::nullopt},
    {u"MnProperties", u"Objekt-&Eigenschaften", u"MnExtras", None, C::ReadItemProperties},
    {u"MnMakeLinks", u"&Links anlegen", u"MnExtras", None, C::CreateLinksDialog},
    {u"MnShowArchiveTree", u"&Archivstruktur anzeigen", u"MnExtras", None, C::ShowArchiveTree},
    {u"MnUserProp", u"&Benutzer-Informationen", u"MnExtras", None, C::ShowUserInformation},
    {u"MnUserList", u"Ben&utzer-Liste", u"MnExtras", None, C::ShowUserList},
    {u"MnShowLog", u"&Ein-/Ausgangs-Protokolle anzeigen", u"MnExtras", None, C::ShowDvLogs},
    {u"MnBroadcastLists", u"&Rundsendungen", u"MnExtras", None, C::ShowBroadcastLists},
    {u"MnReminderCfg", u"&Notifier-Konfiguration", u"MnExtras", None, C::ShowReminderConfig},
    {u"MnRemAcc", u"Remote A&ccess bearbeiten", u"MnExtras", None, C::ChRemoteAcc},
    {u"MnCleanTrashAll", u"Alle &Papierkörbe löschen", u"MnExtras", None, C::TrashClean},
    {u"MnSiteInformation", u"&Site Information", u"MnExtras", None, C::ShowSiteInformation},
    {u"MnMigration", u"&Migrationshilfen", u"MnExtras", Sub, std::nullopt},
    {u"MnExpArcTree", u"&Export Archiv-Baum", u"MnMigration", None, C::ExpArcTreeDialog},
    {u"MnImpArcTree", u"&Import Archiv-Baum", u"MnMigration", None, C::ImpArcTreeDialog},
    {u"MnAddressBook", u"Adressb&uch", u"MnExtras", Sub, std::nullopt},
    {u"MnAddrExport", u"&Export", u"MnAddressBook", None, C::AddressExport},
    {u"MnAddrImport", u"&Import", u"MnAddressBook", None, C::AddressImport},
    {u"MnChangeServer", u"Server &wechseln", u"MnExtras", None, C::ChangeServer},

    {u"MnDvFilter", u"Filter", u"", None, C::SetFilterOptions},
    {u"MnOptions", u"Einstellungen", u"", None, C::ShowOptions},

    {u"MnLayout", u"Ansicht", u"", Sub, std::nullopt},
    {u"MnEnTabs", u"&Archiv-/Verzeichnis-Tabs", u"MnLayout", Checkable, C::ToggleViewTabs},
    {u"MnResetForm", u"&Fenstergröße auf Standard setzen", u"MnLayout", None, C::ResetForm},
    {u"MnLastSaveSize", u"&Letzte gespeicherte Fenstergröße", u"MnLayout", None, C::LastSaveSize},

    {u"MnHelp", u"?", u"", Sub, std::nullopt},
    {u"MnShowHelp", u"&Hilfe", u"MnHelp", None, C::ShowHelpFile},
    {u"MnSysInfo", u"&System-Informationen", u"MnHelp", None, C::StartSysInfo},
    {u"MnOpenMoxDeskSite", u"&MOX Desk im Web", u"MnHelp", None, C::OpenWebSite},
    {u"MnInfo", u"&Über", u"MnHelp", None, C::ShowInfo},

    {u"MnCxMOXItem", u"MOXContextMenu", u"", Pop, std::nullopt},
    {u"MnCxCopy", u"&Kopieren", u"MnCxMOXItem", None, C::CopySelection},
    {u"MnCxMove", u"&Verschieben", u"MnCxMOXItem", None, C::MoveSelection},
    {u"MnCxDel", u"&Löschen", u"MnCxMOXItem", None, C::DeleteSelection},
    {u"MnCxRename", u"&Umbenennen", u"MnCxMOXItem", None, C::RenameSelection},
    {u"MnCxProp", u"&Eigenschaften anzeigen", u"MnCxMOXItem", None, C::ReadItemProperties},
    {u"MnCxChgItemProp", u"Ei&genschaften ändern", u"MnCxMOXItem", None, C::CxChangeItemProps},
    {u"MnCxDoc", u"&Dokumentation", u"MnCxMOXItem", None, C::MakeDocCurObj},
    {u"MnCxArcTree", u"Archiv-&Baum", u"MnCxMOXItem", None, C::CxArcTreeDialog},
    {u"MnCxStat", u"Archiv-&Statistik", u"MnCxMOXItem", None, C::MakeStatCurObj},
    {u"MnCxMsgStat", u"&Nachrichten-Statistik", u"MnCxMOXItem", None, C::ShowMsgStatDialog},
    {u"MnCxArcCleaning", u"&Bereinigung", u"MnCxMOXItem", None, C::ArcMsgCleaningDialog},
    {u"MnCxDelDblArcEntries", u"&Doppelte Archiveinträge entfernen", u"MnCxMOXItem", None, C::CheckDoubleArchiveEntries},
    {u"MnCxDelCircArcEntries", u"&Zirkulare Archivreferenzen suchen/entfernen", u"MnCxMOXItem", None, C::FindCircularReferences},
    {u"MnCxDelArcEntry", u"&Archiveintrag entfernen", u"MnCxMOXItem", None, C::DeleteArchiveEntry},
    {u"MnCxTrashCleaning", u"&Papierkorb löschen", u"MnCxMOXItem", None, C::AskCleanTrash},
    {u"MnCxRemAcc", u"&Remote Access bearbeiten", u"MnCxMOXItem", None, C::ChRemoteAcc},
    {u"MnCxMOXFileProperties", u"&Filesystem Eigenschaften", u"MnCxMOXItem", None, C::ShowMOXFileProperties},
    {u"MnCxPhysDir", u"Verzeichnis &anzeigen", u"MnCxMOXItem", None, C::ShowPhysicalDirOfArchive},
    {u"MnCxPhysFile", u"Datei an&zeigen", u"MnCxMOXItem", None, C::ShowPhysicalFileOfEntry},
    {u"MnCxReminder", u"&Notifier ", u"MnCxMOXItem", None, C::EditUserNotifier},
    {u"MnCxMOXACL", u"&ACL", u"MnCxMOXItem", None, C::ShowMOXFolderACL},
    {u"MnMOXCxAddTab", u"Als &Tab speichern ", u"MnCxMOXItem", None, C::SaveViewToTab, 1},
    {u"MnCxExpertTools", u"&Experten-Tools", u"MnCxMOXItem", None, C::ExpertTools},

    {u"MnCxFSItem", u"FSContextMenu", u"", Pop, std::nullopt},
    {u"MnCxFsRename", u"&Umbenennen", u"MnCxFSItem", None, C::FSLabelEdit},
    {u"MnCxFsDel", u"&Löschen", u"MnCxFSItem", None, C::DeleteSelection},
    {u"MnCxFsShowArc", u"&Zugehöriges Archiv suchen", u"MnCxFSItem", None, C::OpenFSDirAsArchive},
    {u"MnCxFSDispMailArcAsMOX", u"Mailarchiv im MOX &suchen", u"MnCxFSItem", None, C::OpenMOXArchiveOfMailArc},
    {u"MnCxFsAddMailArcToMOX", u"&Mailarchiv in MOX kopieren", u"MnCxFSItem", None, C::MailArcToMOXCopyDialog},
    {u"MnCxFSArcMailInMOX", u"&Archiveintrag in MOX kopieren", u"MnCxFSItem", None, C::MailArcToMOXCopyDialog},
    {u"MnCxFSAddToMOX", u"Verwaistes Archiv zum MOX &hinzufügen", u"MnCxFSItem", None, C::ActivateOrphanArchive},
    {u"MnCxFsDisplayFile", u"&Datei anzeigen", u"MnCxFSItem", None, C::DisplayFSFile},
    {u"MnCxFsShowItem", u"&Nachricht anzeigen", u"MnCxFSItem", None, C::ShowEntryOfFSFile},
    {u"MnCxFsProperties", u"&Eigenschaften", u"MnCxFSItem", None, C::ShowFSFileProperties},
    {u"MnCxFSACL", u"A&CL", u"MnCxFSItem", None, C::ShowFSFolderACL},
    {u"MnCxFSAddTab", u"Als &Tab speichern", u"MnCxFSItem", None, C::SaveViewToTab, 1},

    {u"MnCxTab", u"TabContextMenu", u"", Pop, std::nullopt},
    {u"MnCxSaveViewToTab", u"&Ansicht als Tab speichern", u"MnCxTab", None, C::SaveViewToTab, 0},
    {u"MnCxDelTab", u"Tab &löschen", u"MnCxTab", None, C::DeleteTab},
    {u"MnCxDelAllTabs", u"Alle &Tabs löschen", u"MnCxTab", None, C::DeleteAllTabs},
    {u"MnCxTabProp", u"&Eigenschaften", u"MnCxTab", None, C::ShowTabProperties},
    {u"MnCxSetTabStd", u"Tabs auf &Standardziele setzen", u"MnCxTab", None, C::SetStandardTabs},
    {u"MnCxDispMode", u"&Kompletten Anzeigestatus wechseln", u"MnCxTab", Checkable, C::ToggleDispMode},
};

// The roots outside the context menus, in the order of their rows in kMenu. They are listed by
// name because an empty parent is not enough to recognise them: the three context menus have an
// empty parent too. A new top menu therefore needs a row in kMenu and its name here, spelled the
// same way. MnDvFilter and MnOptions are not containers; their rows carry a command and have no
// children, so code that walks this list must be ready for an entry that starts a command
// directly.
const char16_t* const kTopMenus[] = {u"MnFile", u"MnCommands", u"MnDoc", u"MnStatistics", u"MnExtras",
                                     u"MnDvFilter", u"MnOptions", u"MnLayout", u"MnHelp"};

// The rows stand in toolbar order and are of two kinds. A button has a name, 0 in the second
// column, a tip and a command; the other rows have no command and a number above 0. A name does
// not show the kind, since tph1 is named but has no command, so test the command instead. Keys in
// brackets, such as [F5] in the tip of tbrCopy, are only text: changing them does not change which
// key starts the command. Four commands, RefreshFromToolbar, ShowUserQuickSel, ShowErrorLog and
// CreateNewTextFile, have a button here but no row in kMenu.
const ToolbarEntry kToolbar[] = {
    {u"", 75, u"", u"", std::nullopt},
    {u"tbrSave", 0, u"Save", u"Einstellungen speichern", C::AskSaveSettings},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrCreate", 0, u"NewFolder", u"Neues Archiv oder Verzeichnis anlegen [F7]", C::CreateNewArchiveOrDir},
    {u"tbrCopy", 0, u"Copy", u"Kopieren [F5]", C::CopySelection},
    {u"tbrMove", 0, u"Cut", u"Verschieben [F6]", C::MoveSelection},
    {u"tbrDelete", 0, u"Delete", u"Löschen [F8]", C::DeleteSelection},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrLink", 0, u"Link", u"Links anlegen", C::CreateLinksDialog},
    {u"tbrAddrExp", 0, u"AddrExp", u"Adressen exportieren", C::AddressExport},
    {u"tbrAddrImp", 0, u"AddrImp", u"Adressen importieren", C::AddressImport},
    {u"tph1", 150, u"", u"", std::nullopt},
    {u"tbrIndex", 0, u"Index", u"Inhaltsverzeichnis Verzeichnisbaum erstellen", C::MakeMailArcTreeIndex},
    {u"tbrFolderIndex", 0, u"FolderIndex", u"Inhaltsverzeichnis aktuelles Verzeichnis erstellen", C::MakeMailArcFolderIndex},
    {u"tbrDspIndex", 0, u"DspIndex", u"Inhaltsverzeichnis anzeigen [F9]", C::ShowFolderIndex},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrShowArchiveTree", 0, u"ArchiveTree", u"Archive-Struktur", C::ShowArchiveTree},
    {u"tbrProperties", 0, u"Properties", u"Objekt-Eigenschaften [F11]", C::ReadItemProperties},
    {u"tbrStatCurObj", 0, u"ObjStat", u"Objekt-Statistik", C::MakeStatCurObj},
    {u"tbrDocCurObj", 0, u"ObjDoc", u"Objekt-Dokumentation", C::MakeDocCurObj},
    {u"tbrUserHome", 0, u"UserHome", u"Schnellzugriff auf Benutzerarchive [F12]", C::ShowUserQuickSel},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrRefresh", 0, u"Refresh", u"Anzeige aktualisieren [Ctrl+R]", C::RefreshFromToolbar},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrErrLog", 0, u"Warning", u"Fehlerprotokoll anzeigen", C::ShowErrorLog},
    {u"tbrFilter", 0, u"Filter", u"Filter", C::SetFilterOptions},
    {u"tbrOptions", 0, u"Options", u"Einstellungen", C::ShowOptions},
    {u"", 150, u"", u"", std::nullopt},
    {u"tbrNotePad", 0, u"NotePad", u"Notepad", C::CreateNewTextFile},
};
// clang-format on

} // namespace

// The span views the table itself, without a copy, and its length follows the number of rows, so a
// new row needs no count to be updated. The table lives as long as the program, so the span and
// pointers to its rows may be kept. Context menus are included; a caller that wants only one menu
// has to follow the parent names.
std::span<const MenuItem> MenuItems() { return kMenu; }

// Looks a row up by its internal name, not by its caption or command. A command would not be a
// unique key: MnNewArc and MnNewDir both start CreateNewArchiveOrDir. The comparison is exact and
// case-sensitive, which matters because the names mix spellings: MnCxFsDel has a small s,
// MnCxFSItem a capital one. The rows are searched from the top, which is enough for a table of
// this size, and if a name were entered twice the first row would win.
const MenuItem* findMenuItem(QStringView name)
{
    // Must iterate by reference: the address returned below is then that of the table row. With a
    // copy in the loop variable the pointer would dangle as soon as the function returns.
    for (const MenuItem& m : kMenu)
        if (name == QStringView(m.name))
            return &m;
    // An unknown or misspelled name ends here, so callers have to test the result before using it.
    return nullptr;
}

// Gives names only; findMenuItem() turns each one into its row with caption, flags and command.
std::span<const char16_t* const> TopMenus() { return kTopMenus; }

// Includes the rows without a command, so a caller has to check that the command is set before it
// reads it or connects a button to it.
std::span<const ToolbarEntry> ToolbarEntries() { return kToolbar; }

} // namespace CommandTable

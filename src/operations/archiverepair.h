#pragma once

// Repairs of the archive tree below the object API: links, entry removal, record copies,
// duplicate and circular entries, content blocking. Every record write goes through RecordFile
// (backup, atomic replace under the folder lock, caches dropped).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DvServer;
struct AppContext;

/** What a repair command takes of the main window's active pane. */
struct RepairSelection
{
    int view = 0;           ///< 0 left, 1 right archive pane, 2 file pane
    QString paneFolder;     ///< ArchiveID of the archive an archive pane shows
    bool hasItem = false;   ///< an item is selected
    bool isArchive = false; ///< the selected item is an archive entry (no message, rule or parent entry)
    bool isLink = false;    ///< its key ends in "S"
    QString key;            ///< file pane: the folder's full path
    QString tag;            ///< archive pane: the archive's folder for an archive entry
    QString text;           ///< the item's caption
    int selectedCount = 0;  ///< file pane: number of selected items
    bool isFolder = false;  ///< file pane: the selected item is a folder
};

// ---- records of links and entries

/**
 * Gives the copy's record in its parent's archive.dir and the copy's archive.add the source's record
 * data; false (logged) when a record is missing or could not be written.
 */
bool CopyArcDirRecord(DvServer& server, const QString& sourceFolder, const QString& copyFolder);
/**
 * Creates a link in the archive of destinationFolder through a temporary "$$MOXDESK$$" archive.
 * fromArchive: sourcePath is the linked archive's folder, linkName the new name. Otherwise an existing
 * link is copied: sourcePath holds its record, entryFolder is its target and sourceName its name.
 * True when the link was made; the caller counts it.
 */
bool CreateArchiveLink(DvServer& server, const QString& entryFolder, const QString& destinationFolder,
                       const QString& sourcePath, const QString& sourceName, bool fromArchive,
                       const QString& linkName = {});
/** Removes a link's record from parentFolder's archive.dir; the linked archive stays. False when it could not. */
bool DeleteArchiveLink(DvServer& server, const QString& entryFolder, const QString& parentFolder,
                       const QString& displayName);
/** Removes the record naming entryFolder from parentFolder's archive.dir; the folder stays. */
bool DeleteArchiveEntryRecord(DvServer& server, const QString& parentFolder, const QString& entryFolder,
                              const QString& displayName);
/** The command "Archiveintrag entfernen"; true when a record was removed (the caller refreshes the pane). */
bool DeleteArchiveEntry(AppContext& ctx, const RepairSelection& selection);

// ---- duplicates

/** Numbers of the records of folder's parent archive.dir that name folder and are no links, ascending. */
QList<int> ListArcDirEntries(DvServer& server, const QString& folder);
/** Removes all but the first of them in one rewrite; the number removed. A failure is logged. */
int DeleteDoubleArchiveEntries(DvServer& server, const QString& folder);
/** What the duplicates window shows. */
struct DoubleEntries
{
    QString fullPath;
    int count = 0;
};
/** The command's checks and boxes; a value when the window is to open. */
std::optional<DoubleEntries> CheckDoubleArchiveEntries(AppContext& ctx, const RepairSelection& selection);
/** The closing text after count removals, and errors failures logged meanwhile. */
QString DoubleEntriesRemovedText(int count, int errors = 0);

// ---- circular references

/** Pairs parent, child of every circular entry below folder: full paths, or folders with useFolders. */
QStringList CollectCircularReferences(DvServer& server, const QString& folder, bool useFolders);
/** Removes the records of the circular entries, one rewrite per parent; the number removed. Failures are logged. */
int DeleteCircularEntries(DvServer& server, const QString& folder);
struct CircularEntries
{
    QString fullPath;
    QString listText;
    int count = 0;
};
std::optional<CircularEntries> FindCircularReferences(AppContext& ctx, const RepairSelection& selection);
QString CircularEntriesRemovedText(int count, const QString& fullPath, int errors = 0);

// ---- content blocking

/** Renames archive.dat to archivedat.bak or back for the selected archive entry, asking first. */
void ToggleArchiveContentAccess(AppContext& ctx, const RepairSelection& selection);

/** The text and titles of the checks that several commands share. */
namespace RepairText {
QString recordMissing(const QString& folder);
inline constexpr char16_t linkSelected[] =
    u"Das ausgewählte Archiv ist eine Vernüpfung. Verknüpfungen werden nicht bearbeitet.";
} // namespace RepairText

#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class NetWareClient;
struct Mount;
struct RightsState;

// Folder permissions as the shared list ACLList holds them: three strings per Windows access
// entry (account, "0" allow or "1" other, rights text with CR LF between rights) or two per
// NetWare trustee (name, rights text).

/** Kinds of file system whose permissions can be read. */
enum FileSystemKind : int
{
    FsUnsupported = 0,
    FsNetWare = 1,
    FsWindows = 2,
};

/** The German names of the rights of an access mask, one per line; "Vollzugriff" or "kein Zugriff". */
QString AccessMaskToText(quint32 mask);
/** Element 0 the path, element 1 the server of a "\\server\share" path, else empty. */
QStringList SplitUncServer(const QString& path);
/**
 * Reads the access list of a folder or file into list; true when at least one entry that grants
 * a file right was stored. A group's name is followed by " (Gruppe)". On false the list may hold anything.
 */
bool ReadWin32DirACL(const QString& path, QStringList& list);
/** The same into the ACLList of rights. */
bool ReadWin32DirACL(RightsState& rights, const QString& path);

/** Trustee rights as letters run together ("SRWCEMFA") or words separated by commas. */
QString NwRightsToText(quint16 rights, bool letters);
/** Writes the 8-bit code of each character from position 0 on; no zero byte is added. */
void StringToBytes(const QString& text, QByteArray& buffer);
/** The characters up to the first zero byte. */
QString BytesToString(const QByteArray& buffer);
/** UNC path, server, volume and folder of a NetWare path; four empty texts when it does not parse. */
QStringList ParseNwPath(NetWareClient& client, const QString& path);
/** Reads the trustees of a NetWare folder into list (name, rights); true when one was stored. */
bool ReadNwDirTrustees(NetWareClient& client, const QString& path, bool letters, QStringList& list);
/** The same with the client and into the ACLList of rights (no client: no NetWare). */
bool ReadNwDirTrustees(RightsState& rights, const QString& path, bool letters);
/** The same with the client of rights, into list. */
bool ReadNwDirTrustees(const RightsState& rights, const QString& path, bool letters, QStringList& list);

/** The kind of a file-system name ("EXT4", "NTFS", "NWFS" …). */
FileSystemKind FileSystemKindOf(const QString& fileSystemName);
/** The upper-cased type of the mount that holds path (longest mount point), empty when none does. */
QString FileSystemNameOf(const QString& path, const std::vector<Mount>& mounts);
/** The kind of the file system that holds path, and its name (upper case, empty when unknown). */
FileSystemKind GetFileSystemKind(const QString& path, QString* fileSystemName = nullptr);

/** Sorts whole entries of the list by their first string, case-blind. */
void SortACLList(QStringList& list, int width);
/** The lines of the saved permission list, without line ends. */
QStringList ACLSaveLines(const QStringList& list, FileSystemKind kind, const QString& path);

/**
 * The folder whose permissions are read: a local folder itself, the UNC form of a NetWare folder
 * (through the client of rights), else empty.
 */
QString ResolveACLFolder(const RightsState& rights, const QString& path);
/**
 * Fills the ACLList of rights for the folder; false when there is nothing to show (an unsupported file
 * system, a user who is no administrator of the folder's server (adminGroup: AdminGroup), no entry).
 */
bool ReadFolderACL(RightsState& rights, const QString& adminGroup, const QString& path, bool letters);

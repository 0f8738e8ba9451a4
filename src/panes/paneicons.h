#pragma once

#include <QString>
#include <functional>

class SystemArchiveTable;

/**
 * @brief Which picture of the archive panes' image list a row shows.
 *
 * Positions count from 1 in MOXSmallArchiveIcons (PictureTable); a block's picture is its
 * base plus a number, so the order of the list is part of the contract.
 */
namespace PaneIcons {

/** Item types refined from an e-mail's fields (ItemKind 2). */
enum RefinedItemType : int
{
    ModStart = 1007,
    ModTerm = 1008,
    SystemMessage = 1052,
    SystemInfo = 1054,
    Note = 1068,
    ExternalDocument = 1069,
    Document = 1072,
    Dfml = 2072,
};

/**
 * The picture of an archive: "ALinks" for a link; a system archive its own; otherwise "AUserRoot",
 * or "AUserRootRem" when hasAccessIni says the folder holds "access.ini" (asked only then).
 */
int GetArchiveIcon(const SystemArchiveTable& table, const QString& archiveId, bool isLink,
                   const std::function<bool()>& hasAccessIni);

/** 0 for the plain item-type picture, 1 … 8 for the special ones ("IMailAtt" … "IDFML"). */
int ItemIconSelector(int itemType, bool hasAttachmentList, bool displayFileIcons);
int GetItemIcon(int itemType, int selector);
int GetRoutingIcon(int mode);
int RoutingStateIcon(bool active);

/** True when an external document shows the picture of its file type instead of "IDocument". */
bool UsesFileTypeImage(int itemType, bool displayFileIcons);
/** The extension of a document's attachment list: after its last ".", the whole text without one. */
QString DocumentExtension(const QString& attachmentNames);
/** "ED" and the upper-case extension: the key shared by all documents of one type. */
QString FileTypeImageKey(const QString& extension);
/** ICO documents show their own picture, made from their attachment each fill. */
bool ShowsOwnPicture(const QString& extension);

/**
 * An attachment's name as a plain file name for the work folder: its last component only,
 * "", "." and ".." replaced by a generated name, so a name from a mail never reaches outside.
 */
QString SafeAttachmentFileName(const QString& name);

} // namespace PaneIcons

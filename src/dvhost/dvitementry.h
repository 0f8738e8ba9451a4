#pragma once
// One entry of an archive below the DvItem handles: reading its index record and data file,
// buffering changes, and saving and deleting it. Only the dvhost sources include this.
#include "dvhost/entryasread.h"
#include "dvhost/fieldtable.h"
#include "dvhost/store.h"

#include <memory>
#include <optional>

namespace DvEntry {
/** Fields whose change makes a stored MIME source stale. */
bool isContentField(quint32 id);
/** Extension of attachment nn: ".$01" … ".$99", then ".$100" …. */
QString attName(int nn);
/** An attachment name as one safe file-name component. */
QString safeComponent(QString name, int nn);
/** The entry still exists (and its session is open); a new or detached entry always does. */
[[nodiscard]] DvResult<void> live(const std::shared_ptr<ItemImpl>& d);
/** The entry's index record, when it has one. */
std::optional<ArcRecord> indexRecord(ItemImpl& d);
/**
 * <folder>/<base>, the entry's files without extension: where its index's data file lies when that
 * is another existing folder of the archive tree (a linked entry), else in its own folder.
 */
QString basePath(ItemImpl& d);
/** The data file of an entry in its own folder. */
QString entryContainer(const QString& folder, quint32 number, int kind);
/** The data file the entry reads; empty for an entry without files. */
QString containerPath(ItemImpl& d);
/** A linked entry, or one whose data file lies elsewhere, shares that file: its own index is its truth. */
bool sharesDataFile(const ItemImpl& d, const ArcRecord& rec, const QString& container);
/** Bytes of the entry's files: data file, raw body, attachments. */
qint64 entrySize(const QString& container, const EntryData& data, int kind);
/**
 * Loads the data file; data stays empty when the entry has none, dataError is set when unreadable
 * and when the file its record names is gone (vanished: deleted or moved meanwhile).
 */
void loadData(ItemImpl& d);
/** The entry's data file path was there by its record and is not: deleted or moved meanwhile (1010). */
DvError vanished(const QString& path);
/**
 * loadData under the lock of the entry's folder, for a step that rewrites or removes what it reads:
 * the data file is looked at on disk (through the lock's folder), never taken as read ahead or as a
 * batch saw it a moment ago. record: the entry's index record as read under the lock.
 */
void loadDataLocked(ItemImpl& d, const FolderLock& lock, const ArcRecord& record);
/**
 * Takes data as what loadData would read from path, as a file with signature sig: read ahead. The
 * next loadData keeps it only while sig vouches for what it finds there then.
 */
void adoptData(ItemImpl& d, const QString& path, const FileSig& sig, EntryData data);
/** A field as the index record holds it; nullopt when the index has no (exact) value for it. */
std::optional<DvValue> fromIndex(const ArcRecord& r, quint32 id);
[[nodiscard]] DvResult<DvValue> readField(ItemImpl& d, quint32 id);
/** Buffers a field change until the save. */
[[nodiscard]] DvResult<void> writeField(ItemImpl& d, quint32 id, const DvValue& v);
/**
 * Adds an (address, display name) row to an address-list field until the save. The first change
 * copies the stored list once; later ones append to the buffered list in place, so n rows added one
 * by one cost n and not n².
 */
[[nodiscard]] DvResult<void> appendAddress(ItemImpl& d, quint32 id, const QString& address, const QString& name);

/**
 * A new temporary file "att-XXXXXX" in folder (made when missing) holding data, for an attachment
 * a caller reads as a file before the save; on failure the folder or file that failed.
 */
[[nodiscard]] std::expected<QString, QString> tempAttachmentCopy(const QString& folder, const QByteArray& data);
/**
 * The identity a walk listed folder under, when folder is the entry's archive folder: its files
 * there are read only from that folder. nullopt outside a walk and for files elsewhere.
 */
std::optional<FileId> listedIn(const ItemImpl& d, const QString& folder);
/** listedIn for the folder holding path. */
std::optional<FileId> listedAt(const ItemImpl& d, const QString& path);
/**
 * Opens a file of an entry as the store reads them: in the archive tree, never through a link, and
 * with `listed` only from the folder a walk listed (FolderReplaced otherwise). None held when it
 * does not exist.
 */
[[nodiscard]] DvResult<UniqueFd> openStored(DvStore& s, const QString& path, const std::optional<FileId>& listed = {});
/** Copies a file of an entry, opened as openStored opens it (a missing one fails), as `how` says. */
[[nodiscard]] DvResult<void> copyStoredFile(DvStore& s, const QString& from, const QString& to,
                                            const FileIo::AtomicWrite& how, const std::optional<FileId>& listed = {},
                                            const FileIo::PieceSink& seen = {});
/**
 * Copies an entry's file to target, which the caller asks for: within the tree as the store writes
 * its files, outside as a copy of data kept in the store. stored: from is a file of the tree, read as
 * openStored reads it; else a file of the caller's. seen gets the bytes as they are read.
 */
[[nodiscard]] DvResult<void> copyOut(DvStore& s, const QString& from, bool stored, const QString& target,
                                     const std::optional<FileId>& listed = {}, const FileIo::PieceSink& seen = {});
/** Delete right on the entry: admin or own tree, or an own entry in a common archive. */
bool mayDelete(ItemImpl& d);
/** Writes the buffered changes: data file, attachments, index record, high-water mark. */
[[nodiscard]] DvResult<void> saveItem(ItemImpl& d);
/**
 * A number for a new entry of folder: above the high-water mark (filled in) and every number in use,
 * with no files of its own. Under the folder's lock, passed as lock; knownFree tells whether the
 * number's files are known absent without a look (in a batch).
 */
[[nodiscard]] DvResult<quint32> nextNumber(DvStore& s, const QString& folder, const DatCache& dat, quint32& highWater,
                                           const FolderLock& lock, bool* knownFree = nullptr);
/**
 * Appends to dest's archive.dat a linked entry (link flag 0x1) whose index names src's data file;
 * no file is written in dest. Returns its record number.
 */
[[nodiscard]] DvResult<quint32> linkEntry(ItemImpl& src, ArchiveImpl& dest);
/** What the handle read of the entry (EntryAsRead). */
DvEntryAsRead entryAsRead(ItemImpl& d);
/**
 * Marks the index record deleted and removes the entry's files. With asRead, only while the record
 * and the files are still as it says, looked at under the folder's lock (ItemChanged otherwise).
 */
[[nodiscard]] DvResult<void> deleteItem(ItemImpl& d, const DvEntryAsRead* asRead = nullptr);
} // namespace DvEntry

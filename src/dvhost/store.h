#pragma once

// Internal state of a session: the store and the records it hands out to the API's objects.

#include "dvhost/archiveref.h"
#include "dvhost/arcrecord.h"
#include "dvhost/datafile.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvfwd.h"
#include "dvhost/entryindex.h"
#include "dvhost/entrynames.h"
#include "dvhost/indexrecord.h"
#include "dvhost/inifile.h"
#include "dvhost/mailreadahead.h"
#include "dvhost/recordcaches.h"
#include "dvhost/recordfile.h"
#include "dvhost/storebatch.h"
#include "dvhost/storelogon.h"
#include "dvhost/storepaths.h"
#include "dvhost/storerights.h"
#include "dvhost/storetext.h"
#include "dvhost/treeindex.h"
#include "platform/core/chandles.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

/**
 * @brief The state of one session of the object API over an archive tree: who is logged on where,
 * and the parts that each own one concern, in the order each is made from the ones before it:
 *
 * - paths (StorePaths, storepaths.h), from the logon: the roots, where a folder lies, the file of a
 *   name, writes;
 * - batch (StoreBatch, storebatch.h), from the paths: the running DvBatch and what it keeps between
 *   saves;
 * - records (RecordCaches, recordcaches.h), from the paths and the batch: archive.dir, .add, .dat
 *   and the rules file per folder, loaded, written back, and when a cached file still is what is on
 *   disk;
 * - rights (StoreRights, storerights.h), from the logon and the paths: access classes, typed
 *   archives, who may change what;
 * - index (TreeIndex, treeindex.h), from all of them: archives by key, folder or path, which
 *   archive.dir holds a folder's record, and what a DvTreeWalk learns as it goes.
 *
 * It owns the logon's facts (StoreLogon, storelogon.h), given once as the logon opens it and
 * read-only after, whether the session is still logged on and the folder its temporary files go
 * to. A part holds only those before it, none includes this header, and each can be made alone
 * over a tree. Callers name the part they use; where a step reaches a part from one below it, the
 * store takes it (invalidate, batchSync, entrySaved).
 */
class DvStore : public std::enable_shared_from_this<DvStore>
{
public:
    /** A session logged on as logon says; its temporary folder is set next (setTempFolder). */
    explicit DvStore(StoreLogon logon)
        : m_logon(std::move(logon))
    {}
    DvStore(const DvStore&) = delete;
    DvStore& operator=(const DvStore&) = delete;

    // --- the logon's facts
    /** The server's root folder as the server directory names it. */
    const QString& dorvanRoot() const { return m_logon.dorvanRoot; }
    /** The archive tree's root, <DorvanRoot>/archive as on disk. */
    const QString& archiveRoot() const { return m_logon.archiveRoot; }
    const QString& serverName() const { return m_logon.serverName; }
    const IniFile& serverIni() const { return m_logon.serverIni; }
    /** Who is logged on. */
    const UserInfo& user() const { return m_logon.user; }
    const QList<UserInfo>& users() const { return m_logon.users; }
    /** False once the session logged off: every call then fails (checkSession). */
    bool loggedOn() const { return m_loggedOn; }
    /** Ends the session: later calls fail, and nothing read is kept, nor reading on for it. */
    void logOff()
    {
        m_loggedOn = false;
        m_records.invalidateAll();
        m_mailReadAhead.stop();
    }
    [[nodiscard]] DvResult<void> checkSession() const
    {
        if (!m_loggedOn)
            return fail(DvErr::NoSession, QStringLiteral("Keine Sitzung"));
        return {};
    }
    /**
     * Where the session's temporary files go (attachments spooled, mails read in). A folder of the
     * session's own is made on this first ask: a session that spools nothing (a search) makes none.
     */
    const QString& tempFolder() const
    {
        if (m_ownTempFolder)
            std::call_once(m_ownTempFolderMade, [this] { makeOwnTempFolder(); });
        return m_tempFolder;
    }
    /** Set when the program chooses its own folder. */
    void setTempFolder(const QString& path)
    {
        m_tempFolder = path;
        m_ownTempFolder = false;
    }
    /** The session's own folder (owner only), made when it is first asked for; set at the logon. */
    void setOwnTempFolder(const QString& path)
    {
        m_tempFolder = path;
        m_ownTempFolder = true;
    }

    /**
     * The record files of folder changed: the record caches drop it, as asked and as resolved, and
     * the tree index forgets what it knew of it.
     */
    void invalidate(const QString& folder)
    {
        const auto resolved = m_paths.resolvePath(FolderAnchors::nowhere(), folder);
        m_records.invalidate(folder, resolved);
        m_index.folderChanged(folder, resolved);
    }
    /** The batch's sync (StoreBatch::batchSync), its high-water marks written into archive.add. */
    [[nodiscard]] DvResult<void> batchSync();
    /** An entry was saved: a batch syncs when its policy says so (StoreBatch::entrySaved). No folder locked. */
    void entrySaved();
    /** What DVMailItemFromEml keeps between calls to read the next mails of a folder ahead. */
    MailReadAhead& mailReadAhead() { return m_mailReadAhead; }

    // --- the parts
    StorePaths& paths() { return m_paths; }
    const StorePaths& paths() const { return m_paths; }
    RecordCaches& records() { return m_records; }
    const RecordCaches& records() const { return m_records; }
    StoreBatch& batch() { return m_batch; }
    const StoreBatch& batch() const { return m_batch; }
    const StoreRights& rights() const { return m_rights; }
    TreeIndex& index() { return m_index; }
    const TreeIndex& index() const { return m_index; }

private:
    StoreLogon m_logon;
    bool m_loggedOn = true;
    void makeOwnTempFolder() const;
    mutable QString m_tempFolder; // the session's own may be made anew on its first ask
    bool m_ownTempFolder = false;
    mutable std::once_flag m_ownTempFolderMade;
    // Each part keeps references to the ones before it that it asks.
    StorePaths m_paths{m_logon};
    StoreBatch m_batch{m_paths};
    RecordCaches m_records{m_paths, m_batch};
    StoreRights m_rights{m_logon, m_paths};
    TreeIndex m_index{m_logon, m_paths, m_records, m_batch, m_rights};
    MailReadAhead m_mailReadAhead; // its workers touch nothing of the store
};

/** What a DvArchive holds: its store, how it was reached, and the changes not yet saved. */
struct ArchiveImpl
{
    std::shared_ptr<DvStore> store;
    ArchiveRef ref;
    /**
     * The archive's folder, held from the moment the archive is got (TreeIndex::frameOf); a frame that
     * found none where the folder is not there (or, in a listing, not taken yet).
     */
    FolderAnchors::SharedFrame frame;
    /**
     * The frame of the archive whose listing held this one: its own is opened from there, and its
     * record read there. One that found none where no listing handed one down.
     */
    FolderAnchors::SharedFrame holderFrame;
    /** The holder's folder lay beneath the root when its listing gave this archive (DvArchive::SubArchives). */
    bool holderBeneathRoot = false;
    // buffered setters
    std::optional<QString> newName;
    std::optional<qint32> newShowAs, newOptions;
    std::optional<bool> newHidden, newPacked;
};

/** An attachment added to an entry and not yet saved with it. */
struct PendingAttachment
{
    QString source;
    QString name;
    QString displayName;
    QString contentType;
    QString contentId;
    quint32 flags = 0;
    bool temporaryCopy = false;         // made by the store for this entry: removed once saved
    bool stored = false;                // another entry's file in the tree: read as the store reads those
    std::optional<FileId> storedListed; // that entry's folder as a walk listed it
    // Bytes held in memory while source is empty (a mail read in): Save writes them straight to
    // the entry; a temporary copy is made only when a caller asks for the file first.
    QByteArray data;
};

/** What a DvItem holds: the entry's place, its data file as read, and the changes not yet saved. */
struct ItemImpl
{
    ItemImpl() = default;
    /** Removes the temporary copies of attachments it never saved. */
    ~ItemImpl();
    ItemImpl(const ItemImpl&) = delete;
    ItemImpl& operator=(const ItemImpl&) = delete;

    std::shared_ptr<DvStore> store;
    std::shared_ptr<ArchiveImpl> archive;
    QString folder;
    quint32 number = 0; // 0 = not saved yet
    int kind = 0;
    bool detached = false; // user card: read-only, never saved
    bool readOnly = false; // foreign record without index

    // loaded data file
    std::optional<EntryData> data;
    FileSig dataSig;
    std::optional<DvError> dataError;
    // generation in the data file's header, checked before index values are served
    FileSig headerSig;
    std::optional<quint32> headerGeneration;
    // the data file's path as last worked out from the index record (asked for every field read)
    QByteArray containerRecord;
    QString containerFolder, containerAnswer;

    // buffered changes
    QMap<quint32, DvValue> pending;
    QList<QPair<QString, DvValue>> pendingUserFields;
    bool userFieldsChanged = false;
    QList<PendingAttachment> pendingAtts;
    std::optional<QByteArray> pendingMime;
    std::optional<EntryData::KnownCrc> pendingMimeCrc; // summed ahead where the source was read
    QString bodyFile;
    bool bodyStored = false;          // bodyFile is another entry's, read as the store reads its files
    std::optional<FileId> bodyListed; // that entry's folder as a walk listed it
    bool clearedOnCopy = false;
    /** The index record as this handle's last save wrote it: what proves a copy is still the one made. */
    QByteArray savedRecord;
};

/** What a DvRule holds: its archive, its number in the rules file and its data. */
struct RuleImpl
{
    std::shared_ptr<ArchiveImpl> archive;
    int number = -1; // -1: new
    bool deleted = false;
    bool saved = false;
    RuleData data;
    bool loaded = false;
    /** The rule as last read or saved: a delete removes it only while the file still holds that. */
    std::optional<RuleData> asRead;
};

namespace DvInternal {
[[nodiscard]] DvResult<void> liveArchive(ArchiveImpl& a);
/**
 * Why a change in folder is refused: a folder that no longer lies in the tree (moved out, removed,
 * a link swapped in) fails ArchiveNotFound saying so, else op is refused for want of the right.
 */
[[nodiscard]] DvResult<void> refusal(const DvStore& s, const QString& folder, const QString& op);
/**
 * Whether the archive's folder still lies at the name its record gives, the folder it holds where it
 * holds one: one moved away since (out of the tree, or renamed in it) fails ArchiveNotFound, as a
 * removed one does, though its files are still read through the folder held.
 */
[[nodiscard]] DvResult<void> stillAtItsName(const ArchiveImpl& a);
bool passesMask(const EntryIdx& e, quint32 mask);
std::shared_ptr<ItemImpl> makeItem(const std::shared_ptr<ArchiveImpl>& a, quint32 number, int kind);
/** NewItem's checks and handle, without the fields a new entry starts with. */
[[nodiscard]] DvResult<std::shared_ptr<ItemImpl>> blankItem(const DvArchive& archive, int kind);
/**
 * Rewrites archive.dat without tombstones, but for those whose files are still there or owed: a
 * tombstone stays the record of what is left to remove. The caller holds the folder lock.
 */
[[nodiscard]] DvResult<void> compactLocked(DvStore& s, const QString& folder, const FolderLock& lock);
/** A file the undo of a failed step could not put back, with its cause, as the step's error names it. */
QString notUndone(const QString& path, const DvError& why);
/** The failed step's error, naming what its undo could not put back (unchanged when that is nothing). */
DvError withNotUndone(DvError e, const QStringList& left);
/** Which files of entries without a live record removeLeftoversLocked takes. */
enum class Leftovers
{
    /** Of numbers the index holds deleted (its tombstones): what it says is owed. */
    OfDeleted,
    /** Every one: the archive holds no live entry and goes. */
    All,
};
/**
 * Under folder's lock, dat read under it: removes the files in the locked folder named as an
 * entry's files whose number no live record holds, as `which` says, except those a live record
 * names itself (the folder it names being this one by identity, or in the server's spelling).
 * OfDeleted through StoreBatch::removeEntryFile (in a batch after its next sync, owed till then);
 * All at once, beside archivedat.bak (a blocked content that may come back) only the tombstones'
 * files. Tombstones' files go whatever archivedat.bak holds. Nothing without archive.dat. Best effort.
 */
void removeLeftoversLocked(DvStore& s, const QString& folder, const FolderLock& lock, const DatCache& dat,
                           Leftovers which);
/**
 * A new number above the high-water mark moves the mark in archive.add, under the folder's lock; a
 * folder without archive.add gets one made from its record in its holder.
 */
void raiseHighWater(DvStore& s, const QString& folder, quint32 number, quint32 highWater, const FolderLock& lock);
/** raiseHighWater over the mark archive.add holds now: how a batch's sync writes its marks (batchSync). */
void writeHighWaterLocked(DvStore& s, const QString& folder, quint32 number, const FolderLock& lock);
/** Writes the records rebuilt in memory; the caller holds the folder lock. */
[[nodiscard]] DvResult<void> flushRebuilt(DvStore& s, const QString& folder, const FolderLock& lock);
/** Default ShowAs of a typed archive. */
qint32 defaultShowAs(int typeCode);
} // namespace DvInternal

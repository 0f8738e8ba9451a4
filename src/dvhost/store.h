#pragma once

// Internal state of a session: the store and the records it hands out to the API's objects.

#include "dvhost/archiveref.h"
#include "dvhost/arcrecord.h"
#include "dvhost/datafile.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvfwd.h"
#include "dvhost/indexrecord.h"
#include "dvhost/inifile.h"
#include "dvhost/recordcaches.h"
#include "dvhost/recordfile.h"
#include "dvhost/storebatch.h"
#include "dvhost/storerights.h"
#include "dvhost/treeindex.h"
#include "platform/core/chandles.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

/** A user of the server as the user list holds it. */
struct UserInfo
{
    QString name, login, email;
    qint32 id = -1;
    qint32 rights = 0;
    QList<QPair<QString, QString>> card; // Card.* keys without the prefix
};

/** What the logon found: where the tree is, which server it is, who may log on and who did. */
struct StoreLogon
{
    QString dorvanRoot;  // as in the server directory
    QString archiveRoot; // <DorvanRoot>/archive as on disk
    QString serverName;
    IniFile serverIni;
    QList<UserInfo> users;
    UserInfo user;
};

/**
 * @brief The state of one session of the object API over an archive tree: who is logged on where,
 * and the parts that each own one concern, which it points at.
 *
 * - the record caches (RecordCaches, recordcaches.h): archive.dir, .add, .dat and the rules file
 *   per folder, and when a cached file still is what is on disk;
 * - the batch and its trust rule (BatchState and BatchTrust, storebatch.h), while a DvBatch runs;
 * - the rights (StoreRights, storerights.h): access classes, typed archives, who may change what;
 * - the tree index and its walks (TreeIndex, treeindex.h): which archive.dir holds a folder's
 *   record, and what a DvTreeWalk learns as it goes.
 *
 * It owns the logon's facts (StoreLogon), given once as the logon opens it and read-only after,
 * whether the session is still logged on, the folder its temporary files go to, and the running
 * batch's state (BatchState, which DvBatch starts and ends). It resolves paths within the tree and
 * finds archives by key, folder or path. The members of the parts it forwards keep their callers
 * unchanged.
 */
class DvStore : public std::enable_shared_from_this<DvStore>
{
public:
    /** A session logged on as logon says; its temporary folder is set next (setTempFolder). */
    explicit DvStore(StoreLogon logon)
        : m_logon(std::move(logon))
    {}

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
    /** Ends the session: later calls fail, and nothing read is kept. */
    void logOff()
    {
        m_loggedOn = false;
        invalidateAll();
    }
    /** Where the session's temporary files go (attachments spooled, mails read in). */
    const QString& tempFolder() const { return m_tempFolder; }
    /** Set at the logon, and again when the program chooses its own folder later. */
    void setTempFolder(const QString& path) { m_tempFolder = path; }

    // --- paths
    /** True when a record's folder text names a folder: an absolute path. */
    static bool namesFolder(const std::optional<QString>& f);
    /** Resolves an existing path component by component without regard to case. */
    std::optional<QString> resolvePath(const QString& path) const;
    /**
     * resolvePath, with the signature of the path where it exists as written (RealPath::Chase::Spelling); a
     * link into the folder of `holder`, the frame a walk hands down, followed from there.
     */
    std::optional<QString> resolvePath(const QString& path, FileSig& asWritten,
                                       const FolderAnchors::Frame* holder = nullptr) const;
    /** The file `name` inside folder, matched without regard to case; folder/name when none exists. */
    static QString fileIn(const QString& folder, const QString& name);
    /**
     * Replaces a file atomically (FileIo::writeAtomic). A new file takes owner, mode and access list
     * of its folder's archive.dat: in an archive folder it is as open as the folder's entries, not
     * more. With `within` set the folder must really lie within it (realDorvanRoot()).
     */
    [[nodiscard]] static DvResult<void> writeFile(const QString& path, QByteArrayView content,
                                                  const QString& tempPath = {}, const QString& within = {});
    /** The server's root folder with links resolved: the store writes nothing outside it. */
    QString realDorvanRoot() const;
    /**
     * The archive tree as entry files are read within it (never through a link, each in its folder
     * opened beneath the root), opened once and again only when another folder took the root's
     * name. Shared: readers on other threads may keep it.
     */
    std::shared_ptr<const FileIo::TreeRoot> entryRoot();
    /** The server's root folder as the store reads its settings there (config, resources), as entryRoot(). */
    std::shared_ptr<const FileIo::TreeRoot> serverRoot();
    /** True when folder, links and ".." resolved, is the archive root or lies below it. */
    bool inArchiveTree(const QString& folder) const;
    /** A copy of a file made as writeFile makes its files, read and written in pieces. */
    [[nodiscard]] static DvResult<void> copyFile(const QString& from, const QString& to, const QString& within = {});
    static bool samePath(const QString& a, const QString& b);
    /**
     * True when path continues base after a separator, compared as text ignoring case: nothing is
     * resolved (for paths resolved before, or relative to the root). RealPath::place resolves.
     */
    static bool isBelowAsText(const QString& path, const QString& base);
    /** Path relative to the archive root ("" for the root), nullopt outside. */
    std::optional<QString> relToRoot(const QString& folder) const;
    /** Like relToRoot, for the folder the path names once links, "." and ".." are resolved. */
    std::optional<QString> realRelToRoot(const QString& folder) const;
    QString uidText() const;

    // --- caches (validated against stat on every call)
    [[nodiscard]] DvResult<const DirCache*> dir(const QString& folder);
    [[nodiscard]] DvResult<const AddCache*> add(const QString& folder);
    [[nodiscard]] DvResult<DatCache*> dat(const QString& folder);
    /**
     * dat() for an entry whose record is about to be rewritten in place, under the folder lock: when
     * the cache holds only by our own last write, that record is compared with the file first, and
     * the file read again when another process changed it.
     */
    [[nodiscard]] DvResult<DatCache*> datFor(const QString& folder, quint32 number);
    /**
     * Inside a batch: folder's archive.dat, whose signature is now `now`, is the file our last record
     * went into, held open since, at the size we left it. Then no record was appended and the file
     * was not replaced (its inode cannot pass to another file while held), whatever its stamps say;
     * the numbers it holds are all there are. Outside a folder lock, for as long as the batch trusts
     * what it saw (kBatchSigMs) and not past a sync.
     */
    bool datAsLeft(const QString& folder, const FileSig& now) const;
    [[nodiscard]] DvResult<const UrtCache*> urt(const QString& folder);
    void invalidate(const QString& folder);
    void invalidateAll() { m_caches.clear(); }
    const RecordCaches& caches() const { return m_caches; }
    /** After our own append/in-place write of archive.dat: refresh the cached bytes and signature. */
    void datWritten(const QString& folder, int pos, const ArcRecord& rec);
    /**
     * Writes the index record at pos of folder's archive.dat (0: appends it) and updates the cache;
     * the position written. The caller holds the folder lock and has just checked the cache (dat()).
     */
    [[nodiscard]] DvResult<int> writeIndexLocked(const QString& folder, int pos, const ArcRecord& rec);
    /** A record rebuilt from its data file: served from memory now, written at the archive's next write. */
    void datRebuilt(const QString& folder, int pos, const ArcRecord& rec);
    FolderCache& cacheFor(const QString& folder) { return m_caches.of(folder); }
    /**
     * The cache of the file `name` in folder: kept while fresh, else reloaded by load(cache, fd),
     * which finds path and signatures filled in and the file opened as openInTree opens it (-1 when
     * it does not exist). A failed open or load keeps the old cache and returns its error.
     */
    template <typename C, typename Load>
    [[nodiscard]] DvResult<C*> cached(std::optional<C>& slot, const QString& folder, const QString& name, Load&& load)
    {
        if (fresh(slot, folder))
            return &*slot;
        C c;
        // Signatures first: a change during the read makes the cache stale, never wrongly fresh.
        c.folderSig = FolderAnchors::sig(folder);
        c.path = fileIn(folder, name);
        std::optional<FileId> from;
        auto opened = openInTree(c.path, c.sig, &from);
        if constexpr (requires { c.from; })
            c.from = from;
        if (!opened)
            return std::unexpected(opened.error());
        if (auto r = load(c, opened->get()); !r)
            return std::unexpected(r.error());
        slot = std::move(c);
        return &*slot;
    }
    /**
     * Opens a record file for reading as entryRoot() opens it: in its folder opened beneath the
     * root (one a record names elsewhere as named), never through a link, only a regular file (a
     * FIFO refused without blocking); none held when it does not exist. sig receives the signature
     * of the file opened (not existing when none is).
     */
    [[nodiscard]] DvResult<UniqueFd> openInTree(const QString& path, FileSig& sig,
                                                std::optional<FileId>* from = nullptr);
    /**
     * True when a cached file is still what is on disk (one stat in the usual case): its signature is
     * unchanged and was taken when the file's stamps were clearly older, or (archive.dat) the file
     * is as our own last record left it.
     */
    template <typename C>
    bool fresh(std::optional<C>& c, const QString& folder)
    {
        return RecordCaches::fresh(
            c, folder, [this](const QString& path) { return stat(path); },
            [this](const QString& f, const FileSig& now) { return datAsLeft(f, now); });
    }

    /**
     * Stat of a file; inside a read-only public call (ReadScope) each file is asked once, so a
     * member that reads several values still sees the disk as of its own start.
     */
    FileSig stat(const QString& path)
    {
        if (m_readDepth == 0)
            return batchStat(path);
        auto it = m_readSigs.constFind(path);
        if (it != m_readSigs.constEnd())
            return *it;
        const FileSig sig = batchStat(path);
        m_readSigs.insert(path, sig);
        return sig;
    }

    /**
     * Stat of a file; inside a batch the same few files are asked about on every call of a bulk
     * operation, so what was seen is trusted again for a short while (kBatchSigMs) unless the
     * process changed that file or its folder through FileIo since (a change of ours of unknown
     * reach, through FileSystem, forgets all), and never while it holds a folder lock: what is read
     * under a lock to be rewritten is always checked on disk. A change by another process shows
     * within that time, and at the batch's next sync at the latest. A missing file is asked every
     * time: one made by other code of ours is seen at once.
     */
    FileSig batchStat(const QString& path) const;
    /** How many archive folders a batch keeps descriptors of (lock, archive.dat) at most. */
    static constexpr size_t kBatchFolders = 32;
    /** How long a batch trusts a signature it has seen. */
    static constexpr int kBatchSigMs = BatchTrust::kTrustMs;

    class ReadScope
    {
    public:
        explicit ReadScope(DvStore& s)
            : m_s(s)
        {
            ++m_s.m_readDepth;
        }
        ~ReadScope()
        {
            if (--m_s.m_readDepth == 0)
                m_s.m_readSigs.clear();
        }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        DvStore& m_s;
    };

    // --- rights (StoreRights)
    const StoreRights& rights() const { return m_rights; }
    bool isAdmin() const { return m_rights.isAdmin(); }
    AccessClass classify(const QString& folder) const { return m_rights.classify(folder); }
    static qint32 accessRights(AccessClass c) { return StoreRights::accessRights(c); }
    int typeOf(const QString& folder) const { return m_rights.typeOf(folder); }
    static QString typeFolder(int code, const QString& uid) { return StoreRights::typeFolder(code, uid); }
    static QString typeName(int code) { return StoreRights::typeName(code); }
    bool mayChangeStructure(const QString& folder) const { return m_rights.mayChangeStructure(folder); }
    bool mayEditRules(const QString& folder) const { return m_rights.mayEditRules(folder); }

    // --- archive lookup
    [[nodiscard]] DvResult<ArchiveRef> byFolderKey(const QString& folder);
    [[nodiscard]] DvResult<ArchiveRef> byPathKey(const QString& key);
    [[nodiscard]] DvResult<ArchiveRef> byKey(const QString& key);
    std::optional<ArchiveRef> rootRef();
    /** Finds the non-link record naming folder: physical parent first, then the tree index. */
    std::optional<ArchiveRef> findHolder(const QString& folder) { return m_index.findHolder(folder); }
    /** Re-validates a reference; fills the current record. 1001 when gone. */
    [[nodiscard]] DvResult<std::optional<ArcRecord>> currentRecord(ArchiveRef& ref);
    [[nodiscard]] DvResult<QString> fullPath(ArchiveRef& ref);
    /** fullPath, put together only when its text is asked for (ReachedPath). */
    [[nodiscard]] DvResult<std::shared_ptr<const ReachedPath>> reachedPath(ArchiveRef& ref);
    [[nodiscard]] DvResult<QString> displayName(ArchiveRef& ref);
    bool hasRecordFiles(const QString& folder) const;
    /** The sub-archives parent's archive.dir names; holder is parent's frame where the walk holds one. */
    QList<ArchiveRef> children(const ArchiveRef& parent, const std::shared_ptr<const ReachedPath>& parentFullPath,
                               const FolderAnchors::Frame* holder = nullptr);
    /** The reference to the child whose record stands at pos (1-based) in parent's archive.dir. */
    ArchiveRef childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                        const std::shared_ptr<const ReachedPath>& parentFullPath) const;
    /**
     * childRef, with the signature of the child's folder where its record names it as it is spelled;
     * holder as for children.
     */
    ArchiveRef childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                        const std::shared_ptr<const ReachedPath>& parentFullPath, FileSig& seen,
                        const FolderAnchors::Frame* holder = nullptr) const;

    [[nodiscard]] DvResult<void> checkSession() const
    {
        if (!m_loggedOn)
            return fail(DvErr::NoSession, QStringLiteral("Keine Sitzung"));
        return {};
    }

    /**
     * The records of ref's folder (loaded from `from`) are those of the folder a walk listed, or it
     * was listed by none: a walk lists no entries and goes below no folder but the one it listed.
     */
    static bool fromListed(const std::optional<FileId>& from, const ArchiveRef& ref)
    {
        return !ref.listed || !from || *from == *ref.listed;
    }

    // --- the tree index and its walks (TreeIndex)
    TreeIndex& treeIndex() { return m_index; }
    /**
     * Inside a walk, the frame of ref's folder that the archive object the walk hands down keeps: the
     * folder its listing saw (ref.listed) or, unlisted, the one there now. nullptr outside a walk, or
     * when the folder is not there (or not the one listed). holder: the frame of the archive whose
     * listing named ref, where the walk still holds it.
     */
    std::shared_ptr<const FolderAnchors::Frame> frameOf(const ArchiveRef& ref,
                                                        const FolderAnchors::Frame* holder = nullptr);

    // --- batch (DvBatch)
    /** The running batch's state; nullptr outside a batch. */
    BatchState* runningBatch() { return m_batch.get(); }
    const BatchState* runningBatch() const { return m_batch.get(); }
    /** A DvBatch starts a batch with policy, or joins the running one: true when it started it. */
    bool enterBatch(const DvBatchPolicy& policy);
    /** A DvBatch ends: the batch ends with the last of those that entered it. */
    void leaveBatch();
    /** The failure of the running batch's last sync: every later save fails with it. */
    [[nodiscard]] DvResult<void> batchHealthy() const
    {
        if (m_batch && m_batch->failure)
            return std::unexpected(*m_batch->failure);
        return {};
    }
    /** Inside a batch: the number goes to archive.add at the next sync; outside it goes there now. */
    bool deferHighWater(const QString& folder, quint32 number, const std::optional<FileId>& folderLocked);
    /** The highest number a batch has taken in folder and not yet written to archive.add; 0 when none. */
    quint32 pendingHighWater(const QString& folder) const;
    /** Writes folder's pending high-water mark now; the caller holds the folder lock. */
    void writeHighWaterLocked(const QString& folder);
    /** An entry was saved: a batch syncs when its policy says so. Call with no folder locked. */
    void entrySaved();
    /**
     * Removes a deleted entry's file, best effort. Inside a batch after the next sync: a power loss
     * before it may undo the tombstone, and the record must not then name a file already gone.
     */
    void removeEntryFile(const QString& path, const std::optional<FileId>& folderLocked);
    /** The numbers of folder whose files the running batch removes after its next sync. */
    QSet<quint32> removalsOwed(const QString& folder) const;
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
     * OfDeleted through removeEntryFile (in a batch after its next sync, owed till then); All at
     * once, beside archivedat.bak (a blocked content that may come back) only the tombstones' files.
     * Tombstones' files go whatever archivedat.bak holds. Nothing without archive.dat. Best effort.
     */
    void removeLeftoversLocked(const QString& folder, const FolderLock& lock, const DatCache& dat, Leftovers which);
    /** The batch's sync: high-water marks, one flush, then the work that waited for it. */
    [[nodiscard]] DvResult<void> batchSync();
    /**
     * Locks folder; in a batch on the descriptor kept from the last lock of it. With the identity a
     * walk listed it under, any other folder there fails the lock (FolderReplaced). timeoutMs as
     * FolderLock's.
     */
    [[nodiscard]] DvResult<std::unique_ptr<FolderLock>>
    lockFolder(const QString& folder, const std::optional<FileId>& listed = {}, int timeoutMs = -1);
    /**
     * Under folder's lock in a batch: true when no entry file of number lies in the folder (a look at
     * the names in the locked folder, cheaper than a look by path), so the save writes its files
     * without looking at each first; false: look as outside a batch.
     */
    bool entryFilesKnownAbsent(const FolderLock& lock, quint32 number) const;
    /** A save in folder wrote its files and is about to give up the lock. */
    void entryFilesWritten(const QString& folder, const FolderLock& lock);
    /**
     * Under folder's lock in a batch, with dat checked just now: the folder's names and archive.dat are
     * as our last save in it left them, and a save looked on disk at the archive `ref` names, at
     * archive.add and at the model less than kBatchSigMs ago, since the last sync, and nothing of
     * ours changed the holder's folder or this one through FileIo since. What it saw then still
     * holds: another process changes none of it without a trace in the folder or in archive.dat, and
     * a change elsewhere shows within that time. nullptr: look again (and call
     * folderChecked); else the folder's batch state, whose model may be used.
     */
    BatchState::Folder* folderAsLeft(const QString& folder, const FolderLock& lock, const DatCache& dat,
                                     const ArchiveRef* ref);
    /** A save looked on disk at what folderAsLeft trusts; model as read for new files there. nullptr outside a batch. */
    BatchState::Folder* folderChecked(const QString& folder, const ArchiveRef* ref,
                                      std::optional<FileIo::NewFileModel> model);
    /** A save in folder failed: what the batch knows of the folder is asked again. */
    void folderSaveFailed(const QString& folder);

private:
    StoreLogon m_logon;
    bool m_loggedOn = true;
    QString m_tempFolder;
    std::unique_ptr<BatchState> m_batch;
    StoreRights m_rights{*this};
    static void applyRecord(DatCache& d, int pos, const ArcRecord& rec);
    static EntryIdx foreignEntry(const char* record, int pos, const FileIo::TreeRoot& root);
    mutable QString m_realRoot; // archiveRoot with links resolved
    // realRelToRoot's answers inside a batch: folder → (it in the form BatchTrust hands paths, the answer).
    mutable QHash<QString, QPair<TreePath, QString>> m_batchReal;
    mutable BatchTrust m_batchRealTrust;
    mutable QString m_realDorvanRoot; // dorvanRoot with links resolved
    std::shared_ptr<const FileIo::TreeRoot> m_entryRoot;
    FileSig m_entryRootSig; // the archive root's as m_entryRoot was opened
    std::shared_ptr<const FileIo::TreeRoot> m_serverRoot;
    FileSig m_serverRootSig;
    int m_readDepth = 0;
    QHash<QString, FileSig> m_readSigs;
    // batchStat's signatures, each with its path in the form BatchTrust hands changed paths.
    struct BatchSig
    {
        FileSig sig;
        TreePath path;
    };
    mutable QHash<QString, BatchSig> m_batchSigs;
    mutable BatchTrust m_batchSigTrust;
    RecordCaches m_caches;
    TreeIndex m_index{*this};
};

/** What a DvArchive holds: its store, how it was reached, and the changes not yet saved. */
struct ArchiveImpl
{
    std::shared_ptr<DvStore> store;
    ArchiveRef ref;
    /** Inside a walk: the archive's folder, held while the walk holds the archive (DvStore::frameOf). */
    std::shared_ptr<const FolderAnchors::Frame> frame;
    /** An archive of a listing not yet taken from it: the frame of the archive listed, to open its own from. */
    std::shared_ptr<const FolderAnchors::Frame> holderFrame;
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
    QString bodyFile;
    bool bodyStored = false;          // bodyFile is another entry's, read as the store reads its files
    std::optional<FileId> bodyListed; // that entry's folder as a walk listed it
    bool clearedOnCopy = false;
    /** When the data came from a read ahead of the entry's own use (dvreadahead): see loadData. */
    QElapsedTimer aheadReadAt;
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

namespace DvStoreText {
QString archiveNotFound(const QString& key);
QString noAccess(const QString& key);
} // namespace DvStoreText

namespace DvInternal {
[[nodiscard]] DvResult<void> liveArchive(ArchiveImpl& a);
bool passesMask(const EntryIdx& e, quint32 mask);
std::shared_ptr<ItemImpl> makeItem(const std::shared_ptr<ArchiveImpl>& a, quint32 number, int kind);
/** NewItem's checks and handle, without the fields a new entry starts with. */
[[nodiscard]] DvResult<std::shared_ptr<ItemImpl>> blankItem(const DvArchive& archive, int kind);
QString entryBase(quint32 number);
/** The record number of a file named as an entry's files are (entryBase, then ".000"… or ".$NN"). */
std::optional<quint32> entryNumberOf(const QString& fileName);
/**
 * Rewrites archive.dat without tombstones, but for those whose files are still there or owed: a
 * tombstone stays the record of what is left to remove. The caller holds the folder lock.
 */
[[nodiscard]] DvResult<void> compactLocked(DvStore& s, const QString& folder, const FolderLock& lock);
/** The archive.dat record of an entry as its data file describes it. */
ArcRecord composeIndex(const EntryData& data, quint32 number, int kind, const QString& tag3, qint64 totalSize);
/**
 * Rebuilds the index record at pos from the entry's data file (in the own folder by base name when
 * tag 3 is unreadable); nullopt when there is no readable data file of that entry.
 */
std::optional<ArcRecord> rebuildIndex(const QString& folder, const ArcRecord& old, const FileIo::TreeRoot& root);
/** Writes the records rebuilt in memory; the caller holds the folder lock. */
[[nodiscard]] DvResult<void> flushRebuilt(DvStore& s, const QString& folder);
/** Default ShowAs of a typed archive. */
qint32 defaultShowAs(int typeCode);
} // namespace DvInternal

#pragma once

// Internal state of a session: caches of the record files, path resolution, rights.

#include "dvhost/arcrecord.h"
#include "dvhost/datafile.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvfwd.h"
#include "dvhost/indexrecord.h"
#include "dvhost/inifile.h"
#include "dvhost/recordfile.h"
#include "platform/core/chandles.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

struct UserInfo
{
    QString name, login, email;
    qint32 id = -1;
    qint32 rights = 0;
    QList<QPair<QString, QString>> card; // Card.* keys without the prefix
};

struct DirCache
{
    FileSig sig;
    FileSig folderSig;
    QString path;
    QList<ArcRecord> records;
    // Lookups by folder and by name stay O(1) in large archive.dir files (1-based positions).
    QHash<QString, int> byFolder;      ///< folded folder of a non-link record → first position
    QHash<QString, QList<int>> byName; ///< folded display name → positions of records naming a folder
    /** Records that are neither all zero nor a string list with a folder entry, plus a cut-off last
     *  one: what garbage in the file makes of it (an empty file or all-zero records are no damage). */
    int damagedRecords = 0;
    /** The folded key byFolder uses for a folder text. */
    static QString folderKey(const QString& folder);
};

struct AddCache
{
    FileSig sig;
    FileSig folderSig;
    QString path;
    std::optional<ArcRecord> record;
};

struct EntryIdx
{
    /** Records without index (written by other software) are numbered from here on by position. */
    static constexpr quint32 ForeignNumberBase = 0x40000000;

    quint32 number = 0;
    int pos = 0;      // 1-based record position in archive.dat
    quint16 kind = 0; // an index holds a byte; a data file without index may name any 16-bit kind
    bool indexed = true;
    bool deleted = false;
    qint32 status = 0, sendStatus = 0, msgFlags = 0, docType = 0, extDocType = 0, attachCount = 0;
};

struct DatCache
{
    DatCache() = default;
    DatCache(const DatCache&) = default;
    DatCache(DatCache&&) = default;
    DatCache& operator=(const DatCache&) = default;
    DatCache& operator=(DatCache&&) = default;
    /** Hands raw on to later loads (see spareBuffer). */
    ~DatCache();
    /**
     * A buffer of at least `size` bytes for the next load: the memory of a cache dropped before
     * that nothing holds any more, when there is one. First touches of fresh memory cost more than
     * reading the file into it.
     */
    static QByteArray spareBuffer(qint64 size);

    FileSig sig;
    FileSig folderSig;
    QString path;
    QByteArray raw;
    QList<EntryIdx> entries;
    int live = 0;
    int tombstones = 0;
    quint32 maxNumber = 0;
    struct Listing
    {
        QList<quint32> numbers;
        QList<int> pos; // negative: record without index
    };
    QHash<quint32, Listing> memo; // per mask
    /**
     * Records rebuilt in memory from their data files (stale or torn), written at the next write: by
     * position, the record on disk each stands for. A new read of the file that finds that record
     * unchanged keeps the rebuilt one.
     */
    QHash<int, QByteArray> dirty;
    /**
     * Trusted since it was read only because the file is as our own last record left it
     * (DvStore::datAsLeft): its numbers hold, but a record another process rewrote in place within
     * the same tick of the file's stamps may be missing.
     */
    bool byOwnWrite = false;

    /** The live entry with this record number; nullptr when there is none. */
    const EntryIdx* find(quint32 number) const;
    /** The cache fields of one index record at this 1-based position. */
    static EntryIdx indexEntry(const IndexView& x, int pos);
    /** Appends the entry of the record at its position (the next one) and counts it. */
    void appendEntry(const EntryIdx& e);
    /** Puts the entry of a rewritten record in place of the old one. */
    void replaceEntry(int idx, const EntryIdx& e);

    ArcRecord record(const EntryIdx& e) const
    {
        return ArcRecord(QByteArrayView(raw).sliced(qsizetype(e.pos - 1) * ArcRecord::Size, ArcRecord::Size));
    }

private:
    // Records are appended with rising numbers, so a lookup is a binary search over the entries; a
    // table is built only for files whose numbers are out of order (repairs, other software).
    bool m_ascending = true;
    mutable bool m_tableBuilt = false;
    mutable QHash<quint32, int> m_byNumber;
    void noteOrder(int idx);
};

struct RuleData
{
    QMap<QString, DvValue> members; // canonical names
    QStringList destinations;       // ArchiveIDs
    struct Condition
    {
        DvValue field; // empty = sender display name
        qint32 op = 0;
        qint32 combine = 0;
        DvValue value;
    };
    QList<Condition> conditions;
};

struct UrtCache
{
    FileSig sig;
    FileSig folderSig;
    QString path;
    QList<RuleData> rules;
};

struct FolderCache
{
    std::optional<DirCache> dir;
    std::optional<AddCache> add;
    std::optional<DatCache> dat;
    std::optional<UrtCache> urt;
};

/** How an archive object was reached. */
struct ArchiveRef
{
    enum Kind
    {
        Root,
        Record,
        Link,
        Orphan
    };
    Kind kind = Record;
    QString folder;                    // on-disk folder (the target's for links)
    QString archiveId;                 // tag-3 text of its record
    QString holder;                    // folder whose archive.dir holds the record
    int pos = 0;                       // record position hint in the holder
    QString linkName;                  // the record's display name when reached (re-finds link records)
    std::optional<QString> parentPath; // FullPath of the holder as reached
    /**
     * The folder's identity when a walk's listing named it. Every later step in it (lock, reads,
     * removals, deferred ones too) proves the folder is still that one, or fails naming it.
     */
    std::optional<FileId> listed;
};

enum class AccessClass
{
    None,
    Container,
    Common,
    Own,
    Admin
};

/** What a running batch (DvBatch) keeps in its store. */
struct BatchState
{
    int depth = 0;
    DvBatchPolicy policy;
    std::unique_ptr<FileIo::DeferredSync> sync;
    int entries = 0; ///< saved since the last sync
    QElapsedTimer sinceSync;
    /** Per archive folder (folded key): the highest number taken there, not yet in archive.add. */
    struct HighWater
    {
        QString folder;
        quint32 number = 0;
        std::optional<FileId> id; ///< the folder locked when the number was taken
    };
    QHash<QString, HighWater> highWater;
    /**
     * Files of deleted entries, each with the identity of the folder locked when it was deleted:
     * they go once the tombstones naming them are on the disk, from that folder only.
     */
    QList<std::pair<QString, std::optional<FileId>>> removals;
    /** Per archive folder (folded key): the numbers whose files are among the removals. */
    QHash<QString, QSet<quint32>> owed;
    /** Work that waits for the next sync, in order. */
    QList<std::function<void()>> afterSync;
    QList<DvBatchFailure> failures;
    std::optional<DvError> failure;
    /** What a batch keeps of an archive folder it saves in, from one save to the next. */
    struct Folder
    {
        FolderLock::Kept lock;
        /** Its archive.dat held open for the index records written. */
        std::unique_ptr<FileIo::HeldFile> index;
        /** The folder's signature as our last save in it left it. */
        FileSig after;
        /** archive.dat's signature after our last record in it, and since when (invalid after a sync). */
        FileSig datAfter;
        QElapsedTimer datAfterAt;
        /**
         * When a save last looked on disk at what it trusts while the folder and archive.dat are as
         * our last save left them (the archive's record, archive.add, the model for new files);
         * invalid after a sync. The archive reached (holder, folder named, link name) and the model.
         */
        QElapsedTimer checked;
        QString checkedHolder, checkedId, checkedLink;
        int checkedKind = -1;
        std::optional<FileIo::NewFileModel> model;
        /** FileIo::changes() as our last save in the folder ended. */
        quint64 changesAfter = 0;
    };
    /** Per archive folder (folded key), for the last few folders saved in. */
    std::map<QString, Folder> folders;
    /** The folder's entry, made when missing. */
    Folder& folder(const QString& path);
};

/**
 * What a batch may trust again of what it saw: everything for at most DvStore::kBatchSigMs, less what
 * the process itself changed since through FileIo. A cache built on it asks refresh() before each
 * look-up and keeps a new answer only while keepable().
 */
class BatchTrust
{
public:
    enum class Drop
    {
        Nothing,
        Changed,
        All
    };
    /** What the cache must drop now; for Changed, the keys (cleaned, folded) of the paths changed. */
    Drop refresh(QStringList& changedKeys);
    /** No change of ours ran since refresh(): an answer taken meanwhile holds. */
    bool keepable() const;
    /** The key a cached path is compared under with the changed keys. */
    static QString keyOf(const QString& path);

private:
    quint64 m_changes = 0;
    QElapsedTimer m_age;
};

class DvStore : public std::enable_shared_from_this<DvStore>
{
public:
    QString dorvanRoot;  // as in the server directory
    QString archiveRoot; // <DorvanRoot>/archive as on disk
    QString serverName;
    IniFile serverIni;
    UserInfo user;
    QList<UserInfo> users;
    bool loggedOn = true;
    QString tempFolder;

    // --- paths
    static QString cleanKey(QString key);
    /** True when a record's folder text names a folder: an absolute path. */
    static bool namesFolder(const std::optional<QString>& f);
    /** Resolves an existing path component by component without regard to case. */
    std::optional<QString> resolvePath(const QString& path) const;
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
    /** After our own append/in-place write of archive.dat: refresh the cached bytes and signature. */
    void datWritten(const QString& folder, int pos, const ArcRecord& rec);
    /**
     * Writes the index record at pos of folder's archive.dat (0: appends it) and updates the cache;
     * the position written. The caller holds the folder lock and has just checked the cache (dat()).
     */
    [[nodiscard]] DvResult<int> writeIndexLocked(const QString& folder, int pos, const ArcRecord& rec);
    /** A record rebuilt from its data file: served from memory now, written at the archive's next write. */
    void datRebuilt(const QString& folder, int pos, const ArcRecord& rec);
    FolderCache& cacheFor(const QString& folder);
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
        auto opened = openInTree(c.path, c.sig);
        if (!opened)
            return std::unexpected(opened.error());
        const UniqueFd fd(*opened);
        if (auto r = load(c, fd.get()); !r)
            return std::unexpected(r.error());
        slot = std::move(c);
        return &*slot;
    }
    /**
     * Opens a record file for reading as entryRoot() opens it: in its folder opened beneath the
     * root (one a record names elsewhere as named), never through a link, only a regular file (a
     * FIFO refused without blocking); -1 when it does not exist. sig receives the signature of the file opened (not
     * existing with -1). The caller closes the descriptor.
     */
    [[nodiscard]] DvResult<int> openInTree(const QString& path, FileSig& sig);
    /**
     * True when a cached file is still what is on disk (one stat in the usual case): its signature is
     * unchanged and was taken when the file's stamps were clearly older, or (archive.dat) the file
     * is as our own last record left it.
     */
    template <typename C>
    bool fresh(std::optional<C>& c, const QString& folder)
    {
        if (!c)
            return false;
        const FileSig s = stat(c->path);
        if (!(s == c->sig))
            return false;
        if (!c->sig.settled) {
            // A later version may carry the same signature: read again, unless we wrote it last.
            if constexpr (std::is_same_v<C, DatCache>) {
                if (!datAsLeft(folder, s))
                    return false;
                c->byOwnWrite = true;
            } else {
                return false;
            }
        }
        // A missing file stays missing while the folder is unchanged.
        return s.exists || c->folderSig.vouchesFor(stat(folder));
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
    static constexpr int kBatchSigMs = 100;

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

    // --- rights
    bool isAdmin() const { return (user.rights & DvUserRight::Admin) != 0; }
    AccessClass classify(const QString& folder) const;
    static qint32 accessRights(AccessClass c);
    /** Typed archives: code of the folder, -1 when untyped. */
    int typeOf(const QString& folder) const;
    static QString typeFolder(int code, const QString& uid);
    static QString typeName(int code);
    bool mayChangeStructure(const QString& folder) const;
    bool mayEditRules(const QString& folder) const;

    // --- archive lookup
    [[nodiscard]] DvResult<ArchiveRef> byFolderKey(const QString& folder);
    [[nodiscard]] DvResult<ArchiveRef> byPathKey(const QString& key);
    [[nodiscard]] DvResult<ArchiveRef> byKey(const QString& key);
    std::optional<ArchiveRef> rootRef();
    /** Finds the non-link record naming folder: physical parent first, then the tree index. */
    std::optional<ArchiveRef> findHolder(const QString& folder);
    /** Re-validates a reference; fills the current record. 1001 when gone. */
    [[nodiscard]] DvResult<std::optional<ArcRecord>> currentRecord(ArchiveRef& ref);
    [[nodiscard]] DvResult<QString> fullPath(ArchiveRef& ref);
    [[nodiscard]] DvResult<QString> displayName(ArchiveRef& ref);
    bool hasRecordFiles(const QString& folder) const;
    QList<ArchiveRef> children(const ArchiveRef& parent, const QString& parentFullPath);
    /** The reference to the child whose record stands at pos (1-based) in parent's archive.dir. */
    ArchiveRef childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos, const QString& parentFullPath) const;

    [[nodiscard]] DvResult<void> checkSession() const
    {
        if (!loggedOn)
            return fail(DvErr::NoSession, QStringLiteral("Keine Sitzung"));
        return {};
    }

    /** The archive's folder is the one a walk listed, or it was listed by none. */
    bool stillListed(const ArchiveRef& ref);

    // --- walks (DvTreeWalk)
    /** Walks running; the outermost one's end forgets what the walk trusted. */
    int walkDepth = 0;
    /** While a walk runs, the folders it looks into are held open. */
    std::unique_ptr<FolderAnchors::Scope> walkAnchors;
    void walkEnded();

    // --- batch (DvBatch)
    std::unique_ptr<BatchState> batch;
    /** The failure of the running batch's last sync: every later save fails with it. */
    [[nodiscard]] DvResult<void> batchHealthy() const
    {
        if (batch && batch->failure)
            return std::unexpected(*batch->failure);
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
        /**
         * Of numbers the index holds deleted, and of numbers it holds no record of, at or below the
         * high-water mark, once older than kLeftoverGraceSecs: such a number was handed out, and a
         * save that writes its files before its record (one not taking our lock) is over by then.
         */
        OfDeleted,
        /** Every one: the archive holds no live entry and goes. */
        All,
    };
    static constexpr qint64 kLeftoverGraceSecs = 24 * 3600;
    /**
     * Under folder's lock, dat read under it: removes the files in the locked folder named as an
     * entry's files whose number no live record holds (nor any live record's data file name), as
     * `which` says. OfDeleted through removeEntryFile (in a batch after its next sync, owed till
     * then), All at once. Nothing without archive.dat or beside archivedat.bak (a blocked archive).
     * Best effort.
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
    static void applyRecord(DatCache& d, int pos, const ArcRecord& rec);
    static EntryIdx foreignEntry(const char* record, int pos, const FileIo::TreeRoot& root);
    mutable QString m_realRoot; // archiveRoot with links resolved
    // realRelToRoot's answers inside a batch: folder → (its key as BatchTrust hands them, the answer).
    mutable QHash<QString, QPair<QString, QString>> m_batchReal;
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
        QString key;
    };
    mutable QHash<QString, BatchSig> m_batchSigs;
    mutable BatchTrust m_batchSigTrust;
    QHash<QString, FolderCache> m_caches;
    QString m_cacheForFolder, m_cacheForKey; ///< the last folder cacheFor was asked for and its key
    // tree index: folded folder → holder reference
    QHash<QString, ArchiveRef> m_tree;
    QList<QPair<QString, FileSig>> m_treeSigs;
    bool treeValid() const;
    void buildTree();
    /** treeValid, asked once per walk: inside one the index checked or built stays trusted. */
    bool treeUsable();
    /** The index's answer for a folder (cleaned) when its holder's archive.dir still names it. */
    std::optional<ArchiveRef> heldAsIndexed(const QString& clean);
    /** The record naming folder (cleaned) in known's holder, when that holder still has one. */
    std::optional<ArchiveRef> stillHeld(const ArchiveRef& known, const QString& clean);
    /** Indexes what the records of the folders the walk changed lead to and the index lacks. */
    void indexWalkChanges();
    /**
     * Takes the folder records of the queued folders into the index, and of the folders they name in
     * turn. Whole: the index from the root, with the signatures of every archive.dir read; else only
     * below the records it adds.
     */
    void indexBelow(QStringList queue, bool whole);
    /** The FullPath of the archive in folder h, from what the walk learnt of its holders. */
    std::optional<QString> walkPathOf(const QString& h);
    /** Forgets the remembered paths that pass through folder's records. */
    void dropWalkPaths(const QString& folder);
    bool m_treeChecked = false; ///< in the running walk
    bool m_walkChanged = false; ///< the walk changed records of the tree
    QStringList m_walkReindex;  ///< folders whose archive.dir the walk changed, not yet indexed again
    /** One step up a holder chain: the archive's name and its holder's folder. */
    struct WalkStep
    {
        QString name;
        QString holder;
    };
    QHash<QString, WalkStep> m_walkSteps;         ///< folder key → step, in the running walk
    QHash<QString, QStringList> m_walkStepsBelow; ///< holder key → keys whose step leads to it
    QHash<QString, QString> m_walkRecentPaths;    ///< folder key → FullPath, the last few put together
    QStringList m_walkRecentOrder;                ///< their keys, oldest first
    /** Folded folder → the holder whose listing named it, in the running walk. */
    QHash<QString, ArchiveRef> m_walkListed;
    /** Path keys (segments as asked) → the archive and its FullPath, the last few of the running walk. */
    QHash<QString, std::pair<ArchiveRef, QString>> m_walkByPath;
    QStringList m_walkByPathOrder; ///< their keys, oldest first
};

struct ArchiveImpl
{
    std::shared_ptr<DvStore> store;
    ArchiveRef ref;
    // buffered setters
    std::optional<QString> newName;
    std::optional<qint32> newShowAs, newOptions;
    std::optional<bool> newHidden, newPacked;
};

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

struct RuleImpl
{
    std::shared_ptr<ArchiveImpl> archive;
    int number = -1; // -1: new
    bool deleted = false;
    bool saved = false;
    RuleData data;
    bool loaded = false;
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

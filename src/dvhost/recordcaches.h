#pragma once

#include "dvhost/arcrecord.h"
#include "dvhost/dvvalue.h"
#include "dvhost/indexrecord.h"
#include "dvhost/storebatch.h"
#include "dvhost/storepaths.h"
#include "platform/core/chandles.h"
#include "platform/core/dverror.h"
#include "platform/fs/fileread.h"
#include "platform/fs/filesig.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>

/**
 * The whole of a file opened for a cache, as many bytes as the fstat its signature came from gave
 * (size): one read where FileIo::readOpened reads once more to find the end. A file that grew since
 * no longer matches the signature and is read again at the next look. Failures as readOpened's.
 */
[[nodiscard]] DvResult<void> readAsSigned(int fd, qint64 size, const QString& path, QByteArray& buf);

/** archive.dir of a folder as last read: its records, and look-ups by folder and by name. */
struct DirCache
{
    FileSig sig;
    FileSig folderSig;
    std::optional<FileId> from; ///< the folder the file was read from
    QString path;
    QList<ArcRecord> records;
    /** A record's folder entry (ArcTag::Folder) as decoded when the file was read, and its key. */
    struct FolderEntry
    {
        QString text;
        TreePath key; ///< DvStoreKeys::pathOf(text)
    };
    /** Each record's folder entry, by position (0-based); none where the record has none. */
    QList<std::optional<FolderEntry>> folders;
    // Lookups by folder and by name stay O(1) in large archive.dir files (1-based positions).
    /** Folder of a non-link record (its TreePath::key(): the text is not kept) → first position. */
    QHash<QString, int> byFolder;
    QHash<QString, QList<int>> byName; ///< folded display name → positions of records naming a folder
    /** Records that are neither all zero nor a string list with a folder entry, plus a cut-off last
     *  one: what garbage in the file makes of it (an empty file or all-zero records are no damage). */
    int damagedRecords = 0;
};

/** archive.add of a folder as last read: the archive's own record. */
struct AddCache
{
    FileSig sig;
    FileSig folderSig;
    QString path;
    std::optional<ArcRecord> record;
};

/** What the listings need of one index record of archive.dat. */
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

/** archive.dat of a folder as last read: the raw records, and the entries they index. */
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
    std::optional<FileId> from; ///< the folder the file was read from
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
     * (StoreBatch::datAsLeft): its numbers hold, but a record another process rewrote in place within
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

/** One distribution rule of an archive's rules file. */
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

/** The rules file of a folder as last read. */
struct UrtCache
{
    FileSig sig;
    FileSig folderSig;
    QString path;
    QList<RuleData> rules;
};

/** The record files of one archive folder as the store last read them. */
struct FolderCache
{
    std::optional<DirCache> dir;
    std::optional<AddCache> add;
    std::optional<DatCache> dat;
    std::optional<UrtCache> urt;
};

/**
 * @brief The record files of the archive folders as the store last read them (archive.dir,
 * archive.add, archive.dat and the rules file), per folder as a TreePath (its case-folded key): how
 * each is loaded, written back, and when a cached file still is what is on disk (fresh()), with
 * the signatures a read-only call asks once (ReadScope).
 *
 * Reads each file as the archive tree's entry root opens it, so a cache is never of a file reached
 * through a link. Inside a batch its signatures are the batch's (StoreBatch::batchStat), and an
 * archive.dat our last record left counts as unchanged (StoreBatch::datAsLeft). Made from the
 * paths and the batch; the index, which reads through it, hears of a folder dropped from the store
 * (DvStore::invalidate).
 */
class RecordCaches
{
public:
    RecordCaches(StorePaths& paths, StoreBatch& batch)
        : m_paths(paths)
        , m_batch(batch)
    {}
    RecordCaches(const RecordCaches&) = delete;
    RecordCaches& operator=(const RecordCaches&) = delete;

    // --- loaded and validated against stat on every call. The caches are kept by the folder's text
    // (what invalidate() names); each is read through the folder's frame `in` (an archive's, a
    // walk's, or a lock's FolderLock::frame()) only. One that found no folder (a Frame::noFolder
    // one, or FolderAnchors::nowhere()) reaches the folder by its text.
    [[nodiscard]] DvResult<const DirCache*> dir(const QString& folder, const FolderAnchors::Frame& in);
    /**
     * The signature folder had when its archive.dir was last found missing in any case (a listing
     * of the folder proved it), while that cache holds and the signature was settled when taken.
     */
    [[nodiscard]] std::optional<FileSig> dirMissingSince(const QString& folder);
    /**
     * Takes folder's archive.dir as missing while the folder keeps folderSig (settled), as an earlier
     * run found it: a folder unchanged since cannot have gained one in any case, and the listing that
     * proved it is not made again. The first look checks it as every cache is checked (fresh()).
     * A cache this run read stays as it is.
     */
    void assumeDirMissing(const QString& folder, const FileSig& folderSig);
    [[nodiscard]] DvResult<const AddCache*> add(const QString& folder, const FolderAnchors::Frame& in);
    [[nodiscard]] DvResult<DatCache*> dat(const QString& folder, const FolderAnchors::Frame& in);
    /**
     * dat() for an entry whose record is about to be rewritten in place, under the folder lock: when
     * the cache holds only by our own last write, that record is compared with the file first, and
     * the file read again when another process changed it.
     */
    [[nodiscard]] DvResult<DatCache*> datFor(const QString& folder, quint32 number, const FolderLock& lock);
    /** Drops the caches of folder, as asked and as resolved (StorePaths::resolvePath; DvStore::invalidate). */
    void invalidate(const QString& folder, const std::optional<QString>& resolved);
    void invalidateAll() { m_caches.clear(); }
    /**
     * Writes the index record at pos of folder's archive.dat (0: appends it) and updates the cache;
     * the position written. The caller holds the folder lock and has just checked the cache (dat()).
     */
    [[nodiscard]] DvResult<int> writeIndexLocked(const QString& folder, int pos, const ArcRecord& rec,
                                                 const FolderLock& lock);
    /** A record rebuilt from its data file: served from memory now, written at the archive's next write. */
    void datRebuilt(const QString& folder, int pos, const ArcRecord& rec);
    /** The caches of folder, made empty when missing. */
    FolderCache& cacheFor(const QString& folder);
    /**
     * The cache of the file `name` in folder, read through its frame `in`: kept while fresh, else
     * reloaded by load(cache, fd), which finds path and signatures filled in and the file opened as
     * openRecordFile opens it (-1 when it does not exist). A failed open or load keeps the old cache
     * and returns its error.
     */
    template <typename C, typename Load>
    [[nodiscard]] DvResult<C*> cached(std::optional<C>& slot, const QString& folder, const QString& name, Load&& load,
                                      const FolderAnchors::Frame& in)
    {
        if (fresh(slot, folder, in))
            return &*slot;
        return reload(
            slot,
            [&](C& c, std::optional<FileId>& from) {
                return openRecordFile(in, folder, name, c.path, c.folderSig, c.sig, from);
            },
            load);
    }
    /** The archive tree's entry root (StorePaths::entryRoot), its root looked at as stat() looks. */
    std::shared_ptr<const FileIo::TreeRoot> entryRoot() { return m_paths.entryRoot(stat(m_paths.archiveRoot())); }
    /** The server's root folder as the store reads its settings there (StorePaths::serverRoot), as entryRoot(). */
    std::shared_ptr<const FileIo::TreeRoot> serverRoot() { return m_paths.serverRoot(stat(m_paths.dorvanRoot())); }
    /**
     * Stat of a file; inside a read-only public call (ReadScope) each file is asked once, so a
     * member that reads several values still sees the disk as of its own start.
     */
    FileSig stat(const QString& path);

    /** A read-only public call: while one runs, stat() asks each file once. */
    class ReadScope
    {
    public:
        explicit ReadScope(RecordCaches& r)
            : m_r(r)
        {
            ++m_r.m_readDepth;
        }
        ~ReadScope()
        {
            if (--m_r.m_readDepth == 0) {
                m_r.m_readSigs.clear();
                m_r.m_readSigsIn.clear();
            }
        }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        RecordCaches& m_r;
    };

private:
    StorePaths& m_paths;
    StoreBatch& m_batch;
    QHash<TreePath, FolderCache> m_caches;
    QString m_lastFolder; ///< the last folder cacheFor() was asked for, as asked
    TreePath m_last;      ///< and as its caches are kept
    int m_readDepth = 0;
    QHash<QString, FileSig> m_readSigs;
    /** What stat() through a frame saw, by the folder's identity and the file's name: never a look by the path. */
    QHash<std::pair<FileId, QString>, FileSig> m_readSigsIn;
    /**
     * archive.dat as datFor opened it under the lock to keep it: the next look at that path (the
     * cache's check, right after) is this one.
     */
    std::optional<std::pair<QString, FileSig>> m_seenUnderLock;
    /**
     * Opens the record file `name` of folder for a cache as the archive tree's entry root opens it:
     * through the folder's frame `in` (folder: its text, which path is made of), never through a
     * link, only a regular file (a FIFO refused without blocking); none held when it does not exist.
     * A file found there was found in the folder held, and only a missing one needs the folder's
     * signature, the one look at it. A folder removed since it was got, or one the frame found none
     * of, is opened by its path beneath the root the way the kernel finds it now (one a record names
     * elsewhere as named): the folder's signature first (folderSig), so a change during the read
     * makes the cache stale, never wrongly fresh; then the file, matched without regard to case
     * (path: the name found, folder/name when none is), with its signature (sig) and the folder it
     * was read from. Past the descriptor budget, a folder no longer there as it was got is
     * FolderReplaced: what its name holds now is not read.
     */
    [[nodiscard]] DvResult<UniqueFd> openRecordFile(const FolderAnchors::Frame& in, const QString& folder,
                                                    const QString& name, QString& path, FileSig& folderSig,
                                                    FileSig& sig, std::optional<FileId>& from);
    /** The open of cached(), the slot replaced only when the open and the load succeed. */
    template <typename C, typename Open, typename Load>
    DvResult<C*> reload(std::optional<C>& slot, Open&& open, Load&& load)
    {
        C c;
        std::optional<FileId> from;
        auto opened = open(c, from);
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
     * True when a cached file is still what is on disk (one stat in the usual case): its signature is
     * unchanged and was taken when the file's stamps were clearly older, or (archive.dat) the file
     * is as our own last record left it. Looked at through the folder's frame `in`; under a lock's
     * own frame (FolderLock::frame()) the file is looked at on disk, and archive.dat as our last
     * record left it counts as such. One that found no folder: by the paths.
     */
    template <typename C>
    bool fresh(std::optional<C>& c, const QString& folder, const FolderAnchors::Frame& in)
    {
        if (!c)
            return false;
        if (!in.ok()) {
            const FileSig s = stat(c->path);
            return unchangedSince(*c, folder, s, false) && (s.exists || c->folderSig.vouchesFor(stat(folder)));
        }
        const FileSig s = statIn(in, c->path);
        return unchangedSince(*c, folder, s, in.ofLock())
               && (s.exists || c->folderSig.vouchesFor(FolderAnchors::sig(in, {})));
    }
    /** Whether the signature s of a cached file vouches for the cache (fresh()). */
    template <typename C>
    bool unchangedSince(C& c, const QString& folder, const FileSig& s, bool underLock)
    {
        if (!(s == c.sig))
            return false;
        if (c.sig.settled)
            return true;
        // A later version may carry the same signature: read again, unless we wrote it last.
        if constexpr (std::is_same_v<C, DatCache>) {
            if (!m_batch.datAsLeft(folder, s, underLock))
                return false;
            c.byOwnWrite = true;
            return true;
        } else {
            return false;
        }
    }
    /** stat() of a file in the folder `in` holds, looked at from there by its name; path: as the caches know it. */
    FileSig statIn(const FolderAnchors::Frame& in, const QString& path);
    /** After our own append/in-place write of archive.dat under the lock whose frame is `in`: the cache follows. */
    void datWritten(const QString& folder, int pos, const ArcRecord& rec, const FolderAnchors::Frame& in);
    /** dat()'s load, the cache reached as cachedBy(slot, load) reaches it (a form of cached()). */
    template <typename Cached>
    DvResult<DatCache*> loadDat(const QString& folder, Cached&& cachedBy);
    /** Opens folder's archive.dat (path) to keep it in the batch's folder f, through the lock. */
    bool openHeldIndex(BatchState::Folder& f, const QString& path, const FolderLock& lock);
    static void applyRecord(DatCache& d, int pos, const ArcRecord& rec);
    static EntryIdx foreignEntry(const char* record, int pos, const FileIo::TreeRoot& root);
};

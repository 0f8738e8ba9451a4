#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvrules.h"
#include "platform/fs/filesig.h"

/**
 * @brief A value: how many entries the archive's archive.dat held when Statistics was asked, without a
 * filter and without sub-archives (Count and Messages are the same). An unreadable file counts 0.
 */
class DvArchiveStatistics
{
public:
    qint32 Count() const { return m_count; }
    qint32 Messages() const { return m_count; }

private:
    friend class DvArchive;
    qint32 m_count = 0;
};

/**
 * @brief A text of a listing row (ours): decoded from the snapshot the first time it is read, so a
 * pane pays only for the columns it shows.
 */
class DvIndexText
{
public:
    DvIndexText() = default;
    DvIndexText(const QString& text)
        : m_text(text)
        , m_decoded(true)
    {}

    QString toString() const;
    operator QString() const { return toString(); }
    /** Without decoding: Windows-1252 gives one character per byte. */
    qsizetype size() const { return m_decoded ? m_text.size() : m_size; }
    bool isEmpty() const { return m_decoded ? m_text.isEmpty() : m_size == 0; }
    friend bool operator==(const DvIndexText& a, const QString& b) { return a.toString() == b; }

private:
    friend class DvItems;
    QByteArray m_raw; // the snapshot, shared
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
    mutable QString m_text;
    mutable bool m_decoded = true;
};

/** @brief An entry's listing values as the index held them when the snapshot was taken (ours). */
struct DvItemIndex
{
    qint32 RecordNumber = 0;
    qint32 ItemKind = 0;
    qint32 Status = 0;
    qint32 LinkFlags = 0;
    qint64 Date = 0; // wall-clock seconds
    qint32 SendStatus = 0;
    qint32 MsgFlags = 0;
    qint32 Owner = 0;
    qint32 Creator = 0;
    qint32 Priority = 0;
    qint32 MessageType = 0;
    bool External = false;
    qint32 Rating = 0;
    qint32 DocType = 0;
    qint32 ExtDocType = 0;
    qint32 AttachCount = 0;
    qint32 Pages = 0;
    qint64 Size = 0;
    DvIndexText Subject, Sender, Receiver, FirstTo, DistributionId, SenderDisplay, LinkTarget, AttachmentNames;
    // What this row could not give: the caller asks DvItems::Item for it when it needs it.
    bool FirstToMissing = false;         ///< FirstTo did not fit the index
    bool AttachmentNamesMissing = false; ///< AttachmentNames did not fit the index
    bool DocTypesMissing = false;        ///< no index: DocType, ExtDocType and Owner … Pages are empty
};

/** Snapshot of the entries passing a filter; elements resolve lazily. */
class DvItems
{
public:
    int Count() const { return int(m_numbers.size()); }
    [[nodiscard]] DvResult<DvItem> Item(int i) const;
    /**
     * Listing values of element i from the snapshot, without touching the disk (ours): what a pane
     * shows. Strings the index could not hold exactly are fetched from the entry's data file.
     */
    [[nodiscard]] DvResult<DvItemIndex> Index(int i) const;
    /** Record numbers of the snapshot (ours). */
    const QList<quint32>& numbers() const { return m_numbers; }
    /**
     * Ours: a digest of element i's index record as the snapshot holds it, which changes with every
     * listing value Index takes from it; nullopt where Index asks the entry's data file (a record
     * without index, or strings the index could not hold), which the record does not show.
     */
    std::optional<quint64> RecordDigest(int i) const;

private:
    friend class DvArchive;
    friend class DvReadAhead;
    std::shared_ptr<ArchiveImpl> m_archive;
    QList<quint32> m_numbers;
    QList<int> m_pos;
    QByteArray m_raw;
};

/** @brief A value: one entry in ItemsByField's order, by its record number (ItemKey), which GetItem takes. */
class DvItemRef
{
public:
    qint32 ItemKey() const { return m_key; }

private:
    friend class DvArchive;
    qint32 m_key = 0;
};

/** Snapshot of an archive's sub-archives in record order. */
class DvArchives
{
public:
    int Count() const { return int(m_items.size()); }
    [[nodiscard]] DvResult<DvArchive> Item(int i) const;

private:
    friend class DvArchive;
    QList<std::shared_ptr<ArchiveImpl>> m_items;
};

/**
 * @brief A handle to one archive: the session, its folder and how it was reached (a record in its
 * holder's archive.dir, a link record, the root or an orphan folder). Reads check the record files as
 * they are now. The property setters are buffered until Save and shared by copies of the handle;
 * CreateSubArchive and Delete write at once.
 */
namespace FolderAnchors {
class Frame;
}

class DvArchive
{
public:
    DvArchive() = default;
    bool isNull() const { return !m_d; }

    [[nodiscard]] DvResult<QString> ArchiveID() const;
    [[nodiscard]] DvResult<QString> id() const { return ArchiveID(); }
    [[nodiscard]] DvResult<QString> FullPath() const;
    [[nodiscard]] DvResult<QString> DisplayName() const;
    void SetDisplayName(const QString& name);
    bool IsLink() const;
    /**
     * The identity of the archive's folder as a listing named it, or as it was got: a step that
     * empties or removes the folder by its name checks it first. nullopt when none was found.
     */
    std::optional<FileId> listedFolder() const;
    /**
     * Ours: whether the archive's folder, as a walk holds it, lies below holder's (in it, or deeper),
     * told by identity from the folders the walk holds: a folder in holder's costs one look at any
     * depth, and a record's text or a link that leads elsewhere does not count. nullopt when that
     * cannot be told so (outside a walk, or a folder not held).
     */
    std::optional<bool> FolderLiesBelow(const DvArchive& holder) const;
    /**
     * Ours: the archive's folder as the archive holds it from the moment it was got, to hand down
     * to looks in it (FolderAnchors); nullptr when it was not there, or past the descriptor budget.
     */
    const FolderAnchors::Frame& heldFolder() const;
    /**
     * Ours: the folder's signature when a listing of this session proved it holds no archive.dir in
     * any case, so no archive below (SubArchives read it so); nullopt when it holds one, when that
     * was not looked at, or when the signature was taken too soon after the folder changed to vouch
     * for it.
     */
    std::optional<FileSig> NoSubArchivesSince() const;
    /**
     * Ours: takes an earlier run's NoSubArchivesSince as proof while the folder keeps that signature:
     * SubArchives then checks the folder (one look) instead of listing it again, and lists it as
     * ever once it changed. What this session read of the folder stays as read.
     */
    void AssumeNoSubArchivesSince(const FileSig& folderSig) const;
    /**
     * Ours: the archive a link leads to, as GetArchive finds it by the link's ArchiveID, holding the
     * folder the link's listing saw when that is the one found (no second look by its name); the
     * archive itself when it is no link.
     */
    [[nodiscard]] DvResult<DvArchive> LinkTarget() const;
    bool IsRoot() const;
    bool IsAccessible() const;
    bool Restricted() const;
    [[nodiscard]] DvResult<DvArchive> Parent() const;
    [[nodiscard]] DvResult<qint32> ShowAs() const;
    void SetShowAs(qint32 v);
    [[nodiscard]] DvResult<bool> Hidden() const;
    void SetHidden(bool v);
    [[nodiscard]] DvResult<bool> Packed() const;
    void SetPacked(bool v);
    [[nodiscard]] DvResult<qint32> Options() const;
    void SetOptions(qint32 v);
    qint32 AccessRights() const;
    [[nodiscard]] DvResult<qint32> LastModification() const;
    [[nodiscard]] DvResult<DvArchiveStatistics> Statistics() const;
    [[nodiscard]] DvResult<DvArchives> SubArchives() const;
    /**
     * Ours: whether the record file of the sub-archives (archive.dir) reads as such. A file with
     * records garbage made, or one that cannot be read, fails with ReadFailed naming it (with the
     * system's errno where a call failed), and a folder gone from under its name with
     * ArchiveNotFound, so a caller can tell damage, refusal and loss from an archive without
     * sub-archives; SubArchives still lists what is readable.
     */
    [[nodiscard]] DvResult<void> CheckSubArchiveRecords() const;
    [[nodiscard]] DvResult<DvItems> Items(quint32 mask = DvFilter::All) const;
    [[nodiscard]] DvResult<QList<DvItemRef>> ItemsByField(quint32 mask, const QString& fieldName) const;
    [[nodiscard]] DvResult<DvItem> GetItem(qint64 key) const;
    [[nodiscard]] DvResult<DvItem> OpenItem(qint64 recordNumber, int mode = 34) const;
    [[nodiscard]] DvResult<DvItem> LoadItem(qint64 recordNumber, int mode = 34) const
    {
        return OpenItem(recordNumber, mode);
    }
    [[nodiscard]] DvResult<DvItem> GetItemObject(qint64 recordNumber, int mode = 34) const
    {
        return OpenItem(recordNumber, mode);
    }
    [[nodiscard]] DvResult<DvItem> NewItem(int kind) const;
    [[nodiscard]] DvResult<DvItem> CreateItem(int kind) const { return NewItem(kind); }
    [[nodiscard]] DvResult<DvArchive> CreateSubArchive(const QString& name) const;
    [[nodiscard]] DvResult<void> Save();
    [[nodiscard]] DvResult<void> Delete();
    /**
     * Ours: removes the files that deleted entries left in the archive's folder, as a run cut off
     * between its deletions and their removals leaves them (see DvInternal::Leftovers::OfDeleted); in a
     * batch after its next sync. Never a file of a number a save may be using. A folder locked by
     * another save for more than a moment is left for a later run (FolderLocked).
     */
    [[nodiscard]] DvResult<void> RemoveLeftovers() const;
    [[nodiscard]] DvResult<DvRules> Rules() const;
    [[nodiscard]] DvResult<bool> IsInArchive(const DvArchive& other) const;
    /**
     * True when name can be an archive's or a link's display name: one element of a full path (no
     * "/", not "." or ".."), no control characters, every character in Windows-1252.
     */
    static bool IsValidName(const QString& name);

    const std::shared_ptr<ArchiveImpl>& impl() const { return m_d; }
    explicit DvArchive(std::shared_ptr<ArchiveImpl> d)
        : m_d(std::move(d))
    {}

private:
    std::shared_ptr<ArchiveImpl> m_d;
};

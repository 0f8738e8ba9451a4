#pragma once

#include "dvhost/archiveref.h"
#include "dvhost/arcrecord.h"
#include "platform/core/dverror.h"
#include "platform/fs/filesig.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/treepath.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct StoreLogon;
class StorePaths;
class RecordCaches;
class StoreBatch;
class StoreRights;

/**
 * @brief Archives looked up by key, folder or path, and the tree index behind it: which
 * archive.dir holds the record of a folder. What a walk over the tree (DvTreeWalk) learns as it goes
 * is kept in the walk's own memo (TreeWalkMemo), handed to the index while the walk lives.
 *
 * Without a walk's memo the index is checked as a whole (the signature of every archive.dir it
 * read) before each use. With one it is checked or built at most once, and each answer is checked
 * against its holder's archive.dir as it is now. An archive holds its folder's frame
 * (FolderAnchors::Frame, frameOf) from the moment it is got, in a walk or not; a key's folder is
 * opened once, from the folder it lies in, and its record read through that. Each look that acts
 * in a folder takes the folder's frame; one that found no folder (FolderAnchors::Frame::noFolder,
 * FolderAnchors::nowhere()) answers by the paths the reference names. Reads the records
 * through the record caches, and finds only archives the logged-on user may reach (StoreRights).
 * The last of the store's parts: made from the logon and the others, none of which holds it.
 */
struct DirCache;
class TreeWalkMemo;

class TreeIndex
{
public:
    TreeIndex(const StoreLogon& logon, StorePaths& paths, RecordCaches& records, const StoreBatch& batch,
              const StoreRights& rights)
        : m_logon(logon)
        , m_paths(paths)
        , m_records(records)
        , m_batch(batch)
        , m_rights(rights)
    {}
    TreeIndex(const TreeIndex&) = delete;
    TreeIndex& operator=(const TreeIndex&) = delete;

    // --- look-up
    /** An archive got by its folder key: whose records named it. */
    struct HeldRef
    {
        ArchiveRef ref;
        /** The holder's records, read through its frame, named it: the holder's frame answers for it. */
        bool namedByHolder = false;
    };
    /**
     * The archive of a folder key, a text that came in (a record, a dialog), resolved from "/". Where
     * a walk holds the folder the key names (`own`), the looks at it go through its frame, at the
     * same cost at any depth; with `holder`, the frame of the archive whose listing named it, the
     * key's text is resolved with a link into the holder's folder followed from there, and the
     * holder's records are read through it where the folder lies in the holder's (told by identity).
     * Either may be one that found no folder: the key is then looked at as the kernel finds it.
     */
    [[nodiscard]] DvResult<HeldRef> byFolderKey(const FolderAnchors::Frame& own, const FolderAnchors::Frame& holder,
                                                const QString& folder);
    [[nodiscard]] DvResult<ArchiveRef> byPathKey(const QString& key);
    /**
     * An archive as it is got by a key: its reference, its folder's frame (one that found none where
     * the folder is gone) and, where the key's folder lies in the folder whose archive.dir holds its
     * record, that folder's frame, its own opened from there (else one that found none).
     */
    struct Got
    {
        ArchiveRef ref;
        FolderAnchors::SharedFrame frame;
        FolderAnchors::SharedFrame holder;
    };
    /**
     * The archive of a key, a folder's path or a path of names. A folder's text is resolved once,
     * here, by opening the folder it names: its rights, its record and its reads go through that.
     */
    [[nodiscard]] DvResult<Got> byKey(const QString& key);
    std::optional<ArchiveRef> rootRef();
    /**
     * Re-validates a reference; fills the current record. 1001 when gone. Reads through `in`, the
     * frame of the folder whose records answer for ref (answersInOwn): its holder's for a record or
     * a link, its own for an orphan; by the paths ref names where it found no folder.
     */
    [[nodiscard]] DvResult<std::optional<ArcRecord>> currentRecord(const FolderAnchors::Frame& in, ArchiveRef& ref);
    /** True when ref's own folder answers for it (root, orphan), false when its holder's records do. */
    static bool answersInOwn(const ArchiveRef& ref)
    {
        return ref.kind == ArchiveRef::Root || ref.kind == ArchiveRef::Orphan;
    }
    // fullPath, reachedPath and displayName take `in` as currentRecord does.
    [[nodiscard]] DvResult<QString> fullPath(const FolderAnchors::Frame& in, ArchiveRef& ref);
    /** fullPath, put together only when its text is asked for (ReachedPath). */
    [[nodiscard]] DvResult<std::shared_ptr<const ReachedPath>> reachedPath(const FolderAnchors::Frame& in,
                                                                           ArchiveRef& ref);
    [[nodiscard]] DvResult<QString> displayName(const FolderAnchors::Frame& in, ArchiveRef& ref);
    /** True when the folder `in` holds a record file (archive.add, .dat or .dir); by its path where it found none. */
    bool hasRecordFiles(const FolderAnchors::Frame& in) const;
    /**
     * The sub-archives parent's archive.dir names, read through `in`, parent's frame, once for the
     * check and the list; none where the file read is of another folder than the one listed.
     */
    std::optional<QList<ArchiveRef>> children(const FolderAnchors::Frame& in, const ArchiveRef& parent,
                                              const std::shared_ptr<const ReachedPath>& parentFullPath);
    /**
     * The reference to the child whose record stands at pos (1-based) in parent's archive.dir, with
     * the signature of the child's folder where its record names it as it is spelled; `in` as for
     * children.
     */
    ArchiveRef childRef(const FolderAnchors::Frame& in, const ArchiveRef& parent, const ArcRecord& rec, int pos,
                        const std::shared_ptr<const ReachedPath>& parentFullPath, FileSig& seen) const;
    /**
     * The records of ref's folder (loaded from `from`) are those of the folder a walk listed, or it
     * was listed by none: a walk lists no entries and goes below no folder but the one it listed.
     */
    static bool fromListed(const std::optional<FileId>& from, const ArchiveRef& ref)
    {
        return !ref.listed || !from || *from == *ref.listed;
    }
    /**
     * The frame of ref's folder that the archive object keeps from the moment it is got, in a walk
     * or not: the folder its listing saw (ref.listed) or, unlisted, the one there now, whose
     * identity ref keeps from then on. One that found no folder when the folder is not there (or
     * not the one listed); past the descriptor budget a frame that holds no descriptor and is opened
     * again for each look. Opened from `holder`, the frame of the archive whose listing named ref,
     * by its name there where the listing placed it in the holder's folder; by its path where the
     * holder found no folder (FolderAnchors::nowhere() where no listing named it).
     */
    FolderAnchors::SharedFrame frameOf(const FolderAnchors::Frame& holder, ArchiveRef& ref);

    // --- the walks
    /**
     * The memo of the walk running (TreeWalkMemo), a new one where none runs: the DvTreeWalk keeps
     * it for as long as it lives, and a walk inside it shares it. The index consults the memo handed
     * to it, and forgets what the walk trusted when the last holder lets the memo go.
     */
    std::shared_ptr<TreeWalkMemo> joinWalk();

    /**
     * Finds the non-link record naming folder: physical parent first, then the index. The parent's
     * records through `parent`, the frame of the folder the folder lies in; by its path where that
     * found none.
     */
    std::optional<ArchiveRef> findHolder(const FolderAnchors::Frame& parent, const QString& folder);
    /** True when the index (checked, or built anew) holds a record of the folder. */
    bool indexes(const TreePath& folder);
    /** The records of folder (as asked, and as resolved) changed: what the index knows of it goes. */
    void folderChanged(const QString& folder, const std::optional<QString>& resolved);

    /** The FullPath of the archive in folder h, from what the walk (memo w) learnt of its holders. */
    std::optional<QString> walkPathOf(TreeWalkMemo& w, const QString& h);

    /**
     * The name a record's folder has in its holder's folder, both texts as the holder's listing
     * resolved them: where folder is holder with one name in it (the name; "" for holder itself).
     * nullopt where it lies elsewhere by its text (a link's target, a folder further down): reached
     * by its path then. Asked where a record's text is read, so that the frame below is opened
     * from the holder's by the name and nothing later compares the text with a frame's; and by a
     * delete, which looks the name up again through the holder it locked.
     */
    static std::optional<QString> nameInHolder(const QString& holder, const QString& folder);

private:
    const StoreLogon& m_logon;
    StorePaths& m_paths;
    RecordCaches& m_records;
    const StoreBatch& m_batch;
    const StoreRights& m_rights;
    const QString& archiveRoot() const;
    /**
     * byKey of a folder whose text names it as spelled: the folder it lies in opened by that text,
     * the folder itself from there. nullopt where they do not open so (a name in another case, a
     * file, nothing there): the text is resolved then as any other.
     */
    std::optional<DvResult<Got>> byOpenedFolder(const QString& key);
    /** The root's reference, its folder not looked at. */
    ArchiveRef rootRefAsIs() const;
    /** True when the folder opened is the archive root (by identity, as the logon opened the root). */
    bool isArchiveRoot(const FolderAnchors::Frame& opened) const;
    /** fullPath once ref's name is known. */
    [[nodiscard]] DvResult<QString> fullPathNamed(ArchiveRef& ref, const DvResult<QString>& name);
    /** The references to the sub-archives the records d name, each made by child (its folder's text and key given). */
    void listChildren(
        const DirCache& d, QList<ArchiveRef>& out,
        const std::function<ArchiveRef(const ArcRecord&, int, const QString&, const TreePath&, FileSig&)>& child);
    /** The non-link record naming folder in its parent's archive.dir, read through the parent's frame. */
    std::optional<ArchiveRef> heldByParent(const FolderAnchors::Frame& parent, const TreePath& folder);
    /** findHolder past the folder's parent: the index, each answer checked against its holder's records. */
    std::optional<ArchiveRef> indexedHolder(const TreePath& folder);
    /** byFolderKey of clean (key as a TreePath) once resolved to folder (nullopt: nothing there), by its path. */
    [[nodiscard]] DvResult<ArchiveRef> byResolvedFolder(const QString& key, const QString& clean,
                                                        const std::optional<QString>& folder);
    /** What byResolvedFolder answers before the folder is looked at: it is gone, or the root. */
    std::optional<DvResult<ArchiveRef>> goneOrRoot(const QString& key, const QString& clean,
                                                   const std::optional<QString>& folder);
    /**
     * The archive of an existing folder, not the root, once its holder was looked for (ref; nullopt:
     * none): an orphan where it lies in the tree and holds record files (hasRecords), and only
     * where the user may reach it. Its identity from ownNow, the folder's signature as a walk holds
     * it, where no listing named it.
     */
    [[nodiscard]] DvResult<ArchiveRef> settled(const QString& key, const QString& folder, std::optional<ArchiveRef> ref,
                                               bool hasRecords, const FileSig& ownNow);
    friend class TreeWalkMemo;
    /** The memo of the walk running, handed over by joinWalk; nullptr while none runs. */
    TreeWalkMemo* m_walk = nullptr;
    std::weak_ptr<TreeWalkMemo> m_walkShared;
    // folder → holder reference
    QHash<TreePath, ArchiveRef> m_tree;
    /** An archive.dir the index read, as it was then; holder is the entry of the folder whose record named it. */
    struct TreeSig
    {
        QString folder;
        QString path;
        FileSig sig;
        qsizetype holder = -1;
        /** Its name in the holder's folder, where the holder's record named it there; else got by its path. */
        std::optional<QString> nameInHolder;
    };
    /** In the order read: a holder comes before the folders its records name. */
    QList<TreeSig> m_treeSigs;
    /** The walk whose memo this was ended: what it changed may have left the index short. */
    void walkEnded(bool changed);
    bool treeValid() const;
    void buildTree();
    /** treeValid, asked once per walk: inside one the index checked or built stays trusted. */
    bool treeUsable();
    /** The index's answer for a folder when its holder's archive.dir still names it. */
    std::optional<ArchiveRef> heldAsIndexed(const TreePath& folder);
    /** The record naming folder in known's holder, when that holder still has one. */
    std::optional<ArchiveRef> stillHeld(const ArchiveRef& known, const TreePath& folder);
    /** Indexes what the records of the folders the walk changed lead to and the index lacks. */
    void indexWalkChanges(TreeWalkMemo& w);
    /**
     * Takes the folder records of the queued folders into the index, and of the folders they name in
     * turn. Whole: the index from the root, with the signatures of every archive.dir read; else only
     * below the records it adds.
     */
    void indexBelow(QStringList queue, bool whole);
};

/**
 * @brief What one walk over the tree learns as it goes: the holders its listings named, the steps up
 * to the root and the paths put together last, the path keys it asked of late, and whether the
 * index was checked or built in it. Kept by the DvTreeWalk that runs the walk (TreeIndex::joinWalk)
 * and handed to the index while it lives: the index trusts what a walk saw only through the walk's
 * own memo, and each of its answers is checked against its holder's archive.dir as it is now.
 */
class TreeWalkMemo
{
public:
    ~TreeWalkMemo();
    TreeWalkMemo(const TreeWalkMemo&) = delete;
    TreeWalkMemo& operator=(const TreeWalkMemo&) = delete;

    /** The holder whose listing named the folder; nullptr when none did. */
    const ArchiveRef* listedHolder(const TreePath& folder) const;
    /** A listing named the folder: the first one to name it stays. */
    void noteListed(const TreePath& folder, const ArchiveRef& ref);
    /** The archive and its FullPath the walk found for a path key of late; nullptr when none. */
    const std::pair<ArchiveRef, QString>* pathFound(const QString& pathKey) const;
    /** Remembers what a path key led to, for the last few asked. */
    void rememberPath(const QString& pathKey, const ArchiveRef& ref, const QString& fullPath);

private:
    friend class TreeIndex;
    explicit TreeWalkMemo(TreeIndex& index)
        : m_index(index)
    {}
    /** Forgets the remembered paths that pass through folder's records. */
    void dropPaths(const QString& folder);
    /** The records of folder (as asked, and as resolved) changed in the walk. */
    void folderChanged(const QString& folder, const std::optional<QString>& resolved);

    TreeIndex& m_index;
    bool m_treeChecked = false; ///< the index was checked or built in the walk
    bool m_changed = false;     ///< the walk changed records of the tree
    QStringList m_reindex;      ///< folders whose archive.dir the walk changed, not yet indexed again
    /** One step up a holder chain: the archive's name and its holder's folder. */
    struct Step
    {
        QString name;
        QString holder;
    };
    QHash<TreePath, Step> m_steps;                 ///< folder → step
    QHash<TreePath, QList<TreePath>> m_stepsBelow; ///< holder → folders whose step leads to it
    QHash<TreePath, QString> m_recentPaths;        ///< folder → FullPath, the last few put together
    QList<TreePath> m_recentOrder;                 ///< their folders, oldest first
    /** Folder → the holder whose listing named it. */
    QHash<TreePath, ArchiveRef> m_listed;
    /** Path keys (segments as asked) → the archive and its FullPath, the last few asked. */
    QHash<QString, std::pair<ArchiveRef, QString>> m_byPath;
    QStringList m_byPathOrder; ///< their keys, oldest first
};

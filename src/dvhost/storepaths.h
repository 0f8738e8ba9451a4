#pragma once

#include "dvhost/batchtrust.h"
#include "platform/core/dverror.h"
#include "platform/fs/fileread.h"
#include "platform/fs/filesig.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/folderlock.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"

#include <QByteArrayView>
#include <QHash>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

struct StoreLogon;

/**
 * The frame a look in a reference's folder goes through: the one handed down where it found a
 * folder; else one that found none and stands for the text the reference names (Frame::noFolder),
 * as a caller that holds no frame (FolderAnchors::nowhere()) is answered by that text. Nothing is
 * opened here.
 */
class FrameOrText
{
public:
    FrameOrText(const FolderAnchors::Frame& in, const QString& text)
        : m_in(in)
    {
        if (!in.ok())
            m_byText.emplace(FolderAnchors::Frame::noFolder, text);
    }
    const FolderAnchors::Frame& operator*() const { return m_byText ? *m_byText : m_in; }
    const FolderAnchors::Frame* operator->() const { return &**this; }

private:
    const FolderAnchors::Frame& m_in;
    std::optional<FolderAnchors::Frame> m_byText;
};

/**
 * @brief Where the store's files are: the tree's roots as the logon named them and with links
 * resolved, the entry and server roots files are opened beneath, where a folder lies relative to
 * the archive root, and the file of a name in a folder as the disk spells it. Writes a file the
 * one way the store writes (writeFile, copyFile), as open as its folder's archive.dat.
 *
 * Made from the logon alone; the lowest of the store's parts. Keeps the roots once resolved or
 * opened, and while the batch says one runs (inBatch) the folders it placed of late, for as long
 * as the batch trusts what it saw.
 */
class StorePaths
{
public:
    /** Resolves the roots once, here: every route after asks where a folder lies against them. */
    explicit StorePaths(const StoreLogon& logon);
    StorePaths(const StorePaths&) = delete;
    StorePaths& operator=(const StorePaths&) = delete;

    /** True when a record's folder text names a folder: an absolute path. */
    static bool namesFolder(const std::optional<QString>& f);
    /**
     * Resolves an existing path (a text that came in: a record, a key, a setting) component by
     * component without regard to case; with asWritten, the signature of the path where it exists as
     * written (RealPath::Chase::Spelling). While a walk stands in `holder`, the level above, a link
     * into the holder's folder is followed from there; FolderAnchors::nowhere() where none is.
     */
    std::optional<QString> resolvePath(const FolderAnchors::Frame& holder, const QString& path,
                                       FileSig* asWritten = nullptr) const;
    /** resolvePath of a path whose key the caller has made already (a walk keys each record's folder once). */
    std::optional<QString> resolvePath(const FolderAnchors::Frame& holder, const TreePath& path,
                                       FileSig* asWritten) const;
    /**
     * The file `name` inside the folder `in` holds (an archive's or a lock's), matched without regard
     * to case; in.path()/name when none exists. Looked at through its descriptor; a folder removed
     * since it was got, or one named by a text (a Frame::noFolder one: a setting, a record), by its
     * path from "/" as the kernel does.
     */
    static QString fileIn(const FolderAnchors::Frame& in, const QString& name);
    /**
     * Replaces a file atomically (FileIo::writeAtomic). A new file takes owner, mode and access list
     * of its folder's archive.dat: in an archive folder it is as open as the folder's entries, not
     * more. With `within` set the folder must really lie within it (realDorvanRoot()).
     */
    [[nodiscard]] static DvResult<void> writeFile(const QString& path, QByteArrayView content,
                                                  const QString& tempPath = {}, const QString& within = {});
    /**
     * writeFile of the file `name` (one name, as the disk spells it) in the folder `locked` holds,
     * reached through the lock's descriptor and no path: it lands in the folder locked or nowhere.
     * tempName: the temporary file's name there, when the caller names it.
     */
    [[nodiscard]] static DvResult<void> writeFile(const FolderLock& locked, const QString& name, QByteArrayView content,
                                                  const QString& within = {}, const QString& tempName = {});
    /** The server's root folder with links resolved: the store writes nothing outside it. */
    QString realDorvanRoot() const;
    /** The archive tree's root and the server's root folder as the logon named them. */
    const QString& archiveRoot() const;
    const QString& dorvanRoot() const;
    /**
     * The archive tree as entry files are read within it (never through a link, each in its folder
     * opened beneath the root), opened once and again only when another folder took the root's
     * name: rootNow is archiveRoot()'s signature as the caller's stat gives it (RecordCaches::stat,
     * which a batch and a read-only call ask once). Shared: readers on other threads may keep it.
     */
    std::shared_ptr<const FileIo::TreeRoot> entryRoot(const FileSig& rootNow);
    /**
     * The archive root's identity as entryRoot() last opened it (at the logon, and again once
     * another folder took the root's name); nullopt before it was opened.
     */
    std::optional<FileId> entryRootId() const;
    /** The server's root folder as the store reads its settings there (config, resources), as entryRoot(). */
    std::shared_ptr<const FileIo::TreeRoot> serverRoot(const FileSig& rootNow);
    /** The batch tells when one starts and when the last one ends: only inside one are places kept. */
    void inBatch(bool runs) { m_inBatch = runs; }
    /**
     * True when the folder an archive holds is the archive root or lies below it, by where the
     * kernel found it when its handle was opened (FolderAnchors::Frame::place()): no name resolved.
     * A lock taken in a batch through the handle proves the folder still lies there; one whose place
     * is not known (one that found no folder, named by a text) is asked by its path, links and ".."
     * resolved.
     */
    bool inArchiveTree(const FolderAnchors::Frame& held) const;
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
    /**
     * Like relToRoot, for the folder a frame holds, where the kernel keeps it now (one look at the
     * frame's descriptor, no name resolved): nullopt once it was removed or moved out of the tree.
     * One that found no folder (named by a text) by the folder its path names once links, "." and
     * ".." are resolved; inside a batch that answer is trusted again for a while (the rights asked
     * for every entry of a bulk operation). realRelToRootOnDisk always asks the disk, for what
     * decides a step under a lock.
     */
    std::optional<QString> realRelToRoot(const FolderAnchors::Frame& held) const;
    std::optional<QString> realRelToRootOnDisk(const QString& folder) const;
    /**
     * realRelToRoot for a frame opened just now, by where the kernel found its folder as it opened
     * it (Frame::place()): no second look. One whose place is not known as realRelToRoot(held).
     */
    std::optional<QString> realRelToRootAsFound(const FolderAnchors::Frame& got) const;
    /** The logged-on user's id as its own folders are named after it. */
    QString uidText() const;

private:
    /** path, absolute, with the root spelt as the logon spells it (keys in the folded form spell it otherwise). */
    std::optional<QString> spelledInTree(const TreePath& at) const;
    const StoreLogon& m_logon;
    bool m_inBatch = false;
    mutable QString m_realRoot; // archiveRoot with links resolved
    // realRelToRoot's answers inside a batch: folder → (it in the form BatchTrust hands paths, the answer).
    mutable QHash<QString, QPair<TreePath, QString>> m_batchReal;
    mutable BatchTrust m_batchRealTrust;
    std::optional<QString> realRel(const QString& folder, bool reuse) const;
    mutable QString m_realDorvanRoot; // dorvanRoot with links resolved
    /** dorvanRoot as a TreePath, with the text it was made of: made again when the logon names another. */
    mutable std::optional<std::pair<QString, TreePath>> m_dorvanRootPath;
    std::shared_ptr<const FileIo::TreeRoot> m_entryRoot;
    FileSig m_entryRootSig; // the archive root's as m_entryRoot was opened
    std::shared_ptr<const FileIo::TreeRoot> m_serverRoot;
    FileSig m_serverRootSig;
};

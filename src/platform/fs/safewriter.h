#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/realpath.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace FolderAnchors {
class Frame;
}

namespace FileIo {
/**
 * What a new file made in a folder takes from the folder's model file (see AtomicWrite::newFileModel),
 * read once for many writes there: a run that makes many files in one folder asks the model once.
 * Valid while the model and its folder are unchanged: the caller watches both.
 */
struct NewFileModel
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    /** The model's access list as the kernel keeps it; empty when it has none. */
    QByteArray accessList;
    /** The folder hands new files an access list (a default list), which a model without one drops. */
    bool folderGivesAccessList = true;
    /** Owner and group a file made in the folder gets by itself (the folder's group when set-group-id). */
    uid_t madeUid = 0;
    gid_t madeGid = 0;
    /** The file system of the folder. */
    quint64 dev = 0;
};
/**
 * The model for new files in the model's own folder. nullopt when the model is no regular file or a
 * link (it lends nothing then); an error when its access list cannot be read.
 */
[[nodiscard]] DvResult<std::optional<NewFileModel>> readNewFileModel(const QString& model);

/** How writeAtomic writes a file. */
struct AtomicWrite
{
    /** Mode of a new file that has no model. */
    int newMode = 0644;
    /**
     * A fixed name for the temporary file in the target's folder, where other software expects one
     * (a stale file or link of that name is removed first); empty: an unpredictable name.
     */
    QString tempName;
    /** A regular file whose owner, mode and access list a new file takes. */
    QString newFileModel;
    /**
     * False for files that are copies of data kept elsewhere: not flushed to the disk before the
     * rename. A kill still leaves the old file or the new one; a power loss may leave an empty one.
     */
    bool durable = true;
    /** When set: the folder written must really lie within this folder, links and ".." resolved. */
    QString within;
    /**
     * When set: the folder written must be this one (a lock's, FolderLock::id(), or as a walk listed
     * it); any other there is FolderReplaced (openFolderForWrite).
     */
    std::optional<FileId> folderListed;
    /**
     * The model read before for files in the target's folder (readNewFileModel): used in place of
     * newFileModel, without a look at that file. Not owned; must outlive the write.
     */
    const NewFileModel* model = nullptr;
    /**
     * The caller knows that no file has the target's name (it holds the folder's lock and follows its
     * names): the name is not looked at first, and a file found there at the rename after all fails
     * the write and stays as it is.
     */
    bool knownNew = false;
    /**
     * A known-new file may be one the deferred scope's thread made ahead in the folder. False where
     * writes go to several folders in turn, from several threads: the reserve follows one folder and
     * would be dropped and made anew at each change.
     */
    bool madeAhead = true;
    /**
     * Never replaces: a file or link already at the target, or one that takes the name before the
     * rename, fails the write (EEXIST) and stays as it is. For marks that say whose a folder is:
     * the writer that came first keeps its own. Where the file system has neither a rename nor a
     * link that refuses an existing name, the file is made exclusively at the name and filled there
     * (visible while it is written, so its reader must read it back whole).
     */
    bool noReplace = false;
    /** The temporary file open for reading as well: a writer that reads back what it wrote so far. */
    bool readable = false;
    /**
     * A descriptor of the target's folder that the caller opened as openFolderForWrite opens (with
     * `within` checked) and holds for many writes, while the path still leads to it: used in place
     * of opening the folder again. Not closed here.
     */
    int folder = -1;
    /** The identity of `folder` as the caller found it when it opened it: the write looks at the folder no more for it. */
    std::optional<FileId> folderId;
};

/**
 * Replaces `path` in one rename by a temporary file made exclusively in the same folder.
 *
 * No name written is ever followed as a link: a link at `path` or at a fixed temporary name fails
 * or is removed, never written through. The old file's owner, group, mode and access list are
 * carried over; what cannot be carried over fails the write and keeps the old file. One exception:
 * a writer that may not give the file to its owner (not root) replaces it under its own name when
 * the owner, a member of the file's group, reaches it through that group as before. A new file takes
 * them from how.newFileModel when that names a regular file (the owner where we may), else how.newMode.
 */
[[nodiscard]] DvResult<void> writeAtomic(const QString& path, QByteArrayView content, const AtomicWrite& how);
/**
 * writeAtomic of the file `name` in the folder `in` holds (a lock's or a walk's frame): the folder is
 * opened from the frame (with how.within and how.folderListed checked there), never by a path, so the
 * file lands in the folder held or nowhere. name is one name; failures name the file as in's path
 * and name.
 */
[[nodiscard]] DvResult<void> writeAtomic(const FolderAnchors::Frame& in, const QString& name, QByteArrayView content,
                                         const AtomicWrite& how);
/** writeAtomic with the fields of AtomicWrite as arguments; tempPath names a file in path's folder. */
[[nodiscard]] DvResult<void> writeAtomic(const QString& path, QByteArrayView content, int newMode = 0644,
                                         const QString& tempPath = {}, const QString& newFileModel = {},
                                         bool durable = true);
/** Fills the temporary file of writeAtomicWith, from offset 0 on; a failure ends the write. */
using ContentWriter = std::function<DvResult<void>(int fd)>;
/** writeAtomic for content that comes in pieces, such as the copy of a big file. */
[[nodiscard]] DvResult<void> writeAtomicWith(const QString& path, const ContentWriter& write, const AtomicWrite& how);
/** writeAtomicWith of the file `name` in the folder `in` holds, as the frame form of writeAtomic opens it. */
[[nodiscard]] DvResult<void> writeAtomicWith(const FolderAnchors::Frame& in, const QString& name,
                                             const ContentWriter& write, const AtomicWrite& how);
/** Handed each piece of a copy's source as it is read, in order: what the copy holds, whatever the target holds later. */
using PieceSink = std::function<void(QByteArrayView piece)>;
/**
 * Copies a regular file through writeAtomicWith in pieces, so memory stays small whatever the
 * file's size. ReadFailed when the source is missing, is no regular file or is above the 1 GiB the
 * whole reads take (a file the store could not read back).
 */
[[nodiscard]] DvResult<void> copyAtomic(const QString& from, const QString& to, const AtomicWrite& how,
                                        const PieceSink& seen = {});
/**
 * copyAtomic from a regular file already open for reading (TreeRoot::openFile), read from where it
 * stands; `from` names it in failures. The caller closes the descriptor.
 */
[[nodiscard]] DvResult<void> copyAtomicFrom(int fromFd, const QString& from, const QString& to, const AtomicWrite& how,
                                            const PieceSink& seen = {});
/** copyAtomic with the fields of AtomicWrite as arguments. */
[[nodiscard]] DvResult<void> copyAtomic(const QString& from, const QString& to, int newMode = 0644,
                                        const QString& newFileModel = {}, bool durable = true);
} // namespace FileIo

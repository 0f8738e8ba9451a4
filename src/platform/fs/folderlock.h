#pragma once

#include "platform/core/chandles.h"
#include "platform/core/dverror.h"
#include "platform/fs/filesig.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

/**
 * @brief Exclusive lock on a folder for read-modify-write of the files in it.
 *
 * flock on the directory descriptor (no lock files); gives up after the timeout with FolderLocked
 * ("Archiv ist gesperrt: " and the folder). The lock returned is on the folder the path names when
 * acquire returns, never on one removed or replaced while it waited; a path that names no folder any
 * more fails like a missing one. Given the identity a walk's listing saw, the lock also proves the
 * folder is that one: another one under its name (a link swapped in, an exchange) is FolderReplaced.
 */
class FolderLock
{
public:
    /**
     * A folder's descriptor kept from one lock of it to the next, for a run that locks the same
     * folder for every entry: the next lock reuses it while the path still names that folder. It
     * must outlive every lock taken on it.
     */
    class Kept
    {
    public:
        Kept() = default;
        Kept(Kept&& o) noexcept = default;
        Kept& operator=(Kept&& o) noexcept = default;

    private:
        friend class FolderLock;
        UniqueFd m_fd;
        quint64 m_dev = 0, m_ino = 0;
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
        , m_owned(std::move(o.m_owned))
        , m_sig(o.m_sig)
        , m_frame(std::move(o.m_frame))
        , m_beneath(std::move(o.m_beneath))
        , m_tied(std::move(o.m_tied))
    {}

    /**
     * timeoutMs below 0: the default, 5 s (FileIo::Faults::lockTimeoutMs in tests). listed: the
     * folder's identity as a walk listed it; the lock fails with FolderReplaced on any other. A
     * caller that holds the folder's frame locks through it instead (acquire(const Frame&, …)).
     */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const QString& folder, int timeoutMs = -1,
                                                                       const std::optional<FileId>& listed = {});
    /**
     * acquire on the descriptor kept from the last lock of folder, when the path still names that
     * folder. With `within` (a root, as FileIo's writes take it), the folder must also be the one the
     * root reaches by the path, as a write there would open it: one moved out of the root, even with
     * a link leading to it in its place, is FolderReplaced. A run that writes through descriptors it
     * keeps open in the folder learns here, under the lock, that it may go on using them.
     */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const QString& folder, Kept& kept,
                                                                       int timeoutMs = -1,
                                                                       const std::optional<FileId>& listed = {},
                                                                       const QString& within = {});
    /**
     * Locks the folder `held` holds (the handle an archive got where it was listed), reached through
     * that handle and no name: the lock is on the folder listed or on none. listed: the identity it
     * was listed under; another folder fails with FolderReplaced. within (a resolved root): the folder
     * must still lie beneath it where the kernel keeps it now; one moved out since, even with a link
     * leading to it in its place, is FolderReplaced. A folder removed since is not locked either.
     */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const FolderAnchors::Frame& held,
                                                                       int timeoutMs = -1,
                                                                       const std::optional<FileId>& listed = {},
                                                                       const QString& within = {});
    /** As above, on the descriptor kept from the last lock of the same folder (by identity) when there is one. */
    [[nodiscard]] static DvResult<std::unique_ptr<FolderLock>> acquire(const FolderAnchors::Frame& held, Kept& kept,
                                                                       int timeoutMs = -1,
                                                                       const std::optional<FileId>& listed = {},
                                                                       const QString& within = {});
    /** The locked folder's identity. */
    FileId id() const { return FileId{m_sig.dev, m_sig.ino}; }
    /**
     * The root the locked folder was proven to lie beneath under the lock (acquire's `within`);
     * empty when that was not asked. A write into the folder may then go through the lock's own
     * descriptor instead of a path resolved from the root.
     */
    const QString& beneath() const { return m_beneath; }
    /** Keeps token alive while the lock is held: its owner tells by its use count that a lock is out. */
    void tie(std::shared_ptr<const void> token) { m_tied = std::move(token); }
    /**
     * The locked folder as a frame to hand down to the reads and writes made under the lock
     * (FolderAnchors, FileIo): a name in it is reached from the lock's own descriptor, and a write
     * into it goes into the folder locked or nowhere. A lock never taken (or moved from) holds no
     * folder: its frame is one that found none and names no path (FolderAnchors::nowhere()).
     */
    const FolderAnchors::Frame& frame() const { return m_frame ? *m_frame : FolderAnchors::nowhere(); }
    /** The folder's signature as the lock was taken. */
    const FileSig& sigAtLock() const { return m_sig; }
    /** The folder's signature now (one fstat of the locked folder). */
    FileSig sigNow() const;
    /**
     * Whether the locked folder holds this name (exactly as spelled; a link counts as what it is).
     * True as well when that cannot be told.
     */
    bool holds(const QByteArray& name) const;
    /** The names in the locked folder, as listed through the lock's own descriptor; empty when that fails. */
    QList<QByteArray> names() const;
    /** The signature of a name in the locked folder (a link as a link); not existing when there is none. */
    FileSig sigOf(const QByteArray& name) const;

private:
    /** A lock that owns fd, locked already, on the folder of st as stat'ed at `taken`. */
    static std::unique_ptr<FolderLock> owning(UniqueFd fd, const struct ::stat& st, qint64 taken,
                                              const QString& folder);
    static DvResult<std::unique_ptr<FolderLock>> lockHeld(const FolderAnchors::Frame& held, Kept* kept, int timeoutMs,
                                                          const std::optional<FileId>& listed, const QString& within);
    int m_fd = -1;    // the locked folder's descriptor
    UniqueFd m_owned; // m_fd when the lock owns it; none when it belongs to a Kept
    FileSig m_sig;
    std::unique_ptr<const FolderAnchors::Frame> m_frame; // over m_fd
    QString m_beneath;
    std::shared_ptr<const void> m_tied;
};

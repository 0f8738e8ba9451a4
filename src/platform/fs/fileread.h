#pragma once

#include "platform/core/chandles.h"
#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>

#include "platform/fs/realpath.h"

#include <optional>
#include <sys/stat.h>

namespace FolderAnchors {
class Frame;
}
struct FileSig;

namespace FileIo {
/**
 * The whole file; ReadFailed when it exists but cannot be read, is no regular file (device, FIFO) or
 * is larger than 1 GiB. nullopt when it does not exist.
 */
[[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const QString& path);
/**
 * readAll, and as the signature of the file read (from the descriptor read, before the read), for a
 * caller that keeps what it read and trusts it later only while the file still has that signature.
 * Empty (not existing) where nothing was read.
 */
[[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const QString& path, FileSig& as);
/** readAll of name in the folder of a frame a walk or a lock hands down (FolderAnchors), reached from it. */
[[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const FolderAnchors::Frame& in, const QString& name);
/**
 * readAll into buf, reusing its memory when buf is not shared (a big buffer touched before costs no
 * page faults). False (buf empty) when the file does not exist; buf is empty after a failure too.
 */
[[nodiscard]] DvResult<bool> readAllInto(const QString& path, QByteArray& buf);
[[nodiscard]] DvResult<bool> readAllInto(const FolderAnchors::Frame& in, const QString& name, QByteArray& buf);
/** Up to `size` bytes from the start of a regular file; empty when it does not exist. */
[[nodiscard]] DvResult<QByteArray> readHead(const QString& path, qsizetype size);
/**
 * The regular file open as fd, `size` bytes by its fstat, read from where it stands into buf as
 * readAllInto reads it (what it grew since is read too, up to 1 GiB). fd stays open; path names the
 * file in failures, after which buf is empty.
 */
[[nodiscard]] DvResult<void> readOpened(int fd, qint64 size, const QString& path, QByteArray& buf);
/**
 * The first `size` bytes of the file open as fd (for reading too), read at their offsets: the
 * descriptor's position stays. A file that holds fewer fails; path names it in failures.
 */
[[nodiscard]] DvResult<QByteArray> readOpenedHead(int fd, qsizetype size, const QString& path);
/**
 * Opens a regular file for reading: none held when it does not exist. Devices, FIFOs and folders are
 * refused without blocking (a FIFO would wait for a writer, a device never ends).
 */
[[nodiscard]] DvResult<UniqueFd> openRegular(const QString& path);

/**
 * @brief A folder that reads must stay within, resolved and opened once: a file below it is read from
 * its own folder opened beneath it (links and ".." resolved, checked on the folder opened, so a link
 * swapped in meanwhile is caught), and the file itself is never opened through a link.
 *
 * For files other accounts may replace, such as an archive entry's: a link planted there would
 * hand us the bytes of whatever it names. The const members may be called from any thread.
 */
class TreeRoot
{
public:
    /** root as named (a link on the way is fine): resolved and opened now. */
    explicit TreeRoot(const QString& root);
    TreeRoot(const TreeRoot&) = delete;
    TreeRoot& operator=(const TreeRoot&) = delete;

    /** The root with links resolved; empty when it could not be resolved (every open fails then). */
    const QString& real() const { return m_real; }
    /**
     * Opens a folder below the root (or the root itself) to open files in: none held when it does
     * not exist, ReadFailed when it lies outside. With the identity a walk listed it under, any
     * other folder there is FolderReplaced.
     */
    [[nodiscard]] DvResult<UniqueFd> openFolder(const QString& folder, const std::optional<FileId>& listed = {}) const;
    /** openFolder of the folder of a frame a walk or lock hands down: opened from it while it lies below the root. */
    [[nodiscard]] DvResult<UniqueFd> openFolder(const FolderAnchors::Frame& folder,
                                                const std::optional<FileId>& listed = {}) const;
    /**
     * Opens a file below the root for reading, in its folder as openFolder opens it: none held when
     * it or its folder does not exist. ReadFailed for a link ("ist eine Verknüpfung"), for anything
     * but a regular file (a device or FIFO refused without blocking) and for a folder outside. st,
     * when given, receives the file's stat.
     */
    [[nodiscard]] DvResult<UniqueFd> openFile(const QString& path, struct stat* st = nullptr,
                                              const std::optional<FileId>& listed = {}) const;
    /**
     * openFile of path, a file in the folder of a frame a walk or lock hands down: the folder opened
     * as openFolder(const Frame&) opens it, the file by path's last name (path names it in failures).
     */
    [[nodiscard]] DvResult<UniqueFd> openFile(const FolderAnchors::Frame& folder, const QString& path,
                                              struct stat* st = nullptr,
                                              const std::optional<FileId>& listed = {}) const;
    /**
     * openFile for a file whose folder may lie outside the root (a record may name one there, or
     * one deeper than a path can name): such a folder is opened as named, the file in it as
     * openFile opens it, never through a link and only a regular file. For reads that serve
 * such folders as they are; any other below the root as openFolder opens it. folderId, when
     * given, receives the identity of the folder opened (nullopt when none was).
     */
    [[nodiscard]] DvResult<UniqueFd> openFileAnywhere(const QString& path, struct stat* st = nullptr,
                                                      std::optional<FileId>* folderId = nullptr) const;
    /**
     * openFileAnywhere of path, a file in the folder of a frame a walk or lock hands down: opened
     * from the frame, wherever the folder lies now (it is the folder the walk listed, or the one
     * locked); by path as above where the frame found none or its folder was removed. Past the
     * descriptor budget none held where the folder got is no longer there as it was got.
     */
    [[nodiscard]] DvResult<UniqueFd> openFileAnywhere(const FolderAnchors::Frame& folder, const QString& path,
                                                      struct stat* st = nullptr,
                                                      std::optional<FileId>* folderId = nullptr) const;
    /**
     * path, a file in the folder of a frame a walk or lock hands down, opened as openFile opens it
     * straight from the frame: no root needed, wherever the folder lies now. nullopt when the frame
     * found no folder, or when its folder was removed and held nothing: then as without the frame.
     * Past the descriptor budget none held where the folder got is no longer there as it was got.
     */
    [[nodiscard]] static std::optional<DvResult<UniqueFd>> openFileHeld(const FolderAnchors::Frame& folder,
                                                                        const QString& path, struct stat* st,
                                                                        std::optional<FileId>* folderId);
    /** name in a folder that openFolder opened, as openFile opens it; path names the file in failures. */
    [[nodiscard]] static DvResult<UniqueFd> openFileIn(int folder, const QString& name, const QString& path,
                                                       struct stat* st = nullptr);
    /**
     * The one entry of the folder open as `folder` whose name matches name without regard to case
     * (RealPath::caseMatch over its listing, read through the descriptor); nullopt for none or several.
     */
    [[nodiscard]] static std::optional<QString> caseMatchIn(int folder, const QString& name);
    /**
     * openFileIn where name may be spelt in another case on disk: the name as spelt, else the one
     * entry that matches it (RealPath::caseMatch; none where two do). A folder that matches is no
     * file of the name: none held. name receives the name opened (or refused); folderPath names
     * the folder in failures.
     */
    [[nodiscard]] static DvResult<UniqueFd> openFileInAnyCase(int folder, const QString& folderPath, QString& name,
                                                              struct stat* st = nullptr);
    /**
     * The folder of a file openFileAnywhere opens, opened as it opens it (O_PATH): none held when
     * it does not exist.
     */
    [[nodiscard]] DvResult<UniqueFd> openFolderAnywhere(const QString& folder) const;
    /**
     * openFolderAnywhere of the folder of a frame a walk or lock hands down, opened from the frame
     * (none where, past the descriptor budget, the folder got is no longer there as it was got); by
     * its path where the frame found none or its folder was removed.
     */
    [[nodiscard]] DvResult<UniqueFd> openFolderAnywhere(const FolderAnchors::Frame& folder) const;
    /** The whole file as FileIo::readAll reads it, opened as openFile opens it. */
    [[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const QString& path,
                                                              const std::optional<FileId>& listed = {}) const;
    /** readAll of path, a file in the folder of a frame a walk or lock hands down, as openFile takes it. */
    [[nodiscard]] DvResult<std::optional<QByteArray>> readAll(const FolderAnchors::Frame& folder, const QString& path,
                                                              const std::optional<FileId>& listed = {}) const;
    /** Up to `size` bytes from its start as FileIo::readHead reads them, opened as openFile opens it. */
    [[nodiscard]] DvResult<QByteArray> readHead(const QString& path, qsizetype size,
                                                const std::optional<FileId>& listed = {}) const;

private:
    friend struct TreeRootAccess;
    QString m_named, m_real;
    UniqueFd m_fd;
};
} // namespace FileIo

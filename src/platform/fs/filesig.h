#pragma once

#include <QString>

#include <sys/stat.h>

/**
 * @brief Identity of a file's content as far as stat tells: changes whenever the file is replaced or
 * written, as long as its time stamps move (see settled).
 */
struct FileSig
{
    bool exists = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
    /**
     * The file's time stamps were clearly older than the moment the signature was taken, so any
     * later change of the file gives another signature. Otherwise a later version may carry this
     * one: stamps do not move within their tick (a whole second on ext3, on ext4 with small inodes
     * and on many shares; a tick of the kernel's coarse clock elsewhere), and a file replaced by
     * rename may get the inode of one replaced before it. A missing file is settled: what comes
     * later exists.
     */
    bool settled = true;

    static FileSig of(const QString& path);
    /** The signature of what a stat or fstat gave; takenNs is clockNs() read before that call. */
    static FileSig of(const struct stat& st, qint64 takenNs);
    /** The clock the moment a signature is taken is read from: ns since the epoch. */
    static qint64 clockNs();
    /** The same file, size and stamps; whether either was settled plays no part. */
    friend bool operator==(const FileSig& a, const FileSig& b)
    {
        return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs
               && a.ctimeNs == b.ctimeNs;
    }
    /**
     * What was read while the file had this signature still holds for the file whose signature is
     * `now`: equal, and this one settled when it was taken (Git's rule for "racily clean" entries).
     */
    bool vouchesFor(const FileSig& now) const { return settled && *this == now; }
};

#pragma once

// Shared by the parts of the file layer only; nothing outside platform/fs includes it.

#include <QByteArrayView>

#include <sys/stat.h>

namespace FileIo::detail {

/**
 * True when the kernel names the folder open as fd `name` now (its whole path from "/", as
 * /proc/self/fd spells it). Asked at every level of a walk down a chain of links; reading the name
 * walks every folder above, so a name proved once is kept while nothing moves: the folder and each
 * one above it are watched for moves (inotify), a removed one is told by its link count, and a
 * folder whose parent's name is kept is named from that name and the entry its parent holds under
 * it, by identity, in a few calls however deep. Any event, a lost one, or a watch that cannot be
 * set makes the kernel be asked, as without the watches. On a share (onShare) it is false: the
 * caller proves the folder by a look from the root.
 */
bool kernelNames(int fd, QByteArrayView name);
/** As above, for a caller that has just fstat'ed fd: st is what that gave, so it is not asked again. */
bool kernelNames(int fd, const struct stat& st, QByteArrayView name);

} // namespace FileIo::detail

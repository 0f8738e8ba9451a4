#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/realpath.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

/** @brief One entry of a folder listing: name, attributes, 64-bit size, last write in UTC. */
struct DirEntry
{
    QString name;
    int attributes = 0; // Attributes::Bits; a link to a folder has Directory | Alias
    qint64 size = 0;    // of the link's target for a link to a file
    QDateTime lastWriteUtc;
    FileId id; ///< the entry itself as listed, a link as a link: a folder entered later is proved to be it

    bool isDir() const { return attributes & 16; }
    bool isLink() const { return attributes & 1024; }
};

/**
 * @brief A folder listed by a Windows wildcard (WinWildcard rules), without "." and "..".
 *
 * Entries come in the order the file system returns them. Links are reported, never entered.
 */
namespace FolderAnchors {
class Frame;
class SharedFrame;
} // namespace FolderAnchors

namespace DirScan {

/** Fails with 76 when the folder is missing. options are WinWildcard options. */
[[nodiscard]] DvResult<QList<DirEntry>> scan(const QString& folder, const QString& pattern = QStringLiteral("*.*"),
                                             int options = 0);
/** scan of the folder name names in the frame's folder ("" for that folder itself), reached from its descriptor. */
[[nodiscard]] DvResult<QList<DirEntry>> scan(const FolderAnchors::Frame& in, const QString& name,
                                             const QString& pattern = QStringLiteral("*.*"), int options = 0);

/**
 * The entries of scan, handed to each one by one as they are read, until it returns false: for a
 * walk that needs the first entry of a kind, not the whole listing. Fails as scan fails.
 */
[[nodiscard]] DvResult<void> each(const QString& folder, const QString& pattern, int options,
                                  const std::function<bool(const DirEntry&)>& each);
/** each of the frame's folder itself, reached from its descriptor. */
[[nodiscard]] DvResult<void> each(const FolderAnchors::Frame& in, const QString& pattern, int options,
                                  const std::function<bool(const DirEntry&)>& each);

/**
 * The folder a listing of holder showed as e, opened from holder: another one put under its name
 * since is none (not ok()).
 */
[[nodiscard]] FolderAnchors::SharedFrame folderListed(const FolderAnchors::SharedFrame& holder, const DirEntry& e);

} // namespace DirScan

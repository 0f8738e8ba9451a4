#pragma once

#include <QDateTime>
#include <QString>

/** @brief Reading and setting file and folder times in local time, whole seconds. */
namespace FileTimes {

/**
 * Sets access and modification time of a file or folder to a local date-time.
 * The creation time cannot be set here. False when the path is missing or not ours.
 */
bool setFileDateTime(const QString& path, const QDateTime& localTime);

/** Creation time where the file system records it, else the last write; invalid when missing. */
QDateTime created(const QString& path);

/** Last write time; invalid when missing. */
QDateTime lastModified(const QString& path);

/** Last access time; invalid when missing. */
QDateTime lastAccessed(const QString& path);

} // namespace FileTimes

/*
 * Stamps and reads file times through the path on each call, cutting what it reads to whole
 * seconds so that it compares equal to what it sets.
 */
#include "platform/fs/filetimes.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace FileTimes {

namespace {

QDateTime wholeSeconds(const QDateTime& t)
{
    // Passed on as invalid, since converting it would yield a real date.
    if (!t.isValid())
        return {};
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch());
}

} // namespace

bool setFileDateTime(const QString& path, const QDateTime& localTime)
{
    if (path.isEmpty() || !localTime.isValid())
        return false;
    struct timespec times[2];
    times[0].tv_sec = time_t(localTime.toSecsSinceEpoch());
    times[0].tv_nsec = 0;
    // Entry 0 is the access time, entry 1 the modification time.
    times[1] = times[0];
    // Flags 0 follows a symbolic link, so its target is stamped.
    return ::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0) == 0;
}

QDateTime created(const QString& path)
{
    const QFileInfo info(path);
    // Also false for a link whose target is gone.
    if (!info.exists())
        return {};
    const QDateTime birth = info.birthTime();
    return wholeSeconds(birth.isValid() ? birth : info.lastModified());
}

QDateTime lastModified(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? wholeSeconds(info.lastModified()) : QDateTime();
}

QDateTime lastAccessed(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? wholeSeconds(info.lastRead()) : QDateTime();
}

} // namespace FileTimes

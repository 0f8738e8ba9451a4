#pragma once

#include <QDateTime>

/**
 * @brief Local wall-clock times without the C library's look at /etc/localtime per conversion.
 *
 * With TZ unset, glibc checks /etc/localtime again on every local-time conversion (a stat, under a
 * process-wide lock that worker threads contend for); a bulk job converts several times per entry.
 * Here the system's zone is taken once and re-taken at most once a second, so a change of the
 * machine's zone still shows. With TZ set the C library asks nothing and serves as before.
 * The results carry the machine's zone: date() and time() are what Qt::LocalTime gives, and the
 * moment is the same.
 */
namespace LocalClock {

/** Now, as QDateTime::currentDateTime() gives it. */
QDateTime now();

/** A moment as the local wall clock shows it, as QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime) gives it. */
QDateTime fromSecsSinceEpoch(qint64 secs);

} // namespace LocalClock

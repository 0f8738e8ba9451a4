#include "platform/core/localclock.h"

#include <QTimeZone>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

/** The system's zone while TZ is unset and Qt can name it; re-taken when a second old. */
std::optional<QTimeZone> systemZone()
{
    // With TZ set glibc reads the zone once; its own path is then as cheap and stays exact.
    const char* tz = std::getenv("TZ");
    if (tz != nullptr)
        return std::nullopt;
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::optional<QTimeZone> zone;
    static Clock::time_point taken;
    const Clock::time_point now = Clock::now();
    const std::lock_guard lock(mutex);
    if (taken == Clock::time_point() || now - taken >= std::chrono::seconds(1)) {
        const QTimeZone z = QTimeZone::systemTimeZone();
        zone = z.isValid() ? std::optional<QTimeZone>(z) : std::nullopt;
        taken = now;
    }
    return zone;
}

} // namespace

QDateTime LocalClock::now()
{
    if (const auto zone = systemZone())
        return QDateTime::currentDateTimeUtc().toTimeZone(*zone);
    return QDateTime::currentDateTime();
}

QDateTime LocalClock::fromSecsSinceEpoch(qint64 secs)
{
    if (const auto zone = systemZone())
        return QDateTime::fromSecsSinceEpoch(secs, *zone);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
}

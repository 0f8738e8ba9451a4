#include "platform/core/pump.h"

#include <QCoreApplication>

#include <ctime>

namespace {

// Only a rate limit: which loop ticks does not matter. The coarse clock (a few ms resolution)
// is plenty for 50 ms and costs a fraction of the precise one, read once per listed entry.
constexpr qint64 kNever = -1;
qint64 lastRunMs = kNever;

qint64 coarseNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

void Pump::letEventsRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    lastRunMs = coarseNowMs();
}

bool Pump::tick()
{
    if (lastRunMs != kNever && coarseNowMs() - lastRunMs < IntervalMs)
        return false;
    letEventsRun();
    return true;
}

void Pump::reset() { lastRunMs = kNever; }

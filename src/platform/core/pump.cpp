#include "platform/core/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Only a rate limit: which loop ticks does not matter.
QElapsedTimer& lastRun()
{
    static QElapsedTimer timer;
    return timer;
}

} // namespace

void Pump::letEventsRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    lastRun().start();
}

bool Pump::tick()
{
    if (lastRun().isValid() && lastRun().elapsed() < IntervalMs)
        return false;
    letEventsRun();
    return true;
}

void Pump::reset() { lastRun().invalidate(); }

#pragma once

/**
 * @brief Lets pending window events run during long operations.
 *
 * tick() is called per item and runs the events at most every 50 ms, so repaints do
 * not dominate a fast loop; letEventsRun() runs them at once. GUI thread only.
 */
class Pump
{
public:
    static constexpr int IntervalMs = 50;

    static void letEventsRun();

    /** True when it let events run this time. */
    static bool tick();
    /** Makes the next tick() run the events. */
    static void reset();
};

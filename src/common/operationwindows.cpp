/*
 * Each setter tests before it writes, keeping value within the bounds.
 */
#include "common/operationwindows.h"

#include <algorithm>

bool ProgressBarState::setMinimum(int v)
{
    // Moving 0..100 to 200..300 needs setMaximum first, since 200 is refused here.
    if (v >= maximum)
        return false;
    minimum = v;
    value = std::max(value, v);
    return true;
}

bool ProgressBarState::setMaximum(int v)
{
    if (v <= minimum)
        return false;
    maximum = v;
    // setMaximum(50) pulls a value of 80 down to 50.
    value = std::min(value, v);
    return true;
}

bool ProgressBarState::setValue(int v)
{
    if (v < minimum || v > maximum)
        return false;
    value = v;
    return true;
}

/*
 * Splits a number of minutes into days, hours and a rest, and joins them with German singular or
 * plural words. Beside a day count, an hour part of zero is dropped.
 */
#include "properties/durationtext.h"

#include "platform/text/vbformat.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The trailing blank separates the hours that may follow; without hours it stays, so 1440 minutes
// give "1 Tag ".
QString dayWord(double days) { return days == 1 ? u" Tag "_s : u" Tage "_s; }
QString hourWord(double hours) { return hours == 1 ? u" Stunde"_s : u" Stunden"_s; }
} // namespace

QString FormatReminderText(qint32 minutes)
{
    // Whole hours and days; the minutes count only below the first hour.
    qint64 hours = static_cast<qint64>(std::floor(minutes / 60.0));
    const qint64 days = static_cast<qint64>(std::floor(hours / 24.0));
    hours -= 24 * days;
    if (days > 0)
        return QString::number(days) + dayWord(double(days))
               + (hours > 0 ? QString::number(hours) + hourWord(double(hours)) : QString());
    if (hours > 0)
        return QString::number(hours) + hourWord(double(hours));
    return QString::number(minutes) + (minutes == 1 ? u" Minute "_s : u" Minuten "_s);
}

QString FormatEffortText(qint32 minutes)
{
    // Not rounded: 1530 minutes are 25.5 hours, which gives "1 Tag 1,5 Stunden".
    double hours = minutes / 60.0;
    const double days = std::floor(hours / 24);
    hours -= 24 * days;
    if (days > 0)
        return Vb::CStr(days) + dayWord(days) + (hours > 0 ? Vb::CStr(hours) + hourWord(hours) : QString());
    return Vb::CStr(hours) + hourWord(hours);
}

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

/**
 * @brief German number and date formatting with the rules of the VB format strings,
 * fixed and independent of the machine's locale ("1.234.567", "1,177", "05.03.2004").
 */
namespace Vb {

/**
 * Numeric pattern: "#" optional digit, "0" digit, "," grouping, "." decimal point. Rounds half away from zero.
 * A pattern made of date codes ("hh:mm:ss") formats the value as a date serial, as VB does.
 */
QString Format(double value, QStringView pattern);

/** Date pattern with the VB date codes (d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss w ww q). */
QString FormatDate(const QDateTime& value, QStringView pattern);

/** "05.03.2004 14:07:09"; at midnight "05.03.2004" (CStr of a date, general date). */
QString GeneralDate(const QDateTime& value);

/** "05.03.2004". */
QString ShortDate(const QDate& value);

/** Up to 15 significant digits with a decimal comma: 1/3 → "0,333333333333333". */
QString CStr(double value);

/** "Wahr" / "Falsch". */
QString CStr(bool value);

/** "d.m.yyyy", "dd.mm.yy" (00–29 → 20xx), optionally " hh:mm[:ss]"; anything else fails. */
std::optional<QDateTime> CDate(QStringView text);

/** "1.234.567" → 1234567, "1,5" → 2 (half to even); out of range fails. */
std::optional<qint32> CLng(QStringView text);
std::optional<qint16> CInt(QStringView text);
std::optional<double> CDbl(QStringView text);

/** Date codes applied to a VB date serial (days since 30.12.1899); Format() hands date patterns here. */
QString FormatSerial(double serial, QStringView pattern);

/** "hh:mm:ss" of an elapsed time: the time-of-day part only, so 25 h gives "01:00:00". */
QString FormatElapsed(qint64 seconds);

/** The VB date serial of a local date-time (30.12.1899 00:00 = 0). */
double ToSerial(const QDateTime& value);

/** 1 = "Montag" … 7 = "Sonntag" (0 also Sonntag); abbreviated "Mo" … "So". */
QString WeekdayName(int weekday, bool abbreviated = false);

/** 1 = "Januar" … 12 = "Dezember"; abbreviated "Jan", "Feb", "Mrz" … "Dez". */
QString MonthName(int month, bool abbreviated = false);

} // namespace Vb

/*
 * Formats and parses numbers and dates as VB's functions do, with German names and separators
 * built in rather than taken from the system's locale. Format sends a pattern either down the date
 * path (fromSerial, then formatDateParts) or down the number path (splitSections, then
 * formatSection). Numbers go through Decimal, so rounding works on decimal digits and not on the
 * binary value. Dates are serials, days from a fixed base with the time of day as the fraction,
 * and a QDateTime is first broken into local date and time by localParts. The number parsers share
 * parseGerman and give nothing for text they cannot read whole.
 */
#include "platform/text/vbformat.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Vb {

namespace {

// Monday comes first to match QDate::dayOfWeek(), which counts Monday as 1: the index is that
// number less one.
const std::array<QStringView, 7> kWeekdays = {u"Montag",  u"Dienstag", u"Mittwoch", u"Donnerstag",
                                              u"Freitag", u"Samstag",  u"Sonntag"};
const std::array<QStringView, 7> kWeekdaysShort = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
const std::array<QStringView, 12> kMonths = {u"Januar", u"Februar", u"März",      u"April",   u"Mai",      u"Juni",
                                             u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};
const std::array<QStringView, 12> kMonthsShort = {u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};

// Day 0 of the serials, so 2 is 01.01.1900. generalDate also takes this date to mean that there is
// a time and no date.
const QDate kSerialBase(1899, 12, 30);

// width is a minimum: 7 at width 2 gives "07", while 123 stays "123".
QString pad(int value, int width)
{
    // The remainders taken below would be negative for a negative value, so those are left to
    // arg().
    if (value < 0)
        return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
    // By hand: every date of an index page and of each entry's way on is padded here, and arg()
    // reads its pattern each time.
    char16_t digits[10];
    // Ten places are enough, as the largest int, 2147483647, has ten digits.
    int n = 0;
    // The test stands at the end so that 0 still yields one digit.
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    QString out(std::max(width, n), u'0');
    for (int i = 0; i < n; ++i)
        out[out.size() - 1 - i] = QChar(digits[i]);
    return out;
}

/**
 * A double as decimal text with at most 15 significant digits, the precision VB
 * formats with; rounding then works on these digits, so 1.0005 rounds up as written.
 */
struct Decimal
{
    bool negative = false;
    QString intDigits;  // no leading zeros; empty for a zero integer part
    QString fracDigits; // no trailing zeros
    // Set by of() and not adjusted by roundTo, so it describes the value before rounding. CStr,
    // which reads it, does not round.
    int exponent = 0;   // of the leading significant digit

    bool isZero() const { return intDigits.isEmpty() && fracDigits.isEmpty(); }

    // Takes the digits from scientific notation and puts the point back by the exponent. 1234.5
    // prints as 1.23450000000000e+03: the exponent is 3, so four digits go to the integer part,
    // "1234", and the rest trims to "5". NaN and infinity come out as zero, which is why CStr
    // tests for them beforehand.
    static Decimal of(double value)
    {
        Decimal d;
        if (value == 0.0 || !std::isfinite(value))
            return d;
        d.negative = value < 0;
        // One digit before the point and 14 after it make the 15 significant ones.
        const QByteArray e = QByteArray::number(std::fabs(value), 'e', 14);
        const qsizetype ePos = e.indexOf('e');
        QByteArray mant = e.left(ePos);
        mant.remove(1, 1);
        d.exponent = e.mid(ePos + 1).toInt();
        const QString digits = QString::fromLatin1(mant);
        const int pointPos = d.exponent + 1;
        // The value is below 1 and needs zeros behind the point: 0.05 has exponent -2, so pointPos
        // is -1 and one zero goes in front of the digits.
        if (pointPos <= 0) {
            d.fracDigits = QString(-pointPos, QLatin1Char('0')) + digits;
        } else if (pointPos >= digits.size()) {
            // Larger than its 15 digits reach: 1E20 has pointPos 21 and gets six zeros appended.
            d.intDigits = digits + QString(pointPos - digits.size(), QLatin1Char('0'));
        } else {
            d.intDigits = digits.left(pointPos);
            d.fracDigits = digits.mid(pointPos);
        }
        d.trim();
        return d;
    }

    // Leaves both parts empty for a zero, the state isZero tests for.
    void trim()
    {
        while (intDigits.startsWith(QLatin1Char('0')))
            intDigits.remove(0, 1);
        while (fracDigits.endsWith(QLatin1Char('0')))
            fracDigits.chop(1);
    }

    /** Rounds the magnitude half up, i.e. the value half away from zero. */
    void roundTo(int places)
    {
        if (fracDigits.size() <= places)
            return;
        // The first dropped digit alone decides; those after it cannot change a half-up result.
        const bool up = fracDigits.at(places) >= QLatin1Char('5');
        fracDigits.truncate(places);
        if (up) {
            // Both parts are joined so that a carry can cross the point. 9.96 to one place becomes
            // "99", rounds up to "00", gains a leading 1 and is split again as "10" and "0".
            QString all = intDigits + fracDigits;
            int i = int(all.size()) - 1;
            for (; i >= 0; --i) {
                if (all[i] == QLatin1Char('9')) {
                    all[i] = QLatin1Char('0');
                } else {
                    all[i] = QChar(all[i].unicode() + 1);
                    break;
                }
            }
            // The carry ran off the front, or there were no digits at all: 0.5 to no places has an
            // empty text here and becomes "1".
            if (i < 0)
                all.prepend(QLatin1Char('1'));
            intDigits = all.left(all.size() - places);
            fracDigits = all.right(places);
        }
        trim();
    }
};

// ---- numeric patterns ------------------------------------------------------

enum class Tok
{
    Literal,
    Zero,
    Hash,
    // Groups or scales, depending on where it stands; formatSection decides.
    Comma,
    // The first one divides the pattern; a later one prints nothing.
    Point,
    Percent
};

// text is filled for Literal alone; the other kinds say everything by their kind.
struct Token
{
    Tok kind;
    QString text;
};

QList<Token> tokenizeNumeric(QStringView pattern)
{
    QList<Token> tokens;
    // Neighbouring literals are merged into one token, whether plain, escaped or quoted.
    auto literal = [&](const QString& s) {
        if (!tokens.isEmpty() && tokens.last().kind == Tok::Literal)
            tokens.last().text += s;
        else
            tokens.append({Tok::Literal, s});
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('0')) {
            tokens.append({Tok::Zero, {}});
        } else if (c == QLatin1Char('#')) {
            tokens.append({Tok::Hash, {}});
        } else if (c == QLatin1Char(',')) {
            tokens.append({Tok::Comma, {}});
        } else if (c == QLatin1Char('.')) {
            tokens.append({Tok::Point, {}});
        } else if (c == QLatin1Char('%')) {
            // A backslash at the very end has nothing to escape and is printed as itself by the
            // last branch.
            tokens.append({Tok::Percent, {}});
        } else if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            literal(QString(pattern[++i]));
        } else if (c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote runs to the end of the pattern. Otherwise i lands on the closing
            // quote, and the loop's own step passes it.
            const qsizetype stop = end < 0 ? pattern.size() : end;
            literal(pattern.mid(i + 1, stop - i - 1).toString());
            i = stop;
        } else {
            literal(QString(c));
        }
    }
    return tokens;
}

// Works in passes over the tokens: find the point, count placeholders and commas, scale and round
// the magnitude, then fill the integer part from the right and the fraction from the left.
// withSign is false for a section chosen for negative or zero values, whose pattern brings its own
// marking.
QString formatSection(double value, QStringView pattern, bool withSign)
{
    const QList<Token> tokens = tokenizeNumeric(pattern);
    qsizetype pointAt = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Tok::Point) {
            pointAt = i;
            break;
        }
    }
    const qsizetype intEnd = pointAt < 0 ? tokens.size() : pointAt;
    // Needed before the counting pass, because what a comma means depends on whether a digit
    // placeholder still follows it.
    qsizetype lastIntDigit = -1;
    for (qsizetype i = 0; i < intEnd; ++i) {
        if (tokens[i].kind == Tok::Zero || tokens[i].kind == Tok::Hash)
            lastIntDigit = i;
    }

    bool grouping = false;
    int scaleThousands = 0;
    int decimals = 0;
    bool percent = false;
    qsizetype firstIntDigit = -1;
    int intPlaceholders = 0;
    int firstZeroFromLeft = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Tok k = tokens[i].kind;
        if (k == Tok::Percent)
            percent = true;
        if (i < intEnd) {
            if (k == Tok::Zero || k == Tok::Hash) {
                if (firstIntDigit < 0)
                    firstIntDigit = i;
                // Remembers how many placeholders precede the first '0'. From there on each place
                // must show a digit, so "#,##0" asks for at least one and "0##" for three.
                if (k == Tok::Zero && firstZeroFromLeft < 0)
                    firstZeroFromLeft = intPlaceholders;
                ++intPlaceholders;
            } else if (k == Tok::Comma) {
                // Between digits, as in "#,##0", a comma turns grouping on. Behind the last one it
                // divides by 1000, so "0,," shows 1234567 as "1". Before the first digit it has no
                // effect.
                const bool digitAfter = lastIntDigit > i;
                if (digitAfter && firstIntDigit >= 0)
                    grouping = true;
                else if (!digitAfter && firstIntDigit >= 0)
                    ++scaleThousands;
            }
        } else if (k == Tok::Zero || k == Tok::Hash) {
            ++decimals;
        }
    }

    double v = std::fabs(value);
    // Several percent signs still multiply once, though each of them is printed.
    if (percent)
        v *= 100.0;
    for (int i = 0; i < scaleThousands; ++i)
        v /= 1000.0;
    // Scaling comes before rounding, so 0.125 with "0%" is rounded as 12.5 and gives "13%". The
    // sign is set by hand because v is a magnitude.
    Decimal d = Decimal::of(v);
    d.negative = value < 0;
    d.roundTo(decimals);

    QString intDigits = d.intDigits;
    const int minDigits = firstZeroFromLeft < 0 ? 0 : intPlaceholders - firstZeroFromLeft;
    if (intDigits.size() < minDigits)
        intDigits.prepend(QString(minDigits - intDigits.size(), QLatin1Char('0')));

    // Integer part, built right to left so surplus digits land in the leftmost placeholder.
    QString reversed;
    qsizetype k = 0;
    const qsizetype len = intDigits.size();
    auto emitDigit = [&] {
        // k counts digits from the right, so the separator goes in front of every third one.
        // Padding zeros count too: 5 with "0,000" gives "0.005".
        if (grouping && k > 0 && k % 3 == 0)
            reversed.append(QLatin1Char('.'));
        reversed.append(intDigits[len - 1 - k]);
        ++k;
    };
    for (qsizetype i = intEnd - 1; i >= 0; --i) {
        const Token& t = tokens[i];
        if (t.kind == Tok::Literal) {
            // Literals go in backwards, since the whole text is turned round at the end.
            for (qsizetype j = t.text.size() - 1; j >= 0; --j)
                reversed.append(t.text[j]);
        } else if (t.kind == Tok::Percent) {
            reversed.append(QLatin1Char('%'));
        } else if (t.kind == Tok::Zero || t.kind == Tok::Hash) {
            // The leftmost placeholder takes whatever is left: 1234 with "0-0" gives "123-4".
            if (i == firstIntDigit) {
                while (k < len)
                    emitDigit();
            } else if (k < len) {
                // A '#' without a digit left prints nothing. A '0' has one here, because the
                // digits were padded to minDigits.
                emitDigit();
            }
        }
    }
    if (firstIntDigit < 0) {
        // No integer placeholder: the digits go just before the point (or the end).
        QString digits;
        for (qsizetype j = 0; j < len; ++j)
            digits.append(intDigits[len - 1 - j]);
        reversed.prepend(digits);
    }
    QString out;
    out.reserve(reversed.size() + decimals + 4);
    for (qsizetype j = reversed.size() - 1; j >= 0; --j)
        out.append(reversed[j]);

    if (pointAt >= 0) {
        QString frac = d.fracDigits;
        frac.append(QString(qMax(0, decimals - int(frac.size())), QLatin1Char('0')));
        // The last place with a digit other than 0 bounds what '#' prints. 1.05 with "0.0##" has
        // the places "050", so the inner zero stays and the last is dropped: "1,05".
        int lastSignificant = -1;
        for (int j = 0; j < decimals; ++j) {
            if (frac[j] != QLatin1Char('0'))
                lastSignificant = j;
        }
        // The comma is printed even if no decimals follow, so 5 with "0.##" gives "5,".
        out.append(QLatin1Char(','));
        int place = 0;
        for (qsizetype i = pointAt + 1; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.kind == Tok::Literal) {
                out.append(t.text);
            } else if (t.kind == Tok::Percent) {
                out.append(QLatin1Char('%'));
            } else if (t.kind == Tok::Zero || t.kind == Tok::Hash) {
                if (t.kind == Tok::Zero || place <= lastSignificant)
                    out.append(frac[place]);
                ++place;
            }
        }
    }
    // Tested after rounding, so -0.001 with "0.00" shows "0,00" without a minus.
    if (withSign && d.negative && !d.isZero())
        out.prepend(QLatin1Char('-'));
    return out;
}

// Quotes and backslashes are kept in the sections, because tokenizeNumeric reads them again. The
// result has at least one entry, even for an empty pattern, which lets Format take sections[0]
// unchecked.
QStringList splitSections(QStringView pattern)
{
    QStringList sections;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        // The escaped character is copied together with its backslash, so "\;" does not split and
        // an escaped quote does not open a quotation.
        if (!quoted && c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            current.append(c);
            current.append(pattern[++i]);
            continue;
        }
        if (!quoted && c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

// Outside quotes and escapes, a '0' or '#' settles it as a number pattern, even after date
// letters; otherwise one date letter is enough.
bool isDatePattern(QStringView pattern)
{
    bool quoted = false;
    bool dateCode = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            return false;
        } else if (QStringView(u"dmyhnswqcDMYHNSWQC").contains(c)) {
            dateCode = true;
        }
    }
    return dateCode;
}

// ---- dates -----------------------------------------------------------------

int vbWeekday(const QDate& date) // Sunday = 1 … Saturday = 7
{
    // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 7.
    return date.dayOfWeek() % 7 + 1;
}

// Week 1 is the one holding 1 January and weeks begin on Sunday, unlike ISO weeks. 2022 began on a
// Saturday, offset 6, so 2 January gives (1 + 6) / 7 + 1 = 2.
int weekOfYear(const QDate& date)
{
    const int offset = QDate(date.year(), 1, 1).dayOfWeek() % 7; // Sunday = 0
    return (date.dayOfYear() - 1 + offset) / 7 + 1;
}

QString timeText(const QTime& t)
{
    return pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2);
}

QString longDate(const QDate& d)
{
    return kWeekdays[d.dayOfWeek() - 1] + QStringLiteral(", ") + QString::number(d.day()) + QStringLiteral(". ")
           + kMonths[d.month() - 1] + QLatin1Char(' ') + QString::number(d.year());
}

QString generalDate(const QDate& date, const QTime& time)
{
    const bool midnight = time.hour() == 0 && time.minute() == 0 && time.second() == 0;
    // Comes before the midnight test, so serial 0 reads "00:00:00" and not as a date.
    if (date == kSerialBase)
        return timeText(time);
    if (midnight)
        return ShortDate(date);
    return ShortDate(date) + QLatin1Char(' ') + timeText(time);
}

// Reads the pattern in runs of one letter, whose length chooses the form. lastWasHour is the one
// thing carried from run to run.
QString formatDateParts(const QDate& date, const QTime& time, QStringView pattern)
{
    QString out;
    bool lastWasHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out.append(pattern.mid(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 < pattern.size())
                out.append(pattern[i + 1]);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('/')) {
            // The slash stands for the date separator, which is a dot in German.
            out.append(QLatin1Char('.'));
            ++i;
            continue;
        }
        const QChar lc = c.toLower();
        qsizetype run = 1;
        // Case is ignored, so "Mm" is the same run as "mm".
        while (i + run < pattern.size() && pattern[i + run].toLower() == lc)
            ++run;
        bool code = true;
        bool hour = false;
        switch (lc.unicode()) {
        case 'd':
            if (run == 1)
                out.append(QString::number(date.day()));
            else if (run == 2)
                out.append(pad(date.day(), 2));
            else if (run == 3)
                out.append(kWeekdaysShort[date.dayOfWeek() - 1]);
            else if (run == 4)
                out.append(kWeekdays[date.dayOfWeek() - 1]);
            else if (run == 5)
                out.append(ShortDate(date));
            else
                out.append(longDate(date));
            break;
        case 'm':
            // Right after an hour, m or mm means minutes; longer runs are the month's name even
            // there.
            if (run <= 2 && lastWasHour)
                out.append(run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2));
            else if (run == 1)
                out.append(QString::number(date.month()));
            else if (run == 2)
                out.append(pad(date.month(), 2));
            else if (run == 3)
                out.append(kMonthsShort[date.month() - 1]);
            else
                out.append(kMonths[date.month() - 1]);
            break;
        // Three letters are the short year followed by the day of the year: 05.02.2024 gives
        // "2436".
        case 'y':
            if (run == 1)
                out.append(QString::number(date.dayOfYear()));
            else if (run == 2)
                out.append(pad(date.year() % 100, 2));
            else if (run == 3)
                out.append(pad(date.year() % 100, 2) + QString::number(date.dayOfYear()));
            else
                out.append(pad(date.year(), 4));
            break;
        case 'h':
            out.append(run == 1 ? QString::number(time.hour()) : pad(time.hour(), 2));
            hour = true;
            break;
        case 'n': out.append(run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2)); break;
        case 's': out.append(run == 1 ? QString::number(time.second()) : pad(time.second(), 2)); break;
        case 'w': out.append(QString::number(run == 1 ? vbWeekday(date) : weekOfYear(date))); break;
        case 'q':
            // Each q prints the quarter again, so "qq" in May gives "22".
            for (qsizetype r = 0; r < run; ++r)
                out.append(QString::number((date.month() - 1) / 3 + 1));
            break;
        case 'c': out.append(generalDate(date, time)); break;
        case 't':
            // Shorter runs of t are plain text and, like other text, leave lastWasHour alone.
            if (run >= 5)
                out.append(timeText(time));
            else
                out.append(pattern.mid(i, run));
            code = run >= 5;
            break;
        default:
            out.append(pattern.mid(i, run));
            code = false;
            break;
        }
        // Text between codes does not change the flag, so the colon in "hh:mm" keeps mm as
        // minutes. In "hh:mm dd.mm" the dd clears it, and the second mm is the month.
        if (code)
            lastWasHour = hour;
        i += run;
    }
    return out;
}

// The serials of 01.01.0100 and 31.12.9999, the range a VB date holds.
constexpr double kMinSerial = -657434.0;
// An exclusive bound, one day past 31.12.9999, so that the times of that last day still fit.
constexpr double kMaxSerial = 2958466.0;

std::optional<std::pair<QDate, QTime>> fromSerial(double serial)
{
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too. The lower bound reaches a day further because negative serials run their time away from
    // zero: -657434.5 is noon on 01.01.0100.
    if (!(serial > kMinSerial - 1.0 && serial < kMaxSerial))
        return std::nullopt;
    // Truncation, not floor: in a negative serial the fraction is still a time counted forward
    // from midnight. -1.25 is day -1, 29.12.1899, at 06:00.
    double days = std::trunc(serial);
    double secs = std::round(std::fabs(serial - days) * 86400.0);
    // Rounding can fill the day: 1.999999 gives 86400 seconds, which addSecs would wrap to 00:00
    // of the same day. It becomes day 2.
    if (secs >= 86400.0) {
        secs = 0;
        days += serial < 0 ? -1 : 1;
    }
    return std::pair{kSerialBase.addDays(qint64(days)), QTime(0, 0).addSecs(int(secs))};
}

std::pair<QDate, QTime> localParts(const QDateTime& value)
{
    if (!value.isValid()) {
        // A wall-clock time that summer time skips is still the time that was written.
        if (value.timeSpec() == Qt::LocalTime && value.date().isValid() && value.time().isValid()) {
            const QTime t = value.time();
            return {value.date(), QTime(t.hour(), t.minute(), t.second())};
        }
        // Any other invalid value becomes serial 0, which GeneralDate shows as "00:00:00".
        return {kSerialBase, QTime(0, 0)};
    }
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    // Milliseconds are cut and not rounded, so 23:59:59.900 stays within its second and its day.
    const QTime t = local.time();
    return {local.date(), QTime(t.hour(), t.minute(), t.second())};
}

// ---- parsing ---------------------------------------------------------------

/** German number text ("-1.234,5", "1,5E3") as a double. */
std::optional<double> parseGerman(QStringView text)
{
    const QStringView s = text.trimmed();
    QByteArray c;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        c.append(char(s[i++].unicode()));
    bool digits = false;
    bool lastDigit = false;
    for (; i < s.size(); ++i) {
        const QChar ch = s[i];
        // isDigit() also accepts the digits of other scripts, which would not survive the cast to
        // char.
        if (ch.isDigit() && ch.unicode() < 128) {
            c.append(char(ch.unicode()));
            digits = lastDigit = true;
        } else if (ch == QLatin1Char('.') && lastDigit) {
            // A second dot in a row ends the loop and is refused below. Group lengths are not
            // checked, so "1.5" reads as 15.
            lastDigit = false; // a group separator sits between digits
        } else {
            break;
        }
    }
    if (!lastDigit && digits)
        return std::nullopt; // "1." ends in a separator
    // Digits before the comma are not required: ",5" is 0.5.
    if (i < s.size() && s[i] == QLatin1Char(',')) {
        c.append('.');
        for (++i; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
            c.append(char(s[i].unicode()));
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    if (i < s.size() && (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e'))) {
        c.append('e');
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
            c.append(char(s[i++].unicode()));
        bool expDigits = false;
        for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
            c.append(char(s[i].unicode()));
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
    }
    // The number must fill the whole text, so "12 kg" is refused and not read as 12.
    if (i != s.size())
        return std::nullopt;
    bool ok = false;
    const double v = c.toDouble(&ok);
    // Catches a number too large for a double, such as "1E999".
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2.
double roundHalfEven(double v)
{
    const double fl = std::floor(v);
    const double diff = v - fl;
    if (diff < 0.5)
        return fl;
    if (diff > 0.5)
        return fl + 1.0;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

template <typename Int>
std::optional<Int> toInteger(QStringView text)
{
    const std::optional<double> v = parseGerman(text);
    if (!v)
        return std::nullopt;
    const double r = roundHalfEven(*v);
    // Checked after rounding and before the cast, which is undefined for a value out of range. For
    // qint16, "32767,4" fits, while "32767,5" rounds to 32768 and is refused.
    if (r < double(std::numeric_limits<Int>::min()) || r > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(r);
}

} // namespace

QString Format(double value, QStringView pattern)
{
    if (pattern.isEmpty() || pattern.compare(u"General Number", Qt::CaseInsensitive) == 0)
        return CStr(value);
    // The named formats have to be recognised before isDatePattern is asked: "Fixed", "Standard"
    // and "Percent" all contain date letters.
    if (pattern.compare(u"Fixed", Qt::CaseInsensitive) == 0)
        return Format(value, u"0.00");
    if (pattern.compare(u"Standard", Qt::CaseInsensitive) == 0)
        return Format(value, u"#,##0.00");
    if (pattern.compare(u"Percent", Qt::CaseInsensitive) == 0)
        return Format(value, u"0.00%");
    if (isDatePattern(pattern))
        return FormatSerial(value, pattern);

    const QStringList sections = splitSections(pattern);
    // The section is chosen by the value before rounding, so -0.3 with "0;(0)" gives "(0)". An
    // empty second or third section falls back to the first, where a negative value gets its
    // minus.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(value, sections[1], false);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(value, sections[2], false);
    return formatSection(value, sections[0], true);
}

QString FormatSerial(double serial, QStringView pattern)
{
    // No date this far out (or NaN): VB would overflow; show the number instead.
    const auto parts = fromSerial(serial);
    if (!parts)
        return CStr(serial);
    return formatDateParts(parts->first, parts->second, pattern);
}

QString FormatElapsed(qint64 seconds)
{
    // Whole days are dropped, and the second modulo lifts negative values into the day: 90000
    // gives "01:00:00" and -1 gives "23:59:59".
    const qint64 s = ((seconds % 86400) + 86400) % 86400;
    return pad(int(s / 3600), 2) + QLatin1Char(':') + pad(int(s / 60 % 60), 2) + QLatin1Char(':') + pad(int(s % 60), 2);
}

QString FormatDate(const QDateTime& value, QStringView pattern)
{
    const auto [date, time] = localParts(value);
    return formatDateParts(date, time, pattern);
}

QString GeneralDate(const QDateTime& value)
{
    const auto [date, time] = localParts(value);
    return generalDate(date, time);
}

QString ShortDate(const QDate& value)
{
    if (!value.isValid())
        return {};
    return pad(value.day(), 2) + QLatin1Char('.') + pad(value.month(), 2) + QLatin1Char('.') + pad(value.year(), 4);
}

QString CStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    const Decimal d = Decimal::of(value);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    // Plain notation covers exponents from -4 to 14: 0.0001 is "0,0001", while 0.00001 becomes
    // "1E-05" and 1E15 becomes "1E+15".
    if (d.exponent >= 15 || d.exponent < -4) {
        QString digits = (d.intDigits + d.fracDigits);
        // The joined digits still hold the zeros that only placed the point; without them the
        // first digit is the leading significant one.
        while (digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        out = digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char(',') + digits.mid(1);
        out += QLatin1Char('E') + QLatin1Char(d.exponent < 0 ? '-' : '+') + pad(std::abs(d.exponent), 2);
    } else {
        out = d.intDigits.isEmpty() ? QStringLiteral("0") : d.intDigits;
        if (!d.fracDigits.isEmpty())
            out += QLatin1Char(',') + d.fracDigits;
    }
    if (d.negative)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString CStr(bool value) { return value ? QStringLiteral("Wahr") : QStringLiteral("Falsch"); }

std::optional<QDateTime> CDate(QStringView text)
{
    // A year has two or four digits, and a time is optional but needs its minutes. Ranges are left
    // to QDate and QTime, which refuse 31.02. and 24:00.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.capturedView(3).toInt();
    // Two-digit years split at 30: "29" is 2029 and "30" is 1930.
    if (m.capturedView(3).size() == 2)
        year += year < 30 ? 2000 : 1900;
    const QDate date(year, m.capturedView(2).toInt(), m.capturedView(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time = QTime(m.capturedView(4).toInt(), m.capturedView(5).toInt(),
                     m.hasCaptured(6) ? m.capturedView(6).toInt() : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    const QDateTime result(date, time);
    if (result.isValid())
        return result;
    // Skipped by the change to summer time: read with the offset before it, so 02:30 is 03:30.
    const int before = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime(date, time, Qt::UTC).addDays(-1));
    // With an offset of one hour, 02:30 is 01:30 UTC, which local time, by then two hours ahead,
    // shows as 03:30.
    const QDateTime shifted = QDateTime(date, time, Qt::OffsetFromUTC, before).toLocalTime();
    if (!shifted.isValid())
        return std::nullopt;
    return shifted;
}

std::optional<qint32> CLng(QStringView text) { return toInteger<qint32>(text); }

std::optional<qint16> CInt(QStringView text) { return toInteger<qint16>(text); }

std::optional<double> CDbl(QStringView text) { return parseGerman(text); }

double ToSerial(const QDateTime& value)
{
    const auto [date, time] = localParts(value);
    const qint64 days = kSerialBase.daysTo(date);
    const double frac = time.msecsSinceStartOfDay() / 86400000.0;
    // The counterpart of fromSerial: before the base date the time is subtracted, so 29.12.1899
    // 06:00 is -1.25.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QString WeekdayName(int weekday, bool abbreviated)
{
    if (weekday < 0 || weekday > 7)
        return {};
    // Counts from Monday as 1, with both 0 and 7 as Sunday. vbWeekday and the pattern code "w"
    // count from Sunday as 1, so their numbers do not fit here.
    const int i = weekday == 0 ? 6 : weekday - 1;
    return (abbreviated ? kWeekdaysShort : kWeekdays)[i].toString();
}

QString MonthName(int month, bool abbreviated)
{
    // Keeps the index within the table; a month outside 1 to 12 gives an empty name.
    if (month < 1 || month > 12)
        return {};
    return (abbreviated ? kMonthsShort : kMonths)[month - 1].toString();
}

} // namespace Vb

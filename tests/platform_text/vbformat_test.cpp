/*
 * Checks how numbers, dates and booleans become text by Visual Basic's patterns and how text is
 * read back, with German separators and names. Most tests walk a table of inputs and expected
 * results and use EXPECT, so one wrong row does not hide the rows after it. Patterns are written
 * the Visual Basic way, with a comma for groups and a point for decimals, while the results have
 * them the other way round. Dates also pass through serial numbers, which count days from 30
 * December 1899 with the time as a fraction. The rows on UTC and summer time hold only in the time
 * zone Europe/Berlin.
 */
#include "platform/text/vbformat.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace {

// One row: value formatted with pattern must give expected. The texts are zero-terminated UTF-16
// and become a QString only in the loop.
struct NumCase
{
    const char16_t* pattern;
    double value;
    const char16_t* expected;
};

// A "0" forces a digit and a "#" shows one only if needed: 7 in "000" is "007", 0 in "###" is
// empty. A pattern shorter than the number cuts no whole digits, so 1234 in "000" stays "1234".
// "%" multiplies first: 0.255 becomes 25.5 and rounds to 26. Sections after ";" serve negative
// numbers and zero; the negative one brings its own marking, so -5 is "(5)" without a minus. A
// value that rounds to zero loses its sign too, as -0.4 does.
const NumCase kNumeric[] = {
    {u"#,#0", 3221225472.0, u"3.221.225.472"},
    {u"#,#0", 0, u"0"},
    {u"#,#0", -1234, u"-1.234"},
    {u"###,###0", 1536, u"1.536"},
    {u"###,###0", 0, u"0"},
    {u"###,###", 1536, u"1.536"},
    {u"###,###", 0, u""},
    {u"###,###", 1234567, u"1.234.567"},
    {u"#,#0.000", 1.17676, u"1,177"},
    {u"#,#0.000", 1234.5, u"1.234,500"},
    {u"#,#0.000", 1.0005, u"1,001"}, // half up on the decimal digits, not the binary value
    {u"#,#0.000", -1.0005, u"-1,001"},
    {u"###,###0.0", 12.34, u"12,3"},
    {u"###,###0.00", 5.678, u"5,68"},
    {u"###,###0.000", 0.4567, u"0,457"},
    {u"###0", 1234, u"1234"},
    {u"###0", 0, u"0"},
    {u"###", 0, u""},
    {u"###", 1234, u"1234"},
    {u"0", 1023.5, u"1024"},
    {u"0", 0.5, u"1"},
    {u"0", 2.5, u"3"}, // away from zero, unlike CLng
    {u"0", -2.5, u"-3"},
    {u"0", -0.4, u"0"},
    {u"0.00", 1.5, u"1,50"},
    {u"000", 7, u"007"},
    {u"000", 1234, u"1234"},
    {u"00", 5, u"05"},
    {u"0.0#", 1.5, u"1,5"},
    {u"0.0#", 1.25, u"1,25"},
    {u"0 \"MB\"", 12, u"12 MB"},
    {u"0%", 0.255, u"26%"},
    {u"0;(0);\"null\"", -5, u"(5)"},
    {u"0;(0);\"null\"", 0, u"null"},
    {u"#,##0.00", 1234567.891, u"1.234.567,89"},
};

TEST(VbFormat, NumericPatterns)
{
    for (const NumCase& c : kNumeric) {
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(Vb::Format(c.value, pattern), QString::fromUtf16(c.expected))
            << pattern.toStdString() << " of " << c.value;
    }
}

// Whole days are dropped, not turned into hours: 25 hours show as one o'clock.
TEST(VbFormat, ElapsedTimeKeepsTimeOfDayOnly)
{
    // A serial counts days, hence the division by 86400 seconds; 3725 seconds are 3600 + 2 * 60 +
    // 5.
    EXPECT_EQ(Vb::Format(3725.0 / 86400.0, u"hh:mm:ss"), QStringLiteral("01:02:05"));
    EXPECT_EQ(Vb::Format(25.0 / 24.0, u"hh:mm:ss"), QStringLiteral("01:00:00"));
    // FormatElapsed takes the seconds themselves and must agree with the two serials above.
    EXPECT_EQ(Vb::FormatElapsed(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(Vb::FormatElapsed(25 * 3600), QStringLiteral("01:00:00"));
}

TEST(VbFormat, DatePatterns)
{
    // A Friday with day, month, minute and second below ten, so padded and unpadded forms differ,
    // and no two of these parts are equal.
    const QDateTime t(QDate(2004, 3, 5), QTime(14, 7, 9));
    // In "w ww q y" the Friday is day 6 counted from Sunday, and the day of the year is 31 + 29 +
    // 5 = 65. A "/" stands for the date separator and comes out as a point. Quoted text and a
    // letter after a backslash are copied as they are: the pattern \d d gives "d 5".
    const struct
    {
        const char16_t* pattern;
        const char16_t* expected;
    } cases[] = {
        {u"dd.mm.yyyy", u"05.03.2004"},
        {u"d.m.yy", u"5.3.04"},
        {u"dddd dd.mm.yyyy", u"Freitag 05.03.2004"},
        {u"ddd", u"Fr"},
        {u"yyyymmdd", u"20040305"},
        {u"hhmmss", u"140709"}, // "mm" after "hh" is minutes
        {u"hh:mm", u"14:07"},
        {u"h:n:s", u"14:7:9"},
        {u"h:mm", u"14:07"}, // "mm" after a single "h" is minutes too
        {u"mm.yyyy hh:nn", u"03.2004 14:07"},
        {u"mmm mmmm", u"Mrz März"},
        {u"HH:NN:SS", u"14:07:09"},
        {u"dd/mm/yyyy", u"05.03.2004"},
        {u"w ww q y", u"6 10 1 65"},
        {u"\"Tag\" d", u"Tag 5"},
        {u"\\d d", u"d 5"},
        {u"c", u"05.03.2004 14:07:09"},
        {u"ddddd", u"05.03.2004"},
        {u"dddddd", u"Freitag, 5. März 2004"},
    };
    for (const auto& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(Vb::FormatDate(t, pattern), QString::fromUtf16(c.expected)) << pattern.toStdString();
    }
    // Week numbers count from Sunday; week 1 holds 1 January (a Thursday in 2004).
    EXPECT_EQ(Vb::FormatDate(QDateTime(QDate(2004, 1, 3), QTime()), u"ww"), QStringLiteral("1"));
    // 3 January is a Saturday and closes week 1, so this Sunday opens week 2 as its day 1.
    EXPECT_EQ(Vb::FormatDate(QDateTime(QDate(2004, 1, 4), QTime()), u"ww w"), QStringLiteral("2 1"));
    EXPECT_EQ(Vb::FormatDate(QDateTime(QDate(2004, 2, 29), QTime(0, 0)), u"dd.mm.yyyy ddd"),
              QStringLiteral("29.02.2004 So"));
    // A stored wall-clock time that summer time skips shows as written.
    EXPECT_EQ(Vb::FormatDate(QDateTime(QDate(2004, 3, 28), QTime(2, 30)), u"dd.mm.yyyy hh:nn"),
              QStringLiteral("28.03.2004 02:30"));
}

// GeneralDate leaves out the part that says nothing: the time at midnight, the date on day zero of
// the serials.
TEST(VbFormat, GeneralAndShortDate)
{
    EXPECT_EQ(Vb::GeneralDate(QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9))), QStringLiteral("05.03.2004 14:07:09"));
    EXPECT_EQ(Vb::GeneralDate(QDateTime(QDate(2004, 3, 5), QTime(0, 0))), QStringLiteral("05.03.2004"));
    // 30 December 1899 is serial day 0, so the value counts as a bare time.
    EXPECT_EQ(Vb::GeneralDate(QDateTime(QDate(1899, 12, 30), QTime(8, 30))), QStringLiteral("08:30:00"));
    // A UTC value is shown in local time (Europe/Berlin in tests).
    EXPECT_EQ(Vb::GeneralDate(QDateTime(QDate(2004, 7, 1), QTime(10, 0), Qt::UTC)),
              QStringLiteral("01.07.2004 12:00:00"));
    EXPECT_EQ(Vb::ShortDate(QDate(2004, 2, 29)), QStringLiteral("29.02.2004"));
    // An invalid date gives an empty text, not an error.
    EXPECT_EQ(Vb::ShortDate(QDate()), QString());
    // Padded to the width, never cut: a year of one digit and one of five.
    EXPECT_EQ(Vb::ShortDate(QDate(5, 1, 2)), QStringLiteral("02.01.0005"));
    EXPECT_EQ(Vb::ShortDate(QDate(12345, 10, 31)), QStringLiteral("31.10.12345"));
    EXPECT_EQ(Vb::GeneralDate(QDateTime(QDate(2004, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("31.12.2004 23:59:59"));
}

TEST(VbFormat, SerialRoundTrip)
{
    const QDateTime t(QDate(2004, 3, 5), QTime(12, 0));
    // 5 March 2004 is 38051 days after 30 December 1899, and noon adds half a day.
    EXPECT_DOUBLE_EQ(Vb::ToSerial(t), 38051.5);
    EXPECT_EQ(Vb::FormatSerial(38051.5, u"dd.mm.yyyy hh:nn"), QStringLiteral("05.03.2004 12:00"));
    EXPECT_EQ(Vb::FormatSerial(0, u"dd.mm.yyyy"), QStringLiteral("30.12.1899"));
    // No date lies this far out: the number is shown rather than a made-up date.
    EXPECT_EQ(Vb::Format(1e20, u"dd.mm.yyyy"), QStringLiteral("1E+20"));
}

// Numbers are written with at most 15 significant digits, which hides binary noise: 0.1 + 0.2 is
// slightly above 0.3 and still gives "0,3". The plain form reaches from 0.0001 up to below 1e15;
// beyond either end an exponent of at least two digits is used.
TEST(VbFormat, CStrOfNumbersAndBooleans)
{
    const struct
    {
        double value;
        const char16_t* expected;
    } cases[] = {
        {1.0 / 3.0, u"0,333333333333333"},
        {2.0 / 3.0, u"0,666666666666667"},
        {0.1 + 0.2, u"0,3"},
        {1234567, u"1234567"},
        {-1.5, u"-1,5"},
        {0, u"0"},
        {0.0001, u"0,0001"},
        {0.00001, u"1E-05"},
        {1e15, u"1E+15"},
        {123456789012345.0, u"123456789012345"},
        {-2.5e-7, u"-2,5E-07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vb::CStr(c.value), QString::fromUtf16(c.expected)) << c.value;
    // Booleans become German words, not numbers.
    EXPECT_EQ(Vb::CStr(true), QStringLiteral("Wahr"));
    EXPECT_EQ(Vb::CStr(false), QStringLiteral("Falsch"));
}

// CDate gives a value only if the whole text is a date, with or without a time; otherwise the
// result is empty.
TEST(VbFormat, CDate)
{
    // Two-digit years up to 29 fall in the 2000s and from 30 on in the 1900s. Blanks around the
    // text are ignored and seconds may be left out.
    const struct
    {
        const char16_t* text;
        QDateTime expected;
    } good[] = {
        {u"5.3.2004", QDateTime(QDate(2004, 3, 5), QTime(0, 0))},
        {u"05.03.04", QDateTime(QDate(2004, 3, 5), QTime(0, 0))},
        {u"01.01.29", QDateTime(QDate(2029, 1, 1), QTime(0, 0))},
        {u"01.01.30", QDateTime(QDate(1930, 1, 1), QTime(0, 0))},
        {u"29.02.2004 14:07", QDateTime(QDate(2004, 2, 29), QTime(14, 7))},
        {u" 5.3.2004 9:05:30 ", QDateTime(QDate(2004, 3, 5), QTime(9, 5, 30))},
        {u"28.03.2004 02:30", QDateTime(QDate(2004, 3, 28), QTime(3, 30))}, // skipped by summer time
    };
    for (const auto& c : good) {
        const auto got = Vb::CDate(QString::fromUtf16(c.text));
        // ASSERT, because the next line reads the value and there must be one.
        ASSERT_TRUE(got.has_value()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(*got, c.expected);
    }
    // Among these are a 29 February outside a leap year, a year of three digits, the order
    // year-month-day, an hour past 23, a letter left over at the end and an hour without minutes.
    for (const char16_t* bad :
         {u"", u"29.02.2003", u"5.3.204", u"2004-03-05", u"5.3.2004 25:00", u"5.3.2004x", u"32.1.2004", u"5.3.2004 14"})
        EXPECT_FALSE(Vb::CDate(QString::fromUtf16(bad)).has_value()) << QString::fromUtf16(bad).toStdString();
}

// Points group digits and the comma starts the decimals. Whole-number results are rounded with
// halves going to the even neighbour, unlike Format, which rounds them away from zero: 2.5 is 2
// here and "3" there.
TEST(VbFormat, CLngCIntCDbl)
{
    EXPECT_EQ(Vb::CLng(u"1.234.567"), 1234567);
    EXPECT_EQ(Vb::CLng(u"1,5"), 2);
    EXPECT_EQ(Vb::CLng(u"2,5"), 2); // half to even
    EXPECT_EQ(Vb::CLng(u"-2,5"), -2);
    EXPECT_EQ(Vb::CLng(u"-3,5"), -4);
    EXPECT_EQ(Vb::CLng(u" 42 "), 42);
    EXPECT_EQ(Vb::CLng(u"2147483647"), 2147483647);
    // The limit comes from numeric_limits because 2147483648 without its sign does not fit a
    // 32-bit int.
    EXPECT_EQ(Vb::CLng(u"-2147483648"), std::numeric_limits<qint32>::min());
    EXPECT_FALSE(Vb::CLng(u"2147483648").has_value());
    // CInt keeps to 16 bits, -32768 to 32767, and checks the range after rounding.
    EXPECT_EQ(Vb::CInt(u"32767"), 32767);
    EXPECT_FALSE(Vb::CInt(u"32767,5").has_value()); // rounds to 32768
    EXPECT_FALSE(Vb::CInt(u"-32769").has_value());
    EXPECT_EQ(Vb::CInt(u"-32768"), -32768);
    // A number needs digits: a sign, a comma or an exponent without any is refused, as is a second
    // comma or a letter at the end.
    for (const char16_t* bad : {u"", u"abc", u"1,2,3", u"12a", u"1.", u"-", u",", u"1E"})
        EXPECT_FALSE(Vb::CLng(QString::fromUtf16(bad)).has_value()) << QString::fromUtf16(bad).toStdString();

    EXPECT_EQ(Vb::CDbl(u"1,5"), 1.5);
    EXPECT_EQ(Vb::CDbl(u"-1.234,25"), -1234.25);
    // Digits before the comma may be missing, though a comma alone is refused above.
    EXPECT_EQ(Vb::CDbl(u",5"), 0.5);
    EXPECT_EQ(Vb::CDbl(u"1,5E3"), 1500.0);
    // Too large for a double: no value rather than infinity.
    EXPECT_FALSE(Vb::CDbl(u"1e999").has_value());
    EXPECT_FALSE(Vb::CDbl(u"1.5.").has_value());
}

// Weekdays count from Monday as 1, unlike the pattern letter "w", where Sunday is 1. Sunday
// answers to both 0 and 7.
TEST(VbFormat, DayAndMonthNames)
{
    EXPECT_EQ(Vb::WeekdayName(1), QStringLiteral("Montag"));
    EXPECT_EQ(Vb::WeekdayName(7), QStringLiteral("Sonntag"));
    EXPECT_EQ(Vb::WeekdayName(0), QStringLiteral("Sonntag"));
    EXPECT_EQ(Vb::WeekdayName(3, true), QStringLiteral("Mi"));
    EXPECT_EQ(Vb::WeekdayName(1, true), QStringLiteral("Mo"));
    EXPECT_EQ(Vb::WeekdayName(0, true), QStringLiteral("So"));
    EXPECT_EQ(Vb::MonthName(1, true), QStringLiteral("Jan"));
    EXPECT_EQ(Vb::MonthName(2, true), QStringLiteral("Feb"));
    EXPECT_EQ(Vb::MonthName(1), QStringLiteral("Januar"));
    EXPECT_EQ(Vb::MonthName(12), QStringLiteral("Dezember"));
    // A number outside the range gives an empty name, for months as well.
    EXPECT_EQ(Vb::WeekdayName(8), QString());
    EXPECT_EQ(Vb::MonthName(3), QStringLiteral("März"));
    // Short month names are not simply the first three letters: März is "Mrz".
    EXPECT_EQ(Vb::MonthName(3, true), QStringLiteral("Mrz"));
    EXPECT_EQ(Vb::MonthName(12, true), QStringLiteral("Dez"));
    EXPECT_EQ(Vb::MonthName(13), QString());
}

} // namespace

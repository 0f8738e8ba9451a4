/*
 * Pins the German display texts for the parts of a rule condition: field labels, operators,
 * joining words and values. The tests call free functions with literal arguments and share no
 * state, so they can run in any order. FormatConditionValue takes a field id along with the value,
 * and the id decides how the value reads.
 */
#include "properties/itemconstants.h"
#include "properties/ruleconditiontext.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

TEST(RuleConditionText, FieldLabels)
{
    // A missing id and an unknown id differ: nullopt has a label of its own, while 0 and 7, just
    // outside the run 1 to 6, give an empty text.
    const QList<std::pair<std::optional<qint32>, QString>> cases = {
        {FieldId::id(0x8000803B), "Betreff"},
        {FieldId::id(0x8000803F), "Verteilerkennung"},
        {FieldId::id(0x80008039), "Absender"},
        {FieldId::id(0x80008038), "Empfänger"},
        {FieldId::id(0x8000304C), "Priorität"},
        {FieldId::id(0x80003051), "Dokumententyp"},
        {FieldId::id(0x8001000A), "Status"},
        {FieldId::id(0x8000B052), "Intern/Extern"},
        {FieldId::id(0x8000B05A), "Wertung"},
        {1, "Datum"},
        {2, "Zeit"},
        {3, "Datum/Uhrzeit"},
        {4, "Wochentag"},
        {5, "Anz. der Einträge gesamt"},
        {6, "Anz. der Einträge ungelesen"},
        {7, ""},
        {0, ""},
        {std::nullopt, "Absender(angez. Name)"},
    };
    // -999 marks the missing id in the failure message, since an empty optional must not be
    // dereferenced.
    for (const auto& [id, label] : cases)
        EXPECT_EQ(GetRuleFieldLabel(id), label) << (id ? *id : -999);
}

TEST(RuleConditionText, ValueTexts)
{
    EXPECT_EQ(GetMessageTypeText(2), "eMail");
    EXPECT_EQ(GetMessageTypeText(10), "ECT");
    // Fallbacks differ by function: message types and error statuses without a name show their
    // number, unknown priorities and ratings show nothing.
    for (int code : {1, 5, 6, 8, 11, -3})
        EXPECT_EQ(GetMessageTypeText(code), QString::number(code));
    EXPECT_EQ(GetErrorStatusText(2), "Fehler bei Abschluss");
    EXPECT_EQ(GetErrorStatusText(3), "3");
    EXPECT_EQ(GetErrorStatusText(-1), "-1");
    EXPECT_EQ(GetPriorityText(2), "Hoch");
    EXPECT_EQ(GetPriorityText(3), "");
    EXPECT_EQ(GetRatingText(2), "Schlecht");
    EXPECT_EQ(GetRatingText(3), "");
    EXPECT_EQ(GetIntExtText(1), "Extern");
    EXPECT_EQ(GetIntExtText(-1), "Extern");
    EXPECT_EQ(GetIntExtText(0), "Intern");
}

TEST(RuleConditionText, OperatorAndCombiner)
{
    EXPECT_EQ(GetRuleOperatorText(0), " = ");
    EXPECT_EQ(GetRuleOperatorText(1), " <> ");
    EXPECT_EQ(GetRuleOperatorText(3), " > ");
    // An unknown operator keeps its number between the spaces, whereas an unknown combiner
    // vanishes.
    EXPECT_EQ(GetRuleOperatorText(9), " 9 ");
    EXPECT_EQ(GetRuleCombineText(0), " Oder ");
    EXPECT_EQ(GetRuleCombineText(1), " Und ");
    EXPECT_EQ(GetRuleCombineText(2), "");
}

// Rounding to minutes happens before the split into hours, so no time reads "0:60".
TEST(RuleConditionText, TimeOfDay)
{
    // Half a minute rounds up: 29 s gives 0 minutes, 30 s gives 1. 86399 s becomes 1440 minutes
    // and reads "24:00" without wrapping to "0:00". For -1800 s the sign must survive although the
    // hour is 0.
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0:00"},    {29, "0:00"},    {30, "0:01"},     {3590, "1:00"},   {3599, "1:00"},   {3600, "1:00"},
        {7199, "2:00"}, {34200, "9:30"}, {50700, "14:05"}, {86399, "24:00"}, {-1800, "-0:30"},
    };
    for (const auto& [secs, text] : cases)
        EXPECT_EQ(FormatRuleTimeOfDay(secs), text) << secs;
}

TEST(RuleConditionText, UnsetDateIsEmpty)
{
    // Only midnight on this day means "no date"; one second or one day later is a real date.
    const QDateTime unset(QDate(1970, 1, 1), QTime(0, 0));
    EXPECT_TRUE(IsUnsetDvDate(unset));
    EXPECT_FALSE(IsUnsetDvDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1))));
    EXPECT_FALSE(IsUnsetDvDate(QDateTime(QDate(1970, 1, 2), QTime(0, 0))));
    EXPECT_EQ(FormatRuleDate(unset), "");
    EXPECT_EQ(FormatConditionValue(DvCond::Date, unset), "");
    EXPECT_EQ(FormatConditionValue(DvCond::Date, QDate(1970, 1, 1)), "");
}

// Needs the German formatter: day names and "dddd dd.mm.yyyy".
TEST(RuleConditionText, GermanDatesAndWeekdays)
{
    EXPECT_EQ(FormatRuleDate(QDateTime(QDate(2001, 3, 5), QTime(14, 0))), "Montag 05.03.2001");
    EXPECT_EQ(FormatRuleWeekday(1), "Montag");
    EXPECT_EQ(FormatRuleWeekday(6), "Samstag");
    // Sunday answers to both 0 and 7; 8 falls back to its number.
    EXPECT_EQ(FormatRuleWeekday(0), FormatRuleWeekday(7));
    EXPECT_EQ(FormatRuleWeekday(7), "Sonntag");
    EXPECT_EQ(FormatRuleWeekday(8), "8");
    EXPECT_EQ(FormatConditionValue(DvCond::Weekday, 0), "Sonntag");
}

TEST(RuleConditionText, ConditionValueByField)
{
    EXPECT_EQ(FormatConditionValue(FieldId::FldPriority, 2), "Hoch");
    EXPECT_EQ(FormatConditionValue(FieldId::FldSendStatus, 7), "7");
    EXPECT_EQ(FormatConditionValue(FieldId::FldMessageType, 9), "Appointment");
    EXPECT_EQ(FormatConditionValue(FieldId::FldExternal, true), "Extern");
    // An invalid QVariant converts to false, hence "Intern".
    EXPECT_EQ(FormatConditionValue(FieldId::FldExternal, QVariant()), "Intern");
    EXPECT_EQ(FormatConditionValue(FieldId::FldRating, 1), "Gut");
    EXPECT_EQ(FormatConditionValue(DvCond::TimeOfDay, 3590), "1:00");
    // Seconds may also arrive as a double: 50700 / 60 = 845 minutes, which is 14:05.
    EXPECT_EQ(FormatConditionValue(DvCond::TimeOfDay, 50700.0), "14:05");
    EXPECT_EQ(FormatConditionValue(DvCond::TotalEntries, 250), "250");
    EXPECT_EQ(FormatConditionValue(FieldId::FldSubject, QStringLiteral("Rechnung")), "Rechnung");
    EXPECT_EQ(FormatConditionValue(std::nullopt, QStringLiteral("Max")), "Max");
    // Not a number: shown as it is rather than as a made-up time.
    EXPECT_EQ(FormatConditionValue(DvCond::TimeOfDay, QStringLiteral("abends")), "abends");
}

/*
 * Pins the exact strings that item codes and bit masks turn into, down to blanks, separators and
 * hex suffixes. Two table-driven tests run each row through the function stored in it and compare
 * the result with the expected text. The other two call their function directly: one checks
 * category lists, the other the mask test and its sign handling. The tests share no state.
 */
#include "properties/itemformat.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One call with its expected text. The formatters in the tables share the shape QString(qint32),
// so std::function lets a single loop run them all.
struct Case
{
    const char* what;
    std::function<QString(qint32)> fn;
    qint32 value;
    QString expected;
};

} // namespace

// Bits without a name are skipped, but the hex suffix still shows the whole value. 0xFF has eight
// bits set and yields seven names, because 4 has none; -1 yields the same seven and prints as
// unsigned 0xFFFFFFFF. For weekdays, 62 is 2+4+8+16+32, and 62 | 128 is no longer that exact
// value, so it falls back to the list of days.
TEST(ItemFormat, MaskTexts)
{
    const QList<Case> cases = {
        // Access rights: names in table order, hex suffix of the whole value.
        {"rights 0", FormatAccessRights, 0, " (0x0)"},
        {"rights unnamed bit", FormatAccessRights, 4, " (0x4)"},
        {"rights read+write", FormatAccessRights, 3, "Read, Write (0x3)"},
        {"rights all", FormatAccessRights, 0xFF, "Read, Write, Create, Delete, SetOwner, Scan, Modify (0xFF)"},
        {"rights negative", FormatAccessRights, -1, "Read, Write, Create, Delete, SetOwner, Scan, Modify (0xFFFFFFFF)"},
        // Message flags: highest bit first.
        {"flags viewed+received", FormatMessageFlags, 0x108, "Viewed, Received (0x108)"},
        {"flags unnamed only", FormatMessageFlags, 0x1000, " (0x1000)"},
        {"flags all", FormatMessageFlags, -1,
         "UserInhibited, Deleted, Viewed, Changed, Inhibited, Printed, Received, Free (0xFFFFFFFF)"},
        {"flags DE", FormatMessageFlagsDE, 0x108, "Gelesen, Empfangen"},
        {"flags DE hidden", FormatMessageFlagsDE, 0x820, "Vom Benutzer ausgeblendet, Vom System ausblendet"},
        {"flags DE 0", FormatMessageFlagsDE, 0, ""},
        // Attachment flags: "; " between names, no suffix.
        {"attach 0", FormatAttachmentFlags, 0, ""},
        {"attach unnamed", FormatAttachmentFlags, 0x20, ""},
        {"attach 5", FormatAttachmentFlags, 5, "Crypted; Crypted, self extracting"},
        {"attach all", FormatAttachmentFlags, 0x1F,
         "Crypted; Not crypted; Crypted, self extracting; Inline HTML image; Message RFC822 attachment"},
        // Weekdays: Sunday is bit 0; exactly Monday–Friday has its own text.
        {"weekdays workdays", GetWeekdaysText, 62, " Alle Arbeitstage"},
        {"weekdays Sun-Fri", GetWeekdaysText, 63, "So, Mo, Di, Mi, Do, Fr"},
        {"weekdays weekend", GetWeekdaysText, 65, "So, Sa"},
        {"weekdays workdays+unnamed", GetWeekdaysText, 62 | 128, "Mo, Di, Mi, Do, Fr"},
        {"weekdays 0", GetWeekdaysText, 0, ""},
        {"weekdays unnamed", GetWeekdaysText, 128, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.value), c.expected) << c.what;
}

// These codes are matched as whole numbers, not bit by bit. An unlisted code gives an empty name,
// with the hex suffix kept where the function adds one, while GetItemTypeName answers
// DvUnknownItem instead.
TEST(ItemFormat, CodeTexts)
{
    const QList<Case> cases = {
        {"priority high", FormatPriority, 2, "High (0x2)"},
        {"priority normal", FormatPriority, 0, "Normal (0x0)"},
        {"priority unknown", FormatPriority, 7, " (0x7)"},
        {"priority hex", FormatPriority, 26, " (0x1A)"},
        {"priority DE", GetPriorityNameDE, 1, "Niedrig"},
        {"priority DE unknown", GetPriorityNameDE, 3, ""},
        {"type 0", GetItemTypeName, 0, "DvUnknownItem"},
        {"type 13", GetItemTypeName, 13, "DvUnknownItem"},
        {"type -1", GetItemTypeName, -1, "DvUnknownItem"},
        {"type task", GetItemTypeName, 12, "DvTaskItem"},
        {"type note", GetItemTypeName, 1068, "DvNote"},
        {"type document", GetItemTypeName, 1072, "DvDocument"},
        {"type DFML", GetItemTypeName, 2072, "DvDFML"},
        {"recurrence weekly", GetRecurrenceText, 2, "Wöchentlich"},
        {"recurrence monthly", GetRecurrenceText, 3, "Monthly"},
        {"recurrence DE minutely", GetRecurrenceTextDE, 5, "Minütlich"},
        {"recurrence unknown", GetRecurrenceText, 6, ""},
        {"display mode 0", GetDisplayModeText, 0, "Vorgabe (DvDisplayAsDefault)"},
        {"display mode 16", GetDisplayModeText, 16, "Bild (DvDisplayAsPicture)"},
        {"display mode 17", GetDisplayModeText, 17, ""},
        {"task 4", GetTaskStatusText, 4, "Zurückgestellt"},
        {"task 5", GetTaskStatusText, 5, ""},
        {"busy 3", GetBusyStatusText, 3, "Out Of Office"},
        {"busy 4", GetBusyStatusText, 4, ""},
        {"busy DE 2", GetBusyStatusTextDE, 2, "Unter Vorbehalt"},
        {"fixed", GetFixedVariableText, 1, "Fixed"},
        {"fixed DE 2", GetFixedVariableTextDE, 2, ""},
        {"end 1", GetRecurrenceEndText, 1, "Ende nach Anzahl von Wiederholungen"},
        {"end 3", GetRecurrenceEndText, 3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.value), c.expected) << c.what;
}

TEST(ItemFormat, CategoryNames)
{
    // Without a named bit the result is a list holding one empty string, not an empty list.
    EXPECT_EQ(GetCategoryNames(0), QStringList{QString()});
    EXPECT_EQ(GetCategoryNames(0x10000), QStringList{QString()});
    // 0x41 is bit 0 plus bit 6; the names follow from the lowest bit up.
    EXPECT_EQ(GetCategoryNames(0x41), (QStringList{"Presse", "PLZ Bereich 0"}));
    EXPECT_EQ(GetCategoryNames(0x8000 | 0x10), (QStringList{"Einkauf Inland", "PLZ Bereich 9"}));
    // The low sixteen bits carry the names, which is why 0x10000 above counts as none.
    EXPECT_EQ(GetCategoryNames(-1).size(), 16);
}

// Every bit of the mask must be present: 0x104 fails against 0x108 although 0x100 matches. A zero
// mask asks for nothing and is met even by 0.
TEST(ItemFormat, IsFlagSetWidensTheMaskWithItsSign)
{
    EXPECT_TRUE(IsFlagSet(0, 0));
    EXPECT_TRUE(IsFlagSet(-1, 0));
    EXPECT_TRUE(IsFlagSet(0x108, 0x100));
    EXPECT_FALSE(IsFlagSet(0x108, 0x104));
    // A negative 16-bit mask reaches the upper half of the value.
    EXPECT_FALSE(IsFlagSet(0x8000, qint16(-32768)));
    // The mask widens to 0xFFFF8000. This value has all of those bits, while plain 0x8000 lacks
    // the upper sixteen.
    EXPECT_TRUE(IsFlagSet(qint32(0xFFFF8000), qint16(-32768)));
}

/*
 * Tests the model behind the item filter dialog, which keeps one 32-bit mask and derives the check
 * boxes and presets from it. The hidden-items flag is different: the model writes it straight
 * through a reference to the caller's variable. The tests go from mask to boxes, from boxes and
 * presets back to the mask, and then to the rule for when a filter counts as active.
 */
#include "panes/itemfilter.h"
#include "qstring_print.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Throws for an unknown name, so a misspelt box ends the test with an error and does not pick
// another box.
const FilterBox& box(const char16_t* name)
{
    for (const FilterBox& b : FilterBoxes())
        if (QStringView(b.name) == QStringView(name))
            return b;
    throw std::logic_error("no such box");
}

QStringList checkedPresets(const ItemFilterModel& m)
{
    QStringList out;
    for (const FilterPreset& p : FilterPresets())
        if (m.presetChecked(p))
            out << QString::fromUtf16(p.name);
    return out;
}

} // namespace

TEST(ItemFilter, BoxesFollowTheMask)
{
    bool inhibit = true;
    ItemFilterModel m(kStandardItemFilter, inhibit);
    // DvFilter::All: every type shown; state bits 0x1, 0x2, 0x20, 0x40, 0x10000, 0x20000 set, 0x4 clear.
    for (const FilterBox& b : FilterBoxes()) {
        SCOPED_TRACE(QString::fromUtf16(b.name).toStdString());
        const bool expected = b.typeBox || QStringView(b.name) != QStringView(u"FltConclusion");
        EXPECT_EQ(m.boxChecked(b), expected);
    }
    EXPECT_EQ(checkedPresets(m), QStringList{"FltNone"});
    EXPECT_EQ(FilterMaskHex(m.FltMask()), "301FB");
    EXPECT_EQ(FilterMaskHex(DvFilter::MailFaxAddress), "803D5FF");
    EXPECT_FALSE(m.FltChanged());
}

TEST(ItemFilter, PresetsAndBoxes)
{
    struct Case
    {
        quint32 mask;
        const char* preset;
    };
    for (const Case c : {Case{DvFilter::All, "FltNone"}, Case{DvFilter::Normal, "FltDefault"},
                         Case{DvFilter::AddressesOnly, "FltOnlyAddress"}, Case{DvFilter::EMailsOnly, "FltOnlyEMails"},
                         Case{DvFilter::FaxesOnly, "FltOnlyFax"}, Case{DvFilter::MailFaxAddress, "FltOnlyMFA"}}) {
        SCOPED_TRACE(c.preset);
        bool inhibit = true;
        // Starts from a mask that matches no preset, so each choice has to change it and
        // FltChanged must report true.
        ItemFilterModel m(0x12345, inhibit);
        EXPECT_TRUE(checkedPresets(m).isEmpty()); // a mask that equals no preset
        m.choosePreset(c.mask);
        EXPECT_EQ(checkedPresets(m), QStringList{QString::fromLatin1(c.preset)});
        EXPECT_TRUE(m.FltChanged());
    }

    // "Nur Faxe", then the fax box unchecked: no preset, the fax bit set as well.
    bool inhibit = true;
    ItemFilterModel m(kStandardItemFilter, inhibit);
    m.choosePreset(DvFilter::FaxesOnly);
    EXPECT_TRUE(m.boxChecked(box(u"FltFaxItems")));
    // Type boxes work inversely: unchecking one sets its bit, which hides the type. State boxes
    // set their bit when checked.
    m.setBox(box(u"FltFaxItems"), false);
    EXPECT_EQ(m.FltMask(), 0x37FFFu);
    EXPECT_TRUE(checkedPresets(m).isEmpty());
    // Bit 0x4 is already set in 0x37FFF, so checking the box changes nothing.
    m.setBox(box(u"FltConclusion"), true);
    EXPECT_EQ(m.FltMask(), 0x37FFFu);
    // Unchecking a state box clears its bit: 0x37FFF without 0x1 is 0x37FFE.
    m.setBox(box(u"FltError"), false);
    EXPECT_EQ(m.FltMask(), 0x37FFEu);
}

TEST(ItemFilter, UnknownBitsSurvive)
{
    bool inhibit = true;
    // The start value is 0x800701FB. Flipping each box twice must bring back all 32 bits, which
    // fails if a setter rebuilds the mask from the boxes alone.
    const quint32 start = 0x80000000u | 0x40000u | kStandardItemFilter;
    ItemFilterModel m(start, inhibit);
    for (const FilterBox& b : FilterBoxes()) {
        m.setBox(b, !m.boxChecked(b));
        m.setBox(b, !m.boxChecked(b));
    }
    EXPECT_EQ(m.FltMask(), start);
}

TEST(ItemFilter, HiddenBoxActsAtOnceAndReset)
{
    bool inhibit = true;
    {
        ItemFilterModel m(kStandardItemFilter, inhibit);
        m.setHidden(false);
        EXPECT_FALSE(inhibit); // written while the dialog is open: Cancel keeps it
    }
    EXPECT_FALSE(inhibit);
    // A filter is active if the mask differs from the standard one or if hidden items are shown;
    // only the standard mask with inhibit true is inactive.
    EXPECT_TRUE(ItemFilterActive(kStandardItemFilter, inhibit));
    EXPECT_TRUE(ItemFilterActive(DvFilter::Normal, true));
    EXPECT_FALSE(ItemFilterActive(kStandardItemFilter, true));

    // inhibit is still false from the block above, so reset has both values to restore. FltChanged
    // compares with the starting mask, here EMailsOnly.
    ItemFilterModel m(DvFilter::EMailsOnly, inhibit);
    m.reset();
    EXPECT_EQ(m.FltMask(), kStandardItemFilter);
    EXPECT_TRUE(inhibit);
    EXPECT_TRUE(m.FltChanged());
}

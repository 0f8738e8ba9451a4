/*
 * Compares the address format helpers with exact expected results: flag words as digit lists,
 * records as CSV and GroupWise lines, text as quoted-printable, and birthday text read into dates.
 */
#include "common/addressformats.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

TEST(AddressFormats, FlagWordsBecomeSixteenDigits)
{
    // The lowest bit comes first: 5 sets the first and third digits, and of 0x18000 only bit 15
    // shows, since bit 16 has no digit.
    const std::pair<qint32, const char*> cases[] = {
        {5, "1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {0, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {0x18000, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1"},
        {-1, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
    };
    for (const auto& [flags, digits] : cases) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(FlagsToBitString(flags), QString(digits));
        // 16 digits and 15 commas.
        EXPECT_EQ(FlagsToBitString(flags).size(), 31);
    }
}

TEST(AddressFormats, FieldsAreQuotedWithApostrophesForQuotes)
{
    EXPECT_EQ(QuoteCsvField("", true, ";"), ";");
    EXPECT_EQ(QuoteCsvField("a \"b\";c", false, ";"), "\"a 'b';c\"");
    AddrRecord empty;
    // Empty fields get no quotes, so 26 of them leave just the 25 separators.
    EXPECT_EQ(AddrCsvLine(empty, "\t"), QString(25, u'\t'));
    EXPECT_EQ(AddrCsvHeaderLine("\t").count(u'\t'), 25);
    EXPECT_TRUE(AddrCsvHeaderLine("\t").startsWith("\"Anzeigename\"\t\"Fax\""));
    EXPECT_EQ(AddrMapiTags().size(), 26);
    EXPECT_EQ(AddrMapiTags().at(9), u"Straße"_s);
    EXPECT_EQ(AddrTagColumns().size(), 68);
    EXPECT_EQ(NabTagMapLine().size(), 718);
}

TEST(AddressFormats, GroupWiseLineKeepsItsColumnsWhateverTheSeparator)
{
    AddrRecord r;
    r[AddrField::DisplayName] = "A";
    r[AddrField::WebSite] = "http://x";
    const QString line = AddrNabLine(r, ";");
    // A quoted lone comma is a merged pair with both halves empty; that comma stays whatever the
    // separator is.
    EXPECT_TRUE(line.startsWith("\"U\";\"A\";;;\",\";\",\";\",\";"));
    EXPECT_TRUE(line.endsWith(";\"\r\nGeburtstag \r\nVoiceBox \";;;;;;;;;;;\"http://x\""));
    EXPECT_EQ(line.count(u';'), 34);
}

TEST(AddressFormats, QuotedPrintableAndBirthdays)
{
    // The bytes are those of Windows-1252: ß is DF and € is 80.
    EXPECT_EQ(VCardQuotedPrintable(u"Hauptstraße 1"_s), "Hauptstra=DFe 1");
    EXPECT_EQ(VCardQuotedPrintable(u"a=b\r\nc €"_s), "a=3Db=0D=0Ac =80");
    const std::pair<const char*, QDate> cases[] = {
        {"05.03.1961", QDate(1961, 3, 5)},
        {"5.3.61", QDate(1961, 3, 5)},
        {"1.1.05", QDate(2005, 1, 1)},
        {"kein Datum", QDate()},
        {"", QDate()},
        {"31.02.2000", QDate()},
    };
    for (const auto& [text, date] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseBirthday(text), date);
    }
}

} // namespace

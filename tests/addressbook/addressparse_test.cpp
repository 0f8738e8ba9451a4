#include "addressbook/addressimport.h"

#include <gtest/gtest.h>

#include <functional>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

QStringList fields(const QString& line, const QString& sep, int n)
{
    const auto all = SplitCsvLine(line, sep);
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << all[size_t(i)];
    return out;
}

TEST(AddressParse, LineSplitterFollowsItsQuoteRules)
{
    struct Case
    {
        const char* line;
        const char* sep;
        QStringList expected; // the first elements; the rest must be empty
    };
    const Case cases[] = {
        {"a;b;c", ";", {"a", "b", "c"}},
        {"a;;c", ";", {"a", "", "c"}},
        {"\"a\";;\"c\"", ";", {"a", "", "c"}},
        // The character after a closing quote is passed over whatever it is.
        {"\"a\"x;\"b\"", ";", {"a", "", "b"}},
        {"\"a;b\";c", ";", {"a;b", "c"}},
        {"\"a\"\"b\";c", ";", {"a", "b\"", "c"}},
        {"a\"b;c", ";", {"a\"b", "c"}},
        {"\"open;to the end", ";", {"open;to the end"}},
        {"a;b;", ";", {"a", "b", ""}},
        {" a ; b ", ";", {" a ", " b "}},
        {"a\tb", "\t", {"a", "b"}},
        {"a;b", ";;", {"a;b"}},
        {"a;b", "", {"a;b"}},
        {"", ";", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto all = SplitCsvLine(QString::fromUtf8(c.line), QString::fromUtf8(c.sep));
        for (int i = 0; i < 35; ++i)
            EXPECT_EQ(all[size_t(i)], c.expected.value(i)) << "element " << i;
    }
}

/** Every record of a text, each as its elements up to the last non-empty one. */
QList<QStringList> csvRecords(const QString& text, const QString& sep)
{
    QList<QStringList> out;
    CsvRecordReader reader(text, sep);
    std::array<QString, 35> fields;
    while (reader.next(fields)) {
        QStringList r(fields.begin(), fields.end());
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
        out << r;
    }
    return out;
}

TEST(AddressParse, CsvRecordsRunQuotedFieldsAcrossLinesAndUndoubleQuotes)
{
    struct Case
    {
        const char* name;
        const char* text;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        // What the plain splitter does stays: lines, empty lines, the character after a closing quote.
        {"plain lines", "a;b\r\n\"c\";;\"d\"\n\r\ne", {{"a", "b"}, {"c", "", "d"}, {}, {"e"}}},
        {"no record after the last line end", "a\r\n", {{"a"}}},
        {"passed-over character", "\"a\"x;\"b\"\r\n", {{"a", "", "b"}}},
        {"quote inside an unquoted field", "Firma \"A\";x", {{"Firma \"A\"", "x"}}},
        // A lone CR ends a record too ("CSV (Macintosh)"), and a mix of all three line ends reads whole.
        {"lone CR ends a record", "a\rb;c\r\r\n", {{"a"}, {"b", "c"}, {}}},
        {"records all ended by CR",
         "h1;h2\rMeier;Hans\rSchulz;Eva\r",
         {{"h1", "h2"}, {"Meier", "Hans"}, {"Schulz", "Eva"}}},
        {"CR, CR LF and LF mixed", "h\rA;1\r\nB;2\nC;3\rD;4", {{"h"}, {"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        {"CR inside a quoted field is kept", "x;\"a\r\rb\"\r\ry\r", {{"x", "a\r\rb"}, {}, {"y"}}},
        {"stray quote on a CR line", "\"offen;x\rb;c", {{"offen;x"}, {"b", "c"}}},
        // A quoted field runs to its closing quote, keeping the line ends inside as they stand.
        {"field over lines",
         "\"Hauptstr. 1\nHinterhaus\";\"030\"\r\n\"next\"",
         {{"Hauptstr. 1\nHinterhaus", "030"}, {"next"}}},
        {"CR LF inside, closing at the line end", "x;\"a\r\nb\r\n\"\r\ny", {{"x", "a\r\nb\r\n"}, {"y"}}},
        {"field over lines at the end of the text", "\"a\nb\"", {{"a\nb"}}},
        {"separator inside over lines", "\"a;\n;b\";c", {{"a;\n;b", "c"}}},
        // "" inside a quoted field is one quote.
        {"doubled quotes", "\"Firma \"\"Alpha\"\" GmbH\";\"x\";y", {{"Firma \"Alpha\" GmbH", "x", "y"}}},
        {"only a quote", "\"\"\"\";b", {{"\"", "b"}}},
        {"quoted at both ends", "\"\"\"a\"\"\"", {{"\"a\""}}},
        {"empty quoted fields", "\"\";\"\";c", {{"", "", "c"}}},
        {"doubled quote before a line end", "\"a\"\"\nb\";c", {{"a\"\nb", "c"}}},
        {"open on one line with a doubled quote", "\"a\"\"b", {{"a\"b"}}},
        // A stray quote is not followed across lines: its line reads alone, as before.
        {"never closed", "h\r\n\"offen;x\r\nb;c\r\n", {{"h"}, {"offen;x"}, {"b", "c"}}},
        {"closed by the next line's quote", "\"abc;def\r\n\"Meier\";\"x\"\r\n", {{"abc;def"}, {"Meier", "x"}}},
        {"tab separator over lines", "\"a\tb\nc\"\td", {{"a\tb\nc", "d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sep = QString::fromUtf8(c.name).startsWith(u"tab") ? u"\t"_s : u";"_s;
        EXPECT_EQ(csvRecords(QString::fromUtf8(c.text), sep), c.expected);
    }
    // With a separator that never matches, a field over lines closes only at a line end.
    EXPECT_EQ(csvRecords(u"\"a\nb\"\nd"_s, u";;"_s), QList<QStringList>({{"a\nb"}, {"d"}}));
}

TEST(AddressParse, ACharacterBeyondTheBmpAfterAClosingQuoteIsPassedOverWhole)
{
    // "\"a\"😀;b": the character after the closing quote is one, though UTF-16 holds it in two units.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    struct Case
    {
        const char* reader;
        std::function<QStringList(const QString&)> read;
    };
    const Case readers[] = {
        {"SplitCsvLine", [](const QString& l) { return fields(l, u";"_s, 4); }},
        {"CsvRecordReader",
         [](const QString& l) {
             QStringList r = csvRecords(l + u"\r\n"_s, u";"_s).value(0);
             while (r.size() < 4)
                 r << QString();
             return r;
         }},
    };
    const std::pair<QString, QStringList> lines[] = {
        {u"\"a\""_s + emoji + u";b"_s, {u"a"_s, QString(), u"b"_s, QString()}},
        {u"\"a\""_s + emoji + u"\"b\""_s, {u"a"_s, u"b"_s, QString(), QString()}},
        {u"\"a\""_s + emoji, {u"a"_s, QString(), QString(), QString()}},
        // Unquoted, the character is part of its field.
        {emoji + u";\"b\""_s, {emoji, u"b"_s, QString(), QString()}},
    };
    for (const Case& c : readers)
        for (const auto& [line, expected] : lines) {
            SCOPED_TRACE(std::string(c.reader) + " " + line.toStdString());
            EXPECT_EQ(c.read(line), expected);
        }
    // A quote right after the passed-over character opens the next field.
    EXPECT_TRUE(QuoteOpenAtEnd(QString(u"\"a\""_s + emoji + u"\"b;c"_s), u";"_s));
}

TEST(AddressParse, ElementsBeyondTheThirtyFifthAreDropped)
{
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QString::number(i);
    const auto all = SplitCsvLine(many.join(u';'), u";");
    EXPECT_EQ(all[0], "0");
    EXPECT_EQ(all[34], "34");
    EXPECT_EQ(fields("x", ";", 2), QStringList({"x", ""}));
}

TEST(AddressParse, OpenQuoteAtLineEndIsSeen)
{
    EXPECT_TRUE(QuoteOpenAtEnd(u"\"U\",\"A\",\"notes", u","));
    EXPECT_FALSE(QuoteOpenAtEnd(u"\"U\",\"A\",\"notes\"", u","));
    EXPECT_FALSE(QuoteOpenAtEnd(u"a\"b,c", u","));
    EXPECT_FALSE(QuoteOpenAtEnd(u"", u","));
}

TEST(AddressParse, FormatFollowsTheExtensionOnly)
{
    const std::pair<const char*, int> cases[] = {
        {"/a/b.csv", 5},  {"/a/B.CSV", 5}, {"/a/x.y.Csv", 5},  {"/a/b.xls", 6},   {"/a/b.nab", 7},
        {"/a/b.vcf", 8},  {"/a/B.VCF", 8}, {"/a/b.vcard", -1}, {"/a/b.xlsx", -1}, {"/a/b", -1},
        {"/a.csv/b", -1}, {"/a/.qvr", -1}, {"", -1},
    };
    for (const auto& [path, format] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetAddressFileFormat(QString::fromUtf8(path)), format);
    }
}

TEST(AddressParse, BitStringIsTheInverseOfTheFlagDigitsForEveryWord)
{
    for (qint32 word = 0; word < 65536; ++word)
        ASSERT_EQ(BitStringToFlags(FlagsToBitString(word)), word) << word;
}

TEST(AddressParse, ShortAndOddBitStringsAlignToBitFifteen)
{
    const std::pair<const char*, qint32> cases[] = {
        {"", 0},
        {"1", 32768},
        {"1,0", 16384},
        {"0,1", 32768},
        {"2", 65536},
        {"x,y", 0},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", 0},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1", 32768},
        {"1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", 1},
        {"1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0", 5},
        {"-1", -32768},
        // Halving an odd value goes to the even neighbour: 1 × 32768 halved 16 times.
        {"1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", 0},
        {"1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", 0},
        {"32767", 32767 * 32768},
    };
    for (const auto& [text, flags] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BitStringToFlags(QString::fromUtf8(text)), flags);
    }
}

TEST(AddressParse, GroupWiseHeaderMapsItsTags)
{
    const QList<int> own = NabColumnSlots(NabTagMapLine(), u",");
    ASSERT_EQ(own.size(), 34);
    EXPECT_EQ(own[0], AddrField::DisplayName);
    EXPECT_EQ(own[1], AddrField::PhoneBusiness);
    EXPECT_EQ(own[2], -1);
    EXPECT_EQ(own[3], AddrField::Fax);
    EXPECT_EQ(own[22], AddrField::Notes);
    EXPECT_EQ(own[32], -1) << "the first 8000001E item (Inhalt) has no field";
    EXPECT_EQ(own[33], AddrField::WebSite) << "the second one (URL) is the web site";

    struct Case
    {
        const char* name;
        QString header;
        QString sep;
        QList<int> expected; // leading slots; the rest -1
    };
    const Case cases[] = {
        {"lower-case tags match nothing", NabTagMapLine().toLower(), ",", {}},
        {"another separator gives one item", NabTagMapLine(), ";", {}},
        {"items are trimmed and may lack a name", "x, 3A11001E , 3001001E:N", ",", {AddrField::LastName, 0}},
        {"a third 8000001E finds no pair", "x,8000001E,8000001E,8000001E", ",", {-1, AddrField::WebSite, -1}},
        {"later items win the same field", "x,3001001E,3001001E", ",", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> slots = NabColumnSlots(c.header, c.sep);
        for (int i = 0; i < 34; ++i)
            EXPECT_EQ(slots[i], c.expected.value(i, -1)) << "slot " << i;
    }
    // Items after the 34th have no slot but still count as 8000001E items.
    QStringList header{"x"};
    for (int i = 0; i < 40; ++i)
        header << "3A18001E";
    header << "8000001E";
    EXPECT_EQ(NabColumnSlots(header.join(u','), u",").size(), 34);
}

} // namespace

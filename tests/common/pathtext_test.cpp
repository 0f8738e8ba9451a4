/*
 * Pins down the text helpers for paths, names, sizes, dates, ids and colours, mostly with tables
 * of input and expected output. The functions work on the strings they are given, so no folder has
 * to exist and the tests share no state and need no order. The path cases mix native paths with
 * backslash and "VOL:DIR" forms, because the comparison functions must treat different spellings
 * of one place as equal. Number and date texts are expected in German notation.
 */
#include "common/pathtext.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct TextCase
{
    QString in;
    QString out;
};
} // namespace

TEST(PathText, TrailingSeparators)
{
    // An empty text becomes "/", so code that appends a name to an empty folder ends up at the
    // root.
    const TextCase add[] = {
        {u""_s, u"/"_s}, {u"/"_s, u"/"_s}, {u"/daten"_s, u"/daten/"_s}, {u"/daten/"_s, u"/daten/"_s}};
    for (const auto& c : add)
        EXPECT_EQ(AddBackslash(c.in), c.out) << c.in.toStdString();

    const TextCase remove[] = {
        {u"/"_s, u"/"_s}, // the root stays a path
        {u"/daten/"_s, u"/daten"_s},
        {u"/daten//"_s, u"/daten/"_s}, // exactly one
        {u"/daten"_s, u"/daten"_s},
        {u""_s, u""_s},
    };
    for (const auto& c : remove)
        EXPECT_EQ(RemoveBackslash(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(AddSlash(u""_s), u"/"_s);
    // Unlike RemoveBackslash(), this one strips the root's slash too and returns an empty text.
    EXPECT_EQ(RemoveSlash(u"/"_s), u""_s);
    EXPECT_EQ(RemoveSlash(u"a/b/"_s), u"a/b"_s);
}

TEST(PathText, GetParentPath)
{
    // The result keeps its trailing separator, and one on the input is ignored first. The root is
    // its own parent, and a text without a separator comes back as it is, so a loop that climbs
    // upwards has to stop when the result no longer changes.
    const TextCase cases[] = {
        {u"/a/b/"_s, u"/a/"_s}, {u"/a/b"_s, u"/a/"_s},  {u"/a"_s, u"/"_s},
        {u"/"_s, u"/"_s},       {u"name"_s, u"name"_s}, {u""_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetParentPath(c.in), c.out) << c.in.toStdString();
}

TEST(PathText, NormalizeUncPath)
{
    // A text with a backslash or a volume colon gets the "\\" prefix unless it has it already, and
    // every colon becomes a backslash: "SRV\VOL:A:B" turns into "\\SRV\VOL\A\B". A plain name has
    // neither and stays unchanged.
    const TextCase cases[] = {
        {uR"(SRV\VOL:DATA\DORVAN)"_s, uR"(\\SRV\VOL\DATA\DORVAN)"_s},
        {uR"(SRV\VOL:A:B)"_s, uR"(\\SRV\VOL\A\B)"_s},
        {u"VOL:DIR"_s, uR"(\\VOL\DIR)"_s},
        {uR"(srv\vol:dir)"_s, uR"(\\srv\vol\dir)"_s}, // case kept
        {uR"(\\SRV\SHARE\DIR)"_s, uR"(\\SRV\SHARE\DIR)"_s},
        {uR"(DIR\SUB)"_s, uR"(\\DIR\SUB)"_s},
        {uR"(C:\A:B)"_s, uR"(C:\A:B)"_s},   // drive test comes first
        {u"/mnt/a:b/c"_s, u"/mnt/a:b/c"_s}, // a native name may hold ":"
        {u"plain"_s, u"plain"_s},
        {u""_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeUncPath(c.in), c.out) << c.in.toStdString();
}

TEST(PathText, IsOutsidePathComparesComponents)
{
    struct Case
    {
        QString folder;
        QString path;
        bool outside;
    };
    // The second path is outside unless it equals the folder or lies below it. Whole components
    // are compared: "/arc/A10" begins with the text "/arc/A1", but "A10" and "A1" are different
    // names. An empty text on either side counts as not outside.
    const Case cases[] = {
        {u"/arc/A"_s, u"/arc/A"_s, false},
        {u"/arc/A"_s, u"/arc/A/sub"_s, false},
        {u"/arc/A/"_s, u"/arc/A"_s, false}, // trailing separator on one side only
        {u"/arc/A"_s, u"/arc/A/"_s, false},
        {u"/arc/A"_s, u"/ARC/a/Sub"_s, false}, // case is ignored
        {u"/arc//A"_s, u"/arc/A/./x"_s, false},
        {uR"(\\SRV\VOL\ARC\A)"_s, uR"(\\srv\vol\arc\a\sub)"_s, false},
        {uR"(SRV\VOL:ARC)"_s, uR"(\\SRV\VOL\ARC\X)"_s, false}, // NetWare form normalised
        {u""_s, u"/arc/A"_s, false},                           // an unreadable folder refuses the copy
        {u"/arc/A"_s, u""_s, false},
        {u"/arc/A1"_s, u"/arc/A10"_s, true}, // a prefix-named sibling is outside
        {u"/arc/AB"_s, u"/arc/ABC/X"_s, true},
        {u"/arc/A/sub"_s, u"/arc/A"_s, true}, // the parent is outside its child
        {u"/x"_s, u"/y/x"_s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOutsidePath(c.folder, c.path), c.outside)
            << c.folder.toStdString() << " | " << c.path.toStdString();
}

TEST(PathText, IsBelowPathNeedsASeparator)
{
    struct Case
    {
        QString path;
        QString base;
        bool defaultResult;
        bool always;
        bool below;
    };
    // The default is used only when the path does not begin with the base at all. For "/x/yz"
    // against "/x/y" the text matches but no separator follows, so the answer is false even with a
    // default of true. The always flag is checked ahead of everything and accepts equal paths too.
    const Case cases[] = {
        {u"/x/y/z"_s, u"/x/y"_s, false, false, true},
        {u"/X/Y/z/"_s, u"/x/y/"_s, false, false, true},
        {u"/x/y/z"_s, u"/"_s, false, false, true},
        {u"/x/yz"_s, u"/x/y"_s, true, false, false},   // sibling whose name begins with the base
        {u"/x/yz/w"_s, u"/x/y"_s, true, false, false}, // and a folder below that sibling
        {u"/x/y"_s, u"/x/y"_s, true, false, false},    // equal is not below, whatever the default
        {u"/x/y/"_s, u"/x/y"_s, true, false, false},
        {u"/d/q"_s, u"/c/x"_s, true, false, true}, // unrelated: the default
        {u"/d/q"_s, u"/c/x"_s, false, false, false},
        {u"/d/q"_s, u"/c/x"_s, false, true, true}, // always
        {u"/x/y"_s, u"/x/y"_s, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBelowPath(c.path, c.base, c.defaultResult, c.always), c.below)
            << c.path.toStdString() << " | " << c.base.toStdString();
}

TEST(PathText, NormalizeDorvanPath)
{
    // The result is the root's text up to "dorvan", then the word in capitals, then the rest of
    // the path, with everything but that word in lower case.
    EXPECT_EQ(NormalizeDorvanPath(u"/mnt/SRV/Dorvan/Archive/User"_s, u"/mnt/srv/DORVAN/"_s),
              u"/mnt/srv/DORVAN/archive/user"_s);
    // The root's head is kept, the path's head replaced; "dorvan" may sit inside a longer word.
    EXPECT_EQ(NormalizeDorvanPath(u"/other/MyDorvanX/a"_s, u"/Data/Dorvan"_s), u"/data/DORVANx/a"_s);
    // A path without the word cannot be mapped and gives an empty text.
    EXPECT_EQ(NormalizeDorvanPath(u"/mnt/a/b"_s, u"/mnt/srv/dorvan"_s), u""_s);
    // A root without the word is used whole, and no separator is put between it and "DORVAN".
    EXPECT_EQ(NormalizeDorvanPath(u"/x/dorvan/a"_s, u"/opt/srv"_s), u"/opt/srvDORVAN/a"_s);
}

TEST(PathText, MatchFileNamePattern)
{
    struct Case
    {
        QString name;
        QString pattern;
        bool match;
    };
    // Name and pattern are split at the dots and must have the same number of parts; then the
    // first two parts are compared, ignoring case. "*" thus covers one part only: it matches
    // "readme" but not "readme.txt". An empty pattern matches everything, even an empty name.
    const Case cases[] = {
        {u"Design.INI"_s, u"*.ini"_s, true},
        {u"a.b.ini"_s, u"*.ini"_s, false}, // part counts differ
        {u"readme"_s, u"*"_s, true},
        {u"readme.txt"_s, u"*"_s, false},
        {u"readme"_s, u"*.*"_s, false},
        {u"ab.txt"_s, u"ab?.txt"_s, true}, // "?" also stands for a missing character
        {u"abc.txt"_s, u"ab?.txt"_s, true},
        {u"abcd.txt"_s, u"ab?.txt"_s, false},
        {u"abc.txt"_s, u"ab.txt"_s, false},
        {u"ab.txt"_s, u"abc.txt"_s, false},
        {u"a.b.c"_s, u"*.*.x"_s, true}, // third parts are not compared
        {u"Bericht.HTM"_s, u"b*.h?m"_s, true},
        {u"anything.at.all"_s, u""_s, true},
        {u""_s, u""_s, true},
        {u""_s, u"*"_s, false}, // an empty name has no parts
        {u"a."_s, u"*."_s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchFileNamePattern(c.name, c.pattern), c.match)
            << c.name.toStdString() << " ~ " << c.pattern.toStdString();
}

TEST(PathText, StripHashSegment)
{
    // A "#" opens a segment only at the start of the text or right after a separator. The segment
    // up to the closing "#" is dropped and the text before it kept, so "Mail\#Intern#Eingang"
    // becomes "Mail\Eingang".
    const TextCase cases[] = {
        {uR"(Mail\#Intern#Eingang)"_s, uR"(Mail\Eingang)"_s},
        {u"Mail/#Intern#Eingang"_s, u"Mail/Eingang"_s},
        {u"#System#Papierkorb"_s, u"Papierkorb"_s},
        {uR"(Mail\#Eingang)"_s, u"Eingang"_s}, // no closing "#": the head goes as well
        {u"#Eingang"_s, u"Eingang"_s},
        {u"A#B#C"_s, u"A#B#C"_s}, // "#" after a letter opens nothing
        {u"Eingang"_s, u"Eingang"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripHashSegment(c.in, false, false), c.out) << c.in.toStdString();
    // The third argument true keeps the text as it is, unless the second is true as well, as the
    // next line shows.
    EXPECT_EQ(StripHashSegment(u"#System#Papierkorb"_s, false, true), u"#System#Papierkorb"_s);
    EXPECT_EQ(StripHashSegment(u"#System#Papierkorb"_s, true, true), u"Papierkorb"_s);
}

TEST(PathText, FormatByteSize)
{
    struct Case
    {
        // A double holds the sizes beyond 32 bits used below, such as 3221225472, without loss.
        double size;
        QString format;
        QString text;
    };
    // Each unit begins exactly at its power of 1024, and below 1024 the number stands alone. One
    // byte less than a megabyte is 1048575 / 1024 = 1023,999 KB, shown with a dot for the
    // thousands. An empty format gives three decimals, so 1233925 / 1048576 = 1,1768 becomes
    // "1,177 MB"; the format "0.00" gives two.
    const Case cases[] = {
        {0, {}, u"0"_s},
        {1023, {}, u"1023"_s},
        {1024, {}, u"1,000 KB"_s},
        {1048575, {}, u"1.023,999 KB"_s},
        {1048576, {}, u"1,000 MB"_s},
        {1233925, {}, u"1,177 MB"_s},
        {1073741824.0, {}, u"1,000 GB"_s},
        {3221225472.0, {}, u"3,000 GB"_s},
        {1536, u"0.00"_s, u"1,50 KB"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.size, c.format), c.text) << c.size;
}

TEST(PathText, FormatDateText)
{
    // This exact moment stands for "no date" and gives an empty text. One second later is already
    // a real value and is written out.
    EXPECT_EQ(FormatDateText(QDateTime(QDate(1970, 1, 1), QTime(0, 0))), u""_s);
    EXPECT_EQ(FormatDateText(QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1))), u"01.01.1970 00:00:01"_s);
    EXPECT_EQ(FormatDateText(QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9))), u"05.03.2004 14:07:09"_s);
    // A time of midnight is left out, so an entry made exactly at 00:00:00 looks like a date
    // without a time.
    EXPECT_EQ(FormatDateText(QDateTime(QDate(2004, 3, 5), QTime(0, 0))), u"05.03.2004"_s);
}

TEST(PathText, CodesAndIds)
{
    // Codes without a name, including negative ones, come back as their decimal number and not as
    // an empty text.
    const std::pair<qint32, QString> types[] = {{0, u"Fax"_s}, {2, u"EMail"_s}, {3, u"DMail"_s}, {4, u"VoiceMail"_s},
                                                {7, u"SMS"_s}, {1, u"1"_s},     {-5, u"-5"_s}};
    for (const auto& [type, name] : types)
        EXPECT_EQ(GetMsgTypeName(type), name);

    EXPECT_EQ(FormatHexId(31), u"0000001F"_s);
    EXPECT_EQ(FormatHexId(0), u"00000000"_s);
    // Negative ids are shown as their 32-bit two's complement, so the text has eight digits here
    // too.
    EXPECT_EQ(FormatHexId(-1), u"FFFFFFFF"_s);
    EXPECT_EQ(FormatHexId(0x7ABCDEF0), u"7ABCDEF0"_s);

    // Only 1 counts as checked; testing for "not zero" would wrongly accept the third state, 2.
    EXPECT_TRUE(CheckToBool(1));
    EXPECT_FALSE(CheckToBool(2)); // a grayed box
}

TEST(PathText, TranslateColor)
{
    // Stands in for the system colours: index 5 has its own colour and every other index shares a
    // second one, so a wrong index is noticed.
    auto palette = [](quint32 index) { return index == 5 ? 0x00FFEEDDu : 0x00123456u; };
    // A top byte of 0x80 marks a palette reference, and the low part is the index: 0x80000005 asks
    // for entry 5, 0x8000000F for entry 15.
    EXPECT_EQ(TranslateColor(0x80000005u, palette), 0x00FFEEDDu);
    EXPECT_EQ(TranslateColor(0x8000000Fu, palette), 0x00123456u);
    EXPECT_EQ(TranslateColor(0x000000FFu, palette), 0x000000FFu); // plain red stays
    EXPECT_EQ(TranslateColor(0x01000005u, palette), 0x01000005u); // other top bytes stay too
}

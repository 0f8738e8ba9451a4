#include "platform/text/cp1252.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace Qt::StringLiterals;

TEST(Cp1252, AllBytesRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = Cp1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Cp1252::encode(text), all);
    // Undefined bytes read as the C1 control of the same value.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text[b].unicode(), b);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
}

TEST(Cp1252, EveryByteReadsAsTheCLibraryReadsTheCodePage)
{
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "iconv has no WINDOWS-1252";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        char in = static_cast<char>(b);
        char* inp = &in;
        size_t inLeft = 1;
        char out[4];
        char* outp = out;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 2;
        // Where the code page defines nothing, the byte keeps its value as a C1 control.
        const char16_t expected =
            defined ? static_cast<char16_t>(static_cast<uchar>(out[0]) | (static_cast<uchar>(out[1]) << 8))
                    : static_cast<char16_t>(b);
        EXPECT_EQ(Cp1252::decode(QByteArray(1, in)), QString(QChar(expected)));
    }
    iconv_close(cd);
}

TEST(Cp1252, Substitutions)
{
    EXPECT_EQ(Cp1252::encode(u"Grüße à Élan €"), QByteArray("Gr\xFC\xDF"
                                                            "e \xE0 \xC9lan \x80"));
    EXPECT_EQ(Cp1252::encode(u"Łódź"), QByteArray("?\xF3"
                                                  "d?"));
    // In a page every character beyond ASCII is a reference, those of the code page too.
    EXPECT_EQ(Cp1252::encodeHtml(u"Łódź €"), QByteArray("&#321;&#243;d&#378; &#8364;"));
    EXPECT_EQ(Cp1252::encodeHtml(QString::fromUcs4(U"a\U0001F600b")), QByteArray("a&#128512;b"));
    EXPECT_EQ(Cp1252::ansiCode(U'€'), 128);
    EXPECT_EQ(Cp1252::ansiCode(U'Ł'), 63);
    EXPECT_EQ(Cp1252::ansiCode(U'A'), 65);
}

TEST(Cp1252, LongAsciiRunsBetweenOtherCharactersKeepEveryByteInItsPlace)
{
    // ASCII after the first other character goes in runs: runs longer than one piece, a run up to
    // the end, a surrogate pair and a lone surrogate between them. Checked against one character
    // at a time.
    const QString ascii = QString(600, u'x') + u"<a href=\"y\">"_s;
    struct Case
    {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"umlaut first", u"ü"_s + ascii + u"ß"_s + ascii},
        {"run to the end", u"Grüße "_s + ascii},
        {"pair and lone surrogate", u"é"_s + QString::fromUcs4(U"\U0001F600") + ascii + QChar(0xDC00) + u"z"_s},
        {"other characters only", u"ÄÖÜ€"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray html, page;
        for (qsizetype i = 0; i < c.text.size(); ++i) {
            const char32_t cp = Cp1252::codePointAt(c.text, i);
            html += cp < 0x80 ? QByteArray(1, char(cp)) : "&#" + QByteArray::number(quint32(cp)) + ';';
            page += cp < 0x80 ? QByteArray(1, char(cp)) : QByteArray(1, char(Cp1252::ansiCode(cp)));
        }
        EXPECT_EQ(Cp1252::encodeHtml(c.text), html);
        EXPECT_EQ(Cp1252::encode(c.text), page);
    }
}

TEST(Cp1252, UnmarkedTextIsUtf8OnlyWhenItsBytesAreUtf8BeyondAscii)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {"UTF-8", "J\xC3\xB6rg M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", u"Jörg Müller € 😀"},
        {"Windows-1252", "J\xF6rg M\xFCller \x80", u"Jörg Müller €"},
        {"ASCII", "Joerg Mueller;1", u"Joerg Mueller;1"},
        {"empty", "", u""},
        // A letter before a symbol of the code page is valid UTF-8, and reads as its character.
        {"Windows-1252 letter and symbol", "\xC3\xA9", u"é"},
        {"UTF-8 cut at the end", "M\xC3\xBCller \xC3", u"MÃ¼ller Ã"},
        {"overlong", "\xC0\xAF ok", u"À¯ ok"},
        {"surrogate", "\xED\xA0\x80", u"í\u00A0€"},
        {"beyond Unicode", "\xF4\x90\x80\x80", u"ô\u0090€€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Cp1252::decodeUnmarked(c.bytes), QString::fromUtf16(c.text));
    }
}

TEST(Cp1252, UnmarkedTextIsDecidedByItsFirstLineBeyondAscii)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char16_t* text;
        QList<qsizetype> ansiLines;
        bool utf8Lines;
        QList<qsizetype> utf8LikeLines;
    };
    const Case cases[] = {
        // Three cards in UTF-8 and one appended by a program that writes Windows-1252.
        {"one Windows-1252 line among UTF-8",
         "J\xC3\xB6rg\r\nZo\xC3\xAB\r\n\xC5\x81ukasz\r\nWei\xDF\r\n",
         u"Jörg\r\nZoë\r\nŁukasz\r\nWeiß\r\n",
         {4},
         true,
         {}},
        // A tool with a byte limit cut "Müller" after the first byte of its "ü".
        {"a line cut inside a character", "J\xC3\xB6rg\nM\xC3\nZo\xC3\xAB", u"Jörg\nMÃ\nZoë", {2}, true, {}},
        // A header in the code page shows what the file is: "NESCAFÉ®" and "Ã¤rger" are valid UTF-8 by chance.
        {"code-page header before lines that read as UTF-8",
         "Stra\xDF"
         "e\r\nNESCAF\xC9\xAE Service\r\n\xC3\xA4rger\r\n",
         u"Straße\r\nNESCAFÉ® Service\r\nÃ¤rger\r\n",
         {},
         false,
         {2, 3}},
        {"lone CR ends a line", "Wei\xDF\r\xC3\xA9t\xC3\xA9\r", u"Weiß\rÃ©tÃ©\r", {}, false, {2}},
        {"ASCII lines are neither", "a\r\nWei\xDF\r\nb\r\n\xE4", u"a\r\nWeiß\r\nb\r\nä", {}, false, {}},
        {"UTF-8 throughout", "J\xC3\xB6rg\r\n\xF0\x9F\x98\x80", u"Jörg\r\n😀", {}, true, {}},
        {"ASCII throughout", "a\r\nb", u"a\r\nb", {}, false, {}},
        // A mark inside a line is a character of it.
        {"mark inside", "x\n\xEF\xBB\xBFJ\xC3\xB6rg\n\xFC", u"x\n\uFEFFJörg\nü", {3}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cp1252::UnmarkedText read = Cp1252::decodeUnmarkedLines(c.bytes);
        EXPECT_EQ(read.text, QString::fromUtf16(c.text));
        EXPECT_EQ(read.ansiLines, c.ansiLines);
        EXPECT_EQ(read.utf8Lines, c.utf8Lines);
        EXPECT_EQ(read.utf8LikeLines, c.utf8LikeLines);
        EXPECT_EQ(Cp1252::decodeUnmarked(c.bytes), read.text);
    }
}

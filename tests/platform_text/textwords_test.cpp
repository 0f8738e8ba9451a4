// The house's one rule of words: what it makes of a word, and of every character there is, the same
// as the export's page makes in a browser.
#include "platform/text/textwords.h"

#include "headless_chromium.h"
#include "qstring_print.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each text is read twice, once by words() as a whole and once by the Reader word by word, since
// the second forms come from the Reader.
TEST(TextWords, AWordFoldsAsTheRuleSays)
{
    struct Case
    {
        QString text;
        QStringList words, plain; ///< plain: the second forms, where a word has one
    } cases[] = {
        {u"Müller MÜLLER Mu\u0308ller"_s, {u"mueller"_s, u"mueller"_s, u"mueller"_s}, {u"muller"_s}},
        {u"Straße STRAẞE Poet"_s, {u"strasse"_s, u"strasse"_s, u"poet"_s}, {}},
        {u"ΚΩΣΤΑΣ Κώστας"_s, {u"κωστασ"_s, u"κωστασ"_s}, {}},
        {u"İstanbul IŞIK ışık"_s, {u"istanbul"_s, u"isik"_s, u"isik"_s}, {}},
        {u"µm ſ ﬁnden ｶﾞｲﾄﾞ ①"_s, {u"μm"_s, u"s"_s, u"finden"_s, u"ガイド"_s, u"1"_s}, {}},
        // Marks stay with their letter; code points, not UTF-16 units.
        {u"ज़रूरत, مُحَمَّد; สวัสดี 𠮷野家"_s,
         {u"ज\u093Cरूरत"_s, u"مُحَمَّد"_s.normalized(QString::NormalizationForm_C), u"สวัสดี"_s, u"𠮷野家"_s},
         {}},
        // Signs part words; a mark alone is none.
        {u"a-b x.y ¨ \u0301 a\u0301b 3½"_s, {u"a"_s, u"b"_s, u"x"_s, u"y"_s, u"ab"_s, u"31"_s, u"2"_s}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextWords::words(c.text), c.words);
        QStringList plain;
        // plain() is empty for a word without a second form: "Straße" gives only "strasse",
        // "Müller" gives "mueller" and also "muller".
        TextWords::Reader r(c.text);
        while (r.next())
            if (!r.plain().isEmpty())
                plain << r.plain().toString();
        // The three spellings of Müller each give "muller", so the list is cut to one before it is
        // compared with the case.
        plain.removeDuplicates();
        EXPECT_EQ(plain, c.plain);
    }
    // foldText keeps blanks and signs such as "(" and "-" where words() would part the text.
    EXPECT_EQ(TextWords::foldText(u"NEAR( Müller-Straße"_s), u"near( mueller-strasse"_s);
    // With true it writes the second form, "muller" for "mueller"; ß is "ss" either way.
    EXPECT_EQ(TextWords::foldText(u"NEAR( Müller-Straße"_s, true), u"near( muller-strasse"_s);
    // The first character takes two UTF-16 units and the second one, so a count of units instead
    // of code points would stop after the first.
    EXPECT_EQ(TextWords::firstCodePoints(u"𠮷野家"_s, 2), u"𠮷野"_s);
}

TEST(TextWords, EveryCharacterFoldsToWordsThatFoldToThemselves)
{
    // So a folded query, read by the tokenizer again, stays what it was.
    int checked = 0;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        // Surrogates are no characters of their own, and which code points are unassigned depends
        // on the Unicode tables of the Qt in use.
        if ((c >= 0xD800 && c < 0xE000) || QChar::category(c) == QChar::Other_NotAssigned)
            continue;
        for (const QString& w : TextWords::words(QString::fromUcs4(&c, 1))) {
            ++checked;
            // A sign gives no word and skips this loop; a character that gives several has each of
            // them folded again.
            ASSERT_EQ(TextWords::words(w), QStringList{w}) << "U+" << std::hex << unsigned(c);
            ASSERT_TRUE(TextWords::isWord(w)) << "U+" << std::hex << unsigned(c);
        }
    }
    // Without this count the test would also pass if words() returned nothing at all.
    EXPECT_GT(checked, 100000);
}

// The program's words and the page's are made from one list of texts and compared index by index,
// so both lists must keep its order.
TEST(TextWords, ThePagesScriptMakesTheSameWordsOfEveryCharacterAndOfMixedSequences)
{
    QStringList texts, expected;
    for (char32_t c = 0x80; c < 0x110000; ++c)
        if ((c < 0xD800 || c >= 0xE000) && QChar::category(c) != QChar::Other_NotAssigned)
            texts << QString::fromUcs4(&c, 1);
    // Letters, marks and signs that compose, fold or part words in the program's shortcuts and not.
    const char32_t pool[] = {U'a',   U'U',   U'e',   U' ',   U'.',   U'<',   U'=',    U'>',   0x301,  0x308,
                             0x327,  0x338,  0x345,  0x3099, 0xE4,   0xC4,   0xDF,    0x1E9E, 0x3A3,  0x3C2,
                             0x1F80, 0x130,  0x131,  0x1100, 0x1161, 0x11A8, 0xAC00,  0x3131, 0x314F, 0x2026,
                             0x201E, 0x2122, 0xB5,   0x17F,  0xFB01, 0xFF76, 0xFF9E,  0x304B, 0x915,  0x93C,
                             0x94D,  0x644,  0x64E,  0x651,  0xE2A,  0xE31,  0x20BB7, 0xBD,   0x2460, 0x1C80,
                             0x13A0, 0xAB70, 0x1EA1, 0x212B, 0x2126, 0xB47,  0xB3E,   0x3D2,  0x3D3};
    // The seed is fixed, so each run builds the same sequences and a failure can be repeated.
    QRandomGenerator random(95);
    for (int n = 0; n < 20000; ++n) {
        std::u32string mixed;
        // bounded(8) gives 0 to 7, so a sequence has one to eight code points.
        for (int k = 1 + random.bounded(8); k > 0; --k)
            mixed += pool[random.bounded(int(std::size(pool)))];
        texts << QString::fromStdU32String(mixed);
    }
    // A text without words still adds an empty string, which keeps the indexes of both lists in
    // step.
    for (const QString& t : texts)
        expected << TextWords::words(t).join(u' ');
    QTemporaryDir dir;
    // The script lies beside the page because the page names it by a relative path.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOX_INSTALL_DIR "/Designs/suche.js"), dir.filePath(u"suche.js"_s)));
    QFile page(dir.filePath(u"seite.html"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><meta charset=\"utf-8\"><pre id=\"aus\"></pre><script src=\"suche.js\"></script><script>"
               "var texts = ");
    // As escapes: no text of the list ends the script element, and none is read as markup.
    QByteArray json = QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
    page.write(json.replace("<", "\\u003c"));
    page.write(";\ndocument.getElementById('aus').textContent = JSON.stringify(texts.map(function (t) {"
               " return window.moxSuchWoerter(t).join(' '); }));\n</script>");
    // Closing writes out what is still buffered; the browser reads the file from disk next.
    page.close();
    const auto dom = dumpDom(page.fileName());
    if (!dom)
        GTEST_SKIP() << "chromium is missing";
    // The dumped page has "<" in text as "&lt;", so the first "<" after the opening tag ends the
    // result.
    static const QRegularExpression aus(u"<pre id=\"aus\">([^<]*)</pre>"_s);
    QString got = aus.match(*dom).captured(1);
    // "&amp;" must come last: a text "&lt;" arrives as "&amp;lt;" and would otherwise be unescaped
    // twice, to "<".
    got.replace(u"&quot;"_s, u"\""_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
    const QJsonArray words = QJsonDocument::fromJson(got.toUtf8()).array();
    // If the page's script fails, the array is empty or short; the start of the page is then
    // printed, and the loop below never reads past an end.
    ASSERT_EQ(words.size(), texts.size()) << dom->left(2000).toStdString();
    int differ = 0;
    // Every difference is counted, but only the first 20 are printed.
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words.at(i).toString() != expected[i] && ++differ <= 20)
            ADD_FAILURE() << "\"" << texts[i].toStdString() << "\": program \"" << expected[i].toStdString()
                          << "\", page \"" << words.at(i).toString().toStdString() << '"';
    EXPECT_EQ(differ, 0);
}

} // namespace

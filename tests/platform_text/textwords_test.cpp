// The house's one rule of words: what it makes of a word, and of every character there is, the same
// as the export's page makes in a browser.
#include "platform/text/textwords.h"

#include "headless_chromium.h"
#include "qstring_print.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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
        TextWords::Reader r(c.text);
        while (r.next())
            if (!r.plain().isEmpty())
                plain << r.plain().toString();
        plain.removeDuplicates();
        EXPECT_EQ(plain, c.plain);
    }
    EXPECT_EQ(TextWords::foldText(u"NEAR( Müller-Straße"_s), u"near( mueller-strasse"_s);
    EXPECT_EQ(TextWords::foldText(u"NEAR( Müller-Straße"_s, true), u"near( muller-strasse"_s);
    EXPECT_EQ(TextWords::firstCodePoints(u"𠮷野家"_s, 2), u"𠮷野"_s);
}

TEST(TextWords, EveryCharacterFoldsToWordsThatFoldToThemselves)
{
    // So a folded query, read by the tokenizer again, stays what it was.
    int checked = 0;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || QChar::category(c) == QChar::Other_NotAssigned)
            continue;
        for (const QString& w : TextWords::words(QString::fromUcs4(&c, 1))) {
            ++checked;
            ASSERT_EQ(TextWords::words(w), QStringList{w}) << "U+" << std::hex << unsigned(c);
            ASSERT_TRUE(TextWords::isWord(w)) << "U+" << std::hex << unsigned(c);
        }
    }
    EXPECT_GT(checked, 100000);
}

TEST(TextWords, ThePagesScriptMakesTheSameWordsOfEveryCharacter)
{
    QStringList expected;
    QJsonArray codes;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || QChar::category(c) == QChar::Other_NotAssigned)
            continue;
        codes << double(c);
        expected << TextWords::words(QString::fromUcs4(&c, 1)).join(u' ');
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOX_INSTALL_DIR "/Designs/suche.js"), dir.filePath(u"suche.js"_s)));
    QFile page(dir.filePath(u"seite.html"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><meta charset=\"utf-8\"><pre id=\"aus\"></pre><script src=\"suche.js\"></script><script>"
               "var codes = ");
    page.write(QJsonDocument(codes).toJson(QJsonDocument::Compact));
    page.write(";\ndocument.getElementById('aus').textContent = JSON.stringify(codes.map(function (c) {"
               " return window.moxSuchWoerter(String.fromCodePoint(c)).join(' '); }));\n</script>");
    page.close();
    const auto dom = dumpDom(page.fileName());
    if (!dom)
        GTEST_SKIP() << "chromium is missing";
    static const QRegularExpression aus(u"<pre id=\"aus\">([^<]*)</pre>"_s);
    QString json = aus.match(*dom).captured(1);
    json.replace(u"&quot;"_s, u"\""_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&amp;"_s, u"&"_s);
    const QJsonArray got = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(got.size(), codes.size()) << dom->left(2000).toStdString();
    int differ = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got.at(i).toString() != expected[i] && ++differ <= 20)
            ADD_FAILURE() << "U+" << std::hex << unsigned(codes.at(i).toDouble()) << ": program \""
                          << expected[i].toStdString() << "\", page \"" << got.at(i).toString().toStdString() << '"';
    EXPECT_EQ(differ, 0);
}

} // namespace

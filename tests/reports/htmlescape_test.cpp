#include "reports/htmlescape.h"

#include "qstring_print.h"

#include <QList>

#include <gtest/gtest.h>

TEST(HtmlEscape, TextToHtml)
{
    struct Case
    {
        QString in;
        bool lineBreaks;
        QString out;
    };
    const QList<Case> cases = {
        {"a & b", false, "a&nbsp;&amp;&nbsp;b"},
        {"<Ä>", false, "&lt;&Auml;&gt;"},
        {"äöüÖÜß", false, "&auml;&ouml;&uuml;&Ouml;&Uuml;&szlig;"},
        {"x\r\ny", true, "x<BR>y"},
        {"x\r\ny", false, "x\r\ny"},
        {"x\ny\rz", true, "x\ny\rz"}, // only the pair is a line break
        {"x\r\r\n", true, "x\r<BR>"},
        {"1 < 2 > 0 & ©\r\n", true, "1&nbsp;&lt;&nbsp;2&nbsp;&gt;&nbsp;0&nbsp;&amp;&nbsp;&copy;<BR>"},
        {QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b"),
         false,
         QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b")},
        {"a&nbsp;b", false, "a&amp;nbsp;b"},
        {"&auml;", false, "&amp;auml;"},
        {"say \"hi\"", false, "say&nbsp;&quot;hi&quot;"},
        {"it's", false, "it's"},
        {"©  x", false, "&copy;&nbsp;&nbsp;x"},
        {"€ é Å Ł", false, "€&nbsp;é&nbsp;Å&nbsp;Ł"},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToHtml(c.in, c.lineBreaks), c.out) << c.in.toStdString();
}

TEST(HtmlEscape, NarrowFilters)
{
    EXPECT_EQ(EscapeUmlauts(u"Größe <B>&</B>"), "Gr&ouml;&szlig;e <B>&</B>");
    EXPECT_EQ(EscapeUmlauts(u"€ é"), "€ é");
    EXPECT_EQ(EscapeAngleBrackets(u"<a>&"), "&lt;a&gt;&");
    EXPECT_EQ(EscapeHtmlData(u"Müller & Söhne <a@b> \"q\" 'x'"),
              "Müller &amp; Söhne &lt;a@b&gt; &quot;q&quot; &#39;x&#39;");
    EXPECT_EQ(EscapeHtmlData(u"Zentrale Süd"), "Zentrale Süd"); // clean text unchanged
    EXPECT_EQ(HtmlAttributeText(u"a'b c"), "a&#39;b&nbsp;c");
    EXPECT_EQ(PercentEncodeHrefSegment(u"100% #1?\"x\" 'y'.htm"), "100%25%20%231%3F%22x%22%20%27y%27.htm");
    // Beyond ASCII: the UTF-8 bytes of the file name.
    EXPECT_EQ(PercentEncodeHrefSegment(u"Doku €_001 Ä.htm"), "Doku%20%E2%82%AC_001%20%C3%84.htm");
}

// The filters that hand back clean text shared check long texts in blocks: a character to escape
// is found wherever it lies, also at a block's edge, and a clean text comes back as it is.
TEST(HtmlEscape, SharedFiltersFindACharacterAnywhereInALongText)
{
    const QString clean = QString(u"Archive/Ebene 1"_qs).repeated(6); // 90 characters
    for (const QChar special : {QChar(u'&'), QChar(u'<'), QChar(u'\''), QChar(u'ä'), QChar(u'ß')}) {
        for (const qsizetype at : {0, 31, 32, 33, 63, 64, 89}) {
            SCOPED_TRACE(QString(special).toStdString() + " at " + std::to_string(at));
            QString text = clean;
            text[at] = special;
            EXPECT_EQ(EscapeHtmlDataOf(text), EscapeHtmlData(text));
            EXPECT_EQ(EscapeUmlautsOf(text), EscapeUmlauts(text));
        }
    }
    const QString shared = EscapeHtmlDataOf(clean);
    EXPECT_EQ(shared.constData(), clean.constData()); // not copied
    EXPECT_EQ(EscapeUmlautsOf(u"Größe"_qs), "Gr&ouml;&szlig;e");
}

// Cutting escaped text never leaves half an entity and counts an entity as one character.
TEST(HtmlEscape, CutNeverSplitsAnEntity)
{
    const QList<QString> texts = {"a & b <c> \"d\" Größe", "&&&&", "plain text", "Ä", "x&nbsp;y"};
    for (const QString& text : texts) {
        for (qsizetype n = 0; n <= text.size() + 1; ++n)
            EXPECT_EQ(CutHtmlText(TextToHtml(text, false), n), TextToHtml(text.left(n), false))
                << text.toStdString() << " n=" << n;
    }
    EXPECT_EQ(CutHtmlText(u"a&amp;", 1), "a");
    EXPECT_EQ(CutHtmlText(u"a & b", 3), "a &"); // a bare "&" is a character of its own
    // A lone high surrogate is one character; the entity after it stays whole.
    EXPECT_EQ(CutHtmlText(u"\xD800&amp;b", 2), QString(QString(QChar(0xD800)) + u"&amp;"));
}

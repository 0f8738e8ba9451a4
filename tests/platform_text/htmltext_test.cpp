// The one reader of HTML as text, checked against Python's html.unescape (HTML5's rules for text).
#include "platform/text/htmltext.h"

#include "qstring_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

/** What Python's html.unescape makes of each text; empty when Python is missing. */
QStringList pythonUnescape(const QStringList& texts)
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        return {};
    QProcess p;
    p.start(python, {u"-c"_s, u"import html, json, sys\n"
                              u"print(json.dumps([html.unescape(t) for t in json.load(sys.stdin)]))"_s});
    p.write(QJsonDocument(QJsonArray::fromStringList(texts)).toJson());
    // json.load reads until its input ends, so the channel has to be closed; otherwise Python
    // keeps waiting and the call below runs into its timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out << v.toString();
    return out;
}

/** Every name of HTML5's table, from Python's own copy of it. */
QStringList pythonEntityNames()
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(u"python3"_s),
            {u"-c"_s, u"import html.entities, json\nprint(json.dumps(sorted(html.entities.html5)))"_s});
    // Without python3 the program path is empty, the process does not start and waitForFinished()
    // returns false, so a missing interpreter also ends in an empty list.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out << v.toString();
    return out;
}

TEST(HtmlText, EveryReferenceReadsAsPythonsHtml5ReaderReadsIt)
{
    const QStringList names = pythonEntityNames();
    if (names.isEmpty())
        GTEST_SKIP() << "python3 missing";
    // The keys of the table include the closing ';', and old names stand in it a second time
    // without one: "amp" and "amp;" are two entries.
    ASSERT_EQ(names.size(), 2231);
    QStringList texts;
    // Each name alone and before a letter, so a name without its ';' is read only where HTML5 does.
    for (const QString& name : names)
        texts << u"x&"_s + name + u"y"_s << u"&"_s + name;
    // An unknown name may still begin with an old one: "&notit;" reads as "¬it;", because "not" is
    // the longest known start.
    texts << u"Fran&ccedil;ois Se&ntilde;ora Mu&ntilde;oz na&iuml;v"_s << u"&amp;lt; &amp;amp;"_s
          << u"&notin; &notit; &not &noti"_s << u"&#252;&#xFC;&#XfC &#0; &#x110000; &#xD800; &#128; &#150;"_s
          << u"&#; &#x; &# &; & &unbekannt; &AMP &ampx &AMPamp;"_s << u"&#128512;&#x1D504;&Afr;&NotEqualTilde;"_s
          << u"&CounterClockwiseContourIntegral; &CounterClockwiseContourIntegralx;"_s
          << u"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; &ampaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"_s;
    const QStringList expected = pythonUnescape(texts);
    // pythonUnescape() returns an empty list on failure; stopping here keeps expected[i] in the
    // loop from reading past its end.
    ASSERT_EQ(expected.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_EQ(HtmlText::decodeReferences(texts[i]), expected[i]);
    }
}

TEST(HtmlText, InAnAttributeAnOldNameWithoutItsSemicolonBeforeALetterOrEqualsIsText)
{
    // The second argument selects the attribute rules. "&copy=2" stays as written because '='
    // follows the bare name, while "&copy 2" is read because a blank follows. With its ';' a name
    // is read whatever comes next. The result is not read again, so "&amp;lt;" ends as "&lt;".
    const std::pair<QString, QString> cases[] = {
        {u"?a=1&copy=2"_s, u"?a=1&copy=2"_s},
        {u"?a=1&copyx"_s, u"?a=1&copyx"_s},
        {u"&copy;=2"_s, u"©=2"_s},
        {u"&copy 2"_s, u"© 2"_s},
        {u"java&Tab;script&colon;alert(1)"_s, u"java\tscript:alert(1)"_s},
        {u"&amp;lt;"_s, u"&lt;"_s},
    };
    for (const auto& [raw, value] : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(HtmlText::decodeReferences(raw, true), value);
    }
}

TEST(HtmlText, TheTextIsWhatABrowserShows)
{
    // Each block tag gives one blank, so "</p><p>" leaves two. A script leaves one blank per tag
    // and drops its content, even a '</p>' in a string. A comment leaves nothing, but a doctype or
    // "<?" leaves a blank. A '<' before a blank or digit is text, and a '>' in quotes does not end
    // its tag. References are decoded without making new tags: "&lt;b&gt;" stays visible as "<b>".
    const std::pair<QString, QString> cases[] = {
        {u"<p>Fran&ccedil;ois, Se&ntilde;ora Mu&ntilde;oz</p><p>na&iuml;v</p>"_s, u" François, Señora Muñoz  naïv "_s},
        // A word marked in part stays one word; a block or a line break parts words.
        {u"<b>W</b>ichtig Mü<span class=\"x\">ll</span>er<a href=\"#\">link</a>s"_s, u"Wichtig Müllerlinks"_s},
        {u"eins<br>zwei<div>drei</div>vier<td>fünf"_s, u"eins zwei drei vier fünf"_s},
        {u"a<script>if (a<b) x = '</p>';</script>b<style>p{}</style>c<title>Titel</title>d"_s, u"a  b  c  d"_s},
        {u"x<!-- verborgen -->y <!DOCTYPE html>z<?xml version=\"1.0\"?>"_s, u"xy  z "_s},
        {u"3 < 4 > 2 <3 a</ b"_s, u"3 < 4 > 2 <3 a"_s},
        {u"<img alt=\"a>b\" src=x>Text<a title='1 > 0'>mehr</a>"_s, u" Textmehr"_s},
        {u"&lt;b&gt;kein Tag&lt;/b&gt; &amp;lt;"_s, u"<b>kein Tag</b> &lt;"_s},
        {u"<SCRIPT type=x>geheim</SCRIPT>offen"_s, u"  offen"_s},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(HtmlText::toText(html), text);
    }
}

} // namespace

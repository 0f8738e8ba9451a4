// The query language: what a typed text means, and that nothing the user types becomes FTS5 syntax.
#include "search/searchindex.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each case lists all fields of the query, so a text that wrongly fills a second field fails as
// well. The expected texts are in folded form: small letters, ü as ue, ß as ss.
TEST(SearchQuery, TextsParseToWordsPhrasesFiltersAndDates)
{
    struct Case
    {
        QString text;
        QStringList words, phrases;
        QString from, to;
        // Both ends belong to the range: a single day such as 3.2.2024 gives the same date for
        // since and until.
        QDate since, until; // invalid: open
    };
    // A typed star stays in the word, and several spaces within a phrase become one. The filter
    // names are read in either case, while an unknown one, as in a:b, leaves the whole text a
    // plain word.
    const Case cases[] = {
        {u"Rechnung"_s, {u"rechnung"_s}, {}, {}, {}, {}, {}},
        {u"  MÜLLER   Straße "_s, {u"mueller"_s, u"strasse"_s}, {}, {}, {}, {}, {}},
        {u"Rechn*"_s, {u"rechn*"_s}, {}, {}, {}, {}, {}},
        {u"Café naïve"_s, {u"cafe"_s, u"naive"_s}, {}, {}, {}, {}, {}},
        {u"\"Grüße aus  Köln\" angebot"_s, {u"angebot"_s}, {u"gruesse aus koeln"_s}, {}, {}, {}, {}},
        {u"von:Müller an:\"Anna Admin\""_s, {}, {}, u"mueller"_s, u"anna admin"_s, {}, {}},
        {u"VON:kunde@example.invalid"_s, {}, {}, u"kunde@example.invalid"_s, {}, {}, {}},
        {u"datum:2024-01-01..2024-03-31"_s, {}, {}, {}, {}, QDate(2024, 1, 1), QDate(2024, 3, 31)},
        {u"datum:..2024-03-31"_s, {}, {}, {}, {}, {}, QDate(2024, 3, 31)},
        {u"datum:2024-01-01.."_s, {}, {}, {}, {}, QDate(2024, 1, 1), {}},
        {u"datum:3.2.2024"_s, {}, {}, {}, {}, QDate(2024, 2, 3), QDate(2024, 2, 3)},
        {u"lieferung von:kunde datum:2024-06-01.. \"bitte prüfen\""_s,
         {u"lieferung"_s},
         {u"bitte pruefen"_s},
         u"kunde"_s,
         {},
         QDate(2024, 6, 1),
         {}},
        // FTS5's own syntax is plain text here; signs alone are no word.
        {u"NEAR( a - b OR"_s, {u"near("_s, u"a"_s, u"b"_s, u"or"_s}, {}, {}, {}, {}, {}},
        {u"a:b"_s, {u"a:b"_s}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SearchQuery q;
        ASSERT_TRUE(parseSearchQuery(c.text, q).has_value());
        EXPECT_EQ(q.words, c.words);
        EXPECT_EQ(q.phrases, c.phrases);
        EXPECT_EQ(q.from, c.from);
        EXPECT_EQ(q.to, c.to);
        // An end left open is an unset optional. It turns into an invalid QDate here, which equals
        // the {} of the case.
        EXPECT_EQ(q.since.value_or(QDate()), c.since);
        EXPECT_EQ(q.until.value_or(QDate()), c.until);
    }
}

// A text that can't be parsed gives an error and an empty query. A blank text gives an empty query
// too, but as a success, so a caller can't tell the two apart by the query alone.
TEST(SearchQuery, NonsenseGetsAGermanErrorAndAnEmptyTextAnEmptyQuery)
{
    // Each text fails for a reason of its own: month 13 is no date, a range may be valid in both
    // dates yet run backwards, and ".." alone leaves both ends open.
    const std::pair<QString, QString> cases[] = {
        {u"datum:2024-13-01"_s, u"kein gültiges Datum"_s},
        {u"datum:gestern"_s, u"kein gültiges Datum"_s},
        {u"datum:2024-03-01..2024-01-01"_s, u"Anfang nach dem Ende"_s},
        {u"datum:.."_s, u"fehlt ein Datum"_s},
        {u"von:"_s, u"fehlt ein Name"_s},
        {u"an:\"\""_s, u"fehlt ein Name"_s},
        {u"\"offen"_s, u"Anführungszeichen"_s},
        {u"- ( )"_s, u"kein Wort"_s},
    };
    for (const auto& [text, told] : cases) {
        SCOPED_TRACE(text.toStdString());
        SearchQuery q;
        // The query starts with an old word, so the check for emptiness below proves that a failed
        // parse clears it. Otherwise a caller could go on searching for the old text.
        q.words << u"alt"_s;
        const auto r = parseSearchQuery(text, q);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().text.contains(told)) << r.error().text.toStdString();
        EXPECT_TRUE(q.isEmpty()) << "a failed parse leaves no query behind";
    }
    SearchQuery q;
    ASSERT_TRUE(parseSearchQuery(u"   "_s, q).has_value());
    EXPECT_TRUE(q.isEmpty());
}

// Words and filters become quoted strings with a star behind the quotes, which FTS5 reads as a
// prefix search. Phrases get no star, and the parts are joined with AND.
TEST(SearchQuery, TheMatchExpressionQuotesEveryTypedText)
{
    // "rechn*" and "rechn" come out alike, since the typed star is dropped and each word gets one
    // anyway. A typed OR ends up in quotes as the word "or", so only the ANDs put between the
    // words act as operators. Dates have no part in the expression, so a date alone gives an empty
    // one.
    const std::pair<QString, QString> cases[] = {
        {u"rechnung"_s, u"\"rechnung\"*"_s},
        {u"rechn* müller"_s, u"\"rechn\"* AND \"mueller\"*"_s},
        {u"\"bitte prüfen\""_s, u"\"bitte pruefen\""_s},
        {u"von:kunde an:lager"_s, u"{sender} : \"kunde\"* AND {recipients} : \"lager\"*"_s},
        {u"NEAR(a OR -b) x:y"_s, u"\"near(a\"* AND \"or\"* AND \"-b)\"* AND \"x:y\"*"_s},
        {u"datum:2024-01-01.."_s, QString()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        SearchQuery q;
        ASSERT_TRUE(parseSearchQuery(text, q).has_value());
        EXPECT_EQ(searchMatchExpression(q), expected);
    }
    // A quote inside a word is doubled, as FTS5 reads a quote in a string.
    SearchQuery q;
    // The word is set directly, because to the parser a typed quote marks a phrase.
    q.words << u"a\"b"_s;
    EXPECT_EQ(searchMatchExpression(q), u"\"a\"\"b\"*"_s);
}

// The lookup has three answers. A list replaces the prefix search by those exact words, joined
// with OR; nullopt keeps the prefix search; an empty list means that nothing can match, and the
// whole expression becomes nullopt. That differs from the empty expression of a query with dates
// only.
TEST(SearchQuery, AWordTheIndexKnowsFewWordsForGoesInAsThoseWords)
{
    // The lookup gets the word folded and without its star: "Rechn*" arrives as "rechn".
    const SearchTermExpansion expand = [](const QString& w) -> std::optional<QStringList> {
        if (w == u"rechn")
            return QStringList{u"rechnung"_s, u"rechnungen"_s};
        if (w == u"a")
            return std::nullopt; // too many
        return QStringList{};
    };
    SearchQuery q;
    ASSERT_TRUE(parseSearchQuery(u"Rechn* a von:a"_s, q).has_value());
    EXPECT_EQ(searchMatchExpression(q, expand), u"(\"rechnung\" OR \"rechnungen\") AND \"a\"* AND {sender} : \"a\"*"_s);
    // "rechn" has two words, but the terms are joined with AND, so the empty list for "unbekannt"
    // decides for the whole query.
    ASSERT_TRUE(parseSearchQuery(u"rechn unbekannt"_s, q).has_value());
    EXPECT_EQ(searchMatchExpression(q, expand), std::nullopt) << "a word no entry has finds nothing";
}

// foldSearchText() spells ü as ue, foldPlain() reduces it to u; otherwise both fold alike. A typed
// "mueller" thus meets Müller in the first form and "muller" in the second, while a text written
// Mueller is the same in both.
TEST(SearchFold, UmlautsSharpSCaseAndAccentsMeetInOneForm)
{
    // The columns are the text, its foldSearchText() form and its foldPlain() form.
    const std::tuple<QString, QString, QString> cases[] = {
        {u"Müller"_s, u"mueller"_s, u"muller"_s},
        {u"MÜLLER"_s, u"mueller"_s, u"muller"_s},
        {u"Mu\u0308ller"_s, u"mueller"_s, u"muller"_s}, // u and a combining diaeresis
        {u"Straße"_s, u"strasse"_s, u"strasse"_s},
        {u"STRAẞE"_s, u"strasse"_s, u"strasse"_s},
        {u"Änderung Öl Über"_s, u"aenderung oel ueber"_s, u"anderung ol uber"_s},
        {u"Crème brûlée"_s, u"creme brulee"_s, u"creme brulee"_s},
        {u"Mueller"_s, u"mueller"_s, u"mueller"_s},
    };
    for (const auto& [text, spelled, plain] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(foldSearchText(text), spelled);
        EXPECT_EQ(foldPlain(text), plain);
    }
}

TEST(SearchFold, HtmlGivesTheTextABrowserShows)
{
    // Paragraph, script and style tags each leave a space, so a dropped script leaves two: "a  b".
    // Bold tags and comments leave nothing. Entities are decoded once, so "&amp;lt;" ends as
    // "&lt;" and not as "<"; an unknown entity and a lone "<" stay as typed.
    const std::pair<QString, QString> cases[] = {
        // A word set in part in bold, or parted by a comment, is one word on the screen.
        {u"<p>Gr&uuml;&szlig;e aus <b>K</b>&ouml;ln</p>"_s, u" Grüße aus Köln "_s},
        {u"a<script>var x = 'geheim';</script>b"_s, u"a  b"_s},
        {u"<style>p { color: red }</style>Text"_s, u"  Text"_s},
        {u"x<!-- verborgen -->y"_s, u"xy"_s},
        {u"&#252;&#xFC; &amp; &unbekannt; 3 < 4"_s, u"üü & &unbekannt; 3 < 4"_s},
        {u"Fran&ccedil;ois Se&ntilde;ora Mu&ntilde;oz na&iuml;v &amp;lt;"_s, u"François Señora Muñoz naïv &lt;"_s},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(htmlSearchText(html), text);
    }
}

} // namespace

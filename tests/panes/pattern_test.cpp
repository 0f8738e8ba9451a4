/*
 * Checks the wildcard search and the list functions that find and select rows. The search is
 * tested with a fixed table and with random texts against a slow recursive matcher that serves as
 * the reference. The list functions run on two small hand-made panes, one of archives and messages
 * and one of files. Positions in texts and rows count from 1; a failed text search gives 0 and a
 * failed row search -1.
 */
#include "panes/listrows.h"
#include "panes/pattern.h"
#include "qstring_print.h"
#include "table_rows.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Reference: a plain recursive matcher over the same language.
bool refMatch(QStringView t, QStringView p)
{
    if (p.isEmpty())
        return t.isEmpty();
    // A star either matches nothing and is dropped, or takes one character and stays in the
    // pattern for the rest.
    if (p[0] == u'*')
        return refMatch(t, p.mid(1)) || (!t.isEmpty() && refMatch(t.mid(1), p));
    if (t.isEmpty())
        return false;
    if (p[0] == u'[') {
        // Without a closing bracket the code falls through to the plain comparison, so [2 finds
        // itself in Budget[2. An empty pair [] has no members and matches nothing.
        const qsizetype close = p.indexOf(u']', 1);
        if (close > 0) {
            QStringView body = p.mid(1, close - 1);
            bool neg = body.startsWith(u'!');
            if (neg)
                body = body.mid(1);
            bool in = false;
            for (qsizetype j = 0; j < body.size();) {
                QChar lo = body[j], hi = lo;
                // A range needs a character on both sides of the hyphen. In [a-] nothing follows
                // it, so a and the hyphen are two single members; a reversed range such as [c-a]
                // is swapped.
                if (j + 2 < body.size() && body[j + 1] == u'-') {
                    hi = body[j + 2];
                    j += 3;
                } else {
                    ++j;
                }
                if (hi < lo)
                    std::swap(lo, hi);
                in = in || (t[0] >= lo && t[0] <= hi);
            }
            // Negation flips the result. Either way the brackets use up exactly one character of
            // the text.
            return in != neg && refMatch(t.mid(1), p.mid(close + 1));
        }
    }
    bool ok = p[0] == u'?' || (p[0] == u'#' ? t[0].isDigit() : t[0] == p[0]);
    return ok && refMatch(t.mid(1), p.mid(1));
}

// Tries each start from the left and each length, and returns the first start that matches, plus
// 1. An empty text has no start, so even a star gives 0 there.
qsizetype refFirst(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return 0;
    const QString t = text.toLower(), p = pattern.toLower();
    for (qsizetype k = 0; k < t.size(); ++k)
        for (qsizetype len = 0; k + len <= t.size(); ++len)
            if (refMatch(QStringView(t).mid(k, len), p))
                return k + 1;
    return 0;
}

} // namespace

TEST(Pattern, Table)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        // Position of the first match, counted from 1, or 0 for none: nung begins at the fifth
        // character of Rechnung.
        qsizetype pos;
    } cases[] = {
        {"Rechnung 2004", "nung", 5},
        {"Rechnung 2004", "NUNG", 5},
        {"Rechnung", "*", 1},
        {"", "*", 0},
        {"abc", "", 0},
        {"x1y2", "#", 2},
        {"abc", "[b-c]", 2},
        {"abc", "[!a]", 2},
        {"aaa", "[!a]", 0},
        {"Budget[2", "[2", 7},
        {"a[b", "[", 2},
        {"a]b", "]", 2},
        {"Projekt Q3", "q#", 9},
        {"Angebot", "g?b", 3},
        {"Angebot", "a*t", 1},
        {"a-b", "[a-]", 1},
        {"zebra", "[c-a]", 3},
        {"Mail von Max", "m*x", 1},
        {"Über", "ü", 1},
        {"test", "[]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(FindPatternPosition(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), 1), c.pos);
    }
    // Mode 0 compares exactly.
    EXPECT_EQ(FindPatternPosition(u"Rechnung"_s, u"RECH"_s, 0), 0);
    EXPECT_EQ(FindLastPatternPosition(u"abcabc"_s, u"bc"_s, 1), 5);
    EXPECT_TRUE(MatchLikePattern(u"a[b"_s, u"a[b"_s));
}

TEST(Pattern, AgreesWithBruteForceOnRandomTexts)
{
    // The fixed seed repeats the same 4000 pairs on each run, so a failure can be reproduced.
    QRandomGenerator rng(4711);
    // Few characters, with brackets, hyphen and exclamation mark among them, make matches and odd
    // bracket forms frequent.
    const QString alphabet = u"aAb1-[]!"_s;
    const QString patternChars = u"ab1*?#[]!-A"_s;
    auto pick = [&](const QString& from, int maxLen) {
        QString s;
        // The upper bound is exclusive, so the + 1 lets the full length occur; length 0 covers
        // empty texts and patterns.
        const int n = rng.bounded(maxLen + 1);
        for (int i = 0; i < n; ++i)
            s += from[rng.bounded(from.size())];
        return s;
    };
    for (int i = 0; i < 4000; ++i) {
        const QString text = pick(alphabet, 9);
        const QString pattern = pick(patternChars, 5);
        SCOPED_TRACE(QString(text + u" / "_s + pattern).toStdString());
        ASSERT_EQ(FindPatternPosition(text, pattern, 1), refFirst(text, pattern));
    }
}

namespace {

// Rows hold key, caption and tag. One message has an empty caption, and the last row is an archive
// placed after the messages, to show that a search stops at the end of its block.
TableRows archivePane()
{
    TableRows t;
    t.rows = {{u"T1I0"_s, u"[..]"_s, u".."_s},
              {u"T2I8A"_s, u"EINGANG"_s, u"/srv/dorvan/Eingang"_s},
              {u"T2I16S"_s, u"Projekte"_s, u"/srv/dorvan/Projekte"_s},
              {u"T3I24"_s, u"Rechnung März"_s, u"R1"_s},
              {u"T3I32"_s, u""_s, u"R2"_s},
              {u"T3I40"_s, u"Mahnung"_s, u"R3"_s},
              {u"T2I48A"_s, u"spät"_s, u"/srv/dorvan/spaet"_s}};
    return t;
}

// Here the first column is the path or file name and the key comes last, the reverse of the
// archive pane.
TableRows filePane()
{
    TableRows t;
    t.files = true;
    t.rows = {{u".."_s, u" [..]"_s, u"T1I0"_s},
              {u"/d/Briefe/"_s, u"Briefe"_s, u"T2I4"_s},
              {u"briefe.txt"_s, u"briefe.txt"_s, u"T3I8"_s},
              {u"Bericht.TXT"_s, u"Bericht.TXT"_s, u"T3I12"_s},
              {u"README"_s, u"README"_s, u"T3I16"_s},
              {u"a.tar.gz"_s, u"a.tar.gz"_s, u"T3I20"_s}};
    return t;
}

} // namespace

TEST(ListRows, FindsIgnoreCaseAndStopAtTheNextBlock)
{
    TableRows a = archivePane();
    EXPECT_EQ(FindItemByText(a, u"Eingang"_s), 2);
    EXPECT_EQ(FindItemByTag(a, u"/SRV/DORVAN/projekte"_s), 3);
    EXPECT_EQ(FindItemByText(a, u"spät"_s), -1); // listed after a message row
    EXPECT_EQ(FindItemByText(a, u"[..]"_s), -1);

    TableRows f = filePane();
    // Adds a file with the same name as the folder, as row 4; the folder search must still give
    // row 2.
    f.rows.insert(3, TableRows::Row{u"Briefe"_s, u"Briefe"_s, u"T3I30"_s});
    EXPECT_EQ(FindFSFolderItem(f, u"/D/briefe/"_s), 2);
    EXPECT_EQ(FindFSFolderItemByText(f, u"README"_s), -1);
    EXPECT_EQ(FindFSFileItemContaining(f, u"TXT"_s), 3);
    EXPECT_EQ(FindFSFileItemContaining(f, u""_s), 3);
    // The search ignores case but must leave the caller's string as it was.
    QString asked = u"Eingang"_s;
    FindItemByText(a, asked);
    EXPECT_EQ(asked, u"Eingang"_s);
}

TEST(ListRows, ResetSelection)
{
    TableRows a = archivePane();
    a.rows[3].selected = a.rows[5].selected = true;
    ResetViewSelection(a, false);
    EXPECT_TRUE(a.selected().isEmpty());
    EXPECT_EQ(a.toolbarUpdates, 0);
    ResetViewSelection(a, true);
    EXPECT_EQ(a.selected(), QList<int>{1});
    EXPECT_EQ(a.toolbarUpdates, 1);
    TableRows empty;
    // An empty list has no row to select, yet the toolbar is still updated once.
    ResetViewSelection(empty, true);
    EXPECT_EQ(empty.toolbarUpdates, 1);
}

TEST(ListRows, SelectByPattern)
{
    struct Case
    {
        const char* pattern;
        bool select;
        QList<int> before;
        // Row that is current before the call, 0 for none. It loses its selection first, so in the
        // third case row 2 drops out, while in the second it stays.
        int current;
        QList<int> after;
    } cases[] = {
        {"*", true, {}, 0, {4, 6}},            // the empty subject is never matched
        {"NUNG", true, {2}, 0, {2, 4, 6}},     // archive rows keep their selection
        {"m*", true, {2}, 2, {4, 6}},          // the current row is deselected first
        {"", true, {4}, 4, {}},                // an empty pattern only deselects the current row
        {"mahn", false, {2, 4, 6}, 0, {2, 4}}, // reducing
        {"[r", true, {}, 0, {}},               // malformed: matches "[r" literally, stops nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TableRows a = archivePane();
        // Positions count from 1 and the vector from 0, hence the - 1.
        for (int p : c.before)
            a.rows[p - 1].selected = true;
        a.cur = c.current;
        SelectItemsByPattern(a, c.select, QString::fromUtf8(c.pattern));
        EXPECT_EQ(a.selected(), c.after);
    }
}

TEST(ListRows, SelectFilesByPattern)
{
    struct Case
    {
        const char* pattern;
        // A lone star picks just README, which has no extension, while an empty pattern picks all
        // files but no folder. The pattern a.tar.zip picks row 6, a.tar.gz, although the last
        // parts differ.
        QList<int> after;
    } cases[] = {
        {"*.*", {3, 4}}, {"*", {5}}, {"*.txt", {3, 4}}, {"a.tar.zip", {6}}, {"readm?", {5}}, {"", {3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TableRows f = filePane();
        SelectFSItemsByPattern(f, true, QString::fromUtf8(c.pattern));
        EXPECT_EQ(f.selected(), c.after);
    }
}

TEST(ListRows, TypeAhead)
{
    EXPECT_EQ(TypeAheadText(97), u"a"_s); // numpad 1 gives the character of its code
    EXPECT_EQ(TypeAheadText('M'), u"m"_s);
    EXPECT_EQ(TypeAheadText('5'), u"5"_s);

    TableRows a = archivePane();
    a.rows[5].selected = true;
    a.cur = 4;
    a.rows[3].selected = true;
    // Looks for a caption that begins with the text: row 4 merely contains an m, so row 6 is
    // found, and it replaces the old selection.
    EXPECT_EQ(SearchViewItem(a, u"m"_s), 6);
    EXPECT_EQ(a.selected(), QList<int>{6});
    EXPECT_EQ(a.toolbarUpdates, 1);

    struct Case
    {
        const char* text;
        int found;
    } cases[] = {{"E", 2}, {"", 1}, {"xyz", -1}, {"nung", -1}, {"rechnung m", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TableRows t = archivePane();
        EXPECT_EQ(SearchViewItem(t, QString::fromUtf8(c.text)), c.found);
    }
    TableRows f = filePane();
    // The caption of the first row begins with a space, so typing a space leads there. In a file
    // pane the toolbar isn't updated.
    EXPECT_EQ(SearchViewItem(f, u" "_s), 1);
    EXPECT_EQ(f.toolbarUpdates, 0);
}

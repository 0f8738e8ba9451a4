#include "platform/fs/winwildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(WinWildcard, MatchesAsTheWindowsSearchDoes)
{
    const struct
    {
        const char16_t* pattern;
        const char16_t* name;
        bool expected;
        int options = WinWildcard::NoOptions;
    } cases[] = {
        {u"*.*", u"anything", true},
        {u"*.*", u"a.b.c", true},
        {u"*", u".hidden", true},
        {u"*.txt", u"A.TXT", true},
        {u"*.txt", u"a.txt.bak", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a?c", u"abbc", false},
        {u"0000001A.*", u"0000001a.dat", true},
        {u"0000001A.*", u"0000001A", true}, // a trailing ".*" also matches no extension
        {u"0000001A.*", u"0000001AB", false},
        {u"0000001A.*", u"0000001A.x.y", true},
        {u"0000001A*.*", u"0000001A_2.eml", true},
        {u"0000001A*.*", u"0000001AB", true},
        {u"X.*", u"X", true},
        {u"X", u"X.txt", false},
        {u"0000001A.$*", u"0000001A.$MIME", true}, // "$" is literal
        {u"0000001A.$*", u"0000001A.MIME", false},
        {u"0000001A.$*", u"0000001A", false},
        {u"*.htm", u"index.html", false},
        {u"*.htm", u"index.html", true, WinWildcard::ShortNameExtensions},
        {u"*.htm", u"index.htmx", true, WinWildcard::ShortNameExtensions},
        {u"*.htm", u"index.ht", false, WinWildcard::ShortNameExtensions},
        {u"*.html", u"index.htm", false, WinWildcard::ShortNameExtensions},
        {u"*.htm", u"INDEX.HTM", true, WinWildcard::ShortNameExtensions},
        {u"ümlaut*", u"ÜMLAUT.txt", true},
        {u"*a*b*", u"xxaxxbxx", true},
        {u"*a*b", u"xxaxxbxxc", false},
    };
    for (const auto& c : cases) {
        const QString p = QString::fromUtf16(c.pattern);
        const QString n = QString::fromUtf16(c.name);
        EXPECT_EQ(WinWildcard::match(p, n, c.options), c.expected)
            << p.toStdString() << " vs " << n.toStdString() << " options " << c.options;
    }
}

} // namespace

#include "platform/fs/treepath.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TreePath, NormalFormAndKey)
{
    const struct
    {
        const char16_t* in;
        const char16_t* text;
        const char16_t* key;
    } cases[] = {
        {u"", u"", u""},
        {u"/", u"/", u"/"},
        {u"//", u"/", u"/"},
        {u"\\", u"/", u"/"},
        {u"/Srv/Dorvan", u"/Srv/Dorvan", u"/srv/dorvan"},
        {u"/Srv/Dorvan/", u"/Srv/Dorvan", u"/srv/dorvan"},
        {u"/Srv/Dorvan///", u"/Srv/Dorvan", u"/srv/dorvan"},
        {u"\\Srv\\Dorvan\\", u"/Srv/Dorvan", u"/srv/dorvan"},
        {u"/srv\\Dorvan/\\", u"/srv/Dorvan", u"/srv/dorvan"},
        {u"/Ärger/STRASSE", u"/Ärger/STRASSE", u"/ärger/strasse"},
        {u"user/ABC/", u"user/ABC", u"user/abc"},
        // Only the ends: what lies between is the kernel's to resolve.
        {u"/a//b/./c/../d", u"/a//b/./c/../d", u"/a//b/./c/../d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.in).toStdString());
        const TreePath p(QString::fromUtf16(c.in));
        EXPECT_EQ(p.text(), QString::fromUtf16(c.text));
        EXPECT_EQ(p.key(), QString::fromUtf16(c.key));
        EXPECT_EQ(p.isAbsolute(), TreePath::isAbsolute(QString::fromUtf16(c.in)));
    }
}

TEST(TreePath, LexicalFormTakesOutDotsAndDoubleSlashes)
{
    const struct
    {
        const char16_t* in;
        const char16_t* text;
    } cases[] = {
        {u"/a//b/./c/../D/", u"/a/b/D"}, {u"\\a\\b\\..", u"/a"}, {u"/a/..", u"/"}, {u"/A/b/../..", u"/"}, {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.in).toStdString());
        const TreePath p = TreePath::lexical(QString::fromUtf16(c.in));
        EXPECT_EQ(p.text(), QString::fromUtf16(c.text));
        EXPECT_EQ(p.key(), QString::fromUtf16(c.text).toCaseFolded());
    }
}

TEST(TreePath, TrailingSlashesAsTextOnly)
{
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u"/a/b//"_s), u"/a/b"_s);
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u"///"_s), u"/"_s);
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u""_s), u""_s);
    // For the kernel "\" is a letter: kept unless asked for.
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u"/a\\b\\"_s), u"/a\\b\\"_s);
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u"C:\\a\\/\\"_s, TreePath::SlashOrBackslash), u"C:\\a"_s);
    EXPECT_EQ(TreePath::withoutTrailingSlashes(u"\\\\"_s, TreePath::SlashOrBackslash), u"\\"_s);
}

TEST(TreePath, EqualityAndHashAgree)
{
    const QStringList spellings = {u"/Srv/Archive/X"_s, u"/srv/archive/x/"_s, u"\\SRV\\ARCHIVE\\X"_s,
                                   u"/srv/ARCHIVE/x//"_s};
    QSet<TreePath> seen;
    for (const QString& s : spellings) {
        SCOPED_TRACE(s.toStdString());
        EXPECT_EQ(TreePath(s), TreePath(spellings.first()));
        EXPECT_EQ(qHash(TreePath(s), 7), qHash(TreePath(spellings.first()), 7));
        seen.insert(TreePath(s));
    }
    EXPECT_EQ(seen.size(), 1);
    // Equal exactly when the texts compare equal without regard to case.
    for (const auto& [a, b] : {std::pair{u"/a/ß"_s, u"/A/ẞ"_s},
                               {u"/a/ss"_s, u"/a/ß"_s},
                               {u"/a/b"_s, u"/a/b/c"_s},
                               {u"/a/b"_s, u"/a/b."_s}}) {
        SCOPED_TRACE(QString(a + u" " + b).toStdString());
        EXPECT_EQ(TreePath(a) == TreePath(b), a.compare(b, Qt::CaseInsensitive) == 0);
    }
    EXPECT_NE(TreePath(u"/a/../b"_s), TreePath(u"/b"_s));
    EXPECT_EQ(TreePath::lexical(u"/a/../b"_s), TreePath(u"/b"_s));
}

TEST(TreePath, PlaceAgainstABase)
{
    const struct
    {
        const char16_t* path;
        const char16_t* base;
        bool below, in;
        std::optional<const char16_t*> relative;
    } cases[] = {
        {u"/Arc/x", u"/arc", true, true, u"x"},         {u"/arc/X/y/", u"/ARC/", true, false, u"X/y"},
        {u"/arc", u"/arc/", false, false, u""},         {u"/arcade", u"/arc", false, false, std::nullopt},
        {u"/ar", u"/arc", false, false, std::nullopt},  {u"/x", u"/", true, true, u"x"},
        {u"/x/y", u"/", true, false, u"x/y"},           {u"/", u"/", false, false, u""},
        {u"/arc//x", u"/arc", true, false, u"/x"}, // as written: the kernel's "//" stays
        {u"user/ABC/1", u"user/abc", true, true, u"1"}, {u"user", u"user/abc", false, false, std::nullopt},
        {u"/x", u"", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const TreePath path(QString::fromUtf16(c.path)), base(QString::fromUtf16(c.base));
        SCOPED_TRACE(QString(path.text() + u" by " + base.text()).toStdString());
        EXPECT_EQ(path.isBelow(base), c.below);
        EXPECT_EQ(path.isIn(base), c.in);
        EXPECT_EQ(path.isWithin(base), c.below || path == base);
        const auto rel = path.relativeTo(base);
        ASSERT_EQ(rel.has_value(), c.relative.has_value());
        if (rel) {
            EXPECT_EQ(*rel, QString::fromUtf16(*c.relative));
        }
    }
}

} // namespace

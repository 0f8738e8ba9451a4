/*
 * Checks IsUserArchive against a demo tree, in which users own folders named by their ID below the
 * users' folder. Modes 1 to 3 are asked with the report options left alone, mode 0 with options
 * written into the context before each call. The fixture puts the demo server's session into that
 * context; without it no folder is recognized.
 */
#include "common/appcontext.h"
#include "common/userarchive.h"

#include <QDir>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"

namespace {

struct UserArchive : DemoFixture
{
    void SetUp() override
    {
        // Must come first, since srv and tree are read right after it.
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        users = tree.archiveRoot + u"/user"_qs;
    }
    AppContext ctx;
    QString users;
};

} // namespace

TEST_F(UserArchive, ModesByFolder)
{
    // Bernd is 0000001B; 0000FFFE and oldstuff are nobody's.
    const struct
    {
        // Mode 1 takes a user's folder and what lies below, mode 2 the folder itself, mode 3 the
        // users' folder. A trailing slash makes "/0000001b/" count as below, yet "/" is still the
        // users' folder.
        const char* suffix;
        bool mode1, mode2, mode3;
    } cases[] = {
        {"/0000001b", true, true, false},   {"/0000001B/in", true, false, false}, {"/0000001b/", true, false, false},
        {"/0000fffe", false, false, false}, {"/oldstuff", false, false, false},   {"", false, false, true},
        {"/", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString path = users + QString::fromUtf8(c.suffix);
        EXPECT_EQ(IsUserArchive(ctx, path, 1), c.mode1);
        EXPECT_EQ(IsUserArchive(ctx, path, 2), c.mode2);
        EXPECT_EQ(IsUserArchive(ctx, path, 3), c.mode3);
    }
    // A sibling whose name merely begins with the users' folder's name lies outside.
    EXPECT_FALSE(IsUserArchive(ctx, users + u"2/0000001B"_qs, 1));
}

TEST_F(UserArchive, StatisticsModeFollowsTheScopeOptions)
{
    const struct
    {
        const char* suffix;
        // With 1 Bernd's folder counts although both switches are off. With 0, active decides for
        // his folder and old for those without an owner, but "/temp" stays out.
        qint16 arcTypes;
        bool active, old, expected;
    } cases[] = {
        {"/0000001B", 0, true, false, true},
        {"/0000001B", 0, false, false, false},
        {"/0000001B", 1, false, false, true},
        {"/0000001B/in", 0, true, false, true},
        {"/0000FFFE", 0, true, false, false},
        {"/0000FFFE", 0, false, true, true},
        {"/oldstuff/x", 0, false, true, true},
        {"/temp", 0, false, true, false},
        {"", 0, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + std::to_string(c.arcTypes) + " " + std::to_string(c.active) + " "
                     + std::to_string(c.old));
        ctx.options.reports.ArcTypes = c.arcTypes;
        ctx.options.reports.EnableActiveUsers = c.active;
        ctx.options.reports.EnableOldUsers = c.old;
        EXPECT_EQ(IsUserArchive(ctx, users + QString::fromUtf8(c.suffix), 0), c.expected);
    }
}

TEST_F(UserArchive, HandsBackTheLowerCasedNormalizedPath)
{
    QString normalized;
    EXPECT_TRUE(IsUserArchive(ctx, users.toUpper() + u"/0000001B"_qs, 2, &normalized));
    EXPECT_EQ(normalized, (users + u"/0000001b"_qs).toLower());
    EXPECT_TRUE(IsUserArchive(ctx, users + u"/0000001B/IN"_qs, 1, &normalized));
    EXPECT_EQ(normalized, (users + u"/0000001b/in"_qs).toLower());
    // The normalized path is handed back even when the answer is false.
    EXPECT_FALSE(IsUserArchive(ctx, u"SRV\\VOL:DIR"_qs, 1, &normalized));
    EXPECT_EQ(normalized, u"\\\\srv\\vol\\dir"_qs);
}

TEST_F(UserArchive, WithoutUsersNoFolderIsOrphaned)
{
    // The default session replaces the one from SetUp, so 0000FFFE no longer counts as old.
    ctx.session.DvSession = DvServer();
    ctx.options.reports.EnableOldUsers = true;
    EXPECT_FALSE(IsUserArchive(ctx, users + u"/0000FFFE"_qs, 0));
    EXPECT_FALSE(IsUserArchive(ctx, users, 3));
}

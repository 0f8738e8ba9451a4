// The rows of a word search handed on while a thread of their own reads the rest: every row once and
// in its order, a failure of the rest told at the end, and a reader that stops early stops the thread.
#include "search/searchdb.h"
#include "search/searchrowfeed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

namespace {

class SearchRowFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("feed.db")), true).has_value());
    }
    /** The rows from the statement's first ones on, as the feed hands them. */
    static std::vector<qint64> drained(SearchRowFeed& feed)
    {
        std::vector<qint64> out;
        for (; feed.has(); feed.advance())
            out.push_back(feed.row());
        return out;
    }
    /** The first `n` rows of s, read here as a find reads them before it hands the rest on. */
    static std::vector<qint64> firstOf(SearchStmt& s, int n)
    {
        std::vector<qint64> out;
        while (int(out.size()) < n && s.step() == SQLITE_ROW)
            out.push_back(s.int64(0));
        return out;
    }

    QTemporaryDir dir;
    SearchDb db;
};

TEST_F(SearchRowFeedTest, EveryRowComesOnceInItsOrderWhateverTheThreadStillReads)
{
    SearchStmt& s = db.stmt("WITH RECURSIVE n(i) AS (SELECT 100000 UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
                            "SELECT i FROM n");
    std::vector<qint64> expected(100000);
    std::iota(expected.rbegin(), expected.rend(), 1);
    for (const int first : {0, 1, 4096, 99999, 100000}) {
        SCOPED_TRACE(first);
        SearchRowFeed feed(firstOf(s, first), s);
        EXPECT_EQ(drained(feed), expected);
        EXPECT_TRUE(feed.end().has_value());
        EXPECT_EQ(firstOf(s, 1), std::vector<qint64>{100000}) << "the statement is reset for its next use";
        (void)s.done();
    }
    SearchRowFeed all(std::vector<qint64>{3, 2, 1});
    EXPECT_EQ(drained(all), (std::vector<qint64>{3, 2, 1}));
    EXPECT_TRUE(all.end().has_value());
}

TEST_F(SearchRowFeedTest, AFailureOfTheRestEndsTheRowsAndIsToldAtTheEnd)
{
    // abs() of the smallest integer overflows: the statement fails at its 9,000th row.
    SearchStmt& s = db.stmt("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                            "SELECT CASE WHEN i = 9000 THEN abs(-9223372036854775807 - 1) ELSE i END FROM n");
    SearchRowFeed feed(firstOf(s, 10), s);
    const std::vector<qint64> rows = drained(feed);
    ASSERT_EQ(rows.size(), 8999u);
    EXPECT_EQ(rows.back(), 8999);
    EXPECT_FALSE(feed.end().has_value());
}

TEST_F(SearchRowFeedTest, AReaderThatStopsEarlyStopsTheThread)
{
    SearchStmt& s = db.stmt("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
    {
        // Endless: only the stop ends it.
        SearchRowFeed feed(firstOf(s, 5), s);
        for (int i = 0; i < 10000 && feed.has(); ++i)
            feed.advance();
        EXPECT_TRUE(feed.has());
    }
    EXPECT_EQ(firstOf(s, 2), (std::vector<qint64>{1, 2}));
    (void)s.done();
    SearchRowFeed feed(firstOf(s, 5), s);
    ASSERT_TRUE(feed.has());
    EXPECT_TRUE(feed.end().has_value());
}

} // namespace

/*
 * Pins what InitReportDefaults writes into a ReportOptions for a given day: the statistics range
 * is derived from the date passed in, the choices return to their defaults, and a few fields keep
 * what they held before.
 */
#include "common/options.h"
#include "reports/reportdefaults.h"

#include <gtest/gtest.h>

TEST(InitReportDefaults, DateRangeIsTheYearUpToToday)
{
    struct Row
    {
        QDate today;
        QDate start;
    };
    // One year before 2028-02-29 would be 2027-02-29, which does not exist; the start must then be
    // 1 March, not the 28 February that QDate::addYears would give.
    const Row rows[] = {
        {QDate(2026, 12, 14), QDate(2025, 12, 14)},
        {QDate(2028, 2, 29), QDate(2027, 3, 1)}, // the day the year before lacks rolls over
        {QDate(2027, 1, 1), QDate(2026, 1, 1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.today.toString(Qt::ISODate).toStdString());
        ReportOptions o;
        InitReportDefaults(o, r.today);
        EXPECT_EQ(o.MsgStatStartDate, r.start);
        EXPECT_EQ(o.MsgStatEndDate, r.today);
    }
}

TEST(InitReportDefaults, ResetsTheChoicesButNotWhatItDoesNotOwn)
{
    ReportOptions o;
    // A user's last choices and a finished statistics run.
    o.DocInpSiteProp = false;
    o.DocInpDeCrypt = true;
    o.TreeDepth = 3;
    o.SortedTree = false;
    o.EnableOldUsers = true;
    o.ArcTypes = 2;
    o.ChartsLen = 10;
    o.ArcStatSizeSum = 123.0;
    o.ArcStatMsgSum = 7;
    o.MsgStatChartsLen = 5;
    o.MsgStatDateCheck = true;
    // These two must survive the call with 99 and 2, while fields such as MsgStatChartsLen go from
    // 5 to 30.
    o.ChartsMinimumSize = 99;
    o.MsgStatKind = 2;
    InitReportDefaults(o, QDate(2026, 12, 14));
    EXPECT_TRUE(o.DocInpSiteProp);
    EXPECT_FALSE(o.DocInpDeCrypt);
    EXPECT_EQ(o.TreeDepth, -1);
    EXPECT_TRUE(o.SortedTree);
    EXPECT_FALSE(o.EnableOldUsers);
    EXPECT_EQ(o.ArcTypes, 0);
    EXPECT_EQ(o.ChartsLen, 0);
    EXPECT_EQ(o.ArcStatSizeSum, 0.0);
    EXPECT_EQ(o.ArcStatMsgSum, 0.0);
    EXPECT_EQ(o.MsgStatChartsLen, 30);
    EXPECT_FALSE(o.MsgStatDateCheck);
    EXPECT_EQ(o.ChartsMinimumSize, 99.0);
    EXPECT_EQ(o.MsgStatKind, 2);
}

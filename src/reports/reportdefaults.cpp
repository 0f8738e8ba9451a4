#include "reports/reportdefaults.h"

#include "common/options.h"

namespace {

/** Year − 1, same month and day; a day that month lacks rolls over into the next one. */
QDate yearBefore(QDate today)
{
    const QDate first(today.year() - 1, today.month(), 1);
    return first.addDays(today.day() - 1);
}

} // namespace

void InitReportDefaults(ReportOptions& o, QDate today)
{
    o.DocInpSiteProp = true;
    o.DocInpUsrList = true;
    o.DocUserDetails = true;
    o.DocInpArcTree = true;
    o.DocInpACLTree = true;
    o.DocInpArchive = true;
    o.DocInpWithProp = true;
    o.DocInpWithRout = true;
    o.DocInpACL = true;
    o.DocInpDomains = true;
    o.DocInpDenDom = true;
    o.DocInpPermDom = true;
    o.DocInpAuthDom = true;
    o.DocInpEtrnDom = true;
    o.DocInpGrabPop3 = true;
    o.DocInpResources = true;
    o.DocInpDeCrypt = false;
    o.DocInpOnlyWithRout = false;
    o.DocInpOnlyWithRemoteAcc = false;
    o.TreeDepth = -1;
    o.SortedTree = true;

    o.EnableArchiveStats = true;
    o.EnableUserStats = true;
    o.EnableActiveUsers = true;
    o.EnableOldUsers = false;
    o.EnableUserDetails = false;
    o.EnableArcCharts = false;
    o.ChartsLen = 0;
    o.SortWithSize = 0;
    o.ArcTypes = 0;
    o.ArcStatSizeSum = 0;
    o.ArcStatMsgSum = 0;

    o.MsgStatScope = 0;
    o.MsgStatWalk = true;
    o.MsgStatCharts = false;
    o.MsgStatChartsLen = 30;
    o.MsgStatChartsSize = 0;
    o.MsgStatDateCheck = false;
    o.MsgStatStartDate = yearBefore(today);
    o.MsgStatEndDate = today;
    o.MsgStatSizeStat = true;
    o.MsgStatTypeStat = true;
    o.MsgStatArcStat = true;
    // The size classes of the message statistics are a constant table: nothing to build here.
}

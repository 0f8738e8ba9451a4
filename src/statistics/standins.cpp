/*
 * Writes a linked list of user names to a report, switching the report's font fields between the
 * calls so that title and entries differ in size.
 */
#include "statistics/standins.h"

#include "reports/htmlreport.h"

using namespace Qt::StringLiterals;

namespace standin {

void WriteUserStatsToc(HtmlReport& report, const QStringList& userNames)
{
    report.ReportBgColor = u"#FFFFFF"_s;
    report.ReportFontColor = u"#333399"_s;
    report.ReportFontSize = u"3"_s;
    report.WriteHtmlTocStart();
    report.ReportFontSize = u"2"_s;
    for (int i = 0; i < userNames.size(); ++i)
        report.WriteHtmlListItem(HtmlReport::MakeHtmlLink(u"#usr%1"_s.arg(i + 1)) + userNames[i]
                                 + HtmlReport::MakeHtmlLinkEnd());
    report.WriteHtmlTocEnd();
    // This size and border stay set for whatever the caller writes next.
    report.ReportFontSize = u"1"_s;
    report.ReportBorder = u"0"_s;
    report.WriteHtmlBreak(1);
}

} // namespace standin

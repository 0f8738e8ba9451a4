#include "reports/standins.h"

#include "common/appcontext.h"
#include "reports/systemdoc.h"

namespace standin {

void WriteResourcesSection(SystemDoc& doc)
{
    HtmlReport& r = doc.report();
    r.ReportBgColor = QStringLiteral("#99CCFF");
    r.ReportFontColor = QStringLiteral("#000000");
    r.ReportBorder = QStringLiteral("3");
    r.ReportFontSize = QStringLiteral("4");
    r.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(QStringLiteral("#resources")) + QStringLiteral(" Ressourcen ")
                        + doc.serverDescription() + HtmlReport::MakeHtmlLinkEnd());
    doc.WriteSectionNavBar(10, {}, {});
    r.ReportBgColor = QStringLiteral("#FFFFFF");
    r.ReportFontColor = QStringLiteral("#333399");
    r.ReportBorder = QStringLiteral("0");
    r.ReportFontSize = QStringLiteral("1");
    r.WriteHtmlRule();
    doc.state().SectionAnchor = r.SectionFileNames.value(10);
}

} // namespace standin

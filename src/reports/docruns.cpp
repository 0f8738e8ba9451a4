#include "reports/docruns.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

bool MakeSystemDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows, bool withSubArchives,
                   const QString& reportFile)
{
    if (activeView != 0 && activeView != 1)
        return false;
    SetStatusText(u"Bitte Warten"_s);
    SystemDoc doc(ctx);
    HtmlReport& report = doc.report();
    report.SetReportStyleDefaults();
    doc.state().DocRunning = false;
    // The marked archives always go into the one file named, whatever the split option says.
    report.env.MultiPartFiles = false;
    if (!report.OpenHtmlReport(reportFile, false, HtmlReport::Documentation, true)) {
        SetStatusText(u"Bereit"_s);
        return false;
    }
    // A cancel left over from an earlier run must not end this one before it starts.
    ResetCancelRequest();
    bool result = true;
    for (const MainWindowPort::PaneItem& row : rows) {
        const QChar type = row.key.size() > 1 ? row.key.at(1) : QChar();
        if (type == u'3')
            break; // archives come before the messages
        if (type != u'2' || !row.selected)
            continue;
        const bool link = row.key.endsWith(u'S');
        const bool written = doc.WriteArchivesSection(row.tag, withSubArchives, link);
        // A link writes nothing; it must not drop the archives after it nor keep the file closed.
        if (link && !IsCancelRequested())
            continue;
        result = written;
        if (!result)
            break;
    }
    SetStatusText(u"Bereit"_s);
    report.CloseHtmlReport(false);
    return result;
}

bool MakeSystemDoc(AppContext& ctx, bool withSubArchives, const QString& reportFile)
{
    MainWindowPort* window = ctx.mainWindow;
    if (!window)
        return false;
    const int view = window->activeView();
    return MakeSystemDoc(ctx, view, window->paneItems(view), withSubArchives, reportFile);
}

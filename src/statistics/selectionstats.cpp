/*
 * Runs the archive statistics for a single archive into a temporary HTML page and opens that page
 * once it is written. The shared report options are set first, because the statistics object
 * receives them only through the context.
 */
#include "statistics/selectionstats.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/pathtext.h"
#include "reports/systemdoc.h"
#include "statistics/archivestats.h"

using namespace Qt::StringLiterals;

bool MakeArchiveStatistics(AppContext& ctx, const QString& archiveId, bool includeSubArchives)
{
    SetStatusText(u"Bitte Warten"_s);
    SetBusy(1);
    ReportOptions& o = ctx.options.reports;
    o.EnableUserStats = false;
    o.ArcStatSingleArchiveRun = true;
    o.EnableOldUsers = true;
    o.EnableActiveUsers = true;
    o.SortWithSize = 0;
    o.EnableArcCharts = false;
    // Temporary reports belong in the private work folder only.
    const QString file =
        ctx.session.TempFolder.isEmpty() ? QString() : AddBackslash(ctx.session.TempFolder) + u"stat$temp.html"_s;
    bool written = false;
    // With an empty work folder or archive id nothing runs, but the status text and busy state are
    // still reset below.
    if (!file.isEmpty() && !archiveId.isEmpty()) {
        HtmlReport report(ctx);
        ArchiveStatistics stats(ctx, report);
        written = stats.WriteArchiveStatistics(file, archiveId, includeSubArchives);
    }
    SetStatusText(u"Bereit"_s);
    SetReady(true);
    if (written)
        ShellOpenFile(ctx.ui, file);
    return written;
}

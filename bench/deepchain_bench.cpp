// Deep-chain benchmark: every recursive walk of the archive tree over archives nested deep, each
// level named in its holder's archive.dir through a short link inside the root (the shape one
// writable folder lets any account build). Run by hand (offscreen):
//   bench_deepchain_bench [small] [large] [walk]   (default 200 2000; a walk name runs only that one)
//   bench_deepchain_bench ordinary [walk]          (the same walks over an ordinary tree, 3 rounds)
// Each walk is timed at both depths. "per level" is the time per level at the large depth over the
// time per level at the small one: near 1 for a linear walk. Goal: each walk at 2,000 levels within
// 5 s. A plain "find" of each chain's folders gives the scale. The ordinary tree (1,110 archives,
// three deep, one mail each) is there to compare builds: walks must be no slower on it.
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/precount.h"
#include "common/widgets/operationwindowsui.h"
#include "dvhost/demo/demobuilder.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcwriter.h"
#include "operations/archiverepair.h"
#include "operations/archivetree.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "operations/structureexport.h"
#include "platform/core/programfolders.h"
#include "platform/ui/silentui.h"
#include "reports/htmlreport.h"
#include "reports/reportdefaults.h"
#include "reports/systemdoc.h"
#include "rights/remoteaccess.h"
#include "statistics/archivestats.h"
#include "statistics/msgstats.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

namespace {

QTextStream out(stdout);

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

struct Bench
{
    QTemporaryDir tmp;
    DemoTree tree;
    AppContext ctx;
    SilentUi ui;
    std::unique_ptr<OperationWindows> windows;
    int made = 0;

    Bench()
    {
        tree = buildBenchTree(tmp);
        windows = std::make_unique<OperationWindows>(ctx.op);
        ctx.opWindows = windows.get();
        ctx.ui = &ui;
        logOnBench(ctx, tree.admin);
        ctx.session.UserRights = 0x10 | 0x1000;
        ctx.session.TempFolder = tmp.path();
        ctx.settings.DvItemFilter = 0x301FB;
        InitReportDefaults(ctx.options.reports, QDate::currentDate());
    }

    DvServer& server() { return ctx.session.DvSession; }
    QString common() const { return tree.archiveRoot + QStringLiteral("/common"); }

    /** A new archive in common holding a chain of `levels`, one mail at the bottom; its folder. */
    QString chain(int levels)
    {
        const QString name = QStringLiteral("K%1").arg(++made);
        const QString top = idOf(filledArchive(server(), common(), name, 1));
        auto ids = DemoBuilder::addDeepChain(server(), top, levels, QStringLiteral("k%1").arg(made));
        if (!ids)
            qFatal("chain: %s", qPrintable(ids.error().text));
        DvArchive bottom = server().GetArchive(ids->last()).value();
        if (!DemoBuilder::addMails(bottom, 1))
            qFatal("bottom mail");
        return top;
    }

    /** A new archive in common with `wide` sub-archives per level, three levels, one mail each. */
    QString ordinary(int wide)
    {
        const QString top = idOf(filledArchive(server(), common(), QStringLiteral("O%1").arg(++made), 1));
        for (int a = 0; a < wide; ++a) {
            const QString x = idOf(filledArchive(server(), top, QStringLiteral("A%1").arg(a), 1));
            for (int b = 0; b < wide; ++b) {
                const QString y = idOf(filledArchive(server(), x, QStringLiteral("B%1").arg(b), 1));
                for (int c = 0; c < wide; ++c)
                    filledArchive(server(), y, QStringLiteral("C%1").arg(c), 1);
            }
        }
        return top;
    }

    CopyMoveRequest select(const QString& id, int mode = 0)
    {
        ctx.session.LeftArchive = server().GetArchive(common()).value();
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, QStringLiteral("K"), true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    void reset()
    {
        ctx.options = {};
        InitReportDefaults(ctx.options.reports, QDate::currentDate());
        ctx.op.ReportProfile = {0, 1, 1, 1};
        ResetCancelRequest();
        DeleteErrorLog();
    }
};

struct Walk
{
    const char* name;
    /** Consumes its chain: each run gets a fresh one. */
    bool destructive;
    std::function<void(Bench&, const QString&)> run;
};

QString newTarget(Bench& b)
{
    return idOf(filledArchive(b.server(), b.common(), QStringLiteral("Z%1").arg(++b.made), 0));
}

const QList<Walk>& walks()
{
    static const QList<Walk> list = {
        {"cleaning", false,
         [](Bench& b, const QString& top) {
             b.ctx.options.maintenance.CleanSubArcs = true;
             b.ctx.options.maintenance.CleanSubject = QStringLiteral("nichts dergleichen");
             CleanWorker().CleanArchives(b.select(top));
         }},
        {"bulk change", false,
         [](Bench& b, const QString& top) {
             b.ctx.options.maintenance.CleanSubArcs = true;
             b.ctx.options.maintenance.ChPriority = 1;
             CleanWorker().ApplyChangeItemProps(b.select(top));
         }},
        {"archive statistics (batch)", false,
         [](Bench& b, const QString& top) {
             b.ctx.options.reports.ArcStatSingleArchiveRun = true;
             HtmlReport report;
             ArchiveStatistics stats(b.ctx, report);
             const QString file = b.tmp.filePath(QStringLiteral("stat.htm"));
             QFile::remove(file);
             if (!stats.WriteArchiveStatistics(file, top, true))
                 qFatal("archive statistics failed");
         }},
        {"message statistics", false,
         [](Bench& b, const QString& top) {
             b.ctx.options.reports.MsgStatScope = 4;
             b.ctx.options.reports.MsgStatWalk = true;
             HtmlReport report;
             MessageStatistics stats(b.ctx, report);
             const QString file = b.tmp.filePath(QStringLiteral("msgstat.htm"));
             QFile::remove(file);
             if (!stats.WriteMessageStatistics(file, top, true))
                 qFatal("message statistics failed");
         }},
        {"copy", false,
         [](Bench& b, const QString& top) {
             b.ctx.op.TargetArchive = b.server().GetArchive(newTarget(b)).value();
             CopyMoveWorker().CopyMoveBetweenViews(b.select(top, 0));
         }},
        {"move", true,
         [](Bench& b, const QString& top) {
             b.ctx.options.copyMove.CopyDelArcs = true;
             b.ctx.op.TargetArchive = b.server().GetArchive(newTarget(b)).value();
             CopyMoveWorker().CopyMoveBetweenViews(b.select(top, 1));
         }},
        {"logical delete with structure", true,
         [](Bench& b, const QString& top) {
             b.ctx.options.copyMove.CopyDelArcs = true;
             DeleteWorker().DeleteSelection(b.select(top));
         }},
        {"circular search", false,
         [](Bench& b, const QString& top) {
             if (!CollectCircularReferences(b.server(), top, false).isEmpty())
                 qFatal("circular references found in a chain");
         }},
        {"pre-count", false, [](Bench&, const QString& top) { CountArchiveTree(top, false); }},
        {"structure export", false,
         [](Bench& b, const QString& top) {
             ArcTreeExportSource source;
             source.items = {{QStringLiteral("A2"), top, true}};
             b.ctx.session.LeftArchive = b.server().GetArchive(b.common()).value();
             const QString file = b.tmp.filePath(QStringLiteral("struktur.csv"));
             QFile::remove(file);
             b.ctx.options.reports.TreeDepth = -1;
             if (!WriteArchiveTreeCsv(b.ctx, source, file))
                 qFatal("structure export failed");
         }},
        {"documentation archive tree", false,
         [](Bench& b, const QString& top) {
             FlatTable table;
             qint32 depth = 0;
             ResetArchiveList(table, depth, -1);
             CollectArchiveTree(b.ctx, table, depth, top, false);
         }},
        {"remote access", false,
         [](Bench& b, const QString& top) {
             RightsOptions& o = b.ctx.options.rights;
             o.RemoteAccSubArcs = true;
             o.RemoteAccOnlyEnabledArcs = false;
             o.RemoteAccOn = false;
             ApplyRemoteAccess(b.ctx, {{top, false}}, [](const QString& folder, const QString& key) {
                 return GetArchiveIniValue(folder, key, true);
             });
         }},
        {"mail archive export", false,
         [](Bench& b, const QString& top) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
             const QString dest = b.tmp.filePath(QStringLiteral("Export%1").arg(++b.made));
             QDir().mkpath(dest);
             b.ctx.session.FileViewPath = dest;
             b.ctx.settings.DesignPath = options.DesignPath;
             MailArcWriter w(options, b.ctx.op);
             MailArcTreeExport(b.ctx, w).ExportArchiveToMailArc(top, 0, false);
             (void)w.finish();
         }},
    };
    return list;
}

double timed(Bench& b, const Walk& w, const QString& top)
{
    b.reset();
    QElapsedTimer t;
    t.start();
    w.run(b, top);
    return double(t.nsecsElapsed()) / 1e9;
}

double findTime(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {QStringLiteral("-L"), folder, QStringLiteral("-type"), QStringLiteral("d")});
    find.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool ordinary = !args.isEmpty() && args.first() == u"ordinary";
    QString only = ordinary ? args.value(1) : args.value(2);
    Bench b;
    if (ordinary) {
        const QString top = b.ordinary(10);
        for (const Walk& w : walks()) {
            if (!only.isEmpty() && only != QLatin1String(w.name))
                continue;
            QList<double> s;
            for (int round = 0; round < 3; ++round)
                s << timed(b, w, w.destructive ? b.ordinary(10) : top);
            out << QStringLiteral("%1: %2 s\n").arg(QLatin1String(w.name), -32).arg(median(s), 0, 'f', 3);
            out.flush();
        }
        return 0;
    }
    const int small = args.value(0, QStringLiteral("200")).toInt();
    const int large = args.value(1, QStringLiteral("2000")).toInt();
    QElapsedTimer build;
    build.start();
    const QString smallChain = b.chain(small), largeChain = b.chain(large);
    out << QStringLiteral("chains of %1 and %2 levels built in %3 s\n")
               .arg(small)
               .arg(large)
               .arg(double(build.elapsed()) / 1000, 0, 'f', 1);
    out << QStringLiteral("find -L of the chains: %1 s, %2 s\n")
               .arg(findTime(smallChain), 0, 'f', 3)
               .arg(findTime(largeChain), 0, 'f', 3);
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("walk"), -32)
               .arg(QStringLiteral("%1 levels").arg(small), 12)
               .arg(QStringLiteral("%1 levels").arg(large), 12)
               .arg(QStringLiteral("per level"), 10);
    out.flush();
    bool met = true;
    for (const Walk& w : walks()) {
        if (!only.isEmpty() && only != QLatin1String(w.name))
            continue;
        const double s = timed(b, w, w.destructive ? b.chain(small) : smallChain);
        const double l = timed(b, w, w.destructive ? b.chain(large) : largeChain);
        const double perLevel = (l / large) / (s / small);
        out << QStringLiteral("%1 %2 %3 %4%5\n")
                   .arg(QLatin1String(w.name), -32)
                   .arg(QStringLiteral("%1 s").arg(s, 0, 'f', 3), 12)
                   .arg(QStringLiteral("%1 s").arg(l, 0, 'f', 3), 12)
                   .arg(perLevel, 10, 'f', 2)
                   .arg(l > 5 ? QStringLiteral("  over 5 s") : QString());
        out.flush();
        met = met && l <= 5;
    }
    return met ? 0 : 1;
}

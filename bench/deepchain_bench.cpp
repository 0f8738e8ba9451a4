// Deep-chain benchmark: every recursive walk of the archive tree over archives nested deep, each
// level named in its holder's archive.dir through a short link inside the root (the shape one
// writable folder lets any account build). Run by hand (offscreen):
//   bench_deepchain_bench [levels] [walk]   (default 2000; a walk name runs only that one)
//   bench_deepchain_bench ordinary [walk]   (the walks over an ordinary tree, 3 rounds, to compare builds)
// Each walk is timed over the chain and over a flat tree of as many archives (40 or so sub-archives
// of 50 each), the baseline: a walk that costs the same per archive at any depth stays near 1
// (writing walks pay a little more for the kernel's lookups of deep folders). Goal: each walk over
// 2,000 levels within 5 s. A plain "find -L" of the chain gives the kernel's own cost of its depth:
// every look at a folder through its link walks the link's target from "/".
// The walks "following links" run over a chain whose records are archive links instead. Copy and
// move end where a record can no longer name the copy's folder (a few dozen levels), with one
// error; the ordinary tree (1,110 archives, three deep, one mail each) compares builds: no slower.
// Each run starts with the index of the whole tree built, as the walks of a session find it.
#include "addressbook/addressexport.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/precount.h"
#include "common/widgets/operationwindowsui.h"
#include "common/workerparts.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "dvhost/treeindex.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcwriter.h"
#include "operations/archiverepair.h"
#include "operations/archivetree.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "operations/structureexport.h"
#include "platform/core/programfolders.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderanchors.h"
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
#include <QThread>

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

    ~Bench()
    {
        // QTemporaryDir cannot remove folders nested deeper than a path can name; the file layer
        // goes down from descriptors.
        if (auto removed = FileIo::removeTree(tmp.path()); !removed)
            qWarning("bench tree left behind: %s", qPrintable(removed.error().text));
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    DvServer& server() { return ctx.session.DvSession; }
    QString common() const { return tree.archiveRoot + QStringLiteral("/common"); }

    /** A new archive in common holding a chain of `levels`, one mail at the bottom; its folder. */
    QString chain(int levels, bool linkRecords = false)
    {
        const QString name = QStringLiteral("K%1").arg(++made);
        const QString top = idOf(filledArchive(server(), common(), name, 1));
        auto ids = DemoBuilder::addDeepChain(server(), top, levels, QStringLiteral("k%1").arg(made));
        if (!ids)
            qFatal("chain: %s", qPrintable(ids.error().text));
        DvArchive bottom = server().GetArchive(ids->last()).value();
        if (!DemoBuilder::addMails(bottom, 1))
            qFatal("bottom mail");
        // Archive links in place of the records: followed only with CopyLinkedArcs.
        for (qsizetype i = 0; linkRecords && i < ids->size(); ++i) {
            const QString holder = i == 0 ? top : ids->at(i - 1);
            const QString file = holder + QStringLiteral("/archive.dir");
            auto records = RecordFile::readAll(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, holder),
                                               QStringLiteral("archive.dir"));
            if (!records || records->isEmpty())
                qFatal("chain records");
            records->last().setLinkFlag(true);
            if (!RecordFile::replace(file, *records))
                qFatal("chain link");
        }
        server().InvalidateAll();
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

    /** A new archive in common with n archives below it, two levels, one mail in the last. */
    QString flat(int n)
    {
        const QString top = idOf(filledArchive(server(), common(), QStringLiteral("F%1").arg(++made), 1));
        constexpr int kPerGroup = 50;
        QString last;
        for (int count = 0; count < n;) {
            const QString group = idOf(filledArchive(server(), top, QStringLiteral("G%1").arg(count), 0));
            last = group;
            for (int c = 1; c < kPerGroup && ++count < n; ++c)
                last = idOf(filledArchive(server(), group, QStringLiteral("C%1").arg(c), 0));
            ++count;
        }
        DvArchive bottom = server().GetArchive(last).value();
        if (!DemoBuilder::addMails(bottom, 1))
            qFatal("bottom mail");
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
        // The options the walks set, as a new session has them.
        ctx.options.copyMove = {};
        ctx.options.mailArchive = {};
        ctx.options.reports = {};
        *ctx.options.maintenance = {};
        *ctx.options.rights = {};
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
    /** The chain's levels are archive links, followed with CopyLinkedArcs. */
    bool linkRecords = false;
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
             b.ctx.options.maintenance->CleanSubArcs = true;
             b.ctx.options.maintenance->CleanSubject = QStringLiteral("nichts dergleichen");
             CleanWorker(WorkerParts::of(b.ctx), *b.ctx.options.maintenance, *b.ctx.options.panes)
                 .CleanArchives(b.select(top));
         }},
        {"bulk change", false,
         [](Bench& b, const QString& top) {
             b.ctx.options.maintenance->ChSubArcs = true;
             b.ctx.options.maintenance->ChPriority = 1;
             CleanWorker(WorkerParts::of(b.ctx), *b.ctx.options.maintenance, *b.ctx.options.panes)
                 .ApplyChangeItemProps(b.select(top));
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
             CopyMoveWorker(WorkerParts::of(b.ctx), b.ctx.options.copyMove, b.ctx.options.mailArchive)
                 .CopyMoveBetweenViews(b.select(top, 0));
         }},
        {"move", true,
         [](Bench& b, const QString& top) {
             b.ctx.options.copyMove.CopyDelArcs = true;
             b.ctx.op.TargetArchive = b.server().GetArchive(newTarget(b)).value();
             CopyMoveWorker(WorkerParts::of(b.ctx), b.ctx.options.copyMove, b.ctx.options.mailArchive)
                 .CopyMoveBetweenViews(b.select(top, 1));
         }},
        {"logical delete with structure", true,
         [](Bench& b, const QString& top) {
             b.ctx.options.copyMove.CopyDelArcs = true;
             DeleteWorker(WorkerParts::of(b.ctx), b.ctx.options.copyMove, b.ctx.options.mailArchive)
                 .DeleteSelection(b.select(top));
         }},
        {"circular search", false,
         [](Bench& b, const QString& top) {
             if (!CollectCircularReferences(b.server(), top, false).isEmpty())
                 qFatal("circular references found in a chain");
         }},
        {"pre-count", false,
         [](Bench& b, const QString& top) {
             CountArchiveTree(b.server(), b.ctx.op.ReportProfile, top, false, quint32(b.ctx.settings.DvItemFilter));
         }},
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
             RightsOptions& o = *b.ctx.options.rights;
             // Only archives with remote access set are switched: none here, so the walk writes nothing.
             o.RemoteAccSubArcs = true;
             o.RemoteAccOnlyEnabledArcs = true;
             o.RemoteAccArcIni = true;
             o.RemoteAccOn = true;
             ApplyRemoteAccess(b.ctx, {{top, false}}, [](const QString& folder, const QString& key) {
                 return GetArchiveIniValue(folder, key, true);
             });
         }},
        {"delete following links", true,
         [](Bench& b, const QString& top) {
             b.ctx.options.copyMove.CopyDelArcs = true;
             b.ctx.options.mailArchive.CopyLinkedArcs = true;
             DeleteWorker(WorkerParts::of(b.ctx), b.ctx.options.copyMove, b.ctx.options.mailArchive)
                 .DeleteSelection(b.select(top));
         },
         true},
        {"export following links", false,
         [](Bench& b, const QString& top) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
             const QString dest = b.tmp.filePath(QStringLiteral("Export%1").arg(++b.made));
             QDir().mkpath(dest);
             b.ctx.session.FileViewPath = dest;
             b.ctx.settings.DesignPath = options.DesignPath;
             b.ctx.options.mailArchive.CopyLinkedArcs = true;
             MailArcWriter w(options, b.ctx.op, b.ctx.session.DvSession);
             MailArcTreeExport(b.ctx, w).ExportArchiveToMailArc(top, 0, false);
             (void)w.finish();
         },
         true},
        {"address export following links", false,
         [](Bench& b, const QString& top) {
             const QString dest = b.tmp.filePath(QStringLiteral("Adressen%1").arg(++b.made));
             QDir().mkpath(dest);
             b.ctx.settings.CSVAddressPath = dest;
             ExportAddressBooks(b.ctx, top, AddrExportFormat::Csv, true, true);
         },
         true},
        {"mail archive export", false,
         [](Bench& b, const QString& top) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
             const QString dest = b.tmp.filePath(QStringLiteral("Export%1").arg(++b.made));
             QDir().mkpath(dest);
             b.ctx.session.FileViewPath = dest;
             b.ctx.settings.DesignPath = options.DesignPath;
             MailArcWriter w(options, b.ctx.op, b.ctx.session.DvSession);
             MailArcTreeExport(b.ctx, w).ExportArchiveToMailArc(top, 0, false);
             (void)w.finish();
         }},
    };
    return list;
}

double timed(Bench& b, const Walk& w, const QString& top)
{
    b.reset();
    // The index of the whole tree, built once after the tree changed, before either run: it is no
    // cost of the walk timed, and would otherwise fall on whichever of the two runs came first.
    (void)b.server().store()->index().indexes(TreePath());
    // A line a profiler attaching to the process waits for; the walk starts BENCH_MARK ms later,
    // time for it to attach, and is followed by as long a pause.
    if (qEnvironmentVariableIsSet("BENCH_MARK")) {
        out << "walk starts\n";
        out.flush();
        QThread::msleep(qEnvironmentVariableIntValue("BENCH_MARK"));
    }
    QElapsedTimer t;
    t.start();
    w.run(b, top);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (qEnvironmentVariableIsSet("BENCH_MARK"))
        QThread::msleep(qEnvironmentVariableIntValue("BENCH_MARK"));
    return s;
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
    // As the program does at its start: a walk 2,000 deep holds a frame for each level.
    FolderAnchors::raiseDescriptorLimit();
    const QStringList args = app.arguments().mid(1);
    const bool ordinary = !args.isEmpty() && args.first() == u"ordinary";
    QString only = ordinary ? args.value(1) : QString();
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
    const int levels = args.value(0, QStringLiteral("2000")).toInt();
    only = args.value(1);
    QElapsedTimer build;
    build.start();
    const QString chainTop = b.chain(levels), flatTop = b.flat(levels);
    out << QStringLiteral("a chain of %1 levels and a flat tree of as many archives built in %2 s\n")
               .arg(levels)
               .arg(double(build.elapsed()) / 1000, 0, 'f', 1);
    out << QStringLiteral("find -L of the chain: %1 s, of the flat tree: %2 s\n")
               .arg(findTime(chainTop), 0, 'f', 3)
               .arg(findTime(flatTop), 0, 'f', 3);
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("walk"), -32)
               .arg(QStringLiteral("chain"), 12)
               .arg(QStringLiteral("flat tree"), 12)
               .arg(QStringLiteral("ratio"), 8);
    out.flush();
    bool met = true;
    for (const Walk& w : walks()) {
        if (!only.isEmpty() && only != QLatin1String(w.name))
            continue;
        const double c = timed(b, w, w.destructive || w.linkRecords ? b.chain(levels, w.linkRecords) : chainTop);
        const double f = timed(b, w, w.destructive ? b.flat(levels) : flatTop);
        out << QStringLiteral("%1 %2 %3 %4%5\n")
                   .arg(QLatin1String(w.name), -32)
                   .arg(QStringLiteral("%1 s").arg(c, 0, 'f', 3), 12)
                   .arg(QStringLiteral("%1 s").arg(f, 0, 'f', 3), 12)
                   .arg(c / f, 8, 'f', 2)
                   .arg(c > 5 ? QStringLiteral("  over 5 s") : QString());
        out.flush();
        met = met && c <= 5;
    }
    return met ? 0 : 1;
}

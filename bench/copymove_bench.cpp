// Copy benchmark: copying an archive of e-mails through the copy and move worker (progress window,
// counters, cancel tests) against a bare CopyTo loop in one store batch, and both against "cp -r" of
// the folder, with and without a sync after it. Run by hand (offscreen):
// bench_copymove_bench [messages] [rounds] [worker] (default 5000, 3). The worker should take at most
// 1.5 times the bare loop and 4 times cp -r. With "worker" only the worker runs (for perf and strace).
#include "benchtiming.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/operationwindowsui.h"
#include "dvhost/dvbatch.h"
#include "operations/copymove.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream out(stdout);

double g_workerCpu = 0;

DvArchive fresh(DvServer& server, const QString& parent, const QString& name)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    return *archive;
}

double bareLoop(DvServer& server, const QString& source, const QString& parent, const QString& name)
{
    DvArchive to = fresh(server, parent, name);
    QElapsedTimer t;
    t.start();
    DvBatch batch(server); // as the worker runs: one sync at the end
    auto items = server.GetArchive(source)->Items();
    for (int i = 0; i < items->Count(); ++i)
        if (!items->Item(i)->CopyTo(to, false))
            qFatal("copy failed");
    if (!batch.finish())
        qFatal("sync failed");
    return double(t.nsecsElapsed()) / 1e9;
}

/** A move of every entry of a copy of the source (made untimed), as the bare loop copies them. */
double bareMove(DvServer& server, const QString& source, const QString& parent, const QString& name)
{
    DvArchive from = fresh(server, parent, name + QStringLiteral("Von"));
    {
        DvBatch fill(server);
        auto items = server.GetArchive(source)->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (!items->Item(i)->CopyTo(from, false))
                qFatal("copy failed");
        if (!fill.finish())
            qFatal("sync failed");
    }
    DvArchive to = fresh(server, parent, name);
    QElapsedTimer t;
    t.start();
    DvBatch batch(server);
    auto items = from.Items();
    for (int i = 0; i < items->Count(); ++i)
        if (!items->Item(i)->CopyTo(to, true))
            qFatal("move failed");
    if (!batch.finish())
        qFatal("sync failed");
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (from.Items()->Count() != 0 || to.Items()->Count() != items->Count())
        qFatal("move left %d behind", int(from.Items()->Count()));
    return seconds;
}

double workerCopy(AppContext& ctx, DvServer& server, const QString& source, const QString& parent, const QString& name)
{
    ctx.op.TargetArchive = fresh(server, parent, name);
    CopyMoveRequest r;
    r.items = {{2, source, false, QStringLiteral("Quelle"), true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    ResetCancelRequest(); // as the copy command does before it opens the dialog
    ctx.op.ReportProfile = {0, 1, int(server.GetArchive(source)->Items()->Count()), 1};
    QElapsedTimer t;
    t.start();
    const double cpu = benchtiming::threadCpu();
    CopyMoveWorker(WorkerParts::of(ctx), ctx.options.copyMove, ctx.options.mailArchive).CopyMoveBetweenViews(r);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    g_workerCpu = benchtiming::threadCpu() - cpu;
    if (ctx.op.OpMessageCount != ctx.op.ReportProfile.Messages || ctx.op.ErrorCount != 0)
        qFatal("worker copied %d of %d, %d errors", ctx.op.OpMessageCount, ctx.op.ReportProfile.Messages,
               ctx.op.ErrorCount);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    const bool onlyWorker = argc > 3 && QByteArray(argv[3]) == "worker";
    QTemporaryDir tmp;
    auto tree = buildBenchTree(tmp);
    AppContext context;
    OperationWindows windows(context.op);
    context.opWindows = &windows;
    context.session.DvSession = tree.admin;
    context.session.UserRights = 0x10 | 0x1000;
    context.settings.DvItemFilter = 0x301FB;
    const QString common = tree.archiveRoot + QStringLiteral("/common");
    DvArchive source = fresh(tree.admin, common, QStringLiteral("Quelle"));
    {
        DvBatch fill(tree.admin); // one sync for the source, not one per mail: the fill is not measured
        if (!DemoBuilder::addMails(source, n) || !fill.finish())
            qFatal("fill failed");
    }
    const QString sourceId = source.ArchiveID().value();
    context.session.LeftArchive = tree.admin.GetArchive(common).value();

    // Alternating rounds, each into a fresh archive.
    QList<double> bare, moved, worker, workerCpu, cp, cpSync;
    for (int round = 0; round < rounds && onlyWorker; ++round) {
        worker << workerCopy(context, tree.admin, sourceId, common, QStringLiteral("Mit%1").arg(round));
        workerCpu << g_workerCpu;
    }
    if (onlyWorker) {
        out << "worker: " << median(worker) << " s (least " << *std::ranges::min_element(worker)
            << " s); CPU of its thread " << median(workerCpu) << " s (least " << *std::ranges::min_element(workerCpu)
            << " s)\n";
        return 0;
    }
    for (int round = 0; round < rounds; ++round) {
        bare << bareLoop(tree.admin, sourceId, common, QStringLiteral("Bar%1").arg(round));
        moved << bareMove(tree.admin, sourceId, common, QStringLiteral("Ver%1").arg(round));
        worker << workerCopy(context, tree.admin, sourceId, common, QStringLiteral("Mit%1").arg(round));
        workerCpu << g_workerCpu;
        cp << benchtiming::cpCopy(sourceId, tmp.path() + QStringLiteral("/cp%1").arg(round), false);
        cpSync << benchtiming::cpCopy(sourceId, tmp.path() + QStringLiteral("/cps%1").arg(round), true);
    }
    const double b = median(bare), w = median(worker), c = median(cp), cs = median(cpSync);
    out << "messages: " << n << ", rounds: " << rounds << " (medians)\n";
    out << "bare CopyTo loop in a batch: " << b << " s, " << n / b << " messages/s\n";
    out << "bare move loop in a batch: " << median(moved) << " s; ratio move/copy: " << median(moved) / b << "\n";
    out << "worker: " << w << " s, " << n / w << " messages/s; CPU of its thread " << median(workerCpu) << " s\n";
    out << "cp -r: " << c << " s; cp -r + sync: " << cs << " s\n";
    out << "ratio worker/bare: " << w / b << "\n";
    out << "ratio worker/cp -r: " << w / c << " (goal <= 4), worker/(cp -r + sync): " << w / cs << "\n";
    return 0;
}

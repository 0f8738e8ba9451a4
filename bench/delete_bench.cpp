// Delete benchmark: emptying an archive of e-mails through the deletion worker (progress window,
// counters, cancel tests) against a bare DvItem::Delete loop, and erasing an archive's folder on
// disk against "rm -r" of a copy of it. Run by hand (offscreen): bench_delete_bench [messages]
// (default 5000). The worker should take at most 1.5 times the bare loop, the erase at most
// twice "rm -r".
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/operationwindowsui.h"
#include "operations/deletion.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

namespace {

QTextStream out(stdout);

void syncTree(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly) || ::fsync(f.handle()) != 0)
            qFatal("sync failed");
    }
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

CopyMoveRequest selectArchive(const DvArchive& a)
{
    CopyMoveRequest r;
    r.items = {{2, a.ArchiveID().value(), false, QStringLiteral("Quelle"), true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    QTemporaryDir tmp;
    auto tree = buildBenchTree(tmp);
    AppContext context;
    OperationWindows windows(context.op);
    context.opWindows = &windows;
    context.session.DvSession = tree.admin;
    context.session.UserRights = 0x10 | 0x1000;
    context.settings.DvItemFilter = 0x301FB;
    const QString common = tree.archiveRoot + QStringLiteral("/common");
    context.session.LeftArchive = tree.admin.GetArchive(common).value();
    auto& copyMove = context.options.copyMove;

    // Alternating rounds, each on freshly filled archives.
    QList<double> bare, worker, erase, rm;
    for (int round = 0; round < 3; ++round) {
        DvArchive a = filledArchive(tree.admin, common, QStringLiteral("Bar%1").arg(round), n);
        bare << timed([&] {
            auto items = a.Items();
            for (int i = items->Count() - 1; i >= 0; --i)
                if (!items->Item(i)->Delete())
                    qFatal("delete failed");
        });
        DvArchive b = filledArchive(tree.admin, common, QStringLiteral("Mit%1").arg(round), n);
        copyMove.CopyDelArcs = false;
        context.op.ReportProfile = {0, 1, n, 1};
        ResetCancelRequest();
        worker << timed([&] {
            DeleteWorker(WorkerParts::of(context), context.options.copyMove, context.options.mailArchive)
                .DeleteSelection(selectArchive(b));
        });
        if (b.Items()->Count() != 0)
            qFatal("worker left messages");

        DvArchive c = filledArchive(tree.admin, common, QStringLiteral("Weg%1").arg(round), n);
        const QString copy = tmp.path() + QStringLiteral("/rm%1").arg(round);
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), c.ArchiveID().value(), copy}) != 0)
            qFatal("cp failed");
        // The store's files are on the disk (each save waits for it); the copy must be too, or
        // "rm -r" frees blocks that were never written and measures a much cheaper removal.
        syncTree(copy);
        copyMove.CopyDelArcs = true;
        copyMove.DeletePhysErase = true;
        erase << timed([&] {
            DeleteWorker(WorkerParts::of(context), context.options.copyMove, context.options.mailArchive)
                .DeleteSelection(selectArchive(c));
        });
        rm << timed([&] {
            if (QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), copy}) != 0)
                qFatal("rm failed");
        });
    }
    const double b = median(bare), w = median(worker), e = median(erase), r = median(rm);
    out << "messages: " << n << ", rounds: 3 (medians)\n";
    out << "bare Delete loop: " << b << " s, " << n / b << " messages/s\n";
    out << "worker: " << w << " s, " << n / w << " messages/s\n";
    out << "physical erase: " << e << " s, rm -r: " << r << " s\n";
    out << "ratio worker/bare: " << w / b << ", erase/rm: " << e / r << "\n";
    return 0;
}

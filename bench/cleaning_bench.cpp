// Cleaning benchmark: the cleaning worker on an archive of e-mails of which the older half
// matches the filter (an end date), at two sizes in alternating rounds. Run by hand (offscreen):
// bench_cleaning_bench [small] [large] [rounds] (default 5000 50000 3). Entries per second
// should stay within a factor of two between the sizes (the walk is linear).
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/operationwindowsui.h"
#include "dvhost/fieldtable.h"
#include "operations/cleaning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

CopyMoveRequest selectArchive(const DvArchive& a)
{
    CopyMoveRequest r;
    r.items = {{2, a.ArchiveID().value(), false, QStringLiteral("Putz"), true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int large = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;
    const int rounds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 3;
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
    context.ui = nullptr;

    QList<double> rate[2];
    for (int round = 0; round < rounds; ++round) {
        for (int which : {0, 1}) {
            const int n = which == 0 ? small : large;
            DvArchive a = filledArchive(tree.admin, common, QStringLiteral("Putz%1_%2").arg(round).arg(which), n);
            // The mails are ten minutes apart: the first half lies up to the end date.
            const QDateTime first = a.Items()->Item(0)->Field(DvFld::FldDate)->toDateTime();
            auto& f = *context.options.maintenance;
            f = MaintenanceOptions{};
            f.CleanEndDate = first.addSecs(qint64(n / 2 - 1) * 600);
            context.op.ReportProfile = {0, 1, n, 1};
            ResetCancelRequest();
            QElapsedTimer t;
            t.start();
            CleanWorker(WorkerParts::of(context), *context.options.maintenance, *context.options.panes)
                .CleanArchives(selectArchive(a));
            const double s = double(t.nsecsElapsed()) / 1e9;
            if (a.Items()->Count() != n - n / 2 || context.op.OpMessageCount != n / 2)
                qFatal("cleaning left %d of %d", a.Items()->Count(), n);
            rate[which] << n / s;
            out << "round " << round << ": " << n << " entries in " << s << " s, " << n / s << " entries/s\n";
            out.flush();
        }
    }
    const double rs = median(rate[0]), rl = median(rate[1]);
    out << "rounds: " << rounds << " (medians), half of each archive matches\n";
    out << small << " entries: " << rs << " entries/s\n";
    out << large << " entries: " << rl << " entries/s\n";
    out << "ratio small/large: " << rs / rl << "\n";
    return 0;
}

// Progress window benchmark: saving entries through the object API with UpdateProgress after each
// entry, against the same loop without it. Run by hand (offscreen): bench_progress_bench [entries]
// (default 5000). The ratio should stay at or below 1.1.
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/progress.h"
#include "common/widgets/operationwindowsui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

double saveLoop(OpState& op, DvServer& server, const QString& parent, const QString& name, int n, bool withProgress)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    if (withProgress) {
        op.ReportProfile.Messages = n;
        op.ReportProfile.Archives = 1;
        InitMOXProgress(QStringLiteral("Archive/Messages kopieren"), 0, true, true);
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        if (!DemoBuilder::addMails(*archive, 1, i))
            qFatal("save failed");
        if (withProgress) {
            ++op.ProgressMessagesDone;
            UpdateProgress(QStringLiteral("Bestellung %1").arg(i), false, 0);
        }
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (withProgress)
        CloseProgress();
    return seconds;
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
    const QString common = tree.archiveRoot + QStringLiteral("/common");

    // Alternating rounds, each into a fresh archive, so a growing archive favours neither side.
    double plain = 0, progress = 0;
    for (int round = 0; round < 3; ++round) {
        plain += saveLoop(context.op, tree.admin, common, QStringLiteral("Ohne%1").arg(round), n, false);
        progress += saveLoop(context.op, tree.admin, common, QStringLiteral("Mit%1").arg(round), n, true);
    }
    out << "entries per round: " << n << ", rounds: 3\n";
    out << "without progress: " << plain / 3 << " s per round\n";
    out << "with UpdateProgress: " << progress / 3 << " s per round\n";
    out << "ratio: " << progress / plain << "\n";
    return 0;
}

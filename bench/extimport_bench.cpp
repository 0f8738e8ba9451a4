// External-files import benchmark: a folder of 5,000 realistic EML mails (about 67 MB, one in five with
// an attachment) imported as messages by FsImporter (ImportExtFilesToMOX on the folder), once with the
// mails read and parsed ahead on worker threads and once file by file, against "cp -r" + "sync" of the
// same folder. Alternating rounds, each into a fresh archive; medians.
// Run by hand: bench_extimport_bench [mails] [rounds] (default 5000, 3).
#include "benchmails.h"
#include "benchtiming.h"
#include "benchtree.h"
#include "mailarchive/fsimport.h"
#include "panes/paneoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double g_cpu[2] = {}; // CPU time of the import rounds, all of them: file by file, read ahead

double importRound(AppContext& ctx, DvServer& server, const QString& parent, const QString& name, const QString& mails,
                   int expected, bool ahead)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    ctx.op = {};
    ctx.op.TargetArchive = *archive;
    ctx.options.panes->SelectedFSItemCount = 1;
    ImportSelection selection;
    selection.folder = QFileInfo(mails).path();
    selection.items = {{2, mails, QFileInfo(mails).fileName(), true}};
    selection.current = 0;
    FsImporter importer(ctx);
    importer.entries().seams().readAheadThreads = ahead ? -1 : 0;
    QElapsedTimer t;
    t.start();
    const double cpu = benchtiming::processCpu();
    importer.ImportExtFilesToMOX(selection, {});
    const double s = double(t.nsecsElapsed()) / 1e9;
    g_cpu[ahead ? 1 : 0] += benchtiming::processCpu() - cpu;
    if (ctx.op.OpMailCount != expected || ctx.op.ErrorCount != 0)
        qFatal("imported %d of %d mails, %d errors", ctx.op.OpMailCount, expected, ctx.op.ErrorCount);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QTemporaryDir tmp;
    auto tree = buildBenchTree(tmp);
    AppContext ctx;
    logOnBench(ctx, tree.admin);
    ctx.session.TempFolder = tmp.path() + QStringLiteral("/work/");
    ctx.settings.ClearErrorLog = false;
    const QString mails = tmp.path() + QStringLiteral("/mails");
    const qint64 bytes = benchmails::writeMailFiles(mails, n).bytes;
    const QString common = tree.archiveRoot + QStringLiteral("/common");
    QList<double> alone, ahead, cp;
    for (int round = 0; round < rounds; ++round) {
        // Which of the two goes first alternates: the first read of a mail also writes its access time.
        for (const bool a : {round % 2 == 0, round % 2 != 0})
            (a ? ahead : alone) << importRound(ctx, tree.admin, common, QStringLiteral("Ext%1%2").arg(round).arg(a),
                                               mails, n, a);
        cp << benchtiming::cpCopy(mails, tmp.path() + QStringLiteral("/cp%1").arg(round), true);
    }
    const double c = median(cp), a = median(ahead), s = median(alone);
    std::printf("mails %d, %.1f MB, rounds %d (medians)\n", n, double(bytes) / 1e6, rounds);
    std::printf("cp -r + sync: %.3f s\n", c);
    std::printf("import, read ahead:   %.3f s = %.0f mails/s, CPU %.3f s, ratio %.2f\n", a, n / a, g_cpu[1] / rounds,
                a / c);
    std::printf("import, file by file: %.3f s = %.0f mails/s, CPU %.3f s, ratio %.2f\n", s, n / s, g_cpu[0] / rounds,
                s / c);
    return 0;
}

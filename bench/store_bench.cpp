// Store benchmark: 5,000 realistic EML mails (about 67 MB, one in five with an attachment), each read
// and saved as an entry through the object API in one store batch, against "cp -r" + "sync" of the
// same files: through the bulk entry point (the next mails read on worker threads while one is saved)
// and one by one (DVMailItemFromEml + Save, which reads the folder's next mails ahead once it sees them
// asked for in name order). Alternating rounds, each into a fresh archive; medians.
// Run by hand: bench_store_bench [mails] [rounds] [syncfs|writeout|default] [both|bulk|one] (default 5000,
// 3, the batch's default way to sync, both routes; one route alone is for a profiler). Goals: bulk at most
// 2.5 times cp -r + sync, one by one at most 3 times.
#include "benchmails.h"
#include "benchtiming.h"
#include "benchtree.h"
#include "dvhost/dvmime.h"

// Also builds against a tree from before the store batch, for the "before" figure of the same run.
#if __has_include("dvhost/dvbatch.h")
#include "dvhost/dvbatch.h"
#define STORE_BENCH_BATCH 1
#endif
// The bulk entry point came with the shared read-ahead class.
#if __has_include("platform/core/orderedprefetch.h")
#define STORE_BENCH_BULK 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double g_cpu[2] = {};  // CPU time of the store rounds, all of them: one by one, bulk
double g_main[2] = {}; // of it, the calling thread's: the part no other thread takes over
double g_sync[2] = {}; // wall time of the batch's last sync, which waits for the disk

double storeRound(DvServer& server, const QString& parent, const QString& name, const QStringList& files, bool bulk)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    QElapsedTimer t;
    t.start();
    const double cpu = benchtiming::processCpu();
    const double own = benchtiming::threadCpu();
    {
#ifdef STORE_BENCH_BATCH
        DvBatch batch(server);
#endif
        const auto save = [](const QString& f, DvResult<DvItem>&& item) {
            if (!item)
                qFatal("read %s: %s", qPrintable(f), qPrintable(item.error().text));
            if (auto s = item->Save(); !s)
                qFatal("save: %s", qPrintable(s.error().text));
        };
#ifdef STORE_BENCH_BULK
        if (bulk) {
            MailItemsFromEml items(files, *archive);
            while (!items.atEnd()) {
                const QString f = items.path(items.position());
                save(f, items.next());
            }
        } else
#endif
            for (const QString& f : files)
                save(f, DVMailItemFromEml(f, *archive));
#ifdef STORE_BENCH_BATCH
        const qint64 beforeSync = t.nsecsElapsed();
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
        g_sync[bulk ? 1 : 0] += double(t.nsecsElapsed() - beforeSync) / 1e9;
#endif
    }
    g_cpu[bulk ? 1 : 0] += benchtiming::processCpu() - cpu;
    g_main[bulk ? 1 : 0] += benchtiming::threadCpu() - own;
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
#ifdef STORE_BENCH_BATCH
    if (argc > 3 && QByteArray(argv[3]) != "default") {
        DvBatchPolicy policy = DvBatch::defaultPolicy();
        policy.method =
            QByteArray(argv[3]) == "writeout" ? FileIo::SyncMethod::WriteOutThenFlush : FileIo::SyncMethod::FileSystem;
        DvBatch::setDefaultPolicy(policy);
    }
#endif
    QTemporaryDir tmp;
    auto tree = buildBenchTree(tmp);
    const QString mails = tmp.path() + QStringLiteral("/mails");
    const auto [files, bytes] = benchmails::writeMailFiles(mails, n);
    const QString common = tree.archiveRoot + QStringLiteral("/common");
#ifdef STORE_BENCH_BULK
    bool withBulk = true;
#else
    bool withBulk = false;
#endif
    const QByteArray only = argc > 4 ? QByteArray(argv[4]) : QByteArray("both");
    withBulk = withBulk && only != "one";
    const bool withOne = only != "bulk";
    QList<double> store, bulk, cp;
    for (int round = 0; round < rounds; ++round) {
        // Which of the two goes first alternates too: the first read of a mail also writes its access time.
        for (const bool b : {round % 2 == 0, round % 2 != 0}) {
            if (b && withBulk)
                bulk << storeRound(tree.admin, common, QStringLiteral("Bulk%1").arg(round), files, true);
            else if (!b && withOne)
                store << storeRound(tree.admin, common, QStringLiteral("Eml%1").arg(round), files, false);
        }
        cp << benchtiming::cpCopy(mails, tmp.path() + QStringLiteral("/cp%1").arg(round), true);
    }
    const double s = withOne ? median(store) : 0, c = median(cp);
    std::printf("mails %d, %.1f MB, rounds %d (medians)\n", n, double(bytes) / 1e6, rounds);
    std::printf("cp -r + sync: %.3f s\n", c);
    if (withBulk) {
        const double b = median(bulk);
        std::printf("store, bulk (read ahead): %.3f s = %.0f mails/s, CPU %.3f s, ratio %.2f (goal <= 2.5), own thread "
                    "%.3f s, last sync %.3f s\n",
                    b, n / b, g_cpu[1] / rounds, b / c, g_main[1] / rounds, g_sync[1] / rounds);
    }
    if (withOne)
        std::printf(
            "store, one by one:        %.3f s = %.0f mails/s, CPU %.3f s, ratio %.2f (goal <= 3), own thread %.3f s, "
            "last sync %.3f s\n",
            s, n / s, g_cpu[0] / rounds, s / c, g_main[0] / rounds, g_sync[0] / rounds);
    return 0;
}

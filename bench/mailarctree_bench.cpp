// Exports the 5,000 realistic bench mails (about 67 MB, one in five with an attachment) as a two-level
// archive tree (ten sub-archives of 500 mails) through CopyMoveToFolder with index pages, and compares the time with "cp -r" of the
// written tree and with MHonArc making its HTML archive (with index) of the same mails as one mbox,
// in alternating rounds; the index pages alone are timed as a figure of their own. Run by hand.
// MOX_BENCH_MARK=1 brackets the first export with access() calls on "/MOX-BENCH-EXPORT-BEGIN" and
// "-END", so that a trace of the run (strace -f -o) can be cut to the export alone.
#include "benchmails.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcindex.h"
#include "operations/copytofolder.h"
#include "platform/core/programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using benchmails::mboxMessage;
using benchmails::writeFile;

namespace {

constexpr int kSubs = 10;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

/** CPU time of the process so far (user and system), in ms: steadier than the clock on a busy machine. */
double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void mark(const char* what)
{
    if (qEnvironmentVariableIsSet("MOX_BENCH_MARK"))
        (void)::access(what, F_OK);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Optional: mails per sub-archive and rounds (a small run for strace); MOX_BENCH_KEEP keeps the tree.
    const int kPerSub = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QTemporaryDir tmp;
    if (qEnvironmentVariableIsSet("MOX_BENCH_KEEP")) {
        tmp.setAutoRemove(false);
        std::fprintf(stderr, "tree kept in %s\n", qPrintable(tmp.path()));
    }
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    ctx.session.DvSession = tree.admin;
    ctx.session.UserRights = 0x1010;
    ctx.settings.DvItemFilter = 0x301FB;
    ctx.settings.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    auto& templates = ctx.options.mailArchive.templates;
    templates.MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    ctx.options.mailArchive.CopyMakeIdx = true;
    const DvArchive common = *tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
    ctx.session.LeftArchive = common;
    auto top = common.CreateSubArchive(QStringLiteral("Export"));
    if (!top)
        qFatal("archive: %s", qPrintable(top.error().text));

    const QString mails = tmp.path() + QStringLiteral("/mails");
    QDir().mkpath(mails);
    QByteArray box;
    qint64 bytes = 0;
    QRandomGenerator rng(43);
    std::fprintf(stderr, "generating %d mails ...\n", kSubs * kPerSub);
    {
        DvBatch batch(tree.admin);
        for (int s = 0; s < kSubs; ++s) {
            auto sub = top->CreateSubArchive(QStringLiteral("Kunde %1").arg(s));
            if (!sub)
                qFatal("sub: %s", qPrintable(sub.error().text));
            for (int n = 0; n < kPerSub; ++n) {
                const int i = s * kPerSub + n;
                const QByteArray m = benchmails::mail(i, rng);
                const QString path = mails + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
                    qFatal("cannot write %s", qPrintable(path));
                f.close();
                bytes += m.size();
                box += mboxMessage(m);
                auto it = DVMailItemFromEml(path, *sub);
                if (!it)
                    qFatal("read %s: %s", qPrintable(path), qPrintable(it.error().text));
                if (auto r = it->Save(); !r)
                    qFatal("save: %s", qPrintable(r.error().text));
            }
        }
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
    }

    CopyMoveRequest request;
    request.items = {{2, top->ArchiveID().value_or(QString()), false, QStringLiteral("Export"), true}};
    request.currentItem = 0;
    request.selectedItemCount = 1;
    const QString mhonarc = QStandardPaths::findExecutable(QStringLiteral("mhonarc"));
    const QString mbox = tmp.path() + QStringLiteral("/mails.mbox");
    if (!mhonarc.isEmpty()) {
        QFile f(mbox);
        if (!f.open(QIODevice::WriteOnly) || f.write(box) != box.size())
            qFatal("mbox not written");
    }
    QList<double> exportMs, exportCpuMs, indexMs, copyMs, mhonarcMs;
    for (int round = 0; round < rounds; ++round) {
        const QString dest = tmp.path() + QStringLiteral("/out%1").arg(round);
        QDir().mkpath(dest);
        ctx.session.FileViewPath = dest;
        QElapsedTimer t;
        t.start();
        const double cpu = cpuMs();
        if (round == 0)
            mark("/MOX-BENCH-EXPORT-BEGIN");
        CopyMoveToFolder(ctx, request);
        if (round == 0)
            mark("/MOX-BENCH-EXPORT-END");
        exportMs << msSince(t);
        exportCpuMs << cpuMs() - cpu;
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), dest, dest + QStringLiteral("-copy")});
        copyMs << msSince(t);
        if (!mhonarc.isEmpty()) {
            const QString out = tmp.path() + QStringLiteral("/mhonarc%1").arg(round);
            QDir().mkpath(out);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.setStandardOutputFile(QProcess::nullDevice());
            t.restart();
            p.start(mhonarc, {QStringLiteral("-quiet"), QStringLiteral("-outdir"), out, mbox});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                qFatal("mhonarc failed");
            mhonarcMs << msSince(t);
        }
        t.restart();
        UpdateMailArcIndex(ctx, dest, true, false, true);
        indexMs << msSince(t);
    }
    const double e = median(exportMs), c = median(copyMs), i = median(indexMs);
    const int count = kSubs * kPerSub;
    std::printf("mails %d (%.1f MB) in %d sub-archives, errors %d (%s)\n", count, double(bytes) / 1e6, kSubs,
                ctx.op.ErrorCount, qPrintable(ctx.op.LogErrText));
    std::printf("export with index median %.0f ms = %.0f mails/s (CPU %.0f ms); cp -r median %.0f ms; ratio %.2f\n", e,
                count / (e / 1000.0), median(exportCpuMs), c, e / c);
    if (mhonarcMs.isEmpty()) {
        std::printf("MHonArc missing: no ratio against it\n");
    } else {
        const double h = median(mhonarcMs);
        std::printf("MHonArc (mbox, index) median %.0f ms; export/MHonArc %.3f (goal <= 0.1)\n", h, e / h);
    }
    std::printf("index pages alone median %.0f ms (%d folders, %d entries)\n", i, kSubs + 2, count);
    return 0;
}

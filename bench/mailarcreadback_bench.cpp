// The index run that ends an export of a list archive of threaded mails (index pages, the way on of
// every entry page, the search index), once taking the entries as the run wrote them and once reading
// every descriptor, page and body back from the disk as a later run does. Each round exports the
// mails twice, into twin folders, then times the two index runs in turn (the order alternating), so
// both meet the same disk and the same cache. Run by hand, e.g. under "taskset -c 0,1";
// bench/count-readback counts the files each index run opens.
//   bench_mailarcreadback [mails] [rounds]
#include "benchmails.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcoptions.h"
#include "mailarchive/mailarcwriter.h"
#include "mailarchive/mailarcwritten.h"
#include "platform/core/programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

/** User and system time of the whole process so far, in ms: a load on the machine moves it far less than the wall. */
double cpuMs()
{
    struct rusage u = {};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

/** A look at a path that is never there: where a trace of the run sees a timed part begin and end. */
void marker(const char* what) { (void)::access(what, F_OK); }

/** Exports the list archive into dest without its index; what the run wrote is kept. */
std::shared_ptr<MailArcWritten> exportInto(AppContext& ctx, const QString& dest, const QString& key)
{
    QDir().mkpath(dest);
    ctx.session.FileViewPath = dest + u'/';
    MailArcWriter writer(MailArcExportOptionsFrom(ctx), ctx.op, ctx.session.DvSession);
    auto written = writer.keepWritten();
    writer.setTarget(ctx.session.LeftArchive, ctx.session.FileViewPath);
    writer.ResetMailArcTemplateFlags();
    if (auto marked = WriteMailArcDescriptorFile(
            FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ctx.session.FileViewPath), MailArcFolder::Root,
            ExportDescriptorValues(ctx.session.LeftArchive, ctx.options.mailArchive), false, false);
        !marked)
        qFatal("mark: %s", qPrintable(marked.error().text));
    {
        MailArcTreeExport tree(ctx, writer);
        tree.ExportArchiveToMailArc(key, 0, false);
        tree.finishMoves();
    }
    if (auto r = writer.finish(); !r)
        qFatal("finish: %s", qPrintable(r.error().text));
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    setUpBenchExport(ctx, tree.admin);
    const DvArchive common = *tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
    auto list = common.CreateSubArchive(QStringLiteral("Liste"));
    if (!list)
        qFatal("archive: %s", qPrintable(list.error().text));
    ctx.session.LeftArchive = common;

    std::fprintf(stderr, "generating %d threaded mails ...\n", count);
    QList<benchmails::ThreadedMail> mails;
    for (int asked = count; mails.size() < count; asked += count - int(mails.size()))
        mails = benchmails::threadedMails(asked, 4711);
    mails.resize(count);
    const QString emlFolder = tmp.path() + QStringLiteral("/eml");
    QDir().mkpath(emlFolder);
    {
        DvBatch batch(tree.admin);
        for (qsizetype i = 0; i < mails.size(); ++i) {
            const QString p = emlFolder + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly) || f.write(mails[i].bytes) != mails[i].bytes.size())
                qFatal("cannot write %s", qPrintable(p));
            f.close();
            auto it = DVMailItemFromEml(p, *list);
            if (!it)
                qFatal("read %s: %s", qPrintable(p), qPrintable(it.error().text));
            if (auto r = it->Save(); !r)
                qFatal("save: %s", qPrintable(r.error().text));
        }
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
    }
    const QString key = list->ArchiveID().value_or(QString());

    QList<double> keptMs, readMs, keptCpu, readCpu;
    for (int round = 0; round < rounds; ++round) {
        const QString kept = tmp.path() + QStringLiteral("/kept%1").arg(round);
        const QString read = tmp.path() + QStringLiteral("/read%1").arg(round);
        auto written = exportInto(ctx, kept, key);
        (void)exportInto(ctx, read, key);
        for (int turn = 0; turn < 2; ++turn) {
            const bool taking = (turn == 0) == (round % 2 == 0);
            QElapsedTimer t;
            const double cpu = cpuMs();
            t.start();
            marker(taking ? "/mox-readback-probe/taking/begin" : "/mox-readback-probe/reading/begin");
            UpdateMailArcIndex(ctx, taking ? kept : read, true, false, true, taking ? written : nullptr);
            marker(taking ? "/mox-readback-probe/taking/end" : "/mox-readback-probe/reading/end");
            (taking ? keptMs : readMs) << msSince(t);
            (taking ? keptCpu : readCpu) << cpuMs() - cpu;
        }
        std::fprintf(stderr, "round %d: taking %.0f ms (cpu %.0f), reading %.0f ms (cpu %.0f)\n", round, keptMs.last(),
                     keptCpu.last(), readMs.last(), readCpu.last());
        // The search index is the same, whichever way the run came by the entries (the pages carry the clock).
        for (const char* name : {"/suchindex.js"}) {
            QFile a(kept + QLatin1String(name)), b(read + QLatin1String(name));
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
                qFatal("%s differs between the two index runs", name);
        }
    }
    std::printf("mails %d, errors %d (%s)\n", count, ctx.op.ErrorCount, qPrintable(ctx.op.LogErrText));
    const double k = median(keptMs), r = median(readMs);
    std::printf("index run after the export, taking what the run wrote: median %.0f ms (min %.0f, max %.0f)\n", k,
                *std::min_element(keptMs.begin(), keptMs.end()), *std::max_element(keptMs.begin(), keptMs.end()));
    std::printf("the same, reading it back from the disk:             median %.0f ms (min %.0f, max %.0f)\n", r,
                *std::min_element(readMs.begin(), readMs.end()), *std::max_element(readMs.begin(), readMs.end()));
    std::printf("taken/read %.3f; cpu median taking %.0f ms, reading %.0f ms, taken/read %.3f\n", k / r,
                median(keptCpu), median(readCpu), median(keptCpu) / median(readCpu));
    return 0;
}

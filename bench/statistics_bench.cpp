// Statistics benchmark: the message statistics of one archive with many mails and of the same
// number of mails spread over 500 archives, and the archive statistics of 2,000 archives ten deep,
// each against a bare read of the same store in the same run (alternating, medians).
// Run by hand: bench_statistics_bench [mails [folder [one|collect|bare|spread|deep]]] (default 50000; a folder
// keeps the tree).
// Goals: message statistics within 3x the bare listing (Items, Index, one DirScan per folder);
// per entry over 500 archives at most 2x the time per entry in one archive; archive statistics
// within 3x one walk that takes the counts and the folder sizes.
#include "benchtree.h"
#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/pathtext.h"
#include "platform/fs/dirscan.h"
#include "reports/htmlreport.h"
#include "reports/reportdefaults.h"
#include "statistics/archivestats.h"
#include "statistics/msgstats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

double timed(const std::function<void()>& run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e9;
}

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** The archives a walk of the statistics enters: no link, folder below its parent's. */
void walkArchives(const DvArchive& a, const std::function<void(const DvArchive&)>& visit)
{
    visit(a);
    const auto subs = a.SubArchives();
    if (!subs)
        return;
    const QString parent = idOf(a);
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        if (!sub || IsArchiveLink(*sub) || !IsBelowPath(idOf(*sub), parent, false, false))
            continue;
        walkArchives(*sub, visit);
    }
}

/** What any message statistics must read at least: every entry's index row and one listing per folder. */
qint64 bareListing(const DvArchive& start)
{
    qint64 seen = 0;
    walkArchives(start, [&seen](const DvArchive& a) {
        const auto items = a.Items();
        for (int i = 0; items && i < items->Count(); ++i)
            if (const auto x = items->Index(i))
                seen += x->Subject.toString().size() + x->Sender.toString().size();
        if (const auto files = DirScan::scan(AddBackslash(idOf(a))))
            seen += files->size();
    });
    return seen;
}

qint64 folderSize(const QString& folder)
{
    qint64 total = 0;
    if (const auto entries = DirScan::scan(AddBackslash(folder)))
        for (const DirEntry& e : *entries)
            if (!e.isLink())
                total += e.isDir() ? folderSize(AddBackslash(folder) + e.name) : e.size;
    return total;
}

/** What any archive statistics must read at least: each archive's count and the folder sizes, once. */
qint64 bareWalk(const DvArchive& start)
{
    qint64 messages = 0;
    walkArchives(start, [&messages](const DvArchive& a) {
        if (const auto s = a.Statistics())
            messages += s->Count();
    });
    return messages + folderSize(idOf(start));
}

qint64 messageStatistics(AppContext& ctx, const DvArchive& start, const QString& file, bool walk)
{
    ReportOptions& o = ctx.options.reports;
    o.MsgStatScope = 4;
    o.MsgStatWalk = walk;
    HtmlReport report;
    MessageStatistics stats(ctx, report);
    QFile::remove(file);
    if (!stats.WriteMessageStatistics(file, idOf(start), true))
        qFatal("message statistics failed");
    return stats.MsgStatExtCount + stats.MsgStatIntCount;
}

qint64 archiveStatistics(AppContext& ctx, const DvArchive& start, const QString& file)
{
    ReportOptions& o = ctx.options.reports;
    o.ArcStatSingleArchiveRun = true;
    HtmlReport report;
    ArchiveStatistics stats(ctx, report);
    QFile::remove(file);
    if (!stats.WriteArchiveStatistics(file, idOf(start), true))
        qFatal("archive statistics failed");
    return QFileInfo(file).size();
}

/** n sub-archives of parent, levels deep: n / levels chains, each level holding `mails` mails. */
void growChains(DvServer& server, const DvArchive& parent, int n, int levels, int mails)
{
    for (int c = 0; c < n / levels; ++c) {
        DvArchive at = parent;
        for (int level = 0; level < levels; ++level) {
            at = filledArchive(server, idOf(at), QStringLiteral("Ebene %1-%2").arg(c).arg(level), mails);
        }
    }
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

struct Pair
{
    std::vector<double> work, bare;
    double ratio() const { return median(work) / median(bare); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mails = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int archives = 500;
    // A folder named as second argument keeps the tree for later runs.
    const QString keep = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir tmp;
    const QString root = (keep.isEmpty() ? tmp.path() : keep) + QStringLiteral("/BenchDorvan");
    const QString common = root + QStringLiteral("/archive/common");
    DvServer server;
    if (QFileInfo::exists(common + QStringLiteral("/Tief"))) {
        auto opened = DvHostAPI::OpenRoot(root, QStringLiteral("DEMO"), QStringLiteral("bench"));
        if (!opened)
            qFatal("kept tree: %s", qPrintable(opened.error().text));
        server = *opened;
    } else {
        QElapsedTimer build;
        build.start();
        server = buildBenchTree(QFileInfo(root).path()).admin;
        filledArchive(server, common, QStringLiteral("Eins"), mails);
        const DvArchive parts = filledArchive(server, common, QStringLiteral("Verteilt"), 0);
        for (int i = 0; i < archives; ++i)
            filledArchive(server, idOf(parts), QStringLiteral("Teil %1").arg(i), mails / archives);
        const DvArchive chains = filledArchive(server, common, QStringLiteral("Tief"), 0);
        growChains(server, chains, 2000, 10, 2);
        out << QStringLiteral("tree built in %1 s\n").arg(double(build.elapsed()) / 1000, 0, 'f', 1);
        out.flush();
    }
    const DvArchive one = *server.GetArchive(common + QStringLiteral("/Eins"));
    const DvArchive spread = *server.GetArchive(common + QStringLiteral("/Verteilt"));
    const DvArchive deep = *server.GetArchive(common + QStringLiteral("/Tief"));
    AppContext ctx;
    logOnBench(ctx, server);
    ctx.session.TempFolder = tmp.path();
    InitReportDefaults(ctx.options.reports, QDate::currentDate());

    const QString file = tmp.filePath(QStringLiteral("stat.htm"));
    // A third argument (one, spread, deep) runs only that report, for a profiler.
    if (const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(); !only.isEmpty()) {
        for (int round = 0; round < 3; ++round) {
            const double s = timed([&] {
                if (only == u"one")
                    messageStatistics(ctx, one, file, false);
                else if (only == u"collect") {
                    HtmlReport report;
                    MessageStatistics(ctx, report).CollectMessageStatistics(one, false);
                } else if (only == u"bare")
                    bareListing(one);
                else if (only == u"spread")
                    messageStatistics(ctx, spread, file, true);
                else
                    archiveStatistics(ctx, deep, file);
            });
            out << only << QStringLiteral(": %1 s\n").arg(s, 0, 'f', 3);
        }
        return 0;
    }
    Pair single, many, tree;
    qint64 counted = 0, spreadCounted = 0;
    for (int round = 0; round < 5; ++round) {
        single.bare.push_back(timed([&] { bareListing(one); }));
        single.work.push_back(timed([&] { counted = messageStatistics(ctx, one, file, false); }));
        many.bare.push_back(timed([&] { bareListing(spread); }));
        many.work.push_back(timed([&] { spreadCounted = messageStatistics(ctx, spread, file, true); }));
        tree.bare.push_back(timed([&] { bareWalk(deep); }));
        tree.work.push_back(timed([&] { archiveStatistics(ctx, deep, file); }));
    }
    if (counted != mails || spreadCounted != mails)
        qFatal("counted %lld and %lld of %d mails", counted, spreadCounted, mails);

    const double perOne = median(single.work) / mails, perMany = median(many.work) / mails;
    out << QStringLiteral("load average %1\n").arg(loadAverage());
    out << QStringLiteral(
               "message statistics, %1 mails in one archive: %2 s, bare listing %3 s, ratio %4 (goal <= 3)\n")
               .arg(mails)
               .arg(median(single.work), 0, 'f', 3)
               .arg(median(single.bare), 0, 'f', 3)
               .arg(single.ratio(), 0, 'f', 2);
    out << QStringLiteral("message statistics, %1 mails in %2 archives: %3 s, bare listing %4 s, ratio %5\n")
               .arg(mails)
               .arg(archives)
               .arg(median(many.work), 0, 'f', 3)
               .arg(median(many.bare), 0, 'f', 3)
               .arg(many.ratio(), 0, 'f', 2);
    out << QStringLiteral("per entry: one archive %1 us, %2 archives %3 us, ratio %4 (goal <= 2)\n")
               .arg(perOne * 1e6, 0, 'f', 2)
               .arg(archives)
               .arg(perMany * 1e6, 0, 'f', 2)
               .arg(perMany / perOne, 0, 'f', 2);
    out << QStringLiteral("archive statistics, 2000 archives ten deep: %1 s, bare walk %2 s, ratio %3 (goal <= 3)\n")
               .arg(median(tree.work), 0, 'f', 3)
               .arg(median(tree.bare), 0, 'f', 3)
               .arg(tree.ratio(), 0, 'f', 2);
    const bool met = single.ratio() <= 3 && perMany / perOne <= 2 && tree.ratio() <= 3;
    return met ? 0 : 1;
}

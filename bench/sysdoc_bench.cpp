// System documentation benchmark: the archive tree, permissions and archives sections over trees of
// 500 and 4,000 archives. Run by hand: bench_sysdoc_bench. Time per archive at 4,000 should stay
// within 1.5 times that at 500 (no work that grows with the square of the tree).
#include "benchtree.h"
#include "common/appcontext.h"
#include "reports/systemdoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream out(stdout);

// n archives below one new archive: 20 per level-one archive.
void grow(DvServer& server, const QString& parent, int n)
{
    auto holder = server.GetArchive(parent);
    if (!holder)
        qFatal("holder");
    DvArchive group;
    for (int i = 0; i < n; ++i) {
        if (i % 20 == 0) {
            auto g = holder->CreateSubArchive(QStringLiteral("Gruppe %1").arg(i / 20));
            if (!g)
                qFatal("group: %s", qPrintable(g.error().text));
            group = *g;
            continue;
        }
        if (!group.CreateSubArchive(QStringLiteral("Archiv %1").arg(i)))
            qFatal("archive");
    }
}

double documentOnce(AppContext& ctx, const QString& start, const QString& file)
{
    QFile::remove(file);
    SystemDoc doc(ctx);
    QElapsedTimer t;
    t.start();
    doc.report().SetReportStyleDefaults();
    doc.report().OpenHtmlReport(file, true, HtmlReport::Documentation, true);
    const bool tree = doc.WriteArchiveTreeSection(start, false, true);
    doc.WriteArchivesSection(start, true, false);
    doc.report().CloseHtmlReport(false);
    if (!tree)
        qFatal("tree");
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    DemoTree demo = buildBenchTree(tmp);
    AppContext ctx;
    logOnBench(ctx, demo.admin);
    ctx.session.ServerBackendType = 2;

    const QString common = QFileInfo(demo.vertrieb).path();
    auto holder = demo.admin.GetArchive(common);
    auto small = holder->CreateSubArchive(QStringLiteral("Klein"));
    auto large = holder->CreateSubArchive(QStringLiteral("Gross"));
    const QString smallId = small->ArchiveID().value_or(QString());
    const QString largeId = large->ArchiveID().value_or(QString());
    grow(demo.admin, smallId, 500);
    grow(demo.admin, largeId, 4000);

    // Alternating runs, medians of the time per archive.
    std::vector<double> perSmall, perLarge;
    for (int round = 0; round < 5; ++round) {
        perSmall.push_back(documentOnce(ctx, smallId, tmp.filePath(QStringLiteral("s.htm"))) / 500);
        perLarge.push_back(documentOnce(ctx, largeId, tmp.filePath(QStringLiteral("l.htm"))) / 4000);
    }
    std::ranges::sort(perSmall);
    std::ranges::sort(perLarge);
    const double s = perSmall[2], l = perLarge[2];
    out << QStringLiteral("per archive: 500 → %1 ms, 4000 → %2 ms, ratio %3\n")
               .arg(s * 1000, 0, 'f', 3)
               .arg(l * 1000, 0, 'f', 3)
               .arg(l / s, 0, 'f', 2);
    return l / s <= 1.5 ? 0 : 1;
}

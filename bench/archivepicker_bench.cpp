// Archive picker on a large tree: opening the picker (loading one level ahead and down to a
// start path) against a full walk of the same tree that reads every archive's sub-archives.
// Alternating runs, medians, the ratio within one run.
// The start path lies two levels below Baum, so Baum's whole subtree is one level ahead of it.
// Run by hand: bench_archivepicker_bench [archives] (default 4000; first level = sqrt).
#include "benchtree.h"
#include "common/appcontext.h"
#include "operations/widgets/archivetreewindows.h"
#include "platform/ui/silentui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <cmath>
#include <vector>

namespace {
QTextStream out(stdout);

int fullWalk(const DvArchive& a)
{
    int n = 1;
    if (auto subs = a.SubArchives())
        for (int i = 0; i < subs->Count(); ++i)
            if (auto s = subs->Item(i); s && !s->IsLink())
                n += fullWalk(*s);
    return n;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 4000;
    const int first = int(std::lround(std::sqrt(double(total))));
    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    SilentUi ui;
    ctx.ui = &ui;
    ctx.session.DvSession = tree.admin;
    ctx.session.UserRights = 0x10;
    DvArchive top = *tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
    DvArchive baum = *top.CreateSubArchive(QStringLiteral("Baum"));
    int made = 1;
    QString deepest;
    for (int i = 0; made < total; ++i) {
        DvArchive level1 = *baum.CreateSubArchive(QStringLiteral("A%1").arg(i, 3, 10, QChar(u'0')));
        ++made;
        for (int j = 0; j < total / first - 1 && made < total; ++j, ++made) {
            auto leaf = level1.CreateSubArchive(QStringLiteral("B%1").arg(j, 3, 10, QChar(u'0')));
            if (leaf)
                deepest = leaf->FullPath().value();
        }
    }
    out << "archives below Baum: " << made << ", start path " << deepest << Qt::endl;

    std::vector<double> picker, topOnly, walk;
    int nodes = 0, topNodes = 0, walked = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        {
            SelUserArc p(ctx, deepest);
            nodes = int(p.loader().nodes().size());
        }
        picker.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        {
            SelUserArc p(ctx, QString());
            topNodes = int(p.loader().nodes().size());
        }
        topOnly.push_back(double(t.nsecsElapsed()) / 1e6);
        tree.admin.Invalidate(baum.ArchiveID().value());
        t.restart();
        walked = fullWalk(baum);
        walk.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    out << "picker open: median " << median(picker) << " ms, " << nodes << " nodes loaded" << Qt::endl;
    out << "picker open without a start path: median " << median(topOnly) << " ms, " << topNodes << " nodes"
        << Qt::endl;
    out << "full walk:   median " << median(walk) << " ms, " << walked << " archives" << Qt::endl;
    out << "ratio picker/full walk: " << median(picker) / median(walk) << Qt::endl;
    return 0;
}

// Pane filling benchmark: a message pane against the bare listing loop it reads, and a folder
// against its bare scan. Alternating runs, medians, ratios within one run.
// Run by hand: bench_panes_bench [messages] [files] [runs] (defaults 50000, 20000 and 5).
// MOX_BENCH_KEEP=<folder> builds the demo tree and the files there once and reuses them (a tree
// of 50,000 messages takes minutes to build; delete the folder after an interrupted build).
#include "benchtree.h"
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "panes/panereader.h"
#include "panes/picturetable.h"
#include "panes/widgets/panes.h"
#include "panes/widgets/pb.h"
#include "platform/fs/dirscan.h"
#include "platform/ui/widgets/vblistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {
QTextStream out(stdout);

/** What a listing loop reads of every entry, without building anything. */
qint64 bareListing(const DvArchive& a)
{
    // The lengths are added up so that every field read has a use. main prints a remainder of the
    // total, and the compiler therefore cannot drop the loop as dead code.
    qint64 sink = 0;
    auto items = a.Items();
    for (int k = 0; k < items->Count(); ++k) {
        auto row = items->Index(k);
        // An entry that cannot be fetched adds nothing and does not end the loop.
        if (!row)
            continue;
        sink += row->Subject.toString().size() + row->Sender.toString().size() + row->Receiver.toString().size()
                + row->FirstTo.toString().size() + row->AttachmentNames.toString().size() + row->Date + row->Status;
    }
    return sink;
}
} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the QApplication is constructed, so this has to come
    // first. The lists then work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself runs (main.cpp); pass MOX_BENCH_KEEP_TZ=1 to measure without it.
    if (qEnvironmentVariableIsEmpty("TZ") && qEnvironmentVariableIsEmpty("MOX_BENCH_KEEP_TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    // Text that is no number becomes 0 in toInt. Only the runs are raised to at least 1, so that
    // each median has a sample to work on.
    const int messages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int fileCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20000;
    const int runs = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 5;
    QTemporaryDir tmpDir;
    const QString keep = qEnvironmentVariable("MOX_BENCH_KEEP");
    const QString base = keep.isEmpty() ? tmpDir.path() : keep;
    DemoOptions o;
    // The message count is part of the folder name, so kept trees of different sizes lie side by
    // side: 50000 gives BenchDorvan50000.
    o.root = base + QStringLiteral("/BenchDorvan%1").arg(messages);
    o.adminLogin = QStringLiteral("bench");
    o.messages = messages;
    QElapsedTimer build;
    build.start();
    // Starts out as an error; both branches below replace it.
    DvResult<DemoTree> tree = std::unexpected(DvError{});
    // The archive folder being there is the whole test for reuse. Whether the tree holds the
    // expected number of messages only shows in the ItemCount check of the first round.
    if (!keep.isEmpty() && QFileInfo::exists(o.root + QStringLiteral("/archive"))) {
        auto server = DvHostAPI::OpenRoot(o.root, o.serverName, o.adminLogin);
        if (!server)
            qFatal("open %s: %s", qPrintable(o.root), qPrintable(server.error().text));
        DemoTree t;
        t.admin = *server;
        t.root = o.root;
        t.archiveRoot = o.root + QStringLiteral("/archive");
        // A reused tree gets its paths put together here, without the builder. The code below
        // needs admin, archiveRoot and bulk from it.
        t.bulk = t.archiveRoot + QStringLiteral("/common/Massendaten");
        tree = std::move(t);
    } else {
        tree = DemoBuilder::build(o);
    }
    if (!tree)
        qFatal("demo tree: %s", qPrintable(tree.error().text));
    out << "demo with " << messages << " messages built in " << build.elapsed() / 1000.0 << " s\n";

    AppContext ctx;
    ctx.session.DvSession = tree->admin;
    ctx.session.RootArchive = tree->admin.GetArchive(tree->archiveRoot).value();
    ctx.session.LeftArchive = tree->admin.GetArchive(tree->bulk).value();
    ctx.settings.DvItemFilter = 0x301FB;
    ctx.settings.SizeCheck = 0;
    PB::instance().InitImageLists();
    SystemArchiveTable sys;
    sys.Init(tree->admin);
    PaneSortState sort;
    VbListView left, right, files;
    // No window sets these lists up, so they get their columns here: five for each message list,
    // three for the file list.
    for (VbListView* v : {&left, &right})
        for (int c = 0; c < 5; ++c)
            v->listModel()->addColumn();
    for (int c = 0; c < 3; ++c)
        files.listModel()->addColumn();
    // Declared after the lists, the table and the sort state it is given, and so destroyed before
    // them.
    PaneSet panes(ctx, left, right, files, sys, sort);

    const QString folder = base + QStringLiteral("/files%1").arg(fileCount);
    QDir().mkpath(folder);
    // Files are written in ascending order, so the last one stands for the whole set: with 20000
    // files it is datei-19999.txt.
    const bool kept = QFileInfo::exists(folder + QStringLiteral("/datei-%1.txt").arg(fileCount - 1));
    for (int i = 0; i < fileCount && !kept; ++i) {
        QFile f(folder + QStringLiteral("/datei-%1.txt").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write("x");
    }
    ctx.session.FileViewPath = folder + QStringLiteral("/");

    // One sample in milliseconds per round and step; the medians are taken from these after the
    // loop.
    std::vector<double> bare, archives, pane, reader, resort, byDate, fill, scan, filePane;
    qint64 sink = 0;
    // Two rounds first, untimed: the first fills of a process fault in the memory its lists take,
    // which the bare loop, keeping nothing, never needs.
    for (int r = -2; r < runs; ++r) {
        // With 5 runs r goes from -2 to 4. Clearing at 0 throws the two warm-up samples away and
        // leaves exactly 5.
        if (r == 0)
            for (auto* v : {&bare, &archives, &pane, &reader, &resort, &byDate, &fill, &scan, &filePane})
                v->clear();
        QElapsedTimer t;
        t.start();
        sink += bareListing(ctx.session.LeftArchive);
        bare.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        panes.left.ReadArchives();
        archives.push_back(t.nsecsElapsed() / 1e6);
        // The timer is not restarted here, so the pane figure includes the sub-archives: 2 ms for
        // them and 30 ms for the messages are recorded as 2 and 32.
        panes.left.ReadMessages();
        pane.push_back(t.nsecsElapsed() / 1e6);
        // A ratio means something only if both sides handled the full listing. This also stops a
        // run on a kept tree with another number of messages.
        if (panes.left.table.ItemCount != messages)
            qFatal("listed %d of %d", panes.left.table.ItemCount, messages);
        // Where the fill's time goes: the reader (with its sort), then the list.
        t.restart();
        // Reads the same archive into the same table a second time with the pane's own options,
        // now without the list, so the reader's share can be told apart.
        PaneReader::ReadMessages(panes.left.table, ctx.session.LeftArchive, panes.left.readOptions());
        reader.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        PaneReader::SortItemBlock(panes.left.table, 1, false, false);
        resort.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        PaneReader::SortItemBlock(panes.left.table, 2, false, false);
        byDate.push_back(t.nsecsElapsed() / 1e6);
        // Untimed. The date sort above has reordered the table, so it is sorted by name again
        // before the list fill is measured.
        PaneReader::SortItemBlock(panes.left.table, 1, true, false);
        t.restart();
        panes.left.Fill();
        fill.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        sink += DirScan::scan(folder)->size();
        scan.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Both reads are timed together, so the ratio sets the pane's folder and file passes
        // against one bare scan.
        panes.files.ReadFSFolders(folder);
        panes.files.ReadFSFiles(folder);
        filePane.push_back(t.nsecsElapsed() / 1e6);
        if (panes.files.table.FSFileCount != fileCount)
            qFatal("listed %d of %d files", panes.files.table.FSFileCount, fileCount);
    }
    // The limit is only printed. A ratio above 3 still ends with exit code 0; only a qFatal stops
    // the run.
    out << "message pane (" << messages << "): bare Items+Index " << median(bare) << " ms, pane fill " << median(pane)
        << " ms, ratio " << median(pane) / median(bare) << " (limit 3)\n";
    // These parts need not add up to the pane figure: reader and list fill are timed in calls of
    // their own, and the two sorts are extra runs over a table already read.
    out << "  of which sub-archives " << median(archives) << " ms, reader " << median(reader)
        << " ms (a sort by name alone " << median(resort) << " ms, by date " << median(byDate) << " ms), list fill "
        << median(fill) << " ms\n";
    out << "file pane (" << fileCount << "): DirScan " << median(scan) << " ms, pane fill " << median(filePane)
        << " ms, ratio " << median(filePane) / median(scan) << " (limit 3)\n";
    // Printing something derived from sink keeps the measured reads alive; the number itself has
    // no meaning.
    out << "(" << sink % 7 << ")\n";
    return 0;
}

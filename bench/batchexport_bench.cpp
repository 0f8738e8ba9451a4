// The export of a list archive of realistic mails (text and HTML alternatives, every fifth with an
// attachment: 5,000 make about 67 MB) by a batch run, "moxdesk -b:" with makeidx=y and saveatt=y,
// whole process from start to exit, against MHonArc making its archive of the same mails from one
// mbox, in alternating rounds of the same run (A B A B …): medians and the ratio pair by pair. Each
// export starts from an empty folder, the old one removed and everything synced outside the timed
// span. Beside them, in the same rounds, the bench's own route on the same mails: the export in this
// process as the window makes it (CopyMoveToFolder with every index, the search index and the
// attachments), its files compared with the batch run's by kind. Once more, untimed, under strace -f
// -c when strace is there: the system calls per mail.
// Run by hand, e.g. under "taskset -c 0,1": bench_batchexport_bench [mails] [rounds] [moxdesk]
// (5000, 5, this build's).
#include "benchmails.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"
#include "operations/copytofolder.h"
#include "platform/core/programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/vfs.h>

using benchmails::mboxMessage;
using benchmails::writeFile;

namespace {

double median(QList<double> v)
{
    std::ranges::sort(v);
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/** Runs program with args to its end; its time in ms, whole process. */
double run(const QString& program, const QStringList& args, int status = 0)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != status)
        qFatal("%s ended with %d: %s", qPrintable(program), p.exitCode(), p.readAllStandardError().constData());
    return double(t.nsecsElapsed()) / 1e6;
}

/** An empty folder at path, what was there removed and everything on the disk before a timed run. */
void fresh(const QString& path)
{
    (void)QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess::execute(QStringLiteral("sync"), {});
}

qint64 filesBelow(const QString& root)
{
    qint64 n = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

/** The files below root by kind: their suffix, or their name where they have none. */
QMap<QString, qint64> kindsBelow(const QString& root)
{
    QMap<QString, qint64> kinds;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        ++kinds[info.suffix().isEmpty() ? info.fileName() : u'.' + info.suffix().toLower()];
    }
    return kinds;
}

QString kindsText(const QMap<QString, qint64>& kinds)
{
    QStringList parts;
    for (auto it = kinds.constBegin(); it != kinds.constEnd(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

QString fileSystemOf(const QString& path)
{
    struct statfs fs = {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return QStringLiteral("?");
    switch (fs.f_type) {
    case 0xEF53: return QStringLiteral("ext4");
    case 0x01021994: return QStringLiteral("tmpfs");
    case 0x58465342: return QStringLiteral("xfs");
    case 0x9123683E: return QStringLiteral("btrfs");
    default: return QStringLiteral("0x%1").arg(qulonglong(fs.f_type), 0, 16);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    // A third argument times another build of the program (a before and after, each against MHonArc).
    const QString moxdesk =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(MOX_BIN_DIR) + QStringLiteral("/moxdesk");
    const QString mhonarc = QStandardPaths::findExecutable(QStringLiteral("mhonarc"));
    if (!QFile::exists(moxdesk))
        qFatal("%s is not built", qPrintable(moxdesk));
    // MOX_BENCH_KEEP=<folder>: the tree, the mails and a shell file of the run's environment stay
    // there (env.sh), for a profiler on "moxdesk -b:<folder>/export.txt" afterwards.
    QTemporaryDir tmp;
    const QString keep = qEnvironmentVariable("MOX_BENCH_KEEP");
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    const QString work = keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath();

    // The batch run gets a session of its own: settings, caches and the server directory below work.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = work + QStringLiteral("/session/") + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    qputenv("MOXDESK_SERVERS", QFile::encodeName(work + QStringLiteral("/servers.ini")));
    qputenv("MOXDESK_MACHINE_SETTINGS", QFile::encodeName(work + QStringLiteral("/machine.sqlite")));
    qputenv("MOXDESK_LOGIN", "admin");
    qputenv("MOXDESK_INSTALL_DIR", QFile::encodeName(ProgramFolders::installFolder()));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        qunsetenv(name);
    if (!keep.isEmpty()) {
        QByteArray env;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                 "MOXDESK_SERVERS", "MOXDESK_MACHINE_SETTINGS", "MOXDESK_LOGIN", "MOXDESK_INSTALL_DIR"})
            env += QByteArray("export ") + name + "='" + qgetenv(name) + "'\n";
        writeFile(work + QStringLiteral("/env.sh"), env + "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM\n");
    }

    DemoOptions o;
    o.root = work + QStringLiteral("/BenchDorvan");
    o.adminLogin = QStringLiteral("admin");
    o.registerServer = true;
    auto tree = DemoBuilder::build(o);
    if (!tree)
        qFatal("demo tree: %s", qPrintable(tree.error().text));
    auto holder = tree->admin.GetArchive(tree->vertrieb);
    auto list = holder ? holder->CreateSubArchive(QStringLiteral("Liste")) : DvResult<DvArchive>(fail(0, {}));
    if (!list)
        qFatal("archive: %s", qPrintable(list.error().text));

    std::fprintf(stderr, "generating %d mails ...\n", count);
    const benchmails::MailFiles files = benchmails::writeMailFiles(work + QStringLiteral("/eml"), count);
    QByteArray box;
    {
        DvBatch batch(tree->admin);
        for (const QString& p : files.paths) {
            QFile f(p);
            if (!f.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(p));
            box += mboxMessage(f.readAll());
            auto it = DVMailItemFromEml(p, *list);
            if (!it)
                qFatal("read %s: %s", qPrintable(p), qPrintable(it.error().text));
            if (auto r = it->Save(); !r)
                qFatal("save: %s", qPrintable(r.error().text));
        }
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
    }
    const QString mbox = work + QStringLiteral("/list.mbox");
    writeFile(mbox, box);

    const QString out = work + QStringLiteral("/export");
    const QString control = work + QStringLiteral("/export.txt");
    writeFile(control, QStringLiteral("command=archivecopymove\r\nsrcarchive=Archive/Allgemein/Vertrieb/Liste\r\n"
                                      "dstdirectory=%1\r\nmakeidx=y\r\nsaveatt=y\r\n")
                           .arg(out)
                           .toLocal8Bit());
    const QStringList ours{QStringLiteral("-b:") + control};
    const QString mh = work + QStringLiteral("/mhonarc");
    const QStringList theirs{QStringLiteral("-quiet"), QStringLiteral("-outdir"), mh, mbox};

    // The bench's own route: the export in this process, as bench/mailarcupdate_bench makes it, with
    // the parts saved as the batch run saves them (its control file's saveatt=y, the rest off); the
    // search index comes with the indexes.
    AppContext ctx;
    setUpBenchExport(ctx, tree->admin);
    ctx.session.LeftArchive = *list; // as the batch run has it: the root names the archive exported
    ctx.options.mailArchive.CopySaveAtt = true;
    ctx.options.mailArchive.CopySaveEml = false;
    ctx.options.mailArchive.CopySaveCmt = false;
    ctx.options.mailArchive.CopySaveSmtp = false;
    CopyMoveRequest request;
    request.items = {{2, list->ArchiveID().value_or(QString()), false, QStringLiteral("Liste"), true}};
    request.currentItem = 0;
    request.selectedItemCount = 1;
    const QString inProcess = work + QStringLiteral("/inprocess");
    auto exportInProcess = [&] {
        ctx.session.FileViewPath = inProcess;
        QElapsedTimer t;
        t.start();
        CopyMoveToFolder(ctx, request);
        return double(t.nsecsElapsed()) / 1e6;
    };

    // Warm: the caches fill, and the export's figures are taken once.
    fresh(out);
    run(moxdesk, ours);
    std::printf("%d mails, %.1f MB; our export %lld files", count, files.bytes / 1e6, filesBelow(out));
    if (!mhonarc.isEmpty()) {
        fresh(mh);
        run(mhonarc, theirs);
        std::printf(", MHonArc's %lld", filesBelow(mh));
    }
    fresh(inProcess);
    exportInProcess();
    if (ctx.op.ErrorCount != 0)
        qFatal("in-process export: %d errors (%s)", ctx.op.ErrorCount, qPrintable(ctx.op.LogErrText));
    const auto batchKinds = kindsBelow(out), ownKinds = kindsBelow(inProcess);
    std::printf(
        ", the in-process route's %lld (%s)", filesBelow(inProcess),
        batchKinds == ownKinds
            ? "the same kinds as the batch run's"
            : qPrintable(
                QStringLiteral("batch run: %1; in-process: %2").arg(kindsText(batchKinds), kindsText(ownKinds))));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("\n%d cores, %s\n", cores, qPrintable(fileSystemOf(work)));

    QList<double> a, b, ratio, c, ownRatio;
    for (int round = 0; round < rounds; ++round) {
        fresh(out);
        a << run(moxdesk, ours);
        if (!mhonarc.isEmpty()) {
            fresh(mh);
            b << run(mhonarc, theirs);
            ratio << a.last() / b.last();
        }
        fresh(inProcess);
        c << exportInProcess();
        if (!b.isEmpty())
            ownRatio << c.last() / b.last();
        std::fprintf(stderr, "round %d: %.0f ms%s, in-process %.0f ms\n", round + 1, a.last(),
                     b.isEmpty() ? "" : qPrintable(QStringLiteral(", MHonArc %1 ms").arg(b.last(), 0, 'f', 0)),
                     c.last());
    }
    std::printf("batch export, whole process: %.0f ms (median of %d)\n", median(a), rounds);
    if (!b.isEmpty())
        std::printf("MHonArc: %.0f ms; ratio %.3f (goal <= 0.1)\n", median(b), median(ratio));
    else
        std::printf("MHonArc is not installed: no ratio\n");
    std::printf("in-process export (the bench's own route): %.0f ms (median of %d)", median(c), rounds);
    if (!ownRatio.isEmpty())
        std::printf("; ratio %.3f (goal <= 0.1)", median(ownRatio));
    std::printf("; errors %d\n", ctx.op.ErrorCount);

    // The system calls, counted once outside the timed rounds.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        std::printf("strace is not installed: no count of system calls\n");
        return 0;
    }
    fresh(out);
    const QString summary = work + QStringLiteral("/strace.txt");
    run(strace, {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), summary, moxdesk, ours.first()});
    QFile f(summary);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no strace summary");
    // "% time seconds usecs/call calls errors syscall", one line a call, "total" last.
    qint64 total = 0;
    QList<std::pair<qint64, QByteArray>> calls;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() < 5 || !cols.first().at(0) || !std::isdigit(static_cast<unsigned char>(cols.first().at(0))))
            continue;
        const QByteArray name = cols.last();
        const qint64 n = cols.at(3).toLongLong();
        if (name == "total")
            total = n;
        else
            calls.append({n, name});
    }
    std::ranges::sort(calls, std::greater<>());
    std::printf("system calls per mail: %.1f in all", double(total) / count);
    for (qsizetype i = 0; i < std::min<qsizetype>(calls.size(), 10); ++i)
        std::printf(", %s %.1f", calls[i].second.constData(), double(calls[i].first) / count);
    std::printf("\n");
    return 0;
}

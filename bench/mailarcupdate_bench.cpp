// A list archive of 5,000 threaded mails (one archive, one folder, as MHonArc keeps one list) and 30
// newer mails that arrive later. Times (a) the export of the 5,000 with every index against MHonArc
// making its archive of the same mails from one mbox, and (b) adding the 30 to that export ("nur neue
// Nachrichten hinzufügen", indexes made again) against "mhonarc -add" of the same 30, in alternating
// rounds of the same run. Counts what the update wrote: only the 30 entries' pages may be new, and no
// entry file of the 5,000 may be written again. Run by hand, e.g. under "taskset -c 0,1".
//   bench_mailarcupdate [mails] [rounds] [rows per index page]
// The first round's export and update run between markers bench/export-calls counts the system
// calls of (a look at /mox-bench-calls/<step>/begin and …/end that fails and touches nothing).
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
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using benchmails::mboxMessage;
using benchmails::writeFile;

namespace {

constexpr int kNew = 30;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

/** A look that fails and changes nothing: only a trace sees it. */
void mark(int round, const char* step, const char* edge)
{
    if (round != 0)
        return;
    char path[128];
    std::snprintf(path, sizeof path, "/mox-bench-calls/%s/%s", step, edge);
    (void)::faccessat(AT_FDCWD, path, F_OK, 0);
}

/** Every file below root with its change time: a file written again, or replaced, changes it. */
QHash<QString, qint64> changeTimes(const QString& root)
{
    QHash<QString, qint64> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st
        {};
        if (::lstat(QFile::encodeName(p).constData(), &st) == 0)
            out.insert(p.mid(root.size()), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    }
    return out;
}

void runMhonarc(const QString& mhonarc, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(mhonarc, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        qFatal("mhonarc failed");
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's own start does: without it every local-time conversion looks at
    // /etc/localtime again, calls the program never makes.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    const int idxSize = argc > 3 ? std::max(0, QString::fromLocal8Bit(argv[3]).toInt()) : 0;
    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    setUpBenchExport(ctx, tree.admin);
    ctx.options.mailArchive.IdxSize = idxSize;
    const DvArchive common = *tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
    ctx.session.LeftArchive = common;
    auto list = common.CreateSubArchive(QStringLiteral("Liste"));
    if (!list)
        qFatal("archive: %s", qPrintable(list.error().text));

    // The mails in delivery order: the last 30 arrive after the export.
    std::fprintf(stderr, "generating %d + %d threaded mails ...\n", count, kNew);
    // Some mails of a thread are never delivered: ask for more until enough arrive.
    QList<benchmails::ThreadedMail> mails;
    for (int asked = count + kNew; mails.size() < count + kNew; asked += count + kNew - int(mails.size()))
        mails = benchmails::threadedMails(asked, 4711);
    mails.resize(count + kNew);
    const QString emlFolder = tmp.path() + QStringLiteral("/eml");
    QDir().mkpath(emlFolder);
    QStringList paths;
    QByteArray box, boxNew;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QString p = emlFolder + QStringLiteral("/%1.eml").arg(i, 5, 10, QLatin1Char('0'));
        writeFile(p, mails[i].bytes);
        paths << p;
        (i < count ? box : boxNew) += mboxMessage(mails[i].bytes);
        if (i < count)
            bytes += mails[i].bytes.size();
    }
    auto addMails = [&](qsizetype from, qsizetype to) {
        QList<qint32> numbers;
        DvBatch batch(tree.admin);
        for (qsizetype i = from; i < to; ++i) {
            auto it = DVMailItemFromEml(paths[i], *list);
            if (!it)
                qFatal("read %s: %s", qPrintable(paths[i]), qPrintable(it.error().text));
            if (auto r = it->Save(); !r)
                qFatal("save: %s", qPrintable(r.error().text));
            numbers << it->RecordNumber();
        }
        if (auto r = batch.finish(); !r)
            qFatal("sync: %s", qPrintable(r.error().text));
        return numbers;
    };
    (void)addMails(0, count);

    const QString mhonarc = QStandardPaths::findExecutable(QStringLiteral("mhonarc"));
    const QString mbox = tmp.path() + QStringLiteral("/list.mbox");
    const QString mboxNew = tmp.path() + QStringLiteral("/new.mbox");
    writeFile(mbox, box);
    writeFile(mboxNew, boxNew);

    CopyMoveRequest request;
    request.items = {{2, list->ArchiveID().value_or(QString()), false, QStringLiteral("Liste"), true}};
    request.currentItem = 0;
    request.selectedItemCount = 1;
    QList<double> exportMs, updateMs, indexMs, mhExportMs, mhAddMs;
    int newPages = -1, rewritten = -1, newFiles = -1;
    for (int round = 0; round < rounds; ++round) {
        const QString dest = tmp.path() + QStringLiteral("/out%1").arg(round);
        QDir().mkpath(dest);
        ctx.session.FileViewPath = dest;
        ctx.options.mailArchive.AddOnly = false;
        QElapsedTimer t;
        t.start();
        mark(round, "export", "begin");
        CopyMoveToFolder(ctx, request);
        mark(round, "export", "end");
        exportMs << msSince(t);

        const QString mh = tmp.path() + QStringLiteral("/mhonarc%1").arg(round);
        if (!mhonarc.isEmpty()) {
            QDir().mkpath(mh);
            t.restart();
            runMhonarc(mhonarc, {QStringLiteral("-quiet"), QStringLiteral("-outdir"), mh, mbox});
            mhExportMs << msSince(t);
        }

        // The 30 arrive; the export takes them alone.
        const QList<qint32> added = addMails(count, count + kNew);
        const auto before = changeTimes(dest);
        ctx.session.FileViewPath = dest;
        ctx.options.mailArchive.AddOnly = true;
        t.restart();
        mark(round, "update", "begin");
        CopyMoveToFolder(ctx, request);
        mark(round, "update", "end");
        updateMs << msSince(t);
        const auto after = changeTimes(dest);
        newPages = rewritten = newFiles = 0;
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            // The folder's own pages, made again from the descriptors, and the autorun file with them.
            const QString name = it.key().section(u'/', -1);
            const bool index = name.startsWith(QStringLiteral("index")) || name == QStringLiteral("autorun.inf");
            if (!before.contains(it.key())) {
                ++newFiles;
                newPages += it.key().endsWith(QStringLiteral(".htm"));
            } else if (before.value(it.key()) != it.value() && !index) {
                ++rewritten;
                std::fprintf(stderr, "written again: %s\n", qPrintable(it.key()));
            }
        }

        if (!mhonarc.isEmpty()) {
            t.restart();
            runMhonarc(mhonarc,
                       {QStringLiteral("-add"), QStringLiteral("-quiet"), QStringLiteral("-outdir"), mh, mboxNew});
            mhAddMs << msSince(t);
        }

        // The index pages alone, of the 5,030: what every update pays whatever it adds.
        t.restart();
        UpdateMailArcIndex(ctx, dest, true, false, true);
        indexMs << msSince(t);

        // Back to the 5,000 for the next round; the numbers of the 30 are never given out again.
        for (qint32 n : added)
            if (auto it = list->GetItem(n))
                (void)it->Delete();
    }
    std::printf("mails %d (%.1f MB) + %d new, threaded, rows per index page %d, errors %d (%s)\n", count,
                double(bytes) / 1e6, kNew, idxSize, ctx.op.ErrorCount, qPrintable(ctx.op.LogErrText));
    std::printf("update wrote %d new files, %d new entry pages, %d old files again (index pages, autorun aside)\n",
                newFiles, newPages, rewritten);
    const double e = median(exportMs), u = median(updateMs);
    std::printf("(a) export with indexes median %.0f ms", e);
    if (!mhExportMs.isEmpty())
        std::printf("; MHonArc median %.0f ms; export/MHonArc %.3f", median(mhExportMs), e / median(mhExportMs));
    std::printf("\n(b) update of %d median %.0f ms", kNew, u);
    if (!mhAddMs.isEmpty())
        std::printf("; mhonarc -add median %.0f ms; update/MHonArc %.3f", median(mhAddMs), u / median(mhAddMs));
    std::printf("\nindex pages alone median %.0f ms\n", median(indexMs));
    if (mhonarc.isEmpty())
        std::printf("MHonArc missing: no ratios against it\n");
    return 0;
}

// The search index against notmuch on the same mails in the same run: the 5,000 realistic bench mails
// (ten archives of 500, and a Maildir of the same files), then 100,000 mails as the demo makes them.
// Prints index build against "notmuch new", one word and a three-word query with a date range (median of
// 20) against "notmuch search", the update after 100 new mails, and the size of the index against
// notmuch's database, each with its ratio. notmuch's side is skipped where it is missing.
//     bench_search [realistic mails, default 5000] [demo mails, default 100000]
#include "benchmails.h"
#include "benchtree.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "search/searchindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

using benchmails::mboxMessage;
using benchmails::writeFile;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Size of a single file, or the sum over all files below a folder, hidden ones included. A path
// that does not exist gives 0, so callers can add an optional file without testing for it.
qint64 treeBytes(const QString& path)
{
    if (QFileInfo(path).isFile())
        return QFileInfo(path).size();
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

/** notmuch with a private configuration over one Maildir; every call a process, as a user runs it. */
struct Notmuch
{
    // Looked up in PATH once, at construction; empty when notmuch is not installed.
    QString exe = QStandardPaths::findExecutable(QStringLiteral("notmuch"));
    QString config, maildir;
    // Callers test this before setUp, add, run, index or bytes, and pass -1 to the print functions
    // where it is false.
    bool ok() const { return !exe.isEmpty(); }

    // Has to run before any other call that touches the Maildir: it creates the folders add writes
    // to and the configuration run points notmuch at.
    void setUp(const QString& folder)
    {
        maildir = folder + QStringLiteral("/maildir");
        // A Maildir consists of these three folders, though the mails here all go straight into
        // cur.
        for (const char* d : {"cur", "new", "tmp"})
            QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(d));
        config = folder + QStringLiteral("/notmuch-config");
        // Nothing is tagged, ignored or excluded, so searches see every mail. With
        // synchronize_flags off, notmuch leaves the flags in the file names alone.
        writeFile(config, "[database]\npath=" + maildir.toUtf8()
                              + "\n[user]\nname=Bench\nprimary_email=bench@example.invalid\n[new]\ntags=\n"
                                "ignore=\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n");
    }
    // The caller supplies the full Maildir name; the ending ":2," used in main marks a mail
    // without flags.
    void add(const QString& name, const QByteArray& mail) { writeFile(maildir + QStringLiteral("/cur/") + name, mail); }
    /** ms of the run; the count of output lines in lines. */
    double run(const QStringList& args, int* lines = nullptr) const
    {
        QProcess p;
        // The rest of the environment is kept and only the configuration replaced, so the user's
        // own notmuch setup and mail stay out of the run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTMUCH_CONFIG"), config);
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(exe, args);
        // -1 waits without a time limit, since indexing may take long. A process that cannot
        // start, crashes or returns an error ends the benchmark, so a failed run never counts as a
        // fast one.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            qFatal("notmuch %s: %s", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
        // Taken before the output is counted, so the counting is not charged to notmuch. The start
        // of the process is included.
        const double ms = msSince(t);
        if (lines)
            *lines = int(p.readAllStandardOutput().count('\n'));
        return ms;
    }
    // "notmuch new" takes in what has been added to the Maildir since its last run, so the same
    // call serves for the first build and for the later updates.
    double index() const { return run({QStringLiteral("new"), QStringLiteral("--quiet")}); }
    qint64 bytes() const { return treeBytes(maildir + QStringLiteral("/.notmuch")); }
};

/** A demo mail (DemoBuilder::addMails) as the EML a client would have sent. */
QByteArray demoEml(int n)
{
    // Mails lie ten minutes apart, 144 to a day: mail 0 is dated 1 January 2024, 09:00, mail 144
    // the same time on 2 January.
    const QDateTime date = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(qint64(n) * 600);
    return "From: Kunde " + QByteArray::number(n % 97) + " <kunde" + QByteArray::number(n % 97)
           + "@example.invalid>\r\nSubject: Bestellung " + QByteArray::number(n)
           + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <" + QByteArray::number(n)
           + ".demo@example.invalid>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           + "Bitte liefern Sie Position " + QByteArray::number(n) + ".\r\n";
}

// Result of timeQuery: median milliseconds and hit counts of both sides. A negative theirs means
// notmuch was not run; printQuery relies on that.
struct QueryFigures
{
    double ours = 0, theirs = -1;
    int oursHits = 0, theirsHits = 0;
};

// Times one query 20 times on each side, taking turns within the loop so that both meet the same
// load on the machine. The query comes in two spellings because the date prefix differs: datum:
// here, date: for notmuch. Ours runs inside this process, while each notmuch sample pays for a new
// one.
QueryFigures timeQuery(SearchIndex& index, const DvServer& server, const QString& text, const QString& notmuchText,
                       const Notmuch& nm)
{
    SearchQuery q;
    // Parsed once, outside the timer: our figure covers the search alone.
    if (!parseSearchQuery(text, q))
        qFatal("query %s", qPrintable(text));
    QList<double> ours, theirs;
    QueryFigures f;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        auto hits = index.find(server, q, {});
        // The clock is read before the result is checked or counted.
        ours << msSince(t);
        if (!hits)
            qFatal("find: %s", qPrintable(hits.error().text));
        // Overwritten in each round, so the count of the last one is reported. Comparing it with
        // notmuch's count shows whether both sides answered the same question.
        f.oursHits = int(hits->size());
        // Every word becomes an argument of its own, as a shell would pass it. With
        // --output=messages notmuch prints one line per mail, so the line count is the hit count.
        if (nm.ok())
            theirs << nm.run(QStringList{QStringLiteral("search"), QStringLiteral("--output=messages")}
                                 + notmuchText.split(u' '),
                             &f.theirsHits);
    }
    f.ours = median(ours);
    if (!theirs.isEmpty())
        f.theirs = median(theirs);
    return f;
}

// The ratio is ours divided by theirs, so below 1 we are faster: 2 ms against 8 ms prints 0.250.
void printQuery(const char* what, const QueryFigures& f)
{
    if (f.theirs < 0)
        std::printf("%-44s ours %8.2f ms (%d hits)   notmuch missing\n", what, f.ours, f.oursHits);
    else
        std::printf("%-44s ours %8.2f ms (%d hits)   notmuch %8.2f ms (%d hits)   ratio %.3f\n", what, f.ours,
                    f.oursHits, f.theirs, f.theirsHits, f.ours / f.theirs);
}

// The same layout for a single pair of figures in any unit, times as well as sizes; a negative
// theirs again stands for a missing notmuch.
void printPair(const char* what, double ours, double theirs, const char* unit)
{
    if (theirs < 0)
        std::printf("%-44s ours %10.1f %s   notmuch missing\n", what, ours, unit);
    else
        std::printf("%-44s ours %10.1f %s   notmuch %10.1f %s   ratio %.3f\n", what, ours, unit, theirs, unit,
                    ours / theirs);
}

} // namespace

// Works in stages on one growing index: save mails to the archive and the same mails to the
// Maildir, refresh both indexes, then query. Each stage builds on the one before, so their order
// decides what each figure means.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int realistic = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int demo = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;
    QTemporaryDir tmp;
    // Set before the tree and the index are opened, so that anything placed by this variable lands
    // in the temporary folder and not in the user's cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/cache")));
    DemoTree tree = buildBenchTree(tmp);
    Notmuch nm;
    if (nm.ok())
        nm.setUp(tmp.path());
    else
        std::printf("notmuch not found: its side is skipped\n");

    std::fprintf(stderr, "saving %d realistic mails ...\n", realistic);
    const QString mails = tmp.path() + QStringLiteral("/mails");
    const auto files = benchmails::writeMailFiles(mails, realistic);
    {
        auto top = tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
        auto real = top->CreateSubArchive(QStringLiteral("Realistisch"));
        if (!real)
            qFatal("archive: %s", qPrintable(real.error().text));
        // Lives only in this block: the batch must be finished, and its result checked, before the
        // index reads the archive.
        DvBatch batch(tree.admin);
        QList<DvArchive> subs;
        for (int s = 0; s < 10; ++s)
            subs << *real->CreateSubArchive(QStringLiteral("Kunde %1").arg(s));
        for (int i = 0; i < realistic; ++i) {
            // Mails are dealt out in turn: mail 4237 goes to "Kunde 7", and 5,000 mails make 500
            // in each archive.
            auto it = DVMailItemFromEml(files.paths[i], subs[i % 10]);
            if (!it || !it->Save())
                qFatal("save %d", i);
            if (nm.ok()) {
                QFile f(files.paths[i]);
                if (!f.open(QIODevice::ReadOnly))
                    qFatal("read");
                // Byte for byte the file the entry was made from, so both indexes work on the same
                // mail.
                nm.add(QStringLiteral("r%1:2,").arg(i), f.readAll());
            }
        }
        if (!batch.finish())
            qFatal("sync");
    }

    auto index = SearchIndex::open(tree.admin);
    if (!index)
        qFatal("index: %s", qPrintable(index.error().text));
    // The first star opens the result, the second the pointer it holds. idx is valid only as long
    // as index lives.
    SearchIndex& idx = **index;
    const DvServer& server = tree.admin;
    // Brings the index up to date with the archive and returns the milliseconds. The first call
    // builds everything, later ones meet an index that is already filled.
    auto refresh = [&] {
        QElapsedTimer t;
        t.start();
        if (auto r = idx.refresh(server, {}); !r)
            qFatal("refresh: %s", qPrintable(r.error().text));
        return msSince(t);
    };

    std::printf("\n%d realistic mails (%.1f MB)\n", realistic, double(files.bytes) / 1e6);
    const double build = refresh();
    // nm.index() does the notmuch build here, as a side effect of the argument. The queries below
    // need it done.
    printPair("index build", build, nm.ok() ? nm.index() : -1, "ms");
    printQuery("one word: Rechnung",
               timeQuery(idx, server, QStringLiteral("Rechnung"), QStringLiteral("Rechnung"), nm));
    printQuery("three words and dates",
               timeQuery(idx, server, QStringLiteral("Angebot Lieferung Termin datum:2024-01-10..2024-01-20"),
                         QStringLiteral("Angebot Lieferung Termin date:2024-01-10..2024-01-20"), nm));
    // SQLite keeps recent changes in the "-wal" file until they are moved into the main one, so
    // both are counted. If there is none, it adds 0.
    printPair("index size",
              double(treeBytes(idx.fileName()) + treeBytes(idx.fileName() + QStringLiteral("-wal"))) / 1e6,
              nm.ok() ? double(nm.bytes()) / 1e6 : -1, "MB");

    // MOX_BENCH_KEEP=<file>: a copy of the index at 5,000 mails, to look into.
    if (const QString keep = qEnvironmentVariable("MOX_BENCH_KEEP"); !keep.isEmpty())
        QFile::copy(idx.fileName(), keep);
    // Progress goes to stderr and leaves stdout to the figures.
    std::fprintf(stderr, "saving %d demo mails ...\n", demo);
    // Declared outside the block because the 100 mails of the update stage go into this same
    // archive.
    DvArchive bulk;
    {
        auto top = tree.admin.GetArchive(tree.archiveRoot + QStringLiteral("/common"));
        auto b = top->CreateSubArchive(QStringLiteral("Massendaten"));
        if (!b)
            qFatal("archive: %s", qPrintable(b.error().text));
        bulk = *b;
        DvBatch batch(tree.admin);
        if (!DemoBuilder::addMails(bulk, demo))
            qFatal("demo mails");
        if (!batch.finish())
            qFatal("sync");
        // The Maildir gets the matching EML for each number. The "d" in the name keeps these files
        // apart from the "r" files of the first stage.
        if (nm.ok())
            for (int i = 0; i < demo; ++i)
                nm.add(QStringLiteral("d%1:2,").arg(i), demoEml(i));
    }
    std::printf("\n%d demo mails more (%d in all)\n", demo, demo + realistic);
    const double bulkBuild = refresh();
    printPair("index build (the demo mails added)", bulkBuild, nm.ok() ? nm.index() : -1, "ms");
    // Senders repeat every 97 mails, so kunde42 wrote mails 42, 139, 236 and so on: 1,031 of
    // 100,000.
    printQuery("one word: kunde42", timeQuery(idx, server, QStringLiteral("kunde42"), QStringLiteral("kunde42"), nm));
    // At 144 mails a day, March covers roughly mails 8,586 to 13,050. A run with fewer demo mails
    // than that finds little or nothing here.
    printQuery("three words and dates",
               timeQuery(idx, server, QStringLiteral("bitte liefern position datum:2024-03-01..2024-03-31"),
                         QStringLiteral("bitte liefern position date:2024-03-01..2024-03-31"), nm));
    // The query from the first stage again. The demo mails do not contain the word, so the change
    // in time comes from the larger index and not from more hits.
    printQuery("one word: Rechnung",
               timeQuery(idx, server, QStringLiteral("Rechnung"), QStringLiteral("Rechnung"), nm));
    printQuery("a beginning: Rech*", timeQuery(idx, server, QStringLiteral("Rech*"), QStringLiteral("Rech*"), nm));

    {
        DvBatch batch(tree.admin);
        // Numbering goes on where the first lot ended, at 100000 by default. Starting at 0 again
        // would repeat Message-IDs, and notmuch treats mails with the same ID as one.
        if (!DemoBuilder::addMails(bulk, 100, demo))
            qFatal("demo mails");
        if (!batch.finish())
            qFatal("sync");
        if (nm.ok())
            for (int i = demo; i < demo + 100; ++i)
                nm.add(QStringLiteral("d%1:2,").arg(i), demoEml(i));
    }
    const double update = refresh();
    printPair("update after 100 new mails", update, nm.ok() ? nm.index() : -1, "ms");
    // Nothing was saved since the last refresh, so this is the bare cost of finding that out.
    const double idle = refresh();
    std::printf("%-44s ours %10.1f ms\n", "a search's refresh with nothing new", idle);
    printPair("index size",
              double(treeBytes(idx.fileName()) + treeBytes(idx.fileName() + QStringLiteral("-wal"))) / 1e6,
              nm.ok() ? double(nm.bytes()) / 1e6 : -1, "MB");
    return 0;
}

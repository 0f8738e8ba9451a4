// Archive store benchmark: listing cost against a raw read, and whether saves and deletes stay
// linear as the archive grows. Run by hand: bench_dvhost_bench [entries] (default 50000).
#include "dvhost/demo/demobuilder.h"
#include "dvhost/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
// Text collects in this stream's buffer and reaches stdout when the stream is flushed or destroyed
// at exit, so a run ended by qFatal prints no partial report.
QTextStream out(stdout);

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

DvArchive bulkArchive(const DemoTree& tree, const DvServer& s) { return s.GetArchive(tree.bulk).value(); }

/** Saves `n` new entries, then deletes `n` of the oldest; returns (saves/s, deletes/s). */
QPair<double, double> churn(DvArchive& a, int n, int start)
{
    // Saves come first, so the archive grows by n and then loses n, and both rates are taken at
    // about the size the caller filled it to. The caller must move its own counter on by n
    // afterwards, since start is passed by value.
    QElapsedTimer t;
    t.start();
    if (!DemoBuilder::addMails(a, n, start))
        qFatal("save failed");
    const double saves = n / seconds(t);
    // The list is fetched once, before the clock restarts, so the delete rate covers the Delete
    // calls and not the listing. Counting up from index 0 relies on positions in this list staying
    // put while entries go.
    auto items = a.Items();
    t.restart();
    for (int i = 0; i < n; ++i)
        if (!items->Item(i)->Delete())
            qFatal("delete failed");
    const double deletes = n / seconds(t);
    return {saves, deletes};
}

void fill(DvArchive& a, int target, int& next)
{
    // Only tops up: an archive already at or above target is left alone. next moves on by exactly
    // the number added, so 4999 missing entries with next at 1 leave it at 5000 for the following
    // batch.
    const int have = a.Items()->Count();
    if (have < target) {
        if (!DemoBuilder::addMails(a, target - have, next))
            qFatal("fill failed");
        next += target - have;
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int big = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int small = big / 10;
    // With the default 50000 entries, small is 5000 and each churn handles 1000. The floor of 100
    // keeps short runs measurable: 1000 entries give small = 100, and 100 saves and deletes
    // instead of 20.
    const int churnCount = qMax(100, small / 5);
    QTemporaryDir tmp;
    DemoOptions o;
    o.root = tmp.path() + QStringLiteral("/BenchDorvan");
    o.adminLogin = QStringLiteral("bench");
    o.messages = 1;
    auto tree = DemoBuilder::build(o);
    if (!tree)
        qFatal("demo tree: %s", qPrintable(tree.error().text));
    DvArchive a = bulkArchive(*tree, tree->admin);
    int next = 1;

    // The order matters: each churn must run right after the fill that sets its size, because
    // archives are only topped up here, never cut back to the smaller size.
    fill(a, small, next);
    const auto atSmall = churn(a, churnCount, next);
    next += churnCount;
    fill(a, big, next);
    const auto atBig = churn(a, churnCount, next);
    next += churnCount;
    // Makes good any shortfall the second churn left, so the listings below cover at least big
    // entries.
    fill(a, big, next);

    // Listing a pane from a cold session: every entry with the columns a pane shows. Each figure is the
    // best of five, so a busy machine disturbs the ratios less.
    const QString dat = tree->bulk + QStringLiteral("/archive.dat");
    QElapsedTimer t;
    QByteArray raw;
    double rawRead = 1e9;
    for (int r = 0; r < 5; ++r) {
        QFile f(dat);
        f.open(QIODevice::ReadOnly);
        // Drops the previous round's buffer before the clock starts; otherwise the assignment
        // below would free it inside the timed stretch.
        raw = QByteArray();
        t.restart();
        raw = f.readAll(); // a fresh buffer: its first touches count
        rawRead = qMin(rawRead, seconds(t));
    }
    // The same read into a buffer already touched: the floor without page faults of a fresh buffer.
    QByteArray reused(raw.size(), Qt::Uninitialized);
    double warmRead = 1e9;
    for (int r = 0; r < 5; ++r) {
        QFile g(dat);
        g.open(QIODevice::ReadOnly);
        // In the first round the uninitialised buffer may still cause page faults; taking the
        // minimum of five rounds lets the later, touched rounds decide.
        t.restart();
        if (g.read(reused.data(), reused.size()) != reused.size())
            qFatal("warm read failed");
        warmRead = qMin(warmRead, seconds(t));
    }
    double listing = 1e9;
    double firstListing = 0;
    qint64 chars = 0;
    DvArchive c;
    DvItems items;
    for (int r = 0; r < 5; ++r) {
        // Opened anew each round but outside the timing. Cold refers to the session: archive.dat
        // itself has just been read ten times, so the system's file cache may well hold it.
        auto cold = DvHostAPI::OpenRoot(tree->root, QStringLiteral("DEMO"), QStringLiteral("bench")).value();
        t.restart();
        c = cold.GetArchive(tree->bulk).value();
        items = c.Items(DvFilter::All).value();
        // Starts over each round, so one listing's sum is left at the end. The per-item pass
        // further down adds to it, and the printed figure covers both.
        chars = 0;
        for (int i = 0; i < items.Count(); ++i) {
            const DvItemIndex x = items.Index(i).value();
            // Using every column keeps the reads from being optimised away. It is not a pure
            // character count: date and status add their lowest bit, and AttachCount adds its
            // value.
            chars += x.Subject.size() + x.Sender.size() + x.SenderDisplay.size() + (x.Date & 1) + (x.Status & 1)
                     + x.AttachCount;
        }
        listing = qMin(listing, seconds(t));
        if (r == 0)
            firstListing = seconds(t);
    }

    // The same columns through one DvItem per entry (every call re-validates against disk).
    auto cold2 = DvHostAPI::OpenRoot(tree->root, QStringLiteral("DEMO"), QStringLiteral("bench")).value();
    t.restart();
    auto items2 = cold2.GetArchive(tree->bulk).value().Items(DvFilter::All).value();
    for (int i = 0; i < items2.Count(); ++i) {
        DvItem it = items2.Item(i).value();
        chars += it.Subject().value().size();
        chars += it.Field(DvFld::FldSender).value().toText().size();
        chars += it.Field(DvFld::FldSRFromDisplay).value().toText().size();
        chars += it.Field(DvFld::FldDate).value().toDate() & 1;
        chars += it.Field(DvFld::FldStatus).value().toInt() & 1;
        chars += it.Field(DvFld::FldAttachCount).value().toInt();
    }
    // A single pass rather than the best of five, so this figure varies more between runs than the
    // pane listing.
    const double perItem = seconds(t);

    // Uses c from the last listing round, whose session has already listed the archive. The time
    // is the mean of 1000 calls, because one call may be too short to time well.
    t.restart();
    const int rounds = 1000;
    qint64 total = 0;
    for (int i = 0; i < rounds; ++i)
        total += c.Items(DvFilter::Normal).value().Count();
    const double countCost = seconds(t) / rounds;

    out << "entries listed:            " << items.Count() << " (" << raw.size() / 1024 << " KiB archive.dat, " << chars
        << " chars)\n";
    out << "raw read of archive.dat:   " << rawRead * 1000 << " ms\n";
    out << "pane listing:              " << listing * 1000 << " ms (first of five: " << firstListing * 1000 << " ms)\n";
    out << "warm read of archive.dat:  " << warmRead * 1000 << " ms (reused buffer)\n";
    out << "listing / raw read:        " << listing / rawRead << " (target <= 3)\n";
    out << "listing / warm read:       " << listing / warmRead << " (target <= 6)\n";
    out << "per-item listing:          " << perItem * 1000 << " ms (" << perItem / rawRead << " x raw read)\n";
    out << "Items(mask).Count, cached: " << countCost * 1e6 << " us (" << total / rounds << " entries)\n";
    // The rate at the small size divided by the rate at the big one: 1 means the cost per entry
    // did not grow, 2 means it doubled with ten times the entries. Targets are only printed; the
    // exit code stays 0 when they are missed.
    out << "saves/s   at " << small << ": " << atSmall.first << ", at " << big << ": " << atBig.first << ", ratio "
        << atSmall.first / atBig.first << " (target <= 2)\n";
    out << "deletes/s at " << small << ": " << atSmall.second << ", at " << big << ": " << atBig.second << ", ratio "
        << atSmall.second / atBig.second << " (target <= 2)\n";
    return 0;
}

// Exports and imports address books of 2,000 and 20,000 cards in every format and compares the
// cards per second: the larger book should keep at least half the rate of the smaller, and each
// import of the larger book should make at least 2,000 durable cards a second. Run by hand:
//   bench_addressbook_bench [rounds (3)] [small book (2000)] [large book (20000)]
// each round measuring both sizes, alternating; medians per size.
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "dvhost/dvbatch.h"
#include "platform/text/cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// Times address book export and import on a scratch archive tree and turns the timings into a pass
// or fail exit code. For one book size, measure fills a source archive from a generated CSV,
// exports it once per entry of kFormats and imports each readable result into an archive of its
// own. main runs it for both sizes, gathers the Rates and judges their medians. File names and
// folders travel through ctx.settings: main sets the names once, measure the folder before each
// export.
struct Format
{
    int exportCode;
    const char* name;
    // Equals the name main puts in the settings for the format, since the import opens the
    // exported file under it.
    const char* file; // "" for vCards: the import reads no vCards, so their import columns show "-"
};

// The position here is also the index into the Rates arrays and the loops that run to 4, so a
// further format means raising those bounds too.
const Format kFormats[] = {
    {AddrExportFormat::Csv, "CSV", "Adressbuch.csv"},
    {AddrExportFormat::Workbook, "Workbook", "Adressbuch.xls"},
    {AddrExportFormat::GroupWise, "GroupWise", "Adressbuch.nab"},
    {AddrExportFormat::VCard, "vCard", ""},
};

/** A CSV book of n cards with every field filled, written as the export writes it. */
void writeSourceCsv(const QString& path, int n)
{
    QByteArray bytes = Cp1252::encode(AddrCsvHeaderLine(QStringLiteral(";"))) + "\r\n";
    for (int i = 0; i < n; ++i) {
        AddrRecord r;
        for (int f = 0; f < 26; ++f)
            r[f] = QStringLiteral("Feld %1 Müller %2").arg(f).arg(i);
        // Replaces the filler text with a flag pattern from the low 16 bits of i: card 5 gets
        // flags 5, and card 65536 starts again at 0.
        r[AddrField::Category] = FlagsToBitString(i & 0xFFFF);
        r[AddrField::PDACategory] = QString::number(i % 7);
        bytes += Cp1252::encode(AddrCsvLine(r, QStringLiteral(";"))) + "\r\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

DvArchive newArchive(AppContext& ctx, const QString& name)
{
    auto root = ctx.session.DvSession.GetArchiveByType(0);
    auto made = root ? root->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!made)
        qFatal("archive %s: %s", qPrintable(name), qPrintable(made.error().text));
    return *made;
}

// Cards per second, indexed like kFormats. An entry that is not measured stays 0.
struct Rates
{
    double exportRate[4] = {};
    double importRate[4] = {};
};

Rates measure(AppContext& ctx, const QString& work, int n, int round)
{
    Rates r;
    const QString tag = QStringLiteral("%1_%2").arg(n).arg(round);
    const QString sourceCsv = work + QStringLiteral("/source_%1.csv").arg(tag);
    writeSourceCsv(sourceCsv, n);
    DvArchive source = newArchive(ctx, QStringLiteral("Quelle%1").arg(tag));
    const QString sourceId = source.ArchiveID().value_or(QString());
    {
        // The block closes the batch before the first timer starts, so neither the setup nor its
        // end falls into a measured span.
        DvBatch batch(ctx.session.DvSession); // setting up, not measured
        if (ImportAddressFile(ctx, sourceId, sourceCsv) != n)
            qFatal("source import incomplete");
    }
    QElapsedTimer t;
    t.start();
    for (int f = 0; f < 4; ++f) {
        const QString folder = work + QStringLiteral("/out_%1_%2").arg(tag).arg(f);
        QDir().mkpath(folder);
        // All four paths get the same folder, so the export lands there whichever of them its
        // format uses.
        ctx.settings.CSVAddressPath = ctx.settings.ExcelAddressPath = ctx.settings.GWAddressPath =
            ctx.settings.VCFAddressPath = folder;
        // Restarted here so that making the folder is not counted.
        t.restart();
        ExportAddressBooks(ctx, sourceId, kFormats[f].exportCode, true, false);
        // Nanoseconds to seconds first: 2000 cards in 500,000,000 ns are 2000 / 0.5 = 4000 a
        // second.
        r.exportRate[f] = n / (t.nsecsElapsed() / 1e9);
        if (!*kFormats[f].file)
            continue;
        // A new archive per format, made before the restart, keeps cards of an earlier import out
        // of this one.
        DvArchive target = newArchive(ctx, QStringLiteral("Ziel%1_%2").arg(tag).arg(f));
        t.restart();
        const int made = ImportAddressFile(ctx, target.ArchiveID().value_or(QString()),
                                           folder + QLatin1Char('/') + QLatin1String(kFormats[f].file));
        r.importRate[f] = n / (t.nsecsElapsed() / 1e9);
        // The rate above divides by n, so it holds only if all n cards arrived. The clock has been
        // read by then.
        if (made != n)
            qFatal("%s import made %d of %d", kFormats[f].name, made, n);
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    AppContext ctx;
    DemoTree tree = buildBenchTree(tmp);
    ctx.session.DvApi.emplace();
    ctx.session.DvSession = tree.admin;
    ctx.settings.CSVAddressForm = QStringLiteral("Adressbuch.csv");
    ctx.settings.ExcelAddressForm = QStringLiteral("Adressbuch.xls");
    ctx.settings.GWAddressForm = QStringLiteral("Adressbuch.nab");
    const QString work = tmp.path() + QStringLiteral("/work");
    QDir().mkpath(work);

    // Alternating sizes, medians per size.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    // Text that is no number converts to 0 and is raised to 1, so "abc" gives a book of one card,
    // not the default.
    const int smallBook = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 2000;
    const int largeBook = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 20000;
    constexpr double kImportGoal = 2000; // cards a second at the large book
    QList<Rates> small, large;
    // Archives of earlier rounds stay in the tree, so taking turns spreads its growth over both
    // sizes.
    for (int round = 0; round < rounds; ++round) {
        small << measure(ctx, work, smallBook, round);
        large << measure(ctx, work, largeBook, round);
    }
    // Returns a QByteArray of its own, which lives until the printf call ends, so the constData
    // pointers stay valid there.
    auto head = [](const char* what, int n) { return QByteArray(QByteArray(what) + QByteArray::number(n) + "/s"); };
    std::printf("%-10s %15s %15s %7s %15s %15s %7s\n", "format", head("export ", smallBook).constData(),
                head("export ", largeBook).constData(), "ratio", head("import ", smallBook).constData(),
                head("import ", largeBook).constData(), "ratio");
    bool ok = true;
    bool fast = true;
    for (int f = 0; f < 4; ++f) {
        QList<double> es, el, is, il;
        for (const Rates& r : small) {
            es << r.exportRate[f];
            is << r.importRate[f];
        }
        for (const Rates& r : large) {
            el << r.exportRate[f];
            il << r.importRate[f];
        }
        // With medians of 6000 small and 3300 large the ratio is 0.55 and passes; 2900 gives 0.48
        // and fails.
        const double eRatio = median(el) / median(es);
        const double iRatio = *kFormats[f].file ? median(il) / median(is) : 0;
        // One miss keeps ok false for the rest of the loop, yet the remaining rows are still
        // printed.
        ok = ok && eRatio >= 0.5 && (!*kFormats[f].file || iRatio >= 0.5);
        if (*kFormats[f].file) {
            fast = fast && median(il) >= kImportGoal;
            std::printf("%-10s %15.0f %15.0f %7.2f %15.0f %15.0f %7.2f\n", kFormats[f].name, median(es), median(el),
                        eRatio, median(is), median(il), iRatio);
        } else { // written only: the import reads no vCards
            std::printf("%-10s %15.0f %15.0f %7.2f %15s %15s %7s\n", kFormats[f].name, median(es), median(el), eRatio,
                        "-", "-", "-");
        }
    }
    std::printf("%s\n", ok ? "every rate at the large book is at least half the rate at the small one"
                           : "a rate at the large book fell below half the rate at the small one");
    std::printf("%s %.0f cards/s\n",
                fast ? "every import of the large book reaches" : "an import of the large book stays below",
                kImportGoal);
    return ok && fast ? 0 : 1;
}

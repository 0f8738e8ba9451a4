// Exports and imports address books of 2,000 and 20,000 cards in every format and compares the
// cards per second: the larger book should keep at least half the rate of the smaller. Run by hand;
// the first argument sets the rounds (default 3), each measuring both sizes, alternating.
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"
#include "benchtree.h"
#include "common/appcontext.h"
#include "platform/text/cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

struct Format
{
    int exportCode;
    const char* name;
    const char* file; // "" for vCards: the import reads no vCards, so their import columns show "-"
};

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
    QElapsedTimer t;
    t.start();
    if (ImportAddressFile(ctx, sourceId, sourceCsv) != n)
        qFatal("source import incomplete");
    for (int f = 0; f < 4; ++f) {
        const QString folder = work + QStringLiteral("/out_%1_%2").arg(tag).arg(f);
        QDir().mkpath(folder);
        ctx.settings.CSVAddressPath = ctx.settings.ExcelAddressPath = ctx.settings.GWAddressPath =
            ctx.settings.VCFAddressPath = folder;
        t.restart();
        ExportAddressBooks(ctx, sourceId, kFormats[f].exportCode, true, false);
        r.exportRate[f] = n / (t.nsecsElapsed() / 1e9);
        if (!*kFormats[f].file)
            continue;
        DvArchive target = newArchive(ctx, QStringLiteral("Ziel%1_%2").arg(tag).arg(f));
        t.restart();
        const int made = ImportAddressFile(ctx, target.ArchiveID().value_or(QString()),
                                           folder + QLatin1Char('/') + QLatin1String(kFormats[f].file));
        r.importRate[f] = n / (t.nsecsElapsed() / 1e9);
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
    QList<Rates> small, large;
    for (int round = 0; round < rounds; ++round) {
        small << measure(ctx, work, 2000, round);
        large << measure(ctx, work, 20000, round);
    }
    std::printf("%-10s %14s %14s %7s %14s %14s %7s\n", "format", "export 2k/s", "export 20k/s", "ratio", "import 2k/s",
                "import 20k/s", "ratio");
    bool ok = true;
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
        const double eRatio = median(el) / median(es);
        const double iRatio = *kFormats[f].file ? median(il) / median(is) : 0;
        ok = ok && eRatio >= 0.5 && (!*kFormats[f].file || iRatio >= 0.5);
        if (*kFormats[f].file)
            std::printf("%-10s %14.0f %14.0f %7.2f %14.0f %14.0f %7.2f\n", kFormats[f].name, median(es), median(el),
                        eRatio, median(is), median(il), iRatio);
        else // written only: the import reads no vCards
            std::printf("%-10s %14.0f %14.0f %7.2f %14s %14s %7s\n", kFormats[f].name, median(es), median(el), eRatio,
                        "-", "-", "-");
    }
    std::printf("%s\n", ok ? "every rate at 20,000 cards is at least half the rate at 2,000"
                           : "a rate at 20,000 cards fell below half the rate at 2,000");
    return ok ? 0 : 1;
}

// Builds the EML of a mail with 2,000, 20,000 and 200,000 recipients, once from a message's values
// and once from a saved entry whose source is no longer current (an edited entry), and compares the
// CPU time per recipient with the smallest size and with parsing the same mail, measured in the same run.
// Goal: linear growth (per-recipient time at most twice that of the smallest size) and 200,000
// recipients built within 2 s. Run by hand: bench_recipients_bench [rounds (3)] [largest (200000)]
#include "benchrecipients.h"
#include "benchtiming.h"
#include "benchtree.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "platform/mime/mimebridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

/** CPU seconds of this thread since start: the machine's other load aside. */
double since(double start) { return benchtiming::threadCpu() - start; }

struct Times
{
    double build = 0; // MimeBridge::build from the values
    double entry = 0; // the EML of an edited entry
    double parse = 0; // parsing the built mail: the baseline
};

Times measure(const DvArchive& archive, const QString& work, int n, int round)
{
    Times r;
    const MimeMessage m = benchrecipients::manyRecipients(n, true);
    double start = benchtiming::threadCpu();
    const QByteArray eml = MimeBridge::build(m);
    r.build = since(start);

    start = benchtiming::threadCpu();
    const auto parsed = MimeBridge::parse(eml);
    r.parse = since(start);
    if (!parsed || parsed->to.size() != n)
        qFatal("parse of %d recipients failed", n);

    // An entry from the mail, then edited: its EML is built from the values, not copied.
    const QString path = work + QStringLiteral("/mail_%1_%2.eml").arg(n).arg(round);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(eml) != eml.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    auto item = DVMailItemFromEml(path, archive);
    if (!item || !item->Save() || !item->SetSubject(QStringLiteral("Rundschreiben, geändert")) || !item->Save())
        qFatal("entry of %d recipients failed", n);
    start = benchtiming::threadCpu();
    const auto built = EmlBytesFromMailItem(*item);
    r.entry = since(start);
    if (!built || built->size() < eml.size() / 2)
        qFatal("EML of the entry with %d recipients failed", n);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int largest = argc > 2 ? std::max(200, QByteArray(argv[2]).toInt()) : 200000;
    const int sizes[] = {largest / 100, largest / 10, largest};
    constexpr double kGoalSeconds = 2.0; // the largest size, built from the values

    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    DvServer& server = tree.admin;
    auto root = server.GetArchiveByType(0);
    auto archive = root ? root->CreateSubArchive(QStringLiteral("Empfaenger")) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    const QString work = tmp.path() + QStringLiteral("/work");
    QDir().mkpath(work);

    QList<double> build[3], entry[3], parse[3];
    for (int round = 0; round < rounds; ++round)
        for (int s = 0; s < 3; ++s) {
            const Times t = measure(*archive, work, sizes[s], round);
            build[s] << t.build;
            entry[s] << t.entry;
            parse[s] << t.parse;
        }

    const bool linear =
        printPerItemTable("CPU seconds of the building thread", "build", "entry", sizes, build, entry, parse);
    std::printf("build and entry time per recipient against parsing: %.2f and %.2f at %d recipients\n",
                median(build[2]) / median(parse[2]), median(entry[2]) / median(parse[2]), sizes[2]);
    const bool fast = median(build[2]) <= kGoalSeconds;
    std::printf("%s\n", linear ? "time per recipient stays within twice that of the smallest size"
                               : "time per recipient grows with the size: not linear");
    std::printf("%d recipients built in %.3f s (goal %.1f s)\n", sizes[2], median(build[2]), kGoalSeconds);
    return linear && fast ? 0 : 1;
}

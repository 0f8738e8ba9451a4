// Stores a mail with 10,000, 50,000 and 200,000 recipients: once through the object API alone (a new
// entry, To().Add for each recipient, Save) and once as the mail-archive import reads an EML file
// (ImportFileAsItem). Compares the CPU time per recipient with the smallest size and the import with
// parsing the same mail, measured in the same run.
// Goal: linear growth (per-recipient time at most twice that of the smallest size) and 200,000
// recipients stored within 2 s, through the object API and through the import alike.
// Run by hand: bench_recipientsimport_bench [rounds (3)] [largest (200000)]
#include "benchrecipients.h"
#include "benchtiming.h"
#include "benchtree.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcimport.h"
#include "platform/mime/mimebridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

double since(double start) { return benchtiming::threadCpu() - start; }

struct Times
{
    double api = 0;    // new entry, one Add per recipient, Save
    double import = 0; // ImportFileAsItem of the EML
    double parse = 0;  // parsing the EML: the baseline
};

Times measure(AppContext& ctx, const DvArchive& archive, const QString& work, int n, int round)
{
    Times r;
    const MimeMessage m = benchrecipients::manyRecipients(n, false);

    double start = benchtiming::threadCpu();
    auto item = archive.NewItem(DvKind::EMail);
    auto mail = item ? item->AsEMailItem() : DvResult<DvEMailItem>(fail(0, {}));
    auto to = mail ? mail->To() : DvResult<DvAddressList>(fail(0, {}));
    if (!to || !item->SetSubject(m.subject))
        qFatal("new entry failed");
    for (const MimeAddress& a : m.to)
        if (!to->Add(a.address, a.name))
            qFatal("Add failed");
    if (!item->Save())
        qFatal("save of %d recipients failed", n);
    r.api = since(start);
    if (item->AsEMailItem()->To()->Count().value_or(0) != n)
        qFatal("stored list of %d recipients is not whole", n);

    const QByteArray eml = MimeBridge::build(m);
    start = benchtiming::threadCpu();
    const auto parsed = MimeBridge::parse(eml);
    r.parse = since(start);
    if (!parsed || parsed->to.size() != n)
        qFatal("parse of %d recipients failed", n);

    const QString path = work + QStringLiteral("/mail_%1_%2.eml").arg(n).arg(round);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(eml) != eml.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    const int before = ctx.op.OpMailCount;
    start = benchtiming::threadCpu();
    const bool stored = MailArcImporter(ctx).ImportFileAsItem(path, archive, 0, 2, {});
    r.import = since(start);
    if (!stored || ctx.op.OpMailCount != before + 1 || ctx.op.ErrorCount != 0)
        qFatal("import of %d recipients failed", n);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int largest = argc > 2 ? std::max(200, QByteArray(argv[2]).toInt()) : 200000;
    const int sizes[] = {largest / 20, largest / 4, largest};
    constexpr double kGoalSeconds = 2.0; // the largest size, either way

    QTemporaryDir tmp;
    DemoTree tree = buildBenchTree(tmp);
    AppContext ctx;
    logOnBench(ctx, tree.admin);
    const QString work = tmp.path() + QStringLiteral("/work");
    QDir().mkpath(work);
    ctx.session.TempFolder = work + QStringLiteral("/temp/");
    QDir().mkpath(ctx.session.TempFolder);
    auto archive = ctx.session.RootArchive.CreateSubArchive(QStringLiteral("Empfaenger"));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));

    QList<double> api[3], import[3], parse[3];
    for (int round = 0; round < rounds; ++round)
        for (int s = 0; s < 3; ++s) {
            const Times t = measure(ctx, *archive, work, sizes[s], round);
            api[s] << t.api;
            import[s] << t.import;
            parse[s] << t.parse;
        }

    const bool linear =
        printPerItemTable("CPU seconds of the storing thread", "api", "import", sizes, api, import, parse);
    std::printf("import against parsing the same mail: %.2f at %d recipients\n", median(import[2]) / median(parse[2]),
                sizes[2]);
    const bool fast = median(api[2]) <= kGoalSeconds && median(import[2]) <= kGoalSeconds;
    std::printf("%s\n", linear ? "time per recipient stays within twice that of the smallest size"
                               : "time per recipient grows with the size: not linear");
    std::printf("%d recipients stored through the object API in %.3f s, imported in %.3f s (goal %.1f s)\n", sizes[2],
                median(api[2]), median(import[2]), kGoalSeconds);
    return linear && fast ? 0 : 1;
}

#pragma once
// The demo tree every bench starts from, in a temporary folder, with "bench" as administrator.

#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "platform/core/programfolders.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

inline DemoTree buildBenchTree(const QString& folder)
{
    DemoOptions o;
    o.root = folder + QStringLiteral("/BenchDorvan");
    o.adminLogin = QStringLiteral("bench");
    auto tree = DemoBuilder::build(o);
    if (!tree)
        qFatal("demo tree: %s", qPrintable(tree.error().text));
    return std::move(*tree);
}

inline DemoTree buildBenchTree(const QTemporaryDir& tmp) { return buildBenchTree(tmp.path()); }

/** Logs ctx on to the bench tree as its administrator, with the archive root as the root archive. */
inline void logOnBench(AppContext& ctx, const DvServer& admin)
{
    ctx.session.DvSession = admin;
    ctx.session.RootArchive = *admin.GetArchiveByType(0);
    ctx.session.UserRights = 0x10;
}

/** An export to a mail archive as the export benches make it: as the administrator, the standard
 *  design, every index, entries numbered. */
inline void setUpBenchExport(AppContext& ctx, const DvServer& admin)
{
    ctx.session.DvSession = admin;
    ctx.session.UserRights = 0x1010;
    ctx.settings.DvItemFilter = 0x301FB;
    ctx.settings.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    ctx.options.mailArchive.templates.MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    ctx.options.mailArchive.CopyMakeIdx = true;
    ctx.options.copyMove.CopyDstNum = true;
}

/** A new sub-archive `name` of parent holding n plain e-mails. */
inline DvArchive filledArchive(DvServer& server, const QString& parent, const QString& name, int n)
{
    auto holder = server.GetArchive(parent);
    auto archive = holder ? holder->CreateSubArchive(name) : DvResult<DvArchive>(fail(0, {}));
    if (!archive)
        qFatal("archive: %s", qPrintable(archive.error().text));
    if (!DemoBuilder::addMails(*archive, n))
        qFatal("fill failed");
    return *archive;
}

/** The middle value of a run's timings (the upper one of an even count). */
template <typename List>
double median(List v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/**
 * Prints the per-item table of the benches that grow one entry: for each of the three sizes the
 * median seconds of two measured series and of parsing the same input, per item in µs, and each
 * series' time per item against that at the smallest size. True when neither ratio passes 2: the
 * time per item stays flat, the work is linear.
 */
template <typename List>
bool printPerItemTable(const char* heading, const char* a, const char* b, const int (&sizes)[3], const List (&sa)[3],
                       const List (&sb)[3], const List (&parse)[3])
{
    const QByteArray as = QByteArray(a) + " s", bs = QByteArray(b) + " s";
    const QByteArray aus = QByteArray(a) + " us/r", bus = QByteArray(b) + " us/r";
    const QByteArray ar = QByteArray(a) + "/r", br = QByteArray(b) + "/r";
    std::printf("%s; ratios per recipient against the smallest size\n", heading);
    std::printf("%12s %10s %10s %10s %12s %12s %12s %9s %9s\n", "recipients", as.constData(), bs.constData(), "parse s",
                aus.constData(), bus.constData(), "parse us/r", ar.constData(), br.constData());
    const double a0 = median(sa[0]) / sizes[0];
    const double b0 = median(sb[0]) / sizes[0];
    bool linear = true;
    for (int s = 0; s < 3; ++s) {
        const double x = median(sa[s]), y = median(sb[s]), p = median(parse[s]);
        const double xRatio = x / sizes[s] / a0, yRatio = y / sizes[s] / b0;
        linear = linear && xRatio <= 2.0 && yRatio <= 2.0;
        std::printf("%12d %10.3f %10.3f %10.3f %12.2f %12.2f %12.2f %9.2f %9.2f\n", sizes[s], x, y, p,
                    x / sizes[s] * 1e6, y / sizes[s] * 1e6, p / sizes[s] * 1e6, xRatio, yRatio);
    }
    return linear;
}

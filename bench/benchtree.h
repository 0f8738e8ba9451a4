#pragma once
// The demo tree every bench starts from, in a temporary folder, with "bench" as administrator.

#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"

#include <QTemporaryDir>

#include <algorithm>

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

// The query alone, in-process, on a tree kept by bench/batch-search (MOX_BENCH_KEEP): the find of each
// search as the batch asks it (the wall clock alone) and the building of its list file, and the find
// as the window asks it (local times); median of the rounds, the index brought up to date first.
// Run it with the same XDG_CACHE_HOME as the kept tree's batch runs, so it reads their index.
//     bench_searchquery_bench <tree>/DemoDorvan [rounds, default 21] [only the searches named with this]
#include "benchtree.h"
#include "search/searchcsv.h"
#include "search/searchindex.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        qFatal("usage: bench_searchquery_bench <DorvanRoot> [rounds]");
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 21;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    auto server = DvHostAPI::OpenRoot(root);
    if (!server)
        qFatal("logon: %s", qPrintable(server.error().text));
    auto index = SearchIndex::open(*server);
    if (!index)
        qFatal("index: %s", qPrintable(index.error().text));
    if (auto r = (*index)->refresh(*server, {}); !r)
        qFatal("refresh: %s", qPrintable(r.error().text));
    const char* const searches[][2] = {
        {"one word", "4711"},
        {"three words, dates", "bitte liefern position datum:2024-01-10..2024-01-12"},
        {"dates alone", "datum:2024-01-10..2024-01-12"},
        {"phrase", "\"liefern sie position\""},
    };
    std::printf("%d rounds, median ms\n%-22s %8s %9s %9s %9s %12s\n", rounds, "search", "hits", "find", "list",
                "together", "find, local");
    for (const auto& [name, text] : searches) {
        if (!QString::fromUtf8(name).contains(only))
            continue;
        SearchQuery q;
        if (!parseSearchQuery(QString::fromUtf8(text), q))
            qFatal("query %s", text);
        QList<double> finds, lists, both, locals;
        qsizetype hits = 0;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            auto found = (*index)->find(*server, q, {}, HitDates::WallClock);
            if (!found)
                qFatal("find: %s", qPrintable(found.error().text));
            const double f = msSince(t);
            const QByteArray bytes = searchResultsCsvBytes(*found);
            const double all = msSince(t);
            hits = found->size();
            finds << f;
            lists << all - f;
            both << all;
            if (bytes.isEmpty())
                qFatal("empty list");
            QElapsedTimer l;
            l.start();
            if (auto windows = (*index)->find(*server, q, {}); !windows || windows->size() != hits)
                qFatal("find as the window asks");
            locals << msSince(l);
        }
        std::printf("%-22s %8lld %9.2f %9.2f %9.2f %12.2f\n", name, qlonglong(hits), median(finds), median(lists),
                    median(both), median(locals));
    }
    return 0;
}

// Routes whose system calls bench/count-calls counts: each runs between two markers, a look at
// /mox-route-probe/<route>/begin and …/end that fails and touches nothing, so a trace shows
// exactly the calls of the route. Run by hand: bench_route_probe <folder> builds the demo tree
// in <folder> (which must not hold one yet) and runs the routes once each, in this order:
//   pane-user       a user's pane: GetArchive(key) and Items of the user's own in box
//   pane-user-common  the same for a common archive the user may read
//   pane-admin      the administrator's pane: GetArchive(key) and Items of the common archive
//   walk-items      Items of an archive a DvTreeWalk handed out (its listing reached it)
//   first-delete    inside a walk and a batch, the first delete of an entry in a folder
// Everything before a route (the logon, the walk down to the archive) runs outside its markers.
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvbatch.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void mark(const char* route, const char* edge)
{
    char path[256];
    std::snprintf(path, sizeof path, "/mox-route-probe/%s/%s", route, edge);
    // A look that fails and changes nothing: only the trace sees it.
    (void)::faccessat(AT_FDCWD, path, F_OK, 0);
}

[[noreturn]] void die(const char* what, const DvError& e)
{
    std::fprintf(stderr, "route_probe: %s: %s\n", what, qPrintable(e.text));
    std::exit(1);
}

template <class T>
T take(DvResult<T> r, const char* what)
{
    if (!r)
        die(what, r.error());
    return std::move(*r);
}

/** A pane filling: the archive by its key, then its listing, as the message pane reads it. */
void pane(const char* route, const DvServer& server, const QString& key)
{
    mark(route, "begin");
    auto archive = server.GetArchive(key);
    int rows = -1;
    if (archive)
        if (auto items = archive->Items())
            rows = items->Count();
    mark(route, "end");
    if (!archive)
        die(route, archive.error());
    std::printf("%s: %d entries in %s\n", route, rows, qPrintable(key));
}

/** The sub-archive of holder whose ID ends in name (as a walk hands it out). */
DvArchive child(const DvArchive& holder, const QString& name)
{
    auto subs = take(holder.SubArchives(), "sub-archives");
    for (int i = 0; i < subs.Count(); ++i) {
        auto a = take(subs.Item(i), "sub-archive");
        if (a.ArchiveID().value_or(QString()).endsWith(QLatin1Char('/') + name))
            return a;
    }
    std::fprintf(stderr, "route_probe: no sub-archive %s\n", qPrintable(name));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <empty folder>\n", argv[0]);
        return 2;
    }
    DemoOptions o;
    o.root = QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("ProbeDorvan"));
    o.adminLogin = QStringLiteral("probe");
    auto tree = take(DemoBuilder::build(o), "demo tree");
    std::printf("root: %s\n", qPrintable(tree.root));

    // Fresh sessions, as the program logs on: nothing the builder's session learnt helps.
    auto user = take(DvHostAPI::OpenRoot(tree.root, o.serverName, QStringLiteral("bernd")), "logon bernd");
    const QString userIn = take(take(user.GetArchiveByType(101), "in box").ArchiveID(), "in box ID");
    pane("pane-user", user, userIn);
    pane("pane-user-common", user, tree.vertrieb);

    auto admin = take(DvHostAPI::OpenRoot(tree.root, o.serverName, o.adminLogin), "logon admin");
    pane("pane-admin", admin, tree.vertrieb);

    {
        auto walker = take(DvHostAPI::OpenRoot(tree.root, o.serverName, o.adminLogin), "logon walk");
        DvTreeWalk walk(walker);
        auto root = take(walker.GetArchiveByType(0), "root");
        auto vertrieb = child(child(root, QStringLiteral("common")), QStringLiteral("Vertrieb"));
        mark("walk-items", "begin");
        auto items = vertrieb.Items();
        mark("walk-items", "end");
        if (!items)
            die("walk-items", items.error());
        std::printf("walk-items: %d entries in %s\n", items->Count(), qPrintable(tree.vertrieb));
    }

    {
        auto cleaner = take(DvHostAPI::OpenRoot(tree.root, o.serverName, o.adminLogin), "logon delete");
        DvTreeWalk walk(cleaner);
        DvBatch batch(cleaner);
        auto root = take(cleaner.GetArchiveByType(0), "root");
        auto vertrieb = child(child(root, QStringLiteral("common")), QStringLiteral("Vertrieb"));
        auto items = take(vertrieb.Items(), "items");
        if (items.Count() == 0) {
            std::fprintf(stderr, "route_probe: no entry to delete\n");
            return 1;
        }
        auto item = take(items.Item(0), "item");
        mark("first-delete", "begin");
        auto deleted = item.Delete();
        mark("first-delete", "end");
        if (!deleted)
            die("first-delete", deleted.error());
        if (auto done = batch.finish(); !done)
            die("batch", done.error());
        std::printf("first-delete: one of %d entries in %s\n", items.Count(), qPrintable(tree.vertrieb));
    }
    return 0;
}

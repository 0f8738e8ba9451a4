// The archive tree on a server's share, played by our own FUSE pass-through: NFS-like (a held
// folder follows its moves, the client hears nothing of another machine's change and keeps the old
// name) and SMB-like (a held folder acts on whatever its path names now). While a cleaning, a
// logical delete, the physical erase or a move works in a sub-archive, another machine renames that
// folder out of the tree, and may make a new one under its name. On every share as on a local
// disk: at most the step in flight lands outside, the rest fail and are counted, and nothing of a
// folder the step never listed is removed or taken.

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/workerparts.h"
#include "dvhost/arcrecord.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/indexrecord.h"
#include "dvhost/recordfile.h"
#include "operations/cleaning.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "platform/fs/faultseam.h"
#include "platform/ui/silentui.h"
#include "record_files.h"
#include "reports/reportdefaults.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "fuse_share.h"
#include "qstring_print.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using FileIo::FolderStep;

namespace {

constexpr int kSubs = 6;
constexpr int kMails = 8;
constexpr int kMoved = 3; // S03

/** Every file below folder with its bytes, links not followed. */
QMap<QString, QByteArray> files(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path.mid(folder.size()), QFileInfo(path).isSymLink() ? QByteArray("->") : readBytes(path));
    }
    return out;
}

/** The entries archive.dat in folder still lists as live; -1 when it cannot be read. */
int liveEntries(const QString& folder)
{
    auto records = RecordsAt(folder + u"/archive.dat"_s);
    if (!records)
        return -1;
    int live = 0;
    for (const ArcRecord& r : *records)
        live += IndexView(r).isLive() ? 1 : 0;
    return live;
}

/** The names only one of two snapshots of files() holds, or whose bytes differ. */
QStringList differing(const QMap<QString, QByteArray>& a, const QMap<QString, QByteArray>& b)
{
    QStringList out;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value() || !b.contains(it.key()))
            out << it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            out << it.key();
    return out;
}

/**
 * The demo server built through the share: common/Quelle (S00 … S05, eight mails each), its
 * sibling Alt and a target Ziel. The backing folder is the server's disk; what is changed there,
 * the client learns only as it looks.
 */
struct Scene
{
    QTemporaryDir tmp;
    std::unique_ptr<FuseShare> share;
    DemoTree tree;
    QString backing, mount, quelle, alt, ziel;
    QStringList subs;
    std::unique_ptr<AppContext> ctx;
    SilentUi ui;

    /** Nothing is built where no share can be mounted here (share->mounted() tells). */
    void build(FuseShare::Kind kind)
    {
        backing = tmp.path() + u"/Platte"_s;
        mount = tmp.path() + u"/Freigabe"_s;
        share = std::make_unique<FuseShare>(kind, backing, mount);
        if (!share->mounted())
            return;
        DemoOptions o;
        o.root = mount + u"/TestDorvan"_s;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        DvServer& srv = tree.admin;
        const QString common = tree.archiveRoot + u"/common"_s;
        auto q = srv.GetArchive(common)->CreateSubArchive(u"Quelle"_s);
        ASSERT_OK(q);
        quelle = q->ArchiveID().value();
        for (int i = 0; i < kSubs; ++i) {
            auto s = q->CreateSubArchive(u"S0"_s + QString::number(i));
            ASSERT_OK(s);
            ASSERT_OK(DemoBuilder::addMails(*s, kMails, 100 + 10 * i));
            subs << s->ArchiveID().value();
        }
        auto a = srv.GetArchive(common)->CreateSubArchive(u"Alt"_s);
        ASSERT_OK(a);
        ASSERT_OK(DemoBuilder::addMails(*a, 3, 900));
        alt = a->ArchiveID().value();
        ziel = srv.GetArchive(common)->CreateSubArchive(u"Ziel"_s).value().ArchiveID().value();
        EXPECT_TRUE(QDir().mkpath(backing + u"/Draussen"_s));

        auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
        ASSERT_OK(s);
        ctx = std::make_unique<AppContext>();
        ctx->session.DvSession = *s;
        ctx->session.UserRights = 0x10 | 0x1000;
        ctx->session.RootArchive = s->GetArchive(tree.archiveRoot).value();
        ctx->session.LeftArchive = s->GetArchive(common).value();
        ctx->session.TempFolder = tmp.path();
        ctx->settings.DvItemFilter = 0x301FB;
        ctx->ui = &ui;
        InitReportDefaults(ctx->options.reports, QDate::currentDate());
        DeleteErrorLog();
    }

    /** A path through the share as the server's disk has it. */
    QString onDisk(const QString& path) const { return backing + path.mid(mount.size()); }
    QString moved() const { return subs[kMoved]; }
    QString movedOut() const { return backing + u"/Draussen/S03"_s; }

    static CopyMoveRequest select(const QString& id, int mode)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, u"Quelle"_s, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }
};

void cleanOrders(Scene& s)
{
    s.ctx->options.maintenance->CleanSubArcs = true;
    s.ctx->options.maintenance->CleanSubject = u"bestellung"_s;
    CleanWorker(WorkerParts::of(*s.ctx), *s.ctx->options.maintenance, *s.ctx->options.panes)
        .CleanArchives(Scene::select(s.quelle, 0));
}

void deleteLogically(Scene& s)
{
    s.ctx->options.copyMove.CopyDelArcs = true;
    DeleteWorker(WorkerParts::of(*s.ctx), s.ctx->options.copyMove, s.ctx->options.mailArchive)
        .DeleteSelection(Scene::select(s.quelle, 0));
}

void erase(Scene& s)
{
    s.ctx->options.copyMove.DeletePhysErase = true;
    deleteLogically(s);
}

void moveToTarget(Scene& s)
{
    s.ctx->options.copyMove.CopySaveOrgArcs = true;
    s.ctx->options.copyMove.CopyDelArcs = true;
    s.ctx->op.TargetArchive = s.ctx->session.DvSession.GetArchive(s.ziel).value();
    CopyMoveWorker(WorkerParts::of(*s.ctx), s.ctx->options.copyMove, s.ctx->options.mailArchive)
        .CopyMoveBetweenViews(Scene::select(s.quelle, 1));
}

struct Operation
{
    const char* name;
    std::function<void(Scene&)> run;
    FolderStep step; ///< at this step in S03 …
    int nth;         ///< … the n-th (1-based) the other machine changes the folder
};

const Operation kOperations[] = {
    {"Bereinigen", cleanOrders, FolderStep::Lock, 3},
    {"Löschen", deleteLogically, FolderStep::Lock, 3},
    {"Löschen auf Dateiebene", erase, FolderStep::Removal, 3},
    {"Verschieben", moveToTarget, FolderStep::Read, 1},
};

} // namespace

TEST(NetworkShare, AFolderRenamedAwayByAnotherMachineGetsAtMostTheStepInFlight)
{
    const std::pair<const char*, FuseShare::Kind> kinds[] = {
        {"NFS-like", FuseShare::Kind::NfsLike},
        {"SMB-like", FuseShare::Kind::SmbLike},
    };
    for (const auto& [kindName, kind] : kinds)
        for (const Operation& op : kOperations)
            for (const bool remade : {false, true}) {
                SCOPED_TRACE(std::string(kindName) + ", " + op.name
                             + (remade ? ", S03 renamed out and made again" : ", S03 renamed out of the tree"));
                Scene s;
                ASSERT_NO_FATAL_FAILURE(s.build(kind));
                if (!s.share->mounted())
                    GTEST_SKIP() << "no FUSE share here: " << s.share->whyNot().toStdString();
                const QMap<QString, QByteArray> altBefore = files(s.onDisk(s.alt));
                QMap<QString, QByteArray> atMove, madeAgain;
                int liveAtMove = -1;
                int seen = 0;
                bool done = false;
                FileIo::Faults faults;
                faults.beforeStepIn = [&](FolderStep at, const QString& folder) {
                    if (done || at != op.step || QDir::cleanPath(folder) != s.moved() || ++seen != op.nth)
                        return;
                    done = true;
                    // Another machine, on the server's disk: the client's kernel is not told.
                    const QString from = s.onDisk(s.moved());
                    atMove = files(from);
                    liveAtMove = liveEntries(from);
                    EXPECT_TRUE(QDir().rename(from, s.movedOut()));
                    if (remade) {
                        // A folder of other entries under the old name: Alt's, copied.
                        EXPECT_TRUE(QDir().mkpath(from));
                        const QMap<QString, QByteArray> other = files(s.onDisk(s.alt));
                        for (auto it = other.begin(); it != other.end(); ++it) {
                            QFile f(from + it.key());
                            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                            f.write(it.value());
                        }
                        madeAgain = files(from);
                    }
                };
                {
                    const FileIo::FaultScope scope(faults);
                    op.run(s);
                }
                ASSERT_TRUE(done) << "the run never reached that step in S03 (" << seen << " seen)";

                const QMap<QString, QByteArray> out = files(s.movedOut());
                const QStringList changedOutside = differing(atMove, out);
                if (op.step == FolderStep::Removal) {
                    EXPECT_LE(changedOutside.size(), 1)
                        << "removed outside the tree: " << changedOutside.join(u", "_s).toStdString();
                } else {
                    // At most the entry in flight deleted out there: its tombstone, and its files.
                    EXPECT_GE(liveEntries(s.movedOut()), liveAtMove - 1)
                        << "tombstones written outside the tree: " << changedOutside.join(u", "_s).toStdString();
                }
                for (const QString& name : changedOutside)
                    EXPECT_TRUE(atMove.contains(name)) << "written outside the tree: " << name.toStdString();
                if (remade) {
                    EXPECT_EQ(files(s.onDisk(s.moved())), madeAgain) << "the folder made again was touched";
                }
                EXPECT_EQ(files(s.onDisk(s.alt)), altBefore);
                // Nothing of the folder made again was taken as S03's.
                for (const QByteArray& bytes : files(s.onDisk(s.ziel)))
                    EXPECT_FALSE(bytes.contains("Bestellung 90")) << "an entry of the new folder copied";
                EXPECT_GT(s.ctx->op.ErrorCount, 0) << "what could not be done in S03 was not counted"
                                                   << ReadErrorLog().value_or(QString()).toStdString();
            }
}

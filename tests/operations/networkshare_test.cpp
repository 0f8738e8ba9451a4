// The archive tree on a server's share, played by our own FUSE pass-through: NFS-like (a held
// folder follows its moves, the client hears nothing of another machine's change and keeps the old
// name) and SMB-like (a held folder acts on whatever its path names now). While a cleaning, a
// logical delete, the physical erase or a move works in a sub-archive, another machine renames that
// folder out of the tree, and may make a new one under its name. On every share as on a local
// disk: at most the step in flight lands outside, the rest fail and are counted, and nothing of a
// folder the step never listed is removed or taken.

#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/indexrecord.h"
#include "dvhost/recordfile.h"
#include "platform/fs/faultseam.h"
#include "record_files.h"

#include "dvresult_assert.h"
#include "fuse_share.h"
#include "qstring_print.h"
#include "quelle_scene.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using FileIo::FolderStep;
using namespace quellescene;

namespace {

constexpr int kMails = 8;
constexpr int kMoved = 3; // S03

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

/**
 * The demo server built through the share: common/Quelle (S00 … S05, eight mails each), its
 * sibling Alt and a target Ziel. The backing folder is the server's disk; what is changed there,
 * the client learns only as it looks.
 */
struct Scene : QuelleScene
{
    QTemporaryDir tmp;
    std::unique_ptr<FuseShare> share;
    QString backing, mount;

    // The sessions let go of the share before it is unmounted.
    ~Scene() { close(); }

    /** Nothing is built where no share can be mounted here (share->mounted() tells). */
    void build(FuseShare::Kind kind)
    {
        backing = tmp.path() + u"/Platte"_s;
        mount = tmp.path() + u"/Freigabe"_s;
        share = std::make_unique<FuseShare>(kind, backing, mount);
        if (!share->mounted())
            return;
        ASSERT_NO_FATAL_FAILURE(buildAt(mount + u"/TestDorvan"_s, tmp.path(), kMails));
        EXPECT_TRUE(QDir().mkpath(backing + u"/Draussen"_s));
    }

    /** A path through the share as the server's disk has it. */
    QString onDisk(const QString& path) const { return backing + path.mid(mount.size()); }
    QString moved() const { return subs[kMoved]; }
    QString movedOut() const { return backing + u"/Draussen/S03"_s; }
};

void erase(Scene& s)
{
    s.ctx->options.copyMove.DeletePhysErase = true;
    deleteWithStructure(s);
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
    {"Löschen", deleteWithStructure, FolderStep::Lock, 3},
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

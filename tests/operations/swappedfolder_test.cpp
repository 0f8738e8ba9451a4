// A sub-archive's folder taken away under the walk the moment it starts to act there: swapped for a
// link to a sibling archive, exchanged with the next sub-archive, or moved out of the tree. Every
// walk acts on the folder it listed or on nothing: the sibling, the exchanged folder and the one
// moved out keep every file, and what the run could not do there it says in the error log.

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/workerparts.h"
#include "dvhost/arcrecord.h"
#include "dvhost/indexrecord.h"
#include "dvhost/recordfile.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcwriter.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "platform/core/programfolders.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/filechanges.h"
#include "platform/text/cp1252.h"
#include "record_files.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"
#include "quelle_scene.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;
using FileIo::FolderStep;
using namespace quellescene;

namespace {

constexpr int kSwapped = 3; // S03; S04 is the one it is exchanged with

enum class Swap
{
    LinkToSibling,
    Exchange,
    OutOfTree,
};

/** The demo server with common/Quelle (S00 … S05, three mails each), its sibling Alt and a target Ziel. */
struct Scene : QuelleScene
{
    QTemporaryDir tmp;
    QString outside, exportFolder;

    // The sessions go before the folder they work in.
    ~Scene() { close(); }

    void build()
    {
        ASSERT_NO_FATAL_FAILURE(buildAt(tmp.path() + u"/TestDorvan"_s, tmp.path(), 3));
        outside = tmp.path() + u"/Draussen"_s;
        exportFolder = tmp.path() + u"/Export"_s;
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(QDir().mkpath(exportFolder));
    }

    QString swapped() const { return subs[kSwapped]; }
    QString next() const { return subs[kSwapped + 1]; }
    QString movedOut() const { return outside + u"/S03moved"_s; }

    /** Does the swap; false when a step of it failed. */
    bool swap(Swap how) const
    {
        const QByteArray from = QFile::encodeName(swapped());
        switch (how) {
        case Swap::LinkToSibling: {
            const QByteArray away = from + ".weg";
            const QByteArray target = "../" + QFile::encodeName(QFileInfo(alt).fileName());
            return ::rename(from.constData(), away.constData()) == 0
                   && ::symlink(target.constData(), from.constData()) == 0;
        }
        case Swap::Exchange:
            return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(next()).constData(),
                               RENAME_EXCHANGE)
                   == 0;
        case Swap::OutOfTree: return ::rename(from.constData(), QFile::encodeName(movedOut()).constData()) == 0;
        }
        return false;
    }

    /**
     * Where the folders the walk must not touch after the swap are: S03 where the swap took it, S04
     * when it was exchanged with S03 (the walk listed it under its old name), and the sibling.
     */
    QList<std::pair<QString, QString>> places(Swap how) const
    {
        switch (how) {
        case Swap::LinkToSibling: return {{u"S03"_s, swapped() + u".weg"_s}, {u"Alt"_s, alt}};
        case Swap::Exchange: return {{u"S03"_s, next()}, {u"S04"_s, swapped()}, {u"Alt"_s, alt}};
        case Swap::OutOfTree: return {{u"S03"_s, movedOut()}, {u"Alt"_s, alt}};
        }
        return {};
    }
};

struct Operation
{
    const char* name;
    std::function<void(Scene&)> run;
    /** The steps at which the swap is made; the folders the step's own work may change. */
    QList<FolderStep> steps;
    /** The run empties (or removes) S00, before S03; else S00 keeps its three entries. */
    bool emptiesS00;
};

} // namespace

TEST(SwappedFolder, EveryStepActsOnTheFolderTheWalkListedOrOnNothing)
{
    const QList<Operation> operations = {
        {"Löschen mit Archivstruktur", deleteWithStructure, {FolderStep::Lock, FolderStep::Removal}, true},
        {"Bereinigen", cleanOrders, {FolderStep::Lock, FolderStep::Removal}, true},
        {"Kopieren",
         [](Scene& s) {
             s.ctx->options.copyMove.CopySaveOrgArcs = true;
             s.ctx->op.TargetArchive = s.ctx->session.DvSession.GetArchive(s.ziel).value();
             CopyMoveWorker(WorkerParts::of(*s.ctx), s.ctx->options.copyMove, s.ctx->options.mailArchive)
                 .CopyMoveBetweenViews(QuelleScene::select(s.quelle, 0));
         },
         {FolderStep::Read},
         false},
        {"Verschieben", moveToTarget, {FolderStep::Read, FolderStep::Lock}, true},
        {"Als Mailarchiv verschieben",
         [](Scene& s) {
             MailArcExportOptions options;
             options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
             s.ctx->session.FileViewPath = s.exportFolder;
             s.ctx->settings.DesignPath = options.DesignPath;
             MailArcWriter w(options, s.ctx->op, s.ctx->session.DvSession);
             MailArcTreeExport(*s.ctx, w).ExportArchiveToMailArc(s.quelle, 1, false);
             (void)w.finish();
         },
         {FolderStep::Read, FolderStep::Lock},
         true},
    };
    const std::pair<const char*, Swap> swaps[] = {
        {"link to the sibling", Swap::LinkToSibling},
        {"exchanged with S04", Swap::Exchange},
        {"moved out of the tree", Swap::OutOfTree},
    };
    for (const Operation& op : operations)
        for (const FolderStep step : op.steps)
            for (const auto& [swapName, how] : swaps) {
                const std::string name = std::string(op.name) + ", at the "
                                         + (step == FolderStep::Lock   ? "lock"
                                            : step == FolderStep::Read ? "read"
                                                                       : "deferred removal")
                                         + ", " + swapName;
                SCOPED_TRACE(name);
                Scene s;
                ASSERT_NO_FATAL_FAILURE(s.build());
                const QMap<QString, QMap<QString, QByteArray>> before = {
                    {u"S03"_s, files(s.swapped())}, {u"S04"_s, files(s.next())}, {u"Alt"_s, files(s.alt)}};

                bool swapped = false;
                FileIo::Faults faults;
                faults.beforeStepIn = [&](FolderStep at, const QString& folder) {
                    if (swapped || at != step || QDir::cleanPath(folder) != s.swapped())
                        return;
                    swapped = true;
                    EXPECT_TRUE(s.swap(how));
                    // Past the time what was seen of the tree is trusted: every later step that
                    // goes by the name meets the swapped folder, however busy the machine.
                    QThread::msleep(FileIo::TrustWindow::kTrustMs + 50);
                };
                {
                    const FileIo::FaultScope scope(faults);
                    op.run(s);
                }
                EXPECT_TRUE(swapped) << "the walk never acted in S03";
                if (!swapped)
                    continue;

                // Untouched: the sibling, S04 wherever it is now, and S03 where the swap took it
                // unless its own deletion had begun (a deferred removal: its tombstones are down).
                for (const auto& [label, place] : s.places(how)) {
                    if (label == u"Alt" || step != FolderStep::Removal) {
                        EXPECT_EQ(files(place), before.value(label))
                            << label.toStdString() << " at " << place.toStdString();
                    } else {
                        // Its entries were deleted before the swap, their tombstones are down: no
                        // file of them went from any folder but the one they were deleted in.
                        EXPECT_EQ(files(place).keys(), before.value(label).keys())
                            << label.toStdString() << " at " << place.toStdString();
                    }
                }
                if (step == FolderStep::Removal) {
                    // Nothing of S03's deleted entries went anywhere but from S03 itself.
                    const auto now = files(s.places(how).first().second);
                    for (auto it = now.begin(); it != now.end(); ++it)
                        EXPECT_FALSE(it.key().contains(u".tmp"_s) || it.key().startsWith(u"/."_s))
                            << "a temporary file left: " << it.key().toStdString();
                }
                // The sibling's entries were neither copied nor exported as S03's.
                for (const QString& written : {s.ziel, s.exportFolder})
                    for (const QByteArray& bytes : files(written))
                        EXPECT_FALSE(bytes.contains("Bestellung 90")) << written.toStdString();
                // The run went on around S03 and said what it could not do there.
                if (op.emptiesS00)
                    EXPECT_LE(s.count(s.subs[0]), 0);
                else
                    EXPECT_EQ(s.count(s.subs[0]), 3);
                // A read may meet the swap before the folder's entries are read from the folder the
                // walk holds (then all of S03's entries reach the target) or as a look-up by its
                // name finds the folder replaced (then the run says so); which one depends on
                // whether what was read before is still vouched for, so on the machine's pace.
                if (step != FolderStep::Removal && s.ctx->op.ErrorCount == 0) {
                    QByteArray written;
                    for (const QString& folder : {s.ziel, s.exportFolder})
                        for (const QByteArray& bytes : files(folder))
                            written += bytes;
                    for (int n = 0; n < 3; ++n) {
                        const QByteArray subject =
                            "Bestellung 1" + QByteArray::number(kSwapped) + QByteArray::number(n);
                        EXPECT_TRUE(written.contains(subject))
                            << subject.constData() << ": neither copied nor said why";
                    }
                }
            }
}

// A sub-archive's folder moved out of the tree by the account that may write it, a link in its
// place leading there: before the run starts, or while the run works in it and holds its lock
// descriptor and archive.dat open from a record written there. Nothing is written there any more,
// what the run could not do is counted, and a move or a deletion keeps the holder, whose record
// still names the folder.
TEST(SwappedFolder, AFolderMovedOutAndLinkedBackGetsNothingWrittenAndKeepsItsHolder)
{
    const QList<std::pair<const char*, std::function<void(Scene&)>>> operations = {
        {"Bereinigen", cleanOrders},
        {"Löschen mit Archivstruktur", deleteWithStructure},
        {"Verschieben", moveToTarget},
    };
    for (const bool whileWorking : {true, false})
        for (const auto& [name, run] : operations) {
            SCOPED_TRACE(std::string(name) + (whileWorking ? ", while the run works in it" : ", before the run"));
            Scene s;
            ASSERT_NO_FATAL_FAILURE(s.build());
            const QString dat = s.swapped() + u"/archive.dat"_s;
            const QByteArray datBefore = readBytes(dat);
            bool moved = false;
            QMap<QString, QByteArray> atMove;
            const auto move = [&] {
                moved = true;
                atMove = files(s.swapped());
                const QByteArray from = QFile::encodeName(s.swapped()), to = QFile::encodeName(s.movedOut());
                EXPECT_TRUE(::rename(from.constData(), to.constData()) == 0
                            && ::symlink(to.constData(), from.constData()) == 0);
            };
            if (!whileWorking)
                move();
            FileIo::Faults faults;
            faults.beforeStepIn = [&](FolderStep at, const QString& folder) {
                // At the first lock after a record of S03 was written: the run holds archive.dat open.
                if (!moved && at == FolderStep::Lock && QDir::cleanPath(folder) == s.swapped()
                    && readBytes(dat) != datBefore)
                    move();
            };
            {
                const FileIo::FaultScope scope(faults);
                run(s);
            }
            EXPECT_TRUE(moved) << "the run never locked S03 after writing there";

            EXPECT_EQ(differing(files(s.movedOut()), atMove), QStringList()) << "written outside the tree";
            if (whileWorking) {
                EXPECT_GT(s.ctx->op.ErrorCount, 0) << "the entries left outside were not counted";
            }
            // The holder stays, and its record still names the folder (through the link).
            auto quelle = s.ctx->session.DvSession.GetArchive(s.quelle);
            auto subs = quelle ? quelle->SubArchives() : DvResult<DvArchives>(std::unexpected(quelle.error()));
            EXPECT_TRUE(subs) << "the holder is gone: " << (subs ? "" : subs.error().text.toStdString());
            bool named = false;
            for (int i = 0; subs && i < subs->Count(); ++i)
                if (auto sub = subs->Item(i);
                    sub && QDir::cleanPath(sub->ArchiveID().value_or(QString())) == s.swapped())
                    named = true;
            EXPECT_TRUE(named) << "no record names S03";
        }
}

namespace {
/** Writes a record naming folder as `name` into holder's archive.dir, as another account may. */
void plantRecord(const QString& holder, const QString& folder, const QString& name)
{
    QList<ArcRecord> records = RecordsAt(holder + u"/archive.dir"_s).value_or(QList<ArcRecord>());
    ArcRecord rec;
    rec.markOurs();
    ASSERT_TRUE(rec.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, Cp1252::encode(name)}}));
    records.append(rec);
    ASSERT_OK(RecordFile::replace(holder + u"/archive.dir"_s, records));
}
} // namespace

// An export of Quelle: S03 is moved away as its first entry is written, out of the tree or to
// another name in it, a link X to the sibling Alt put into it, and a record naming Quelle/S03/X added
// to its archive.dir. The same link and record planted in place, without the move, were refused
// already. Either way nothing of Alt is exported, and a move takes nothing from it.
TEST(SwappedFolder, AnExportTakesNothingThroughALinkPlantedInAHolderMovedAway)
{
    enum class Moved
    {
        OutOfTree,
        WithinTree,
        NotAtAll,
    };
    const std::pair<const char*, Moved> moves[] = {
        {"moved out of the tree", Moved::OutOfTree},
        {"renamed in the tree", Moved::WithinTree},
        {"in place", Moved::NotAtAll},
    };
    for (const auto& [moveName, how] : moves)
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(std::string(moveName) + (mode == 1 ? ", move" : ", copy"));
            Scene s;
            ASSERT_NO_FATAL_FAILURE(s.build());
            const QMap<QString, QByteArray> altBefore = files(s.alt);
            const auto plant = [&](const QString& folder) {
                const QByteArray link = QFile::encodeName(folder + u"/X"_s);
                EXPECT_EQ(::symlink(QFile::encodeName(s.alt).constData(), link.constData()), 0);
                plantRecord(folder, s.swapped() + u"/X"_s, u"X"_s);
            };
            if (how == Moved::NotAtAll)
                plant(s.swapped());

            MailArcExportOptions options;
            options.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
            s.ctx->session.FileViewPath = s.exportFolder;
            s.ctx->settings.DesignPath = options.DesignPath;
            s.ctx->options.copyMove.CopyDelArcs = true;
            MailArcWriter w(options, s.ctx->op, s.ctx->session.DvSession);
            bool moved = false;
            w.seams().entryWritten = [&](const QString& page) {
                if (how == Moved::NotAtAll || moved || !page.contains(u"/S03/"_s))
                    return;
                moved = true;
                const QString to = how == Moved::OutOfTree ? s.movedOut() : s.swapped() + u".weg"_s;
                EXPECT_EQ(::rename(QFile::encodeName(s.swapped()).constData(), QFile::encodeName(to).constData()), 0);
                plant(to);
            };
            MailArcTreeExport(*s.ctx, w).ExportArchiveToMailArc(s.quelle, mode, false);
            (void)w.finish();
            EXPECT_EQ(moved, how != Moved::NotAtAll) << "the export never wrote an entry of S03";

            EXPECT_EQ(files(s.alt), altBefore) << "the sibling's files changed";
            EXPECT_EQ(s.count(s.alt), 3);
            for (const auto& [path, bytes] : files(s.exportFolder).asKeyValueRange()) {
                EXPECT_FALSE(bytes.contains("Bestellung 90")) << path.toStdString();
                EXPECT_FALSE(path.contains(u"/X/"_s)) << path.toStdString();
            }
        }
}

// The erase of Quelle's folder tree (delete with archive structure, erased on disk): the folder it
// empties is moved out of the tree while it works there, with or without a link back in its place,
// be it Quelle itself or its sub-folder S03, at work in either. The erase stops there and says so:
// at most the removal in flight as the folder moves is made outside.
TEST(SwappedFolder, AnEraseStopsWhereTheFolderItEmptiesLeavesTheTree)
{
    struct Case
    {
        const char* name;
        bool movesQuelle; ///< else S03 moves
        bool inS03;       ///< the erase works in S03 as the folder moves; else in Quelle itself
    };
    const Case cases[] = {
        {"S03 moved while the erase works in it", false, true},
        {"Quelle moved while the erase works in it", true, false},
        {"Quelle moved while the erase works in its S03", true, true},
    };
    for (const Case& c : cases)
        for (const bool linkBack : {false, true})
            for (const bool onShare : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (linkBack ? ", a link left in its place" : "")
                             + (onShare ? ", proved as on a share" : ""));
                Scene s;
                ASSERT_NO_FATAL_FAILURE(s.build());
                // Work for the erase in Quelle itself too.
                DvArchive quelle = s.ctx->session.DvSession.GetArchive(s.quelle).value();
                ASSERT_OK(DemoBuilder::addMails(quelle, 4, 500));
                const QString moving = c.movesQuelle ? s.quelle : s.swapped();
                const QString to = s.outside + (c.movesQuelle ? u"/Quelle"_s : u"/S03"_s);
                const QString at = c.inS03 ? s.swapped() : s.quelle;
                int removals = 0;
                QMap<QString, QByteArray> atMove;
                FileIo::Faults faults;
                faults.everyFolderOnShare = onShare;
                faults.beforeStepIn = [&](FolderStep step, const QString& folder) {
                    // At the third removal there: the first two are made.
                    if (step != FolderStep::Removal || QDir::cleanPath(folder) != at || ++removals != 3)
                        return;
                    atMove = files(moving);
                    const QByteArray from = QFile::encodeName(moving), dest = QFile::encodeName(to);
                    EXPECT_EQ(::rename(from.constData(), dest.constData()), 0);
                    if (linkBack) {
                        EXPECT_EQ(::symlink(dest.constData(), from.constData()), 0);
                    }
                };
                s.ctx->options.copyMove.DeletePhysErase = true;
                {
                    const FileIo::FaultScope scope(faults);
                    deleteWithStructure(s);
                }
                ASSERT_GE(removals, 3) << "the erase never made its third removal there";

                const QStringList gone = differing(files(to), atMove);
                EXPECT_LE(gone.size(), 1) << "removed outside the tree: " << gone.join(u", "_s).toStdString();
                for (const QString& name : gone) {
                    EXPECT_TRUE(atMove.contains(name)) << "written outside the tree: " << name.toStdString();
                }
                EXPECT_GT(s.ctx->op.ErrorCount, 0) << "the erase that stopped was not counted";
                // Moved away, not replaced: the log must not send the user looking for another folder.
                const QString logged = ReadErrorLog().value_or(QString());
                EXPECT_TRUE(logged.contains(u"entfernt oder verschoben"_s)) << "the erase that stopped was not logged";
                EXPECT_FALSE(logged.contains(u"ersetzt"_s)) << logged.toStdString();
                EXPECT_EQ(s.count(s.alt), 3);
            }
}

namespace {
/** The subjects of every entry reachable from folder's archive and its sub-archives, through the records. */
QStringList subjectsBelow(Scene& s, const QString& folder)
{
    QStringList out;
    auto a = s.ctx->session.DvSession.GetArchive(folder);
    if (!a)
        return out;
    std::function<void(const DvArchive&)> walk = [&](const DvArchive& at) {
        if (auto items = at.Items(0x301FB))
            for (int i = 0; i < items->Count(); ++i)
                if (auto it = items->Item(i))
                    out << it->Subject().value_or(QString());
        if (auto subs = at.SubArchives())
            for (int i = 0; i < subs->Count(); ++i)
                if (auto sub = subs->Item(i); sub && !sub->IsLink())
                    walk(*sub);
    };
    walk(*a);
    return out;
}
} // namespace

// A move of Quelle: the moment S03's archive.dat holds its last entry as moved, the account that may
// write Quelle swaps S03 and S05 by three renames. The delete of S03 that follows finds the folder it
// holds empty, but Quelle's record for S03 now leads to S05's folder: that delete is refused and
// counted, and every entry is still reached, in Quelle or in Ziel.
TEST(SwappedFolder, AMoveDeletesNoRecordThatLeadsToASwappedSibling)
{
    Scene s;
    ASSERT_NO_FATAL_FAILURE(s.build());
    const QString other = s.subs[kSwapped + 2];
    QStringList all;
    for (int i = 0; i < kSubs; ++i)
        for (int n = 0; n < 3; ++n)
            all << u"Bestellung %1"_s.arg(100 + 10 * i + n);

    const QString dat = s.swapped() + u"/archive.dat"_s;
    const auto live = [&] {
        int n = 0;
        for (const ArcRecord& r : RecordsAt(dat).value_or(QList<ArcRecord>()))
            n += IndexView(r).isLive() ? 1 : 0;
        return n;
    };
    bool swapped = false;
    FileIo::Faults faults;
    faults.beforeStepIn = [&](FolderStep at, const QString& folder) {
        if (swapped || at != FolderStep::Lock || QDir::cleanPath(folder) != s.swapped() || live() > 0)
            return;
        swapped = true;
        const QByteArray a = QFile::encodeName(s.swapped()), b = QFile::encodeName(other), t = a + ".tausch";
        EXPECT_TRUE(::rename(a.constData(), t.constData()) == 0 && ::rename(b.constData(), a.constData()) == 0
                    && ::rename(t.constData(), b.constData()) == 0);
        QThread::msleep(FileIo::TrustWindow::kTrustMs + 50);
    };
    {
        const FileIo::FaultScope scope(faults);
        moveToTarget(s);
    }
    ASSERT_TRUE(swapped) << "the move never locked S03 once it had moved every entry";

    const QStringList reached = subjectsBelow(s, s.quelle) + subjectsBelow(s, s.ziel);
    for (const QString& subject : all)
        EXPECT_TRUE(reached.contains(subject)) << subject.toStdString() << " is reached by no record";
    const QString log = ReadErrorLog().value_or(QString());
    bool refused = false;
    for (const QString& line : log.split(u'\n'))
        refused = refused || (line.contains(u"-> Löschen "_s) && line.endsWith(u"Quelle/S03"_s));
    EXPECT_TRUE(refused) << "the refused delete of S03 was not logged:\n" << log.toStdString();
    EXPECT_GE(s.ctx->op.ErrorCount, 2) << "the delete refused and the copy of S05 refused, each counted";
}

// The same swap, made while Quelle's archive.dir is rewritten without S03's record: as its temporary
// file appears (an inotify watcher of the account that may write Quelle sees it), as it is written,
// and just before it takes the file's name. The proof under the holder's lock came before: the
// record goes only if its name still leads to the folder tested empty once the new file is in
// place, else it is written back, and the refused delete is counted.
TEST(SwappedFolder, ASiblingSwappedWhileTheHolderRecordsAreRewrittenKeepsARecordThatReachesIt)
{
    enum class At
    {
        TemporaryMade,
        Write,
        Rename,
    };
    const std::pair<const char*, At> points[] = {
        {"as the temporary file appears", At::TemporaryMade},
        {"as it is written", At::Write},
        {"before its rename", At::Rename},
    };
    for (const auto& [pointName, point] : points) {
        SCOPED_TRACE(pointName);
        Scene s;
        ASSERT_NO_FATAL_FAILURE(s.build());
        const QString other = s.subs[kSwapped + 2];
        QStringList all;
        for (int i = 0; i < kSubs; ++i)
            for (int n = 0; n < 3; ++n)
                all << u"Bestellung %1"_s.arg(100 + 10 * i + n);
        const QString dat = s.swapped() + u"/archive.dat"_s;
        const QString quelleOnDisk = QFileInfo(s.quelle).canonicalFilePath();
        bool swapped = false;
        const auto at = [&](At step, const QString& path) {
            if (swapped || step != point || QFileInfo(path).fileName() != u"archive.dir"
                || QFileInfo(QFileInfo(path).path()).canonicalFilePath() != quelleOnDisk)
                return;
            for (const ArcRecord& r : RecordsAt(dat).value_or(QList<ArcRecord>()))
                if (IndexView(r).isLive())
                    return; // S03 is not emptied yet
            swapped = true;
            const QByteArray a = QFile::encodeName(s.swapped()), b = QFile::encodeName(other), t = a + ".tausch";
            EXPECT_TRUE(::rename(a.constData(), t.constData()) == 0 && ::rename(b.constData(), a.constData()) == 0
                        && ::rename(t.constData(), b.constData()) == 0);
            QThread::msleep(FileIo::TrustWindow::kTrustMs + 50);
        };
        FileIo::Faults faults;
        faults.atAtomicStep = [&](FileIo::AtomicStep step, const QString& path) {
            at(step == FileIo::AtomicStep::TemporaryMade ? At::TemporaryMade : At::Write, path);
        };
        faults.beforeAtomicRename = [&](const QString& path) { at(At::Rename, path); };
        {
            const FileIo::FaultScope scope(faults);
            moveToTarget(s);
        }
        ASSERT_TRUE(swapped) << "Quelle's records were never rewritten once S03 was emptied";

        const QStringList reached = subjectsBelow(s, s.quelle) + subjectsBelow(s, s.ziel);
        for (const QString& subject : all)
            EXPECT_TRUE(reached.contains(subject)) << subject.toStdString() << " is reached by no record";
        const QString log = ReadErrorLog().value_or(QString());
        bool refused = false;
        for (const QString& line : log.split(u'\n'))
            refused = refused || (line.contains(u"-> Löschen "_s) && line.endsWith(u"Quelle/S03"_s));
        EXPECT_TRUE(refused) << "the refused delete of S03 was not logged:\n" << log.toStdString();
        EXPECT_GE(s.ctx->op.ErrorCount, 1);
    }
}

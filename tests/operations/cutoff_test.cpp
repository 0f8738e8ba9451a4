// A delete, a cleaning or a move cut off right after one of its syncs, then run again: no file of
// an entry it deleted is left anywhere, and a cleaning's removals are covered by a flush.
#include "dvhost/dvbatch.h"
#include "operations/copytofolder.h"
#include "operations/maintenanceoptions.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "operations_fixture.h"
#include "qstring_print.h"

namespace {

/** Files below folder named as the store names an entry's data files and attachments. */
QStringList entryFilesBelow(const QString& folder)
{
    static const QRegularExpression entryFile(QStringLiteral("^M[0-9A-F]{8}\\.(00[0-9]|\\$[0-9]{2,})$"));
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (entryFile.match(it.fileName()).hasMatch())
            out << path;
    }
    out.sort();
    return out;
}

/**
 * Runs work in a child whose changes are recorded as a power loss would find them, ended right after
 * its n-th flush; then the disk as that flush left it. True when the child was cut off there.
 */
bool cutAfterFlush(int n, const QString& log, const std::function<void()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        const FileIo::FaultScope faults({.powerLossLog = log, .cutAfterFlush = n});
        work();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    EXPECT_TRUE(FileIo::PowerLoss::restore(log).has_value());
    return WIFEXITED(status) && WEXITSTATUS(status) == FileIo::PowerLoss::CutExit;
}

struct CutOff : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        ctx.session.LeftArchive = archive(common());
        ctx.options.mailArchive.CopyLinkedArcs = false;
        attachment = m_tmp.path() + QStringLiteral("/anlage.txt");
        writeBytes(attachment, "Anlage");
    }

    /** Holder/Name with n mails "Bestellung …" and, in every second one, an attachment; its ArchiveID. */
    QString filled(const QString& holder, const QString& name, int n, int start = 0)
    {
        const QString id = make(archive(holder), name.toUtf8().constData());
        DvArchive a = archive(id);
        for (int i = 0; i < n; ++i) {
            auto it = a.NewItem(DvKind::EMail);
            EXPECT_TRUE(it.has_value());
            if (!it)
                break;
            EXPECT_TRUE(it->SetSubject(QStringLiteral("Bestellung %1").arg(start + i)).has_value());
            if (i % 2 == 0) {
                EXPECT_TRUE(it->Attachments()->Add(attachment).has_value());
            }
            EXPECT_TRUE(it->Save().has_value());
        }
        return id;
    }

    /** Adds mails "Behalten …" to id: what a cleaning for "bestellung" leaves. */
    void keepers(const QString& id, int n)
    {
        DvArchive a = archive(id);
        for (int i = 0; i < n; ++i) {
            auto it = a.NewItem(DvKind::EMail);
            ASSERT_OK(it);
            ASSERT_OK(it->SetSubject(QStringLiteral("Behalten %1").arg(i)));
            ASSERT_OK(it->Attachments()->Add(attachment));
            ASSERT_OK(it->Save());
        }
    }

    /** The files of the entries id lists now. */
    QStringList liveFiles(const QString& id)
    {
        QStringList out;
        auto items = archive(id).Items();
        for (int i = 0; items && i < items->Count(); ++i) {
            const QString base = items->Item(i)->Field(DvFld::FldFilePath).value_or(DvValue()).toText();
            const QFileInfo info(base);
            for (const QString& f : QDir(info.path()).entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files))
                out << info.path() + u'/' + f;
        }
        out.sort();
        return out;
    }

    QStringList subjects(const QString& id)
    {
        QStringList out;
        auto items = archive(id).Items();
        for (int i = 0; items && i < items->Count(); ++i)
            out << items->Item(i)->Subject().value_or(QString());
        out.sort();
        return out;
    }

    /** The subjects in id and all its sub-archives. */
    QStringList subjectsBelow(const QString& id)
    {
        QStringList out = subjects(id);
        auto subs = archive(id).SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            out += subjectsBelow(subs->Item(i)->ArchiveID().value_or(QString()));
        return out;
    }

    static CopyMoveRequest selectArchive(const QString& id, const QString& caption, int mode = 0)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, caption, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    /** The messages of id whose subject starts with one of prefixes, selected in the left pane. */
    CopyMoveRequest selectMessages(const QString& id, const QStringList& prefixes, int mode)
    {
        CopyMoveRequest r;
        r.mode = mode;
        auto items = archive(id).Items();
        for (int i = 0; items && i < items->Count(); ++i)
            if (const QString subject = items->Item(i)->Subject().value_or(QString());
                std::ranges::any_of(prefixes, [&](const QString& p) { return subject.startsWith(p); }))
                r.items.append({3, u'R' + QString::number(items->numbers()[i]), false, QStringLiteral("m"), true});
        r.currentItem = 0;
        r.selectedItemCount = qint32(r.items.size());
        return r;
    }

    QString attachment;
};

} // namespace

TEST_F(CutOff, ARunCutOffAfterASyncAndRunAgainLeavesNoFileOfADeletedEntry)
{
    enum class Op
    {
        DeleteWithStructure,
        DeleteEntriesOnly,
        Clean,
        MoveWithStructure,
        MoveEntriesOnly,
    };
    struct Row
    {
        const char* name;
        Op op;
        int flush;               // the flush the first run ends after
        bool integrated = false; // archivedat.bak beside archive.dat, as a path rewrite leaves it
    };
    const Row rows[] = {
        {"delete with structure, after its first sync", Op::DeleteWithStructure, 1},
        {"delete of the entries only, after its first sync", Op::DeleteEntriesOnly, 1},
        {"cleaning, after its first sync", Op::Clean, 1},
        {"cleaning of an archive whose paths were rewritten, after its first sync", Op::Clean, 1, true},
        {"move with structure delete, after its first sync", Op::MoveWithStructure, 1},
        {"move with structure delete, after the sync of its deletes", Op::MoveWithStructure, 2},
        {"move of the entries only, after the sync of its deletes", Op::MoveEntriesOnly, 2},
    };
    int run = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++run;
        const QString name = QStringLiteral("Quelle%1").arg(run);
        const QString quelle = filled(common(), name, 5);
        const QString unter = filled(quelle, QStringLiteral("Unter"), 4, 10);
        const QString ziel = make(archive(common()), QStringLiteral("Ziel%1").arg(run).toUtf8().constData());
        if (r.op == Op::Clean)
            keepers(quelle, 3);
        const QStringList moved = subjects(quelle) + subjects(unter);
        if (r.integrated) {
            for (const QString& f : {quelle, unter}) {
                ASSERT_TRUE(QFile::copy(f + QStringLiteral("/archive.dat"), f + QStringLiteral("/archivedat.bak")));
            }
        }

        ctx.options.copyMove.CopyDelArcs = r.op != Op::DeleteEntriesOnly && r.op != Op::MoveEntriesOnly;
        ctx.options.copyMove.DeletePhysErase = false;
        *ctx.options.maintenance = MaintenanceOptions{};
        ctx.options.maintenance->CleanSubject = QStringLiteral("bestellung");
        ctx.options.maintenance->CleanSubArcs = true;
        const auto operate = [&] {
            ctx.op.CancelRequested = false;
            switch (r.op) {
            case Op::DeleteWithStructure:
            case Op::DeleteEntriesOnly: deleteWorker().DeleteSelection(selectArchive(quelle, name)); break;
            case Op::Clean: cleanWorker().CleanArchives(selectArchive(quelle, name)); break;
            case Op::MoveWithStructure:
            case Op::MoveEntriesOnly:
                ctx.op.TargetArchive = archive(ziel);
                copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, name, 1));
                break;
            }
        };
        ASSERT_TRUE(cutAfterFlush(r.flush, m_tmp.path() + QStringLiteral("/log%1").arg(run), operate));
        srv.InvalidateAll();
        ui.clear();
        operate();
        srv.InvalidateAll();

        switch (r.op) {
        case Op::DeleteWithStructure:
        case Op::MoveWithStructure:
            EXPECT_EQ(entryFilesBelow(quelle), QStringList());
            EXPECT_FALSE(children(common()).contains(name));
            EXPECT_FALSE(QFileInfo::exists(quelle));
            break;
        case Op::DeleteEntriesOnly:
        case Op::MoveEntriesOnly:
            EXPECT_EQ(entryFilesBelow(quelle), QStringList());
            EXPECT_EQ(count(quelle), 0);
            EXPECT_EQ(count(unter), 0);
            break;
        case Op::Clean:
            EXPECT_EQ(subjects(quelle), (QStringList{"Behalten 0", "Behalten 1", "Behalten 2"}));
            EXPECT_EQ(count(unter), 0);
            EXPECT_EQ(entryFilesBelow(quelle), liveFiles(quelle));
            break;
        }
        if (r.op == Op::MoveWithStructure || r.op == Op::MoveEntriesOnly) {
            // Cut off before a source went, the second run copies it again: nothing is lost.
            const QStringList arrived = subjectsBelow(ziel);
            for (const QString& s : moved)
                EXPECT_TRUE(arrived.contains(s)) << s.toStdString();
        }
    }
}

TEST_F(CutOff, ACleaningsRemovalsAreCoveredByAFlush)
{
    const QString quelle = filled(common(), QStringLiteral("Quelle"), 4);
    keepers(quelle, 1);
    *ctx.options.maintenance = MaintenanceOptions{};
    ctx.options.maintenance->CleanSubject = QStringLiteral("bestellung");
    const QString log = m_tmp.path() + QStringLiteral("/log");
    {
        // What the recording still holds at the end is what no flush covered.
        const FileIo::FaultScope faults({.powerLossLog = log});
        cleanWorker().CleanArchives(selectArchive(quelle, QStringLiteral("Quelle")));
    }
    EXPECT_EQ(subjects(quelle), QStringList{"Behalten 0"});
    EXPECT_EQ(QDir(log).entryList(QDir::Files), QStringList());
    EXPECT_EQ(entryFilesBelow(quelle), liveFiles(quelle));
}

TEST_F(CutOff, AMoveOrDeleteOfMessagesCutOffAfterAnyFlushAndRunAgainLeavesNoFileOfAnEntryItDeleted)
{
    // Messages selected in the pane, not their archive: the first run takes five and is cut off after
    // each of its flushes in turn (after the sync of a move's deletes their records are tombstones and
    // their files still there); the next one takes what is left of them and one more. After it no
    // file of an entry either run deleted is left, and a move loses no message. The archive keeps
    // enough entries that its tombstones stay too few for a compaction, which would tidy up too.
    // An archive moved into a mail archive (its structure kept) is run again the same way.
    enum class Op
    {
        MoveIntoArchive,
        MoveIntoMailArchive,
        Delete,
        MoveArchiveIntoMailArchive, // the archive selected, its structure kept: the same sweep in the export
    };
    struct Row
    {
        const char* name;
        Op op;
    };
    const Row rows[] = {
        {"move into another archive", Op::MoveIntoArchive},
        {"move into a mail archive", Op::MoveIntoMailArchive},
        {"delete", Op::Delete},
        {"move of the archive into a mail archive", Op::MoveArchiveIntoMailArchive},
    };
    ctx.settings.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    ctx.options.mailArchive.templates.MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    ctx.options.mailArchive.CopyMakeIdx = false;
    ctx.options.copyMove.CopyDelArcs = false;
    const QStringList first{QStringLiteral("Bestellung")};
    const QStringList again{QStringLiteral("Bestellung"), QStringLiteral("Behalten 0")};
    int run = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bool cut = true;
        int flush = 0;
        while (cut && flush < 60) {
            ++flush;
            SCOPED_TRACE(flush);
            ++run;
            const QString quelle = filled(common(), QStringLiteral("Quelle%1").arg(run), 5);
            const bool whole = r.op == Op::MoveArchiveIntoMailArchive;
            DvArchive q = archive(quelle);
            for (int i = 0; i < (whole ? 0 : 25); ++i) {
                auto it = q.NewItem(DvKind::EMail);
                ASSERT_OK(it);
                ASSERT_OK(it->SetSubject(QStringLiteral("Behalten %1").arg(i)));
                ASSERT_OK(it->Save());
            }
            QStringList moved;
            for (const QString& s : subjects(quelle))
                if (s.startsWith(QStringLiteral("Bestellung")) || s == QStringLiteral("Behalten 0"))
                    moved << s;
            const QString ziel = make(archive(common()), QStringLiteral("Ziel%1").arg(run).toUtf8().constData());
            const QString folder = m_tmp.path() + QStringLiteral("/Mailarchiv%1").arg(run);
            ASSERT_TRUE(QDir().mkpath(folder));
            const auto operate = [&](const QStringList& prefixes) {
                ctx.op = OpState();
                ctx.op.CancelRequested = false;
                ctx.session.LeftArchive = archive(quelle);
                switch (r.op) {
                case Op::MoveIntoArchive:
                    ctx.op.TargetArchive = archive(ziel);
                    copyMoveWorker().CopyMoveBetweenViews(selectMessages(quelle, prefixes, 1));
                    break;
                case Op::MoveIntoMailArchive:
                    ctx.session.FileViewPath = folder;
                    CopyMoveToFolder(ctx, selectMessages(quelle, prefixes, 1));
                    break;
                case Op::MoveArchiveIntoMailArchive:
                    ctx.session.LeftArchive = archive(common());
                    ctx.session.FileViewPath = folder;
                    CopyMoveToFolder(ctx, selectArchive(quelle, QStringLiteral("Quelle%1").arg(run), 1));
                    break;
                case Op::Delete: deleteWorker().DeleteSelection(selectMessages(quelle, prefixes, 0)); break;
                }
            };
            cut = cutAfterFlush(flush, m_tmp.path() + QStringLiteral("/log%1").arg(run), [&] { operate(first); });
            srv.InvalidateAll();
            ui.clear();
            operate(again);
            srv.InvalidateAll();

            EXPECT_EQ(count(quelle), whole ? 0 : 24);
            EXPECT_EQ(entryFilesBelow(quelle), liveFiles(quelle));
            if (r.op == Op::MoveIntoArchive) {
                // Cut off before a source went, the second run copies it again: nothing is lost.
                const QStringList arrived = subjects(ziel);
                for (const QString& s : moved)
                    EXPECT_TRUE(arrived.contains(s)) << s.toStdString();
            }
        }
        EXPECT_GE(flush, 2) << "the first run was never cut off";
        EXPECT_FALSE(cut) << "the first run was never let finish";
    }
}

TEST_F(CutOff, AMessageMoveCutOffOnceItsRecordsAreTombstonesAndRunAgainWithNothingLeftToSelectLeavesNoFile)
{
    // Every message of the pane moved (or deleted), the run cut off after each of its flushes in
    // turn: after the one that makes the records tombstones, their files are still there and no
    // live message is left to select. The next run selects nothing, and still leaves no file of an
    // entry the first one deleted.
    enum class Op
    {
        MoveIntoArchive,
        MoveIntoMailArchive,
        Delete,
    };
    struct Row
    {
        const char* name;
        Op op;
    };
    const Row rows[] = {
        {"move into another archive", Op::MoveIntoArchive},
        {"move into a mail archive", Op::MoveIntoMailArchive},
        {"delete", Op::Delete},
    };
    ctx.settings.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
    ctx.settings.ArchiveDesign = QStringLiteral("Standard");
    ctx.options.mailArchive.templates.MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    ctx.options.mailArchive.CopyMakeIdx = false;
    ctx.options.copyMove.CopyDelArcs = false;
    const QStringList selected{QStringLiteral("Bestellung")};
    int run = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bool cut = true;
        int flush = 0;
        int leftBehind = 0; // runs whose first part left files of deleted entries for the next
        while (cut && flush < 60) {
            ++flush;
            SCOPED_TRACE(flush);
            ++run;
            const QString quelle = filled(common(), QStringLiteral("Alle%1").arg(run), 40);
            const QStringList moved = subjects(quelle);
            const QString ziel = make(archive(common()), QStringLiteral("AlleZiel%1").arg(run).toUtf8().constData());
            const QString folder = m_tmp.path() + QStringLiteral("/AlleMailarchiv%1").arg(run);
            ASSERT_TRUE(QDir().mkpath(folder));
            const auto operate = [&] {
                ctx.op = OpState();
                ctx.session.LeftArchive = archive(quelle);
                const CopyMoveRequest request = selectMessages(quelle, selected, r.op == Op::Delete ? 0 : 1);
                switch (r.op) {
                case Op::MoveIntoArchive:
                    ctx.op.TargetArchive = archive(ziel);
                    copyMoveWorker().CopyMoveBetweenViews(request);
                    break;
                case Op::MoveIntoMailArchive:
                    ctx.session.FileViewPath = folder;
                    CopyMoveToFolder(ctx, request);
                    break;
                case Op::Delete: deleteWorker().DeleteSelection(request); break;
                }
            };
            cut = cutAfterFlush(flush, m_tmp.path() + QStringLiteral("/alle%1").arg(run), operate);
            srv.InvalidateAll();
            ui.clear();
            if (cut && count(quelle) == 0 && !entryFilesBelow(quelle).isEmpty())
                ++leftBehind;
            operate();
            srv.InvalidateAll();

            EXPECT_EQ(entryFilesBelow(quelle), liveFiles(quelle));
            if (r.op == Op::MoveIntoArchive) {
                // Cut off before a source went, the second run copies it again: nothing is lost.
                const QStringList arrived = subjects(ziel);
                for (const QString& s : moved)
                    EXPECT_TRUE(arrived.contains(s)) << s.toStdString();
            }
        }
        EXPECT_GE(leftBehind, 1) << "no cut left the files of all-tombstone records";
        EXPECT_FALSE(cut) << "the first run was never let finish";
    }
}

TEST_F(CutOff, AMoveCutOffInTheTakeBackOfCopiesAnotherRunMovedFirstAndRunAgainLeavesEachEntryOnceOrNamesIt)
{
    // Ours copies twelve messages; before its sync deletes their sources another program moves the
    // same twelve into an archive of its own, so ours finds each source gone and takes its copy back.
    // Cut off before each of those take-backs in turn, then run again (nothing is left to select):
    // each message is once in the two targets, or each one twice is named in the log and counted.
    const DvServer other = logon(QStringLiteral("admin"));
    const auto canonical = [](const QString& path) { return QFileInfo(path).canonicalFilePath(); };
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        const QString quelle = filled(common(), QStringLiteral("Zurueck%1").arg(k), 12);
        const QStringList moved = subjects(quelle);
        const QString ziel = make(archive(common()), QStringLiteral("ZurueckZiel%1").arg(k).toUtf8().constData());
        const QString theirs = make(archive(common()), QStringLiteral("Fremd%1").arg(k).toUtf8().constData());
        const QString quelleOnDisk = canonical(quelle), zielOnDisk = canonical(ziel);
        DeleteErrorLog();
        const auto operate = [&](const CopyMoveHooks& hooks) {
            ctx.op = OpState();
            ctx.session.LeftArchive = archive(quelle);
            ctx.op.TargetArchive = archive(ziel);
            copyMoveWorker(hooks).CopyMoveBetweenViews(selectMessages(quelle, {QStringLiteral("Bestellung")}, 1));
        };
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            bool theirsDone = false, deleting = false;
            int takeBacks = 0;
            FileIo::Faults f;
            // After their run, our deletes lock the source's folder; each take-back then locks ours.
            f.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
                if (!theirsDone || step != FileIo::FolderStep::Lock)
                    return;
                const QString at = canonical(folder);
                if (at == quelleOnDisk)
                    deleting = true;
                else if (deleting && at == zielOnDisk && ++takeBacks == k)
                    ::_exit(FileIo::PowerLoss::CutExit);
            };
            const FileIo::FaultScope faults(f);
            int copied = 0;
            CopyMoveHooks h;
            h.copyItem = [&](DvItem& item, const DvArchive& to, bool move) {
                auto copy = item.CopyTo(to, move);
                if (copy && ++copied == 12) {
                    // The other program's whole run, as its worker does it.
                    DvBatch batch(other);
                    auto from = other.GetArchive(quelle);
                    auto into = other.GetArchive(theirs);
                    auto listed = from ? from->Items() : DvResult<DvItems>(std::unexpected(from.error()));
                    for (int i = 0; listed && into && i < listed->Count(); ++i)
                        if (auto theirItem = listed->Item(i))
                            (void)theirItem->CopyTo(*into, true);
                    (void)batch.finish();
                    theirsDone = true;
                }
                return copy;
            };
            operate(h);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FileIo::PowerLoss::CutExit)
            << "not cut off at take-back " << k;
        srv.InvalidateAll();
        ui.clear();
        operate({});
        srv.InvalidateAll();

        EXPECT_EQ(count(quelle), 0);
        EXPECT_EQ(subjects(theirs), moved);
        const QStringList arrived = subjects(ziel) + subjects(theirs);
        const QStringList lines = logLines();
        for (const QString& s : moved) {
            const qsizetype n = arrived.count(s);
            EXPECT_GE(n, 1) << s.toStdString();
            if (n > 1) {
                EXPECT_TRUE(std::ranges::any_of(lines, [&](const QString& l) { return l.endsWith(" " + s); }))
                    << s.toStdString() << " is twice and never named";
            }
        }
        EXPECT_EQ(ctx.op.ErrorCount, lines.size());
        // The run again says what it took back for the one cut off.
        EXPECT_EQ(lines.size(), 13 - k) << lines.join('\n').toStdString();
        for (const QString& l : lines)
            EXPECT_TRUE(l.contains("ihre Kopie wurde zurückgenommen -> Löschen Bestellung ")) << l.toStdString();
        // Nothing of a copy taken back is left on the disk.
        EXPECT_EQ(entryFilesBelow(ziel), liveFiles(ziel));
    }
}

TEST_F(CutOff, AMoveKilledAtAnyStepOfItsTakeBackAndRunAgainByAnotherAccountLeavesEachEntryOnceOrNamesIt)
{
    // Killed before each change on the disk: once another run moved our sources away, from the end
    // of their run (the note naming our copies written over, the deletes of the sources, the
    // take-backs and their notes); and with no other run, from the start of ours through its third
    // copy (the note planning each copy before it is saved, and the save), also with a sync at the
    // end of each save, before the move learns of the copy. Then run again by another
    // account: another session with a data folder of its own, as a second account or another
    // machine has. No note in the user's data folder can tell it anything; what the tree holds must.
    const DvServer other = logon(QStringLiteral("admin"));
    struct Run
    {
        QString quelle, ziel, theirs;
        QStringList moved;
    };
    int made = 0;
    const auto scene = [&] {
        Run r;
        ++made;
        r.quelle = filled(common(), QStringLiteral("Abbruch%1").arg(made), 12);
        r.moved = subjects(r.quelle);
        r.ziel = make(archive(common()), QStringLiteral("AbbruchZiel%1").arg(made).toUtf8().constData());
        r.theirs = make(archive(common()), QStringLiteral("AbbruchFremd%1").arg(made).toUtf8().constData());
        return r;
    };
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        ctx.session.DvSession = srv;
    });
    struct Case
    {
        const char* name;
        bool theirRun, syncEach;
    };
    for (const auto& [name, theirRun, syncEach] :
         {Case{"their run first", true, false}, Case{"no other run", false, false},
          Case{"no other run, a sync at the end of each save", false, true}}) {
        SCOPED_TRACE(name);
        // Ours in a child. Its changes are counted from the end of their run, or from its start, and
        // it ends before the `cut`-th of them (0: never); how many it made to its end, or to the end
        // of its third copy, comes back through a pipe. Its exit status.
        const auto ours = [&](const Run& r, qint64 cut, qint64* counted) -> int {
            int fds[2];
            if (::pipe(fds) != 0)
                return -1;
            const QString log = m_tmp.path() + QStringLiteral("/kill-log-%1").arg(made);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                ::alarm(60);
                bool noted = false;
                qint64 window = -1;
                const auto countFromHere = [&] {
                    noted = true; // counted anew from here, for the rest of the child's life
                    new FileIo::FaultScope({.powerLossLog = log + QStringLiteral("-ab"), .powerCutAt = cut});
                };
                const FileIo::FaultScope faults(FileIo::Faults{.powerLossLog = log});
                int copied = 0;
                CopyMoveHooks h;
                h.copyItem = [&](DvItem& item, const DvArchive& to, bool move) {
                    auto copy = item.CopyTo(to, move);
                    ++copied;
                    if (!theirRun && copied == 3)
                        window = FileIo::PowerLoss::events();
                    if (copy && theirRun && copied == 12) {
                        DvBatch batch(other);
                        auto from = other.GetArchive(r.quelle);
                        auto into = other.GetArchive(r.theirs);
                        auto listed = from ? from->Items() : DvResult<DvItems>(std::unexpected(from.error()));
                        for (int i = 0; listed && into && i < listed->Count(); ++i)
                            if (auto theirItem = listed->Item(i))
                                (void)theirItem->CopyTo(*into, true);
                        (void)batch.finish();
                        countFromHere();
                    }
                    return copy;
                };
                ctx.op = OpState();
                ctx.session.LeftArchive = archive(r.quelle);
                ctx.op.TargetArchive = archive(r.ziel);
                if (syncEach)
                    DvBatch::setDefaultPolicy(
                        {1, DvBatch::defaultPolicy().milliseconds, DvBatch::defaultPolicy().method});
                if (!theirRun)
                    countFromHere();
                copyMoveWorker(h).CopyMoveBetweenViews(selectMessages(r.quelle, {QStringLiteral("Bestellung")}, 1));
                const qint64 events = !noted ? 0 : window >= 0 ? window : FileIo::PowerLoss::events();
                (void)!::write(fds[1], &events, sizeof events);
                ::_exit(0);
            }
            ::close(fds[1]);
            qint64 events = 0;
            const bool read = ::read(fds[0], &events, sizeof events) == ssize_t(sizeof events);
            ::close(fds[0]);
            int status = 0;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
                return -1;
            if (counted && read)
                *counted = events;
            return WEXITSTATUS(status);
        };

        qint64 counted = 0;
        ASSERT_EQ(ours(scene(), 0, &counted), 0);
        ASSERT_GT(counted, 0);
        int killed = 0;
        for (qint64 cut = 1; cut <= counted; ++cut) {
            SCOPED_TRACE(cut);
            const Run r = scene();
            // A run that makes a change fewer than the one counted ends whole before the last cuts.
            const int status = ours(r, cut, nullptr);
            ASSERT_TRUE(status == FileIo::PowerLoss::CutExit || status == 0) << status;
            killed += status == FileIo::PowerLoss::CutExit ? 1 : 0;

            // Another account, another data folder: only the tree tells it what the run killed owed.
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/zweites-konto-%1").arg(made)));
            const DvServer second = logon(QStringLiteral("admin"));
            ctx.session.DvSession = second;
            DeleteErrorLog();
            ui.clear();
            ctx.op = OpState();
            ctx.session.LeftArchive = second.GetArchive(r.quelle).value();
            ctx.op.TargetArchive = second.GetArchive(r.ziel).value();
            copyMoveWorker().CopyMoveBetweenViews(selectMessages(r.quelle, {QStringLiteral("Bestellung")}, 1));
            srv.InvalidateAll();

            EXPECT_EQ(count(r.quelle), 0);
            if (theirRun) {
                EXPECT_EQ(subjects(r.theirs), r.moved);
            }
            const QStringList arrived = subjects(r.ziel) + subjects(r.theirs);
            const QStringList lines = logLines();
            for (const QString& s : r.moved) {
                const qsizetype n = arrived.count(s);
                EXPECT_GE(n, 1) << s.toStdString();
                if (n > 1) {
                    EXPECT_TRUE(std::ranges::any_of(lines, [&](const QString& l) { return l.endsWith(" " + s); }))
                        << s.toStdString() << " is twice and never named";
                }
            }
            EXPECT_EQ(ctx.op.ErrorCount, lines.size()) << lines.join('\n').toStdString();
            // A save cut halfway leaves files no record names: no entry, and no number they take.
            if (theirRun) {
                EXPECT_EQ(entryFilesBelow(r.ziel), liveFiles(r.ziel));
            }
            EXPECT_EQ(QDir(r.ziel).entryList({QStringLiteral(".moxdesk-*")}, QDir::Files | QDir::Hidden), QStringList())
                << "a note is left once it was read";
            ctx.session.DvSession = srv;
            qunsetenv("XDG_DATA_HOME");
            if (!dataHome.isNull())
                qputenv("XDG_DATA_HOME", dataHome);
        }
        EXPECT_GE(killed, counted - 2) << "the runs were seldom killed where they were counted";
    }
}

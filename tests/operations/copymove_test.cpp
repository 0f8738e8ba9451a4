/*
 * Runs the copy/move worker end to end on archives on disk and checks what source and target hold
 * afterwards, along with the error log, the counters and the message boxes. A typical test sets
 * options, rights and the target in ctx, queues the box answers it expects, and passes a
 * CopyMoveRequest to CopyMoveBetweenViews; the answers have to be queued first, because the boxes
 * come up inside that call. Trouble is brought in through CopyMoveHooks, through FileIo fault
 * scopes, or through a second logon working on the same folders. The rule behind the move tests is
 * that a source goes when its copy is complete, while whatever could not be copied or deleted
 * stays where it is and is counted.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvbatch.h"
#include "dvhost/recordfile.h"
#include "operations/copymove.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "qstring_print.h"
#include "recording_opwindows.h"
#include "stored_entries.h"

namespace {

// The value comes to 0x303FB. The added 0x200 bit is the one that hides faxes: counting with plain
// 0x301FB still finds the fax that the worker, running under this filter, passes over.
constexpr quint32 FaxHidden = 0x301FB | 0x200;

/**
 * common/Quelle (3 mails) with Quelle/Unter (2 mails), and an empty common/Ziel; the session
 * is an administrator with the move right.
 */
struct CopyMove : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        DvArchive c = archive(common());
        quelle = make(c, "Quelle");
        unter = make(archive(quelle), "Unter");
        ziel = make(c, "Ziel");
        DvArchive q = archive(quelle), u = archive(unter);
        ASSERT_OK(DemoBuilder::addMails(q, 3));
        // Numbering starts at 10 here, so Unter holds "Bestellung 10" and "Bestellung 11" while
        // Quelle ends at "Bestellung 2". The five subjects differ, which lets a hook that compares
        // with "Bestellung 1" hit exactly one message of the tree.
        ASSERT_OK(DemoBuilder::addMails(u, 2, 10));
        ctx.session.LeftArchive = c;
        // The source pane comes from ctx.session but the target from ctx.op, so a test that
        // replaces ctx.op with a new OpState has to set TargetArchive again before it runs the
        // worker.
        ctx.op.TargetArchive = archive(ziel);
    }

    /** The selection of one archive of the left pane. */
    CopyMoveRequest selectArchive(const QString& id, int mode, bool link = false, const QString& caption = "Quelle")
    {
        CopyMoveRequest r;
        r.mode = mode;
        // Kind 2 carries an archive with its folder as the id; messages are passed elsewhere as
        // kind 3 with "R" and the record number, for example "R7". An item whose last field is
        // false is not copied, even though it is in the list.
        r.items = {{2, id, link, caption, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    // Searches the direct sub-archives by displayed name, with exact letter case, and returns the
    // first match. The result is a null archive both when nothing matches and when the list cannot
    // be read, so callers check isNull() where the copy may not exist.
    DvArchive child(const QString& id, const QString& name)
    {
        auto subs = archive(id).SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            if (subs->Item(i)->DisplayName().value() == name)
                return *subs->Item(i);
        return {};
    }

    // Folder paths that double as archive ids, which is why the same string can go to archive()
    // and to QDir. They stay usable for checking that a folder is gone after a move.
    QString quelle, unter, ziel;
};

/** A CopyTo that fails for one subject. */
CopyMoveHooks failingFor(const QString& subject)
{
    CopyMoveHooks h;
    // The subject is captured by value because the hook runs long after this function has
    // returned. The failure is returned before CopyTo is reached, so nothing of that message gets
    // into the target; a subject that cannot be read compares as empty and the copy goes ahead.
    h.copyItem = [subject](DvItem& item, const DvArchive& to, bool move) -> DvResult<DvItem> {
        if (item.Subject().value_or(QString()) == subject)
            return std::unexpected(DvError{1014, "Schreibfehler"});
        return item.CopyTo(to, move);
    };
    return h;
}

} // namespace

// One failed message has two effects: it stays in Quelle, and Quelle, no longer empty, cannot be
// deleted either. Unter loses both its messages and goes. That gives two errors and two log lines,
// the message first, since deleting the archive is tried after its contents were handled.
TEST_F(CopyMove, MoveKeepsFailedMessageAndItsArchiveWithOneLogLineEach)
{
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.CopyOnlyArcs = true; // left over from a copy: a move ignores it
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker(recordingPanes(failingFor("Bestellung 1"))).CopyMoveBetweenViews(selectArchive(quelle, 1));

    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The failed message is counted too: 3 in Quelle and 2 in Unter make 5, although only 4 were
    // moved.
    EXPECT_EQ(ctx.op.OpMessageCount, 5);
    EXPECT_EQ(ctx.op.OpArchiveCount, 2);
    EXPECT_EQ(ctx.op.ErrorCount, 2);
    EXPECT_EQ(count(quelle), 1);
    EXPECT_EQ(archive(quelle).Items()->Item(0)->Subject().value(), "Bestellung 1");
    EXPECT_FALSE(QDir(unter).exists()); // emptied, so deleted
    const DvArchive copy = child(ziel, "Quelle");
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.Items()->Count(), 2);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The failed call's own cause, not a generic text.
    EXPECT_TRUE(lines[0].contains(" Fehler: 1014 - Schreibfehler -> Kopieren ")) << lines[0].toStdString();
    // The log names entries by the archive's FullPath, not by its folder on disk, and for a
    // message adds a slash and the subject. Quelle still exists at this point, so its path can be
    // read after the run.
    const QString path = archive(quelle).FullPath().value();
    EXPECT_TRUE(lines[0].endsWith("-> Kopieren " + path + "/Bestellung 1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("-> Löschen " + path)) << lines[1].toStdString();
    // The order matters here: the active view is refreshed before the right pane, and the right
    // pane ends up on the target archive.
    EXPECT_EQ(paneCalls, QStringList({"RefreshActiveView()", "UpdateRightPane()"}));
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value(), ziel);
}

// Same failure as in the test before, but with other rights. The move itself is still carried out,
// as the two messages in the copy show, and ErrorCount still reaches 2; only the log stays empty.
// The counter must therefore not be derived from the log lines.
TEST_F(CopyMove, FailuresOfAUserWithoutAdminRightAreCountedButNotLogged)
{
    ctx.session.UserRights = 0x1000;
    ctx.options.copyMove.CopyDelArcs = true;
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker(failingFor("Bestellung 1")).CopyMoveBetweenViews(selectArchive(quelle, 1));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ctx.op.ErrorCount, 2); // the message, and its archive that could not go
    EXPECT_EQ(count(quelle), 1);
    EXPECT_EQ(child(ziel, "Quelle").Items()->Count(), 2);
    EXPECT_TRUE(logLines().isEmpty());
}

// The filter hides the fax from the worker, so Unter looks empty once its two mails have moved.
// Deleting it on that basis would lose the fax, so the decision to delete has to rest on what is
// stored and not on what the filter shows.
TEST_F(CopyMove, MoveUnderFaxHidingFilterKeepsFaxesAndTheirArchive)
{
    DvArchive u = archive(unter);
    auto fax = u.NewItem(DvKind::Fax);
    ASSERT_OK(fax);
    ASSERT_OK(fax->SetSubject("Fax"));
    ASSERT_OK(fax->Save());
    ctx.settings.DvItemFilter = qint32(FaxHidden);
    ctx.options.copyMove.CopyDelArcs = true;
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 1));

    // Counted with the mask that lacks the 0x200 bit; under the session's own filter the fax would
    // not show up and the count would be 0.
    EXPECT_EQ(count(unter, 0x301FB), 1); // the fax
    EXPECT_EQ(count(quelle, 0x301FB), 0);
    EXPECT_TRUE(QDir(unter).exists());
    EXPECT_TRUE(QDir(quelle).exists()); // still holds Unter
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The sub-archive is reported before its parent: Unter stays because of the fax, and Quelle
    // then stays because it still holds Unter. One hidden entry thus gives one line for each
    // archive on the way up.
    EXPECT_TRUE(lines[0].endsWith("Löschen " + archive(unter).FullPath().value())) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("Löschen " + archive(quelle).FullPath().value())) << lines[1].toStdString();
    EXPECT_EQ(child(child(ziel, "Quelle").ArchiveID().value(), "Unter").Items()->Count(), 2);
}

// No box answer is queued, because without the move right the worker stops before it does
// anything: no copy appears in Ziel and no summary is shown.
TEST_F(CopyMove, MoveWithoutTheMoveRightLeavesArchivesAlone)
{
    ctx.session.UserRights = 0x10;
    ctx.options.copyMove.CopyDelArcs = true;
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 1));
    EXPECT_EQ(count(quelle), 3);
    EXPECT_TRUE(children(ziel).isEmpty());
    EXPECT_TRUE(ui.done());
}

// A cancel takes effect between messages, never in the middle of one. The first message, during
// which the flag is set, is still moved in full, so Quelle goes from 3 to 2. Unter has not been
// reached, so its copy does not exist, and neither source archive is deleted although CopyDelArcs
// is on.
TEST_F(CopyMove, CancelInsideAnArchiveDeletesNothingOfIt)
{
    ctx.options.copyMove.CopyDelArcs = true;
    CopyMoveHooks h;
    h.copyItem = [this](DvItem& item, const DvArchive& to, bool move) {
        ctx.op.CancelRequested = true; // the progress window's Abbrechen during the first message
        return item.CopyTo(to, move);
    };
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker(h).CopyMoveBetweenViews(selectArchive(quelle, 1));

    EXPECT_EQ(count(quelle), 2);
    EXPECT_EQ(count(unter), 2);
    EXPECT_EQ(ctx.op.OpMessageCount, 1);
    EXPECT_TRUE(children(child(ziel, "Quelle").ArchiveID().value()).isEmpty());
    // The cancel itself is the single log line. Archives left in place because of it are not
    // reported as failed deletes.
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("Abbruch durch Benutzer"));
}

TEST_F(CopyMove, GuardRefusesCopiesOntoOrIntoTheSourceWhateverTheLetterCase)
{
    const QString sibling = make(archive(common()), "QuelleAlt");
    // Swaps the last path part only, so ".../Quelle" becomes ".../QUELLE" while unter still reads
    // ".../Quelle/Unter". A comparison that respects letter case would not see that the target
    // lies inside the selection.
    const QString upper = quelle.left(quelle.lastIndexOf('/') + 1) + "QUELLE";
    struct Row
    {
        const char* name;
        QString selected;
        QString target;
        bool refused;
    };
    const Row rows[] = {{"the archive itself", quelle, quelle, true},
                        {"its sub-archive", quelle, unter, true},
                        {"other letter case", upper, unter, true},
                        {"prefix-named sibling", quelle, sibling, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.op.TargetArchive = archive(row.target);
        ui.clear();
        // A refusal does not end the run: the warning comes first and the summary still follows,
        // so a refused row needs two answers, queued in that order.
        if (row.refused)
            ui.answerMsgBox(VbMsg::OK, "kann nicht auf oder in sich selbst nach");
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(selectArchive(row.selected, 0));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(children(row.target).contains("Quelle"), !row.refused);
        if (row.refused) {
            EXPECT_EQ(ui.calls().first().title, "Rekursive Kopie");
        }
    }
    EXPECT_EQ(count(unter), 2);
}

// The link in Unter points back to Quelle and so closes a circle. With CopyLinkedArcs off it is
// written again as a link, which ends the walk. With the option on, its contents would be copied,
// and without a check against the path already walked the copy would never end.
TEST_F(CopyMove, LinksAreRecreatedOrFollowedAndALinkToAnAncestorEndsWithOneLogLine)
{
    ASSERT_OK(DemoBuilder::addLink(srv, unter, quelle, "Zurück"));
    struct Row
    {
        const char* name;
        bool linked;
        int logLines;
        int archives; ///< what the summary counts: a link handed on is one
    };
    // The archive counts are Quelle, Unter and the link for the first row, which makes 3, and
    // Quelle and Unter for the second, which makes 2, because the refused link counts as an error
    // line and not as an archive. ctx.op is not replaced between the rows, so these numbers also
    // show that a run starts its count anew.
    for (const Row row : {Row{"recreated as a link", false, 0, 3}, Row{"followed", true, 1, 2}}) {
        SCOPED_TRACE(row.name);
        DeleteErrorLog();
        ctx.options.mailArchive.CopyLinkedArcs = row.linked;
        const QString target = make(archive(ziel), row.name);
        ctx.op.TargetArchive = archive(target);
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        const DvArchive copiedUnter = child(child(target, "Quelle").ArchiveID().value(), "Unter");
        ASSERT_FALSE(copiedUnter.isNull());
        EXPECT_EQ(copiedUnter.Items()->Count(), 2);
        const DvArchive link = child(copiedUnter.ArchiveID().value(), "Zurück");
        EXPECT_EQ(link.isNull(), row.linked);
        if (!row.linked) {
            EXPECT_TRUE(link.IsLink());
            // The new link leads to the original Quelle, not to the copy of Quelle it now lies
            // under. Links are handed on with their target unchanged.
            EXPECT_EQ(link.ArchiveID().value(), quelle);
        }
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), row.logLines) << lines.join('\n').toStdString();
        if (row.linked) {
            EXPECT_TRUE(lines[0].contains("Verknüpfung führt in den eigenen Pfad")) << lines[0].toStdString();
        }
        EXPECT_EQ(count(quelle), 3);
        EXPECT_EQ(ctx.op.OpArchiveCount, row.archives);
    }
}

// Three runs build on each other, so their order must stay. The first finds only "quelle" and
// creates "Quelle"; the second finds that one and adds to it; the third looks in common, where the
// archive of that name is the source.
TEST_F(CopyMove, SameNamedArchivesAreReusedOnlyOnExactNamesAndNeverTheSourceItself)
{
    ctx.options.copyMove.CopyDblArcNames = true;
    DvArchive z = archive(ziel);
    make(z, "quelle");
    // Case differs: a new archive.
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
    EXPECT_EQ(children(ziel), QStringList({"quelle", "Quelle"}));
    // Same name: the copy goes into the existing one.
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
    EXPECT_EQ(children(ziel), QStringList({"quelle", "Quelle"}));
    // The second run puts its 3 messages beside the 3 of the first instead of replacing them,
    // hence 6.
    EXPECT_EQ(child(ziel, "Quelle").Items()->Count(), 6);
    // Into its own parent: the candidate is the source itself.
    ctx.op.TargetArchive = archive(common());
    // Without the guard the reused archive would be the one being read, and its messages would be
    // doubled inside it. The counts of 3 and 2 below show that nothing was added.
    ui.answerMsgBox(VbMsg::OK, "kann nicht auf oder in sich selbst nach");
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
    EXPECT_EQ(count(quelle), 3);
    EXPECT_EQ(count(unter), 2);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

// FindSameNamedSubArchive compares with the displayed name, which is empty for "{leer}". The blank
// name asked for matches it, while "leer" does not, although the word appears in the name it was
// created with. A hit returns the archive's path followed by the name asked for, here a blank; no
// hit, or CopyDblArcNames switched off, returns an empty string.
TEST_F(CopyMove, TwoNamelessArchivesMatch)
{
    ctx.options.copyMove.CopyDblArcNames = true;
    auto nameless = archive(ziel).CreateSubArchive("{leer}");
    ASSERT_OK(nameless);
    ASSERT_EQ(nameless->DisplayName().value(), "");
    EXPECT_EQ(copyMoveWorker().FindSameNamedSubArchive(archive(ziel), " "), nameless->FullPath().value() + " ");
    EXPECT_EQ(copyMoveWorker().FindSameNamedSubArchive(archive(ziel), "leer"), "");
    ctx.options.copyMove.CopyDblArcNames = false;
    EXPECT_EQ(copyMoveWorker().FindSameNamedSubArchive(archive(ziel), " "), "");
}

TEST_F(CopyMove, KeptFolderNameThatIsTakenWarnsOnceAndCopiesOn)
{
    ctx.options.copyMove.CopySaveOrgArcs = true;
    // This makes a plain folder, not an archive. Ziel lists no archive named "Quelle", but the
    // folder name the copy would like to keep is taken on disk.
    ASSERT_TRUE(QDir().mkpath(ziel + "/Quelle"));
    ui.answerMsgBox(VbMsg::OK, "Es existiert bereits ein Archiv mit gleichem Verzeichnisnamen.");
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    const DvArchive copy = child(ziel, "Quelle");
    ASSERT_FALSE(copy.isNull());
    // The copy still shows the name "Quelle" but lives in a folder of another name. Inside it
    // "Unter" is free, so the sub-archive keeps its folder name, which is why only one warning is
    // queued.
    EXPECT_NE(copy.ArchiveID().value(), ziel + "/Quelle");
    EXPECT_EQ(child(copy.ArchiveID().value(), "Unter").ArchiveID().value(), copy.ArchiveID().value() + "/Unter");
}

TEST_F(CopyMove, PropertiesCopyFolderFilesRecordAndArchiveValues)
{
    // A mark in the tail of Quelle's archive.dir record, which only the record copy carries over.
    constexpr int MarkAt = 420;
    // An archive's record lies in the folder of the archive that holds it, so holder and folder
    // are both needed. The index n comes back with the record, because writing it back has to hit
    // the same place.
    auto recordOf = [this](const QString& holder, const QString& folder) {
        int n = 0;
        ArcRecord rec;
        EXPECT_TRUE(RecordFile::FindArcDirRecord(srv, holder, n, rec, false, folder));
        return std::pair{n, rec};
    };
    {
        auto [n, rec] = recordOf(common(), quelle);
        rec.bytes()[MarkAt] = char(0x5a);
        ASSERT_EQ(RecordFile::WriteArcDirRecord(srv, common(), n, rec, false, false, false), ArcDirWrite::Written);
    }
    DvArchive q = archive(quelle);
    q.SetShowAs(4);
    q.SetOptions(0x2a);
    q.SetHidden(true);
    ASSERT_OK(q.Save());
    for (const char* f : {"a.ini", "b.srt", "c.wav", "d.urt", "e.txt"}) {
        QFile file(quelle + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f);
    }
    struct Row
    {
        const char* name;
        bool properties;
        bool routings;
        QStringList files;
    };
    // The rows show which option carries which file: .ini, .srt and .wav follow CopyProperties,
    // and .urt follows CopyRoutings. "e.txt" belongs to neither and is expected in no row.
    const Row rows[] = {{"properties and rules", true, true, {"a.ini", "b.srt", "c.wav", "d.urt"}},
                        {"rules only", false, true, {"d.urt"}},
                        {"nothing", false, false, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.options.copyMove.CopyProperties = row.properties;
        ctx.options.copyMove.CopyRoutings = row.routings;
        const QString target = make(archive(ziel), row.name);
        ctx.op.TargetArchive = archive(target);
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
        const DvArchive copy = child(target, "Quelle");
        ASSERT_FALSE(copy.isNull());
        QStringList files = QDir(copy.ArchiveID().value())
                                .entryList({"*.ini", "*.srt", "*.wav", "*.urt", "*.txt"}, QDir::Files, QDir::Name);
        EXPECT_EQ(files, row.files);
        // Each check compares "has the source's value" with "properties were asked for", so it
        // works both ways: with the option off, the copy must not show the source's value.
        EXPECT_EQ(copy.ShowAs().value() == 4, row.properties);
        EXPECT_EQ(copy.Options().value() == 0x2a, row.properties);
        EXPECT_EQ(copy.Hidden().value(), row.properties);
        EXPECT_EQ(recordOf(target, copy.ArchiveID().value()).second.bytes().at(MarkAt) == char(0x5a), row.properties);
    }
}

TEST_F(CopyMove, AMoveKeepsItsSourceWhenAnyWriteOfItsCopyFails)
{
    // Each record or data write of the move fails once in turn: what the copy lacks (properties,
    // record, link, entries) stays in the source, and the summary counts the failure.
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.CopyProperties = true;
    ctx.options.copyMove.CopyRoutings = true;
    const QStringList files{"a.ini", "b.srt", "c.wav", "d.urt"};
    constexpr int MarkAt = 420;
    int clean = 0;
    // Each round lets one write more succeed before the failure. Once k exceeds the number of
    // writes in a move, the failure is never reached and the round ends without an error; three
    // such rounds end the loop. The limit of 80 stops it if that never happens, and the check
    // after the loop then fails.
    for (int k = 0; clean < 3 && k < 80; ++k) {
        SCOPED_TRACE(k);
        // Source and target are made anew in each round, because a round with a failure may leave
        // a half-moved source and an incomplete copy that would spoil the counts of the next.
        const QString name = "Quelle" + QString::number(k);
        auto made = archive(common()).CreateSubArchive(name);
        ASSERT_OK(made);
        const QString source = made->ArchiveID().value();
        made->SetShowAs(4);
        made->SetOptions(0x2a);
        made->SetHidden(true);
        ASSERT_OK(made->Save());
        ASSERT_OK(DemoBuilder::addMails(*made, 2));
        ASSERT_OK(DemoBuilder::addLink(srv, source, tree.vertrieb, "Verweis"));
        {
            // A mark in the tail of the source's record, which only the record copy carries over.
            int n = 0;
            ArcRecord rec;
            ASSERT_TRUE(RecordFile::FindArcDirRecord(srv, common(), n, rec, false, source));
            rec.bytes()[MarkAt] = char(0x5a);
            ASSERT_EQ(RecordFile::WriteArcDirRecord(srv, common(), n, rec, false, false, false), ArcDirWrite::Written);
        }
        for (const QString& f : files) {
            QFile file(source + "/" + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(f.toUtf8());
        }
        auto target = archive(ziel).CreateSubArchive("Z" + QString::number(k));
        ASSERT_OK(target);
        ctx.op.TargetArchive = *target;
        ctx.session.LeftArchive = archive(common());
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        {
            // The scope ends right after the worker returns. The set-up of the next round writes
            // records too, and a failure still armed would strike there.
            const FileIo::FaultScope faults({.atomicWriteFailsAfter = k});
            copyMoveWorker().CopyMoveBetweenViews(selectArchive(source, 1, false, name));
        }

        const DvArchive copy = child(target->ArchiveID().value(), name);
        const int copied = copy.isNull() ? 0 : copy.Items()->Count();
        const bool kept = QDir(source).exists();
        // Holds at any point of failure: an entry is either in the copy or still in the source. If
        // one of the two was copied and deleted, this is 1 + 1; if the copy was never made, 0 + 2.
        // A sum of 3 would mean that a source outlived its copy, a sum of 1 that a message was
        // lost.
        EXPECT_EQ(copied + (kept ? count(source) : 0), 2) << "no entry lost";
        if (kept) {
            EXPECT_GT(ctx.op.ErrorCount, 0) << "a source kept is a failure reported";
            continue;
        }
        // From here on the source is gone, so the copy has to be complete in each part: values,
        // files, link and record mark. This is checked even if an error was counted in the round.
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(copy.ShowAs().value(), 4);
        EXPECT_EQ(copy.Options().value(), 0x2a);
        EXPECT_TRUE(copy.Hidden().value());
        EXPECT_EQ(QDir(copy.ArchiveID().value()).entryList(files, QDir::Files, QDir::Name), files);
        EXPECT_EQ(children(copy.ArchiveID().value()), QStringList{"Verweis"});
        int n = 0;
        ArcRecord rec;
        ASSERT_TRUE(
            RecordFile::FindArcDirRecord(srv, target->ArchiveID().value(), n, rec, false, copy.ArchiveID().value()));
        EXPECT_EQ(rec.bytes().at(MarkAt), char(0x5a));
        // A round that lost its source but counted an error sets the tally back to 0. Such a
        // failure means that the writes had not yet run out.
        clean = ctx.op.ErrorCount == 0 ? clean + 1 : 0;
    }
    EXPECT_EQ(clean, 3) << "the writes of one move ran out";
}

TEST_F(CopyMove, AMoveKeepsASourceAnotherProcessChangedAfterItsCopyWasRead)
{
    // Between the copy of "Bestellung 1" and the delete of its source at the batch's sync, another
    // process saves it with a new comment or attachment, or patches its record: it stays whole with
    // that change, and so does its archive, one line each; the other entries move.
    ctx.options.copyMove.CopyDelArcs = true;
    const DvServer other = logon("admin");
    const QString added = m_tmp.path() + "/Nachtrag.txt";
    writeBytes(added, "nachgereicht");
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder, qint32 number)> change;
        std::function<void(const DvItem& kept)> check;
    };
    // Reads the entry through the second logon, so the change starts from that session's own view
    // and not from the item the worker holds. If the archive or the entry cannot be read, the
    // expectation fails and an empty item is returned.
    auto theirs = [&](const QString& folder, qint32 number) {
        auto a = other.GetArchive(folder);
        auto it = a ? a->GetItem(number) : DvResult<DvItem>(std::unexpected(a.error()));
        EXPECT_TRUE(it.has_value());
        return it.value_or(DvItem());
    };
    const Case cases[] = {
        {"comment changed",
         [&](const QString& folder, qint32 number) {
             DvItem it = theirs(folder, number);
             ASSERT_OK(it.SetField(DvFld::FldComment, DvValue::fromText("Neu")));
             ASSERT_OK(it.Save());
         },
         [](const DvItem& kept) { EXPECT_EQ(kept.Field(DvFld::FldComment)->toText(), "Neu"); }},
        {"attachment added",
         [&](const QString& folder, qint32 number) {
             DvItem it = theirs(folder, number);
             const int before = it.Attachments()->Count().value();
             ASSERT_OK(it.Attachments()->Add(added));
             ASSERT_OK(it.Save());
             ASSERT_EQ(it.Attachments()->Count().value(), before + 1);
         },
         [](const DvItem& kept) {
             auto atts = kept.Attachments();
             const int n = atts->Count().value();
             ASSERT_GT(n, 0);
             EXPECT_EQ(atts->Item(n - 1)->Data().value(), "nachgereicht");
         }},
        {"record changed",
         [&](const QString& folder, qint32 number) {
             ASSERT_TRUE(SetStoredStatusBits(archive(folder), number, DvStatus::Printed));
         },
         [](const DvItem& kept) { EXPECT_TRUE(kept.Field(DvFld::FldStatus)->toInt() & DvStatus::Printed); }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = "Geaendert" + QString::number(++row);
        const QString source = make(archive(common()), name.toUtf8().constData());
        mails(source, 3, 1);
        auto target = archive(ziel).CreateSubArchive("Z" + QString::number(row));
        ASSERT_OK(target);
        // A new OpState and an emptied log keep the counts of one case apart from the next; the
        // row number in the archive names does the same for the folders.
        ctx.op = OpState();
        ctx.op.TargetArchive = *target;
        ctx.session.LeftArchive = archive(common());
        DeleteErrorLog();
        bool done = false;
        CopyMoveHooks h;
        h.copyItem = [&](DvItem& item, const DvArchive& to, bool move) {
            auto copied = item.CopyTo(to, move);
            // The change runs after CopyTo has returned, so the copy holds the old state. exchange
            // is reached only for a successful copy of this subject, and makes the change happen
            // once; done afterwards proves that it happened at all.
            if (copied && item.SubjectAsRead() == "Bestellung 1" && !std::exchange(done, true))
                c.change(source, item.RecordNumber());
            return copied;
        };
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker(h).CopyMoveBetweenViews(selectArchive(source, 1, false, name));

        EXPECT_TRUE(done);
        // Without this check the access to Item(0) below could dereference a missing entry.
        // Continuing instead of returning lets the remaining cases run.
        if (!QDir(source).exists() || count(source) != 1) {
            ADD_FAILURE() << "the changed entry and its archive stay";
            continue;
        }
        const DvItem kept = *archive(source).Items()->Item(0);
        EXPECT_EQ(kept.Subject().value(), "Bestellung 1");
        c.check(kept);
        const DvArchive copy = child(target->ArchiveID().value(), name);
        ASSERT_FALSE(copy.isNull());
        // All three copies stay, including that of the changed entry, which now exists in both
        // places: old state in the target, new state in the source. Taking the copy back is done
        // only when the source is gone.
        EXPECT_EQ(copy.Items()->Count(), 3);
        EXPECT_EQ(ctx.op.ErrorCount, 2);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(" Fehler: 1026 - Eintrag wurde seit dem Lesen geändert"))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith("-> Löschen Bestellung 1")) << lines[0].toStdString();
    }
}

TEST_F(CopyMove, TwoMovesOfTheSameMessagesLeaveEachOnceAndTheLaterOneCountsEveryEntry)
{
    // Another program moves the same selected messages in its own batch after ours copied them and
    // before our sync deletes their sources: its deletes come first. Ours logs and counts every source
    // it could not delete and takes its copies back, so each message is once in a target.
    struct Case
    {
        const char* name;
        bool sameTarget;
    };
    const Case cases[] = {{"into the same archive", true}, {"into another archive", false}};
    const DvServer other = logon("admin");
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        const QString source = make(archive(common()), ("Doppelt" + std::to_string(row)).c_str());
        mails(source, 3, 1);
        const QString target = make(archive(ziel), ("Z" + std::to_string(row)).c_str());
        const QString theirs = c.sameTarget ? target : make(archive(ziel), ("T" + std::to_string(row)).c_str());
        ctx.op = OpState();
        ctx.op.TargetArchive = archive(target);
        ctx.session.LeftArchive = archive(source);
        DeleteErrorLog();
        auto items = archive(source).Items();
        ASSERT_OK(items);
        QStringList moved;
        CopyMoveRequest r;
        r.mode = 1;
        for (int i = 0; i < 3; ++i) {
            r.items.append({3, "R" + QString::number(items->numbers()[i]), false, "m", true});
            moved << items->Item(i)->Subject().value();
        }
        r.selectedItemCount = 3;
        int copied = 0;
        CopyMoveHooks h;
        h.copyItem = [&](DvItem& item, const DvArchive& to, bool move) {
            auto copy = item.CopyTo(to, move);
            // The other run starts after the third and last copy and is finished, deletes
            // included, before this hook returns. When our worker then comes to delete its
            // sources, none of them is left.
            if (copy && ++copied == 3) {
                // The other program's whole run, as its worker does it.
                DvBatch batch(other);
                auto from = other.GetArchive(source);
                auto into = other.GetArchive(theirs);
                EXPECT_TRUE(from && into);
                auto listed = from ? from->Items() : DvResult<DvItems>(std::unexpected(from.error()));
                for (int i = 0; listed && into && i < listed->Count(); ++i) {
                    auto theirItem = listed->Item(i);
                    EXPECT_TRUE(theirItem && theirItem->CopyTo(*into, true));
                }
                EXPECT_TRUE(batch.finish());
                EXPECT_TRUE(batch.takeFailures().isEmpty());
            }
            return copy;
        };
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker(h).CopyMoveBetweenViews(r);
        // The folders were changed through the other logon as well, so what srv remembers of them
        // is dropped before the counts are read.
        srv.InvalidateAll();

        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(count(source), 0);
        QStringList arrived;
        // With a shared target the list holds it only once; listing it twice would count each
        // message double.
        for (const QString& id : c.sameTarget ? QStringList{target} : QStringList{target, theirs}) {
            auto there = archive(id).Items();
            for (int i = 0; there && i < there->Count(); ++i)
                arrived << there->Item(i)->Subject().value();
            // Nothing of a copy taken back is left on the disk.
            EXPECT_EQ(QDir(id).entryList({"M*"}, QDir::Files).size(), there ? there->Count() : -1);
        }
        // Both lists are sorted so that the order of arrival does not matter, yet a message that
        // is missing or there twice still shows. The log lines further down are matched against
        // this sorted order as well.
        arrived.sort();
        moved.sort();
        EXPECT_EQ(arrived, moved);
        EXPECT_EQ(ctx.op.ErrorCount, 3);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(lines[i].contains(" Fehler: 1010 - Quelle wurde inzwischen gelöscht oder verschoben, ihre "
                                          "Kopie wurde zurückgenommen -> Löschen "))
                << lines[i].toStdString();
            EXPECT_TRUE(lines[i].endsWith("-> Löschen " + moved[i])) << lines[i].toStdString();
        }
    }
}

TEST_F(CopyMove, MessagesAnotherRunTakesWhileTheyAreCopiedAreCopiedWholeOrCounted)
{
    // While the worker copies the selected messages, another run deletes or moves them all, at each
    // read of the worker's in the source folder in turn. Each message is then copied whole, body and
    // attachment, or fails, counted and logged; never a copy of its subject alone.
    struct Case
    {
        const char* name;
        int mode;
        bool theyMove;
    };
    const Case cases[] = {{"copy, their delete", 0, false}, {"move, their move", 1, true}};
    const QString attachment = m_tmp.path() + "/anhang.txt";
    const QByteArray attached = QByteArray("Anhang ").repeated(50);
    writeBytes(attachment, attached);
    const QString body = "Der Text, der mitkommen muss.";
    constexpr int kMessages = 4;
    const DvServer other = logon("admin");
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int raced = 0;
        bool metEveryRead = false;
        // k picks the read of the source folder at which the other run strikes. If a round ends
        // with fewer than k reads, the other run never started, each read has had its turn, and
        // the loop stops. The limit of 80 guards against a worker that reads without end.
        for (int k = 1; k <= 80 && !metEveryRead; ++k) {
            SCOPED_TRACE(k);
            ++row;
            const QString name = "Rennen" + QString::number(row);
            const QString source = make(archive(common()), name.toUtf8().constData());
            const QString theirs = make(archive(common()), ("Fremd" + QString::number(row)).toUtf8().constData());
            const QString target = make(archive(ziel), name.toUtf8().constData());
            DvArchive from = archive(source);
            for (int i = 0; i < kMessages; ++i) {
                auto it = from.NewItem(DvKind::EMail);
                ASSERT_OK(it);
                ASSERT_OK(it->SetSubject("Nachricht " + QString::number(i)));
                ASSERT_OK(it->SetField(DvFld::FldTextContent, DvValue::fromText(body)));
                ASSERT_OK(it->Attachments()->Add(attachment));
                ASSERT_OK(it->Save());
            }
            ctx.op = OpState();
            ctx.op.TargetArchive = archive(target);
            ctx.session.LeftArchive = from;
            DeleteErrorLog();
            // The messages selected, each copied on its own.
            CopyMoveRequest r;
            r.mode = c.mode;
            auto selected = from.Items();
            ASSERT_OK(selected);
            for (const qint32 n : selected->numbers())
                r.items.append({3, "R" + QString::number(n), false, "m", true});
            r.selectedItemCount = kMessages;

            int reads = 0;
            bool acting = false;
            FileIo::Faults f;
            f.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
                // The other run reads the same folder, so without acting the hook would call
                // itself again from within. The flag also tells afterwards whether this round had
                // a race. Since it is tested first, reads stops counting once the other run has
                // begun.
                if (acting || step != FileIo::FolderStep::Read || QDir::cleanPath(folder) != source || ++reads != k)
                    return;
                acting = true; // their run reads the folder too
                auto a = other.GetArchive(source);
                auto into = other.GetArchive(theirs);
                ASSERT_OK(a);
                ASSERT_OK(into);
                auto listed = a->Items();
                ASSERT_OK(listed);
                // Where our batch holds the source's lock by now, theirs waits and fails: no race then.
                for (int i = listed->Count() - 1; i >= 0; --i) {
                    auto it = listed->Item(i);
                    if (it && c.theyMove)
                        (void)it->CopyTo(*into, true);
                    else if (it)
                        (void)it->Delete();
                }
            };
            // The other run waits from inside one of our reads, so a lock our batch holds cannot
            // be released in the meantime. The short limit keeps each of these hopeless waits at
            // 200 ms.
            f.lockTimeoutMs = 200;
            ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
            {
                const FileIo::FaultScope faults(f);
                copyMoveWorker().CopyMoveBetweenViews(r);
            }
            EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
            metEveryRead = !acting;
            srv.InvalidateAll();

            auto items = archive(target).Items();
            ASSERT_OK(items);
            for (int i = 0; i < items->Count(); ++i) {
                auto it = items->Item(i);
                ASSERT_OK(it);
                SCOPED_TRACE(it->Subject().value_or(QString()).toStdString());
                // Compared in full for each message that arrived, whether or not there was a race:
                // a subject without its body, or with a missing or shortened attachment, is the
                // outcome this must catch.
                EXPECT_EQ(it->Field(DvFld::FldTextContent).value_or(DvValue()).toText(), body);
                ASSERT_EQ(it->Attachments()->Count().value_or(-1), 1);
                EXPECT_EQ(it->Attachments()->Item(0)->Data().value_or(QByteArray()), attached);
            }
            if (acting) {
                // Every message not copied is counted and logged; on a move also each one copied
                // whose source then was gone (its copy taken back).
                raced += kMessages - items->Count();
                const QStringList lines = logLines();
                EXPECT_EQ(ctx.op.ErrorCount, lines.size());
                // Gone while read, gone before it was copied, or not found when its turn came.
                for (const QString& line : lines)
                    EXPECT_TRUE(line.contains(" Fehler: 1010 - Quelle wurde inzwischen gelöscht oder verschoben")
                                || line.contains(" Fehler: 1010 - Eintrag wurde gelöscht")
                                || line.contains(" Fehler: 1005 - "))
                        << line.toStdString();
                if (c.mode == 0) {
                    EXPECT_EQ(ctx.op.ErrorCount, kMessages - items->Count()) << lines.join('\n').toStdString();
                } else {
                    EXPECT_GE(ctx.op.ErrorCount, kMessages - items->Count()) << lines.join('\n').toStdString();
                }
            } else {
                // In the closing round nobody interfered, so all four messages must arrive without
                // an error. This is the control for the rounds before it.
                EXPECT_EQ(ctx.op.ErrorCount, 0) << logLines().join('\n').toStdString();
                EXPECT_EQ(items->Count(), kMessages);
            }
        }
        EXPECT_TRUE(metEveryRead) << "the worker kept reading";
        EXPECT_GT(raced, 0) << "no round met a message gone";
    }
}

TEST_F(CopyMove, APropertySaveOrFolderFileThatFailsKeepsTheSourceOfAMove)
{
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.CopyProperties = true;
    // A recording larger than the copy takes (sparse: it costs no space).
    const QString wav = unter + "/Ansage.wav";
    struct Row
    {
        const char* what;
        bool failSave;
        bool hugeFile;
        QString subject; // of the first log line
    } rows[] = {
        {"properties not saved", true, false, "Kopieren " + archive(unter).FullPath().value()},
        {"folder file not copied", false, true, "Kopieren " + wav},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString target = archive(ziel).CreateSubArchive(row.what)->ArchiveID().value();
        ctx.op.TargetArchive = archive(target);
        QFile::remove(wav);
        if (row.hugeFile) {
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Gives the file a length of 1073741825 bytes, one more than 1 GiB, without writing
            // any data.
            ASSERT_TRUE(f.resize((qint64(1) << 30) + 1));
        }
        CopyMoveHooks hooks;
        hooks.saveArchive = [&](DvArchive& a) -> DvResult<void> {
            // Only saves of an archive shown as "Unter" fail. The saves for Quelle go through, so
            // the failure can be traced to one archive, and Quelle stays merely because Unter
            // does.
            if (row.failSave && a.DisplayName().value_or(QString()) == "Unter")
                return std::unexpected(DvError{1014, "Schreibfehler"});
            return a.Save();
        };
        DeleteErrorLog();
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker(hooks).CopyMoveBetweenViews(selectArchive(quelle, 1));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();

        // The entries moved; Unter stays with what its copy lacks, and so does Quelle, which holds it.
        const DvArchive copy = child(child(target, "Quelle").ArchiveID().value(), "Unter");
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(copy.Items()->Count(), 2);
        // The messages were copied whole and so may leave, but the emptied archive stays as the
        // holder of the properties or the file its copy lacks. The first line names that cause,
        // the second the parent that could not go; Unter gets no further line for not being
        // deleted.
        EXPECT_EQ(count(unter), 0);
        EXPECT_EQ(children(quelle), QStringList{"Unter"});
        EXPECT_EQ(QFileInfo::exists(wav), row.hugeFile);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].endsWith("-> " + row.subject)) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith("-> Löschen " + archive(quelle).FullPath().value())) << lines[1].toStdString();
        EXPECT_EQ(ctx.op.ErrorCount, 2);
        // Back for the next row.
        DvArchive q = archive(quelle), u = archive(unter);
        // Both archives still exist but were emptied by the move, so they are filled again with
        // the same numbering for the next row.
        ASSERT_OK(DemoBuilder::addMails(q, 3));
        ASSERT_OK(DemoBuilder::addMails(u, 2, 10));
    }
}

TEST_F(CopyMove, SelectionWalkCountsDownAndStructureOnlyCopySkipsMessages)
{
    DvArchive c = archive(common());
    ctx.session.LeftArchive = archive(quelle);
    auto items = archive(quelle).Items();
    ASSERT_OK(items);
    CopyMoveRequest r;
    r.mode = 0;
    // The third item is in the list but not selected, which is why selectedItemCount is 2 and only
    // "m1" arrives beside Unter.
    r.items = {{3, "R" + QString::number(items->numbers()[0]), false, "m1", true},
               {2, unter, false, "Unter", true},
               {3, "R" + QString::number(items->numbers()[1]), false, "m2", false}};
    r.selectedItemCount = 2;
    struct Row
    {
        const char* name;
        bool onlyArcs;
        int messagesInZiel;
        int messagesInUnter;
    };
    // With CopyOnlyArcs the message selected by hand is skipped as well, not just those inside
    // archives: 1 and 2 become 0 and 0, while the archive Unter is still created.
    for (const Row row : {Row{"all", false, 1, 2}, Row{"structure only", true, 0, 0}}) {
        SCOPED_TRACE(row.name);
        ctx.options.copyMove.CopyOnlyArcs = row.onlyArcs;
        const QString target = make(archive(ziel), row.name);
        ctx.op.TargetArchive = archive(target);
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(r);
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(count(target), row.messagesInZiel);
        EXPECT_EQ(child(target, "Unter").Items()->Count(), row.messagesInUnter);
    }
}

// A single message is the case without a closing box, whereas a single archive does get one.
// Nothing is queued, and the empty call list proves that nothing was shown. The move itself still
// happens: 3 becomes 2 in Quelle, and Ziel gets 1.
TEST_F(CopyMove, OneSelectedMessageEndsWithoutSummary)
{
    ctx.session.LeftArchive = archive(quelle);
    auto items = archive(quelle).Items();
    CopyMoveRequest r;
    r.mode = 1;
    r.items = {{3, "R" + QString::number(items->numbers()[0]), false, "m1", true}};
    r.currentItem = 0;
    r.selectedItemCount = 1;
    copyMoveWorker().CopyMoveBetweenViews(r);
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_EQ(count(quelle), 2);
    EXPECT_EQ(count(ziel), 1);
}

TEST_F(CopyMove, ALockedTargetIsNamedOnceAndNothingOfTheSourceGoes)
{
    // Another program holds the target; flock tells a second descriptor of our own the same.
    const FileIo::FaultScope shortWait({.lockTimeoutMs = 50});
    auto held = FolderLock::acquire(ziel);
    ASSERT_OK(held);
    ctx.options.copyMove.CopyDelArcs = true;
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 1));
    EXPECT_EQ(count(quelle), 3);
    EXPECT_EQ(count(unter), 2);
    EXPECT_TRUE(children(ziel).isEmpty());
    QStringList lines = logLines();
    // The copy of Quelle cannot even be created in Ziel, so its five messages are not tried one by
    // one. That makes one line and one error, and no archive is counted.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(" Fehler: 1024 - Archiv ist gesperrt: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("-> Kopieren " + archive(quelle).FullPath().value())) << lines[0].toStdString();
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    EXPECT_EQ(ctx.op.OpArchiveCount, 0);

    // Messages into the locked archive: each one says why it stayed.
    DeleteErrorLog();
    ctx.op = OpState();
    ctx.op.TargetArchive = archive(ziel);
    ctx.session.LeftArchive = archive(quelle);
    auto items = archive(quelle).Items();
    ASSERT_OK(items);
    CopyMoveRequest r;
    r.mode = 1;
    for (int i = 0; i < 3; ++i)
        r.items.append({3, "R" + QString::number(items->numbers()[i]), false, "m", true});
    r.selectedItemCount = 3;
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(r);
    EXPECT_EQ(count(quelle), 3);
    lines = logLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(" Fehler: 1024 - Archiv ist gesperrt: ")) << line.toStdString();

    // Free again: the copy goes through.
    held->reset();
    ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
    copyMoveWorker().CopyMoveBetweenViews(r);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(count(quelle), 0);
    EXPECT_EQ(count(ziel), 3);
}

TEST_F(CopyMove, ProgressShowsTheLastMessageOfEachArchiveHowEverFewRepaintsItGets)
{
    // The item line and count as they stand when the next archive starts, and when the window closes.
    struct Windows : RecordingOpWindows
    {
        using RecordingOpWindows::RecordingOpWindows;
        QStringList seen;
        struct View : RecordingProgress
        {
            Windows* owner = nullptr;
            void setLine(bool archive, const QString& text) override
            {
                // Takes down what the window shows for the archive just finished, before the new
                // name replaces it. It has to come before the base call, as archiveLine still
                // holds the old text here; setting the same name again, or an empty one, is not a
                // change of archive.
                if (archive && !text.isEmpty() && text != archiveLine)
                    owner->seen << itemLine + " | " + labels.value(ProgressLabel::PCur);
                RecordingProgress::setLine(archive, text);
            }
        };
        ProgressView* progressWindow(bool create) override
        {
            // The window is made once, and only when create is set; later calls return the same
            // one, and a call without create returns null while none exists. The owner pointer
            // stays valid because this object holds the view.
            if (!progress && create) {
                auto v = std::make_unique<View>();
                v->owner = this;
                progress = std::move(v);
            }
            return progress.get();
        }
        void closeProgress() override
        {
            // The last archive has no successor to trigger a snapshot, so its final state is taken
            // here, before the base class closes the window.
            if (progress)
                seen << progress->itemLine + " | " + progress->labels.value(ProgressLabel::PCur);
            RecordingOpWindows::closeProgress();
        }
    };
    {
        SCOPED_TRACE("an archive with a sub-archive");
        Windows windows(ctx.op);
        ctx.opWindows = &windows;
        ctx.op.ReportProfile = {0, 1, 5, 2};
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
        // windows lives only to the end of this block. The pointer is cleared before the
        // assertions, since a failing ASSERT returns at once and would otherwise leave ctx
        // pointing to a destroyed object.
        ctx.opWindows = nullptr;
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        ASSERT_GE(windows.seen.size(), 2);
        // Quelle's third message is also the third of 5 in total, hence 60%; the fifth, the last
        // of Unter, gives 100%. Both must be on display even if earlier repaints were skipped.
        EXPECT_TRUE(windows.seen.contains("Bestellung 2 | 3  (60%)")) << windows.seen.join('\n').toStdString();
        EXPECT_EQ(windows.seen.last(), "Bestellung 11 | 5  (100%)");
    }
    {
        SCOPED_TRACE("selected messages");
        Windows windows(ctx.op);
        ctx.opWindows = &windows;
        ctx.op = OpState();
        ctx.op.TargetArchive = archive(ziel);
        ctx.op.ReportProfile = {3, 0, 3, 0};
        ctx.session.LeftArchive = archive(quelle);
        auto items = archive(quelle).Items();
        ASSERT_OK(items);
        CopyMoveRequest r;
        for (int i = 0; i < 3; ++i)
            r.items.append({3, "R" + QString::number(items->numbers()[i]), false, "m", true});
        r.selectedItemCount = 3;
        ui.answerMsgBox(VbMsg::OK, "kopiert/verschoben");
        copyMoveWorker().CopyMoveBetweenViews(r);
        ctx.opWindows = nullptr;
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        ASSERT_FALSE(windows.seen.isEmpty());
        // Here the total is the three selected messages, so the same count of 3 that meant 60%
        // above now reads 100%.
        EXPECT_EQ(windows.seen.last(), "Bestellung 2 | 3  (100%)");
    }
}

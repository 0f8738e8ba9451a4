/*
 * Runs the archive repair, path migration, rebasing and structure import functions on real folders
 * and compares the record files and their backups afterwards. The Repair tests use a demo server
 * with a small archive tree, while the Records tests use a bare temporary folder. Many cases write
 * record files directly, and in the Repair tests srv must then be invalidated before the object
 * API is asked again. Expected message boxes are queued in ui before a command runs, and ui.done()
 * afterwards shows whether the script was followed. Expected failures are read from the recorded
 * log, which table tests clear between rows.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "operations/archiverepair.h"
#include "operations/pathrepair.h"
#include "operations/structureimport.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/ui/scriptedui.h"
#include "record_files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

namespace {

/** common/Rep with the children A, B and C; the session is an administrator. */
struct Repair : DemoFixture
{
    // The children are made in the order A, B, C, which is also the order of their records in
    // Rep's archive.dir; some tests rely on it by index. The right 0x10 is what the commands need
    // here, as the test with UserRights 0 shows.
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10;
        ctx.ui = &ui;
        rep = make(common(), "Rep");
        a = make(rep, "A");
        b = make(rep, "B");
        c = make(rep, "C");
    }
    // A failed creation is a non-fatal failure and returns an empty string, so the test goes on
    // with an empty ID.
    QString make(const QString& parent, const QString& name)
    {
        auto made = archive(parent).CreateSubArchive(name);
        EXPECT_TRUE(made.has_value());
        return made ? made->ArchiveID().value() : QString();
    }
    QString dirFile(const QString& folder) const { return folder + "/archive.dir"; }
    QList<ArcRecord> records(const QString& folder) const { return RecordsAt(dirFile(folder)).value(); }
    // Replaces the whole list and then invalidates the folder, so that the next object API call
    // sees the new records. Writing the file without the second step could leave srv with the old
    // children.
    void setRecords(const QString& folder, const QList<ArcRecord>& list)
    {
        ASSERT_TRUE(RecordFile::replace(dirFile(folder), list).has_value());
        srv.Invalidate(folder);
    }
    /** The record of child in its parent's archive.dir. */
    ArcRecord recordOf(const QString& parent, const QString& child) const
    {
        // Folder paths are compared without regard to case, and a record without a Folder entry
        // counts as an empty path. A miss marks the test as failed but still returns an empty
        // record, so later checks may fail as a consequence.
        for (const ArcRecord& r : records(parent))
            if (r.text(ArcTag::Folder).value_or(QString()).compare(child, Qt::CaseInsensitive) == 0)
                return r;
        ADD_FAILURE() << "no record for " << child.toStdString();
        return {};
    }
    // Works on its own copy, so the record passed in stays usable as the original. The link flag
    // is set in both directions: without the third argument a link turns into a plain record.
    static ArcRecord renamed(ArcRecord r, const QString& name, bool link = false)
    {
        EXPECT_TRUE(r.setText(ArcTag::Name, name));
        r.setLinkFlag(link);
        return r;
    }
    QStringList childNames(const QString& folder)
    {
        QStringList names;
        auto subs = archive(folder).SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            names << subs->Item(i)->DisplayName().value_or(QString());
        return names;
    }
    // The tag is the archive the command acts on, and the pane folder is the parent whose
    // archive.dir holds its record.
    RepairSelection archiveSelection(const QString& pane, const QString& tag, bool link = false)
    {
        RepairSelection s;
        s.view = 0;
        s.paneFolder = pane;
        s.hasItem = true;
        s.isArchive = true;
        s.isLink = link;
        s.tag = tag;
        return s;
    }

    AppContext ctx;
    ScriptedUi ui;
    RecordingErrorLog log;
    // ArchiveIDs that double as folder paths: dirFile() simply appends the file name to them.
    QString rep, a, b, c;
};

} // namespace

// ---- links and entries

TEST_F(Repair, LinkIsMadeOnlyFromTheExactSourceNameAndNeverLeavesTheTemporaryArchive)
{
    struct Row
    {
        const char* what;
        QString sourceName;
        bool blockBackup; // archivedir.bak is a folder: the record write fails
        bool made;
        // Start of the expected log subject, or nullptr where nothing may be logged.
        const char* logged;
    } rows[] = {
        {"exact name", "B", false, true, nullptr},
        {"name in another case", "b", false, false, "Record für "},
        {"failing record write", "B", true, false, "Fehler beim Anlegen der Verknüpfung \"Zu B\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.blockBackup) {
            // A backup left by an earlier row is a plain file, and mkpath cannot make a folder of
            // that name while it exists. The folder is not taken away again, so a row added after
            // this one would start with the record write blocked.
            QFile::remove(a + "/archivedir.bak");
            ASSERT_TRUE(QDir().mkpath(a + "/archivedir.bak"));
        }
        const QByteArray before = readBytes(dirFile(a));
        log.entries.clear();
        // The second argument is the archive the link points to and the third the archive that
        // receives the record. The source name has to match in case as well: "B" works and "b" is
        // refused.
        const bool made = CreateArchiveLink(srv, b, a, b, row.sourceName, true, "Zu B");
        EXPECT_EQ(made, row.made);
        EXPECT_FALSE(childNames(a).contains("$$MOXDESK$$"));
        if (row.made) {
            // A has no child archives of its own, so a folder found here could only be left over
            // from the temporary archive.
            EXPECT_TRUE(QDir(a).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        }
        if (row.made) {
            const QList<ArcRecord> list = records(a);
            ASSERT_EQ(list.size(), 1);
            EXPECT_TRUE(list[0].linkFlag());
            EXPECT_EQ(list[0].text(ArcTag::Name).value(), "Zu B");
            EXPECT_EQ(list[0].text(ArcTag::Folder).value(), b);
            EXPECT_EQ(log.count(), 0);
            setRecords(a, {}); // back to an empty archive for the next row
        } else {
            // Comparing bytes rather than parsed records also catches a file that was rewritten
            // with the same meaning.
            EXPECT_EQ(readBytes(dirFile(a)), before);
            ASSERT_EQ(log.count(), 1);
            EXPECT_TRUE(log.entries[0].subject.startsWith(QString::fromUtf8(row.logged)))
                << log.entries[0].subject.toStdString();
        }
    }
}

// A holds a link to B, and C receives a copy of it. The source is looked up in A under the link's
// own name, and with false as the last argument no new name is given, so "Verweis" is carried
// over.
TEST_F(Repair, LinkCopiedFromALinkKeepsItsNameAndFlag)
{
    ASSERT_OK(DemoBuilder::addLink(srv, a, b, "Verweis"));
    ASSERT_TRUE(CreateArchiveLink(srv, b, c, a, "Verweis", false));
    const QList<ArcRecord> list = records(c);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].linkFlag());
    EXPECT_EQ(list[0].text(ArcTag::Name).value(), "Verweis");
    EXPECT_EQ(childNames(c), QStringList{"Verweis"});
}

// Covers both removals: a link record in A that points to B, and the real entry of C in Rep. In
// each case the archive the record points to must still exist on disk afterwards.
TEST_F(Repair, DeletingALinkOrAnEntryRemovesOnlyTheRecord)
{
    ASSERT_OK(DemoBuilder::addLink(srv, a, b, "Verweis"));
    EXPECT_TRUE(DeleteArchiveLink(srv, b, a, "Verweis"));
    EXPECT_TRUE(records(a).isEmpty());
    EXPECT_TRUE(QFileInfo(b).isDir());
    EXPECT_EQ(childNames(rep), (QStringList{"A", "B", "C"}));

    // The entry goes from its parent; its folder and files stay; the object API sees it at once.
    ui.answerMsgBox(VbMsg::Yes, "Archiveintrag \"C\" wirklich löschen?");
    EXPECT_TRUE(DeleteArchiveEntry(ctx, archiveSelection(rep, c)));
    EXPECT_EQ(childNames(rep), (QStringList{"A", "B"}));
    EXPECT_TRUE(QFileInfo(c + "/archive.add").exists() || QFileInfo(c).isDir());
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();

    // A link entry is refused with a note; a record that is not there is logged.
    ui.answerMsgBox(VbMsg::OK, "Archivverknüpfungen werden");
    EXPECT_FALSE(DeleteArchiveEntry(ctx, archiveSelection(rep, b, true)));
    // B's record is in Rep, not in A, so the search fails. The single log entry checked next also
    // shows that the refused link above was reported by its box alone.
    EXPECT_FALSE(DeleteArchiveEntryRecord(srv, a, b, "B"));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, "Record für " + a + " in archive.dir nicht gefunden");
}

// Two header values of A's record are set to recognisable numbers and must turn up in B's record
// in Rep and in B's own archive.add. Name and Folder must stay those of B, or the copied record
// would point to A.
TEST_F(Repair, RecordCopyCarriesTheSourcesDataIntoRecordAndArchiveAdd)
{
    ArcRecord source = recordOf(rep, a);
    source.setU8(0, 0x42);
    source.setU32(4, 0x01020304);
    QList<ArcRecord> list = records(rep);
    // A was created first, so its record is at index 0.
    list[0] = source;
    setRecords(rep, list);
    CopyArcDirRecord(srv, a, b);
    const ArcRecord copy = recordOf(rep, b);
    EXPECT_EQ(copy.u8(0), 0x42);
    EXPECT_EQ(copy.u32(4), 0x01020304u);
    EXPECT_EQ(copy.text(ArcTag::Name).value(), "B");
    EXPECT_EQ(copy.text(ArcTag::Folder).value(), b);
    const auto add = RecordsAt(b + "/archive.add").value();
    ASSERT_FALSE(add.isEmpty());
    EXPECT_EQ(add[0].u32(4), 0x01020304u);
    EXPECT_EQ(add[0].text(ArcTag::Name).value(), "B");
}

// ---- duplicates

TEST_F(Repair, DuplicatesKeepTheFirstRealRecordAndAreRemovedInOneWrite)
{
    // Taken before the table rewrites the file; the rows are built from these copies.
    const ArcRecord ra = recordOf(rep, a), rb = recordOf(rep, b), rc = recordOf(rep, c);
    ArcRecord upper = renamed(ra, "Andere");
    // The whole path goes to capitals and the part up to common() is then put back, so the
    // difference in case is confined to the folders below it.
    ASSERT_TRUE(upper.setText(ArcTag::Folder, a.toUpper().replace(common().toUpper(), common())));
    struct Row
    {
        const char* what;
        QList<ArcRecord> file;
        QList<int> kept; // 1-based positions that stay
        // In the first row A stands at 2, 5 and 9: position 2 stays and two records go. The
        // repeated records of B at 1, 4 and 7 and of C at 3, 6 and 8 stay, because the call asks
        // about A. In the second row the link at 1 does not count as the real record, so position
        // 3 is the first one and 5 goes.
        int removed;
    } rows[] = {
        {"at 2, 5 and 9, one in another case",
         {rb, ra, rc, rb, renamed(ra, "A2"), rc, rb, rc, upper},
         {1, 2, 3, 4, 6, 7, 8},
         2},
        {"link first", {renamed(ra, "L", true), rb, ra, rc, renamed(ra, "A3")}, {1, 2, 3, 4}, 1},
        {"once only", {rb, ra, rc}, {1, 2, 3}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setRecords(rep, row.file);
        const QByteArray before = readBytes(dirFile(rep));
        EXPECT_EQ(DeleteDoubleArchiveEntries(srv, a), row.removed);
        QList<ArcRecord> expected;
        for (int k : row.kept)
            expected << row.file[k - 1];
        EXPECT_EQ(records(rep), expected);
        // The backup has to equal the complete earlier file. Had the two duplicates of the first
        // row been removed in separate writes, the backup would hold the state in between.
        if (row.removed > 0) {
            EXPECT_EQ(readBytes(rep + "/archivedir.bak"), before);
        }
        EXPECT_FALSE(QFile::exists(rep + "/archive.qvw"));
    }
    // The noun follows the count, while the verb stays "wurden" for 1 as well.
    EXPECT_EQ(DoubleEntriesRemovedText(2), "Es wurden 2 Mehrfacheinträge aus \"Archive.dir\" entfernt.");
    EXPECT_EQ(DoubleEntriesRemovedText(1), "Es wurden 1 Mehrfacheintrag aus \"Archive.dir\" entfernt.");
}

// Each file holds a duplicate of A, so there is something to remove in each row. A torn tail does
// not stop the removal, but a record that cannot be judged does, and then the file must stay as it
// was to the byte.
TEST_F(Repair, DamagedArchiveDirIsNeverMadeWorse)
{
    const ArcRecord ra = recordOf(rep, a), rb = recordOf(rep, b);
    ArcRecord noFolder;
    ASSERT_TRUE(noFolder.setEntries({{ArcTag::Name, "ohne Ordner"}}));
    // A, B and a second record of A under another name: a successful run leaves the first two.
    const QByteArray good = ra.bytes() + rb.bytes() + renamed(ra, "A2").bytes();
    struct Row
    {
        const char* what;
        QByteArray file;
        int failWrite; // atomic write that fails, -1 none
        int removed;
        QByteArray after; // empty: unchanged
    } rows[] = {
        {"torn last record", good + QByteArray(100, 'x'), -1, 1, ra.bytes() + rb.bytes()},
        {"all-zero record first", ArcRecord().bytes() + good, -1, 0, {}},
        {"record without folder entry", noFolder.bytes() + good, -1, 0, {}},
        {"rewrite failing half-way", good, 1, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Written as raw bytes because a damaged file cannot be expressed as a record list; that
        // is also why the folder is invalidated by hand below.
        writeBytes(dirFile(rep), row.file);
        // Without this the backup of the previous row could satisfy the check for this one.
        QFile::remove(rep + "/archivedir.bak");
        srv.Invalidate(rep);
        {
            // The value 1 lets one atomic write through and fails the next: the backup is
            // complete, but archive.dir is not replaced. The inner block ends the fault before the
            // results are read.
            const FileIo::FaultScope faults({.atomicWriteFailsAfter = row.failWrite});
            EXPECT_EQ(DeleteDoubleArchiveEntries(srv, a), row.removed);
        }
        EXPECT_EQ(readBytes(dirFile(rep)), row.after.isEmpty() ? row.file : row.after);
        // The backup is expected in the failing row too, although nothing was removed, because it
        // is written before archive.dir.
        if (row.removed > 0 || row.failWrite >= 0) {
            EXPECT_EQ(readBytes(rep + "/archivedir.bak"), row.file);
        }
        // Hidden files are included because one of the temporary name patterns begins with a dot.
        EXPECT_EQ(QDir(rep).entryList({"*.tmp", ".*.tmp", "archive.qvw"}, QDir::Files | QDir::Hidden).size(), 0);
    }
}

// Both removals have real work waiting, so a result of 0 comes from the refused backup and not
// from a clean file. The check covers archive.dir, the link itself and the file it points to.
TEST_F(Repair, ARemovalStoppedByALinkAtTheBackupIsLoggedAndChangesNothing)
{
    // A link planted at archivedir.bak: the backup is never written through it, so no record goes.
    const QString outside = m_tmp.path() + "/fremd.txt";
    writeBytes(outside, "fremd");
    const ArcRecord ra = recordOf(rep, a);
    setRecords(rep, {ra, recordOf(rep, b), renamed(ra, "A2")});
    QList<ArcRecord> list = records(a);
    // Rep's own record placed inside A, which lies below Rep, makes the circular entry for the
    // second row.
    list << renamed(recordOf(common(), rep), "Oben");
    setRecords(a, list);
    struct Row
    {
        const char* what;
        QString holder;
        std::function<int()> remove;
        QString subject;
    } rows[] = {
        {"duplicates", rep, [&] { return DeleteDoubleArchiveEntries(srv, a); },
         "Fehler beim Entfernen der Mehrfacheinträge aus " + rep + "/archive.dir"},
        {"circular entries", a, [&] { return DeleteCircularEntries(srv, a); },
         "Fehler beim Entfernen der zirkularen Einträge aus " + a + "/archive.dir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.entries.clear();
        // QFile::link does not replace an existing file, so a backup left by setting up the
        // records has to go first.
        QFile::remove(row.holder + "/archivedir.bak");
        ASSERT_TRUE(QFile::link(outside, row.holder + "/archivedir.bak"));
        const QByteArray before = readBytes(dirFile(row.holder));
        EXPECT_EQ(row.remove(), 0);
        EXPECT_EQ(readBytes(dirFile(row.holder)), before);
        // The link must still be a link: replacing it with a regular backup file would also leave
        // the outside file untouched.
        EXPECT_TRUE(QFileInfo(row.holder + "/archivedir.bak").isSymLink());
        EXPECT_EQ(readBytes(outside), "fremd");
        ASSERT_EQ(log.count(), 1);
        EXPECT_TRUE(log.entries[0].subject.startsWith(row.subject)) << log.entries[0].subject.toStdString();
        EXPECT_EQ(log.entries[0].code.toInt(), int(ArcDirDelete::BackupFailed));
        EXPECT_EQ(log.entries[0].text, "archivedir.bak ist eine Verknüpfung und wird nicht überschrieben");
    }
    // A second argument above zero adds the line with the error count.
    EXPECT_EQ(DoubleEntriesRemovedText(0, 1),
              "Es wurden 0 Mehrfacheinträge aus \"Archive.dir\" entfernt.\r\nmit 1 Fehler(n) (siehe Fehlerprotokoll)");
}

// ---- circular references

TEST_F(Repair, CircularEntriesAreListedAndRemovedButNeverLinksOrDeeperFolders)
{
    // x/ab under x/a, a self-reference, a link to the parent, and a real child d below A.
    const QString ab = make(rep, "AB");
    const QString d = make(a, "D");
    ASSERT_TRUE(QDir(rep).exists(QFileInfo(ab).fileName()));
    QList<ArcRecord> list = records(a);
    // A's file now holds D, Fremd, Selbst and Oben in that order. Fremd points to the sibling AB,
    // whose path could pass for one below A if it were compared as bare text without the
    // separator.
    list << renamed(recordOf(rep, ab), "Fremd") << renamed(recordOf(rep, a), "Selbst")
         << renamed(recordOf(common(), rep), "Oben", true);
    setRecords(a, list);
    const QList<ArcRecord> before = records(a);

    const QStringList pairs = CollectCircularReferences(srv, a, true);
    // The list is flat and goes in pairs of holder and target: A with AB, then A with itself.
    // Neither the child D nor the link Oben appears.
    EXPECT_EQ(pairs, (QStringList{a, ab, a, a}));
    // With false the entries are archive paths made of display names instead of folders.
    EXPECT_EQ(CollectCircularReferences(srv, a, false).value(0), "Archive/Allgemein/Rep/A");

    EXPECT_EQ(DeleteCircularEntries(srv, a), 2);
    // Of the four records, index 0 (D) and index 3 (the link Oben) stay, with their bytes
    // unchanged.
    EXPECT_EQ(records(a), (QList<ArcRecord>{before[0], before[3]}));
    EXPECT_EQ(RecordsAt(a + "/archivedir.bak").value(), before);
    EXPECT_EQ(childNames(a), (QStringList{"D", "Oben"}));
    EXPECT_TRUE(CollectCircularReferences(srv, a, true).isEmpty());
    EXPECT_TRUE(QFileInfo(d).isDir());
    EXPECT_EQ(CircularEntriesRemovedText(1, "Archive/X"),
              "Es wurden 1 zirkulare Eintrag aus \"Archive.dir\" von\r\nArchive/X entfernt.");
}

// ---- content blocking

TEST_F(Repair, ContentBlockingRenamesArchiveDatBothWaysAfterAsking)
{
    // Two different contents show which of the files survived a rename. They must not be empty,
    // since the table uses empty for a missing file.
    const QByteArray oldContent = "alt", newContent = "neu";
    struct Row
    {
        const char* what;
        QByteArray dat, bak; // empty: missing
        // Answers in the order the questions come. One question is asked when a single file exists
        // and two when both do, because restoring then discards the newer archive.dat; with
        // neither file there is just the result box.
        QList<int> answers;
        QByteArray datAfter, bakAfter;
        const char* result; // nullptr: no result box
    } rows[] = {
        {"archive.dat only",
         oldContent,
         {},
         {VbMsg::Yes},
         {},
         oldContent,
         " : archive.dat in archivedat.bak gesichert und gelöscht."},
        {"archivedat.bak only",
         {},
         oldContent,
         {VbMsg::Yes},
         oldContent,
         {},
         " : archivedat.bak in archive.dat zurück kopiert."},
        {"both",
         newContent,
         oldContent,
         {VbMsg::Yes, VbMsg::Yes},
         oldContent,
         {},
         " : archivedat.bak in archive.dat zurückkopiert."},
        {"both, second answer No", newContent, oldContent, {VbMsg::Yes, VbMsg::No}, newContent, oldContent, nullptr},
        {"neither", {}, {}, {}, {}, {}, " ist keine archive.dat vorhanden."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from exactly the files it names, since the row before may have renamed
        // them.
        QFile::remove(b + "/archive.dat");
        QFile::remove(b + "/archivedat.bak");
        if (!row.dat.isEmpty())
            writeBytes(b + "/archive.dat", row.dat);
        if (!row.bak.isEmpty())
            writeBytes(b + "/archivedat.bak", row.bak);
        ui.clear();
        for (int answer : row.answers)
            ui.answerMsgBox(answer);
        if (row.result)
            ui.answerMsgBox(VbMsg::OK, QString::fromUtf8(row.result));
        ToggleArchiveContentAccess(ctx, archiveSelection(rep, b));
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        EXPECT_EQ(readBytes(b + "/archive.dat"), row.datAfter);
        // Existence is checked apart from the content, so that an empty file left behind is not
        // taken for a missing one.
        EXPECT_EQ(QFile::exists(b + "/archive.dat"), !row.datAfter.isEmpty());
        EXPECT_EQ(readBytes(b + "/archivedat.bak"), row.bakAfter);
        EXPECT_EQ(QFile::exists(b + "/archivedat.bak"), !row.bakAfter.isEmpty());
    }

    // A message selected: nothing is asked and nothing renamed, here or in the working folder.
    writeBytes(b + "/archive.dat", oldContent);
    // The pane folder is B itself, which has an archive.dat, so a command that ignored the kind of
    // selection would find a file to rename.
    RepairSelection message = archiveSelection(b, "R1");
    message.isArchive = false;
    ui.clear();
    ToggleArchiveContentAccess(ctx, message);
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_EQ(readBytes(b + "/archive.dat"), oldContent);
}

// ---- rights

TEST_F(Repair, AnUnblockWaitsForACompactionThatReadTheNewerIndex)
{
    // Builds an index with deleted entries beside an older one in which they are live, then tries
    // to restore the older one in the middle of a compaction. If the restore got through, live
    // entries could return while the compaction is working from their tombstones.
    DvArchive arc = archive(b);
    for (int i = 0; i < 4; ++i) {
        auto it = arc.NewItem(DvKind::EMail);
        ASSERT_TRUE(it.has_value());
        ASSERT_TRUE(it->SetSubject(QStringLiteral("Alt %1").arg(i)).has_value());
        ASSERT_TRUE(it->Save().has_value());
    }
    const QList<ArcRecord> entries = RecordFile::parse(readBytes(b + "/archive.dat"));
    ASSERT_EQ(entries.size(), 4);
    // Turns an index record into the path of its data file, from the entry number with the ending
    // .001.
    const auto dataFile = [&](const ArcRecord& r) -> QString {
        return b + "/" + DvInternal::entryBase(IndexView(r).number()) + ".001";
    };
    // A record of other software whose data file lies in C: reading the index reads that file too.
    const QString foreignFile = c + "/FREMD.001";
    // Placing this file in C gives the compaction of B a read in another folder, which the hook
    // below can recognise as the moment when B's index is being read.
    ASSERT_TRUE(QFile::copy(dataFile(entries[0]), foreignFile));
    ArcRecord foreign;
    ASSERT_TRUE(foreign.setEntries({{ArcTag::Folder, Cp1252::encode(foreignFile)}, {ArcTag::Name, "fremd"}}));
    // The entries deleted by a cleaning cut off after its sync (tombstones, their files still there);
    // the index from before, with them live, kept beside it as a path rewrite keeps it.
    QByteArray older, newer;
    // The loop variable is a copy, so entries stays live. The bytes go to older before the format
    // is changed and to newer after it.
    for (ArcRecord r : entries) {
        older += r.bytes();
        IndexEditor(r).setFormat(IndexView::Tombstone);
        newer += r.bytes();
    }
    writeBytes(b + "/archivedat.bak", older + foreign.bytes());
    writeBytes(b + "/archive.dat", newer + foreign.bytes());
    // Both files were written without srv, so whatever it holds about the index is out of date.
    srv.InvalidateAll();

    // Another session restores the older index while the compaction has read the newer one.
    AppContext other;
    // A logon of its own makes this a second session rather than a second use of srv.
    other.session.DvSession = logon("admin");
    other.session.UserRights = 0x10;
    other.ui = &ui;
    ui.clear();
    // Both files exist, so two questions come first; the third box is the failure expected because
    // the compaction is still at work.
    ui.answerMsgBox(VbMsg::Yes, "wieder zulassen?")
        .answerMsgBox(VbMsg::Yes, "Trotzdem die wieder herstellen?")
        .answerMsgBox(VbMsg::OK, "Fehler beim Zurückkopieren");
    bool restoring = false;
    {
        FileIo::Faults faults;
        // The restore runs inside the compaction's own call, so the compaction cannot go on until
        // it gives up. A short timeout keeps that wait to a fraction of a second.
        faults.lockTimeoutMs = 200;
        faults.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
            // The flag lets the restore start once, even if the restore itself reads C. FileId
            // compares the folders themselves, so a different spelling of the path does not
            // matter.
            if (restoring || step != FileIo::FolderStep::Read || FileId::of(folder) != FileId::of(c))
                return;
            restoring = true;
            ToggleArchiveContentAccess(other, archiveSelection(rep, b));
        };
        const FileIo::FaultScope scope(faults);
        ASSERT_TRUE(srv.Compact(b).has_value());
    }
    // Without this check the test could pass although the hook was not reached and no restore was
    // tried.
    EXPECT_TRUE(restoring);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The refused restore must leave the older index where it was, so that it can be tried again.
    EXPECT_TRUE(QFile::exists(b + "/archivedat.bak"));
    // Whichever index is there, every entry it lists has its data file.
    for (const ArcRecord& r : RecordFile::parse(readBytes(b + "/archive.dat"))) {
        // Tombstones are skipped, as their data files may be gone after the compaction.
        if (IndexView(r).isLive()) {
            EXPECT_TRUE(QFile::exists(dataFile(r))) << IndexView(r).number();
        }
    }
}

// Each command is given something it could really do: a duplicate of A, an archive.dat to block
// and a folder to take in. Unchanged files therefore show that the rights check stopped it.
TEST_F(Repair, OrdinaryUserReachingACommandChangesNothing)
{
    ctx.session.UserRights = 0;
    const QList<ArcRecord> file{recordOf(rep, a), recordOf(rep, b), renamed(recordOf(rep, a), "A2")};
    setRecords(rep, file);
    writeBytes(b + "/archive.dat", "inhalt");
    RepairSelection folder;
    folder.view = 2;
    folder.hasItem = true;
    folder.isFolder = true;
    folder.selectedCount = 1;
    folder.key = c;
    const QByteArray before = readBytes(dirFile(rep));
    EXPECT_FALSE(DeleteArchiveEntry(ctx, archiveSelection(rep, a)));
    EXPECT_FALSE(CheckDoubleArchiveEntries(ctx, archiveSelection(rep, a)));
    EXPECT_FALSE(FindCircularReferences(ctx, archiveSelection(rep, a)));
    ToggleArchiveContentAccess(ctx, archiveSelection(rep, b));
    bool dialogShown = false;
    // The callback would accept the request, so the flag staying false shows that the command
    // ended before asking.
    ActivateOrphanArchive(ctx, folder, [&](OrphanRequest&) { return dialogShown = true; });
    EXPECT_FALSE(dialogShown);
    // The refusal is silent: not even a message box is shown.
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_EQ(readBytes(dirFile(rep)), before);
    EXPECT_TRUE(QFile::exists(b + "/archive.dat"));
}

// ---- migration

namespace {

/** A plain folder tree with record files, no server. */
struct Records : ::testing::Test
{
    QTemporaryDir tmp;
    // Sets byte 0 and byte 400 besides the two texts, so that comparing whole records also shows
    // whether a rewrite kept the bytes outside the string list.
    static ArcRecord folderRecord(const QByteArray& folder, const QByteArray& name = "Name")
    {
        ArcRecord r;
        r.setU8(0, 0x02);
        r.bytes()[400] = char(0x77); // tail bytes are carried over
        EXPECT_TRUE(r.setEntries({{ArcTag::Folder, folder}, {ArcTag::Name, name}}));
        return r;
    }
    static QByteArray join(const QList<ArcRecord>& list)
    {
        QByteArray out;
        for (const ArcRecord& r : list)
            out += r.bytes();
        return out;
    }
    // Creates the folder with its missing parents and returns its absolute path under the
    // temporary folder.
    QString dir(const QString& rel)
    {
        const QString path = tmp.path() + "/" + rel;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
};

} // namespace

// The old text is replaced wherever it occurs in the path, with exact case: "/old/x/old/y" becomes
// "/new/x/new/y" and "/a/old/b" becomes "/a/neu/b", while "/OLD/x" stays. Finding nothing still
// counts as Done; Kept means that a new path did not fit.
TEST_F(Records, MigrationReplacesExactPrefixesAndKeepsWhatDoesNotFit)
{
    // 280 characters are more than the record has room for.
    const QByteArray longNew(280, 'n');
    struct Row
    {
        const char* what;
        QByteArray folder;
        QString oldPrefix, newPrefix;
        QByteArray after; // empty: unchanged
        int result;
    } rows[] = {
        {"prefix twice", "/old/x/old/y", "/old", "/new", "/new/x/new/y", MigrateResult::Done},
        {"other case", "/OLD/x", "/old", "/new", {}, MigrateResult::Done},
        {"in the middle", "/a/old/b", "/old", "/neu", "/a/neu/b", MigrateResult::Done},
        {"too long", "/old/x", "/old", QString::fromLatin1(longNew), {}, MigrateResult::Kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a folder named after it, so no backup from another row can be there.
        const QString folder = dir(row.what);
        const ArcRecord other = folderRecord("/elsewhere/z");
        // The name has a letter outside ASCII, stored in cp1252, which must come through the
        // rewrite unchanged. The second record does not match and shows that its neighbours are
        // left alone.
        const QByteArray before = join({folderRecord(row.folder, Cp1252::encode(QString("Ècke"))), other});
        writeBytes(folder + "/archive.dir", before);
        EXPECT_EQ(MigrateArcDirFile(folder + "/archive.dir", {row.oldPrefix}, {row.newPrefix}), row.result);
        const QByteArray now = readBytes(folder + "/archive.dir");
        if (row.after.isEmpty()) {
            EXPECT_EQ(now, before);
            // No backup means that the file was not written at all, not merely rewritten with the
            // same content.
            EXPECT_FALSE(QFile::exists(folder + "/archivedir.bak"));
        } else {
            EXPECT_EQ(now, join({folderRecord(row.after, Cp1252::encode(QString("Ècke"))), other}));
            EXPECT_EQ(readBytes(folder + "/archivedir.bak"), before);
        }
    }
}

// Two records in one folder are too long, yet a single box is scripted, so a message for each
// record would break the script. The sub-folder has nothing to replace and must be passed without
// a message.
TEST_F(Records, MigrationWalkReportsOncePerFolderAndStaysInsideTheTree)
{
    const QString start = dir("start"), sub = dir("start/sub"), outside = dir("outside");
    const QByteArray tooLong = join({folderRecord("/old/1"), folderRecord("/old/2")});
    writeBytes(start + "/archive.dir", tooLong);
    const QByteArray subFile = join({folderRecord("/keep/s")});
    writeBytes(sub + "/archive.dir", subFile);
    const QByteArray foreign = join({folderRecord("/old/o")});
    writeBytes(outside + "/archive.dir", foreign);
    // The linked folder holds a record that would be too long as well, so following the link would
    // call for a second message even though its file stayed the same.
    ASSERT_TRUE(QFile::link(outside, start + "/link"));

    ScriptedUi ui;
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Migrieren der Pfadstruktur in Verzeichnis " + start);
    RunMigration(ui, {"/old", "/" + QString(280, 'n'), start});
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(readBytes(start + "/archive.dir"), tooLong);
    EXPECT_EQ(readBytes(sub + "/archive.dir"), subFile);
    EXPECT_EQ(readBytes(outside + "/archive.dir"), foreign);

    ui.clear();
    ui.answerMsgBox(VbMsg::OK, "ist nicht vorhanden");
    RunMigration(ui, {"/old", "/new", tmp.path() + "/fehlt"});
    EXPECT_TRUE(ui.done());
}

// ---- rebasing

TEST_F(Records, RebasingMovesStoredPathsIntoTheFolderItIsIn)
{
    // The stored paths say /D/OLD/ARCHIVE/0001, while the folder now lies under
    // E/DORVAN/ARCHIVE/0001. Rebasing has to find the old base and put the present folder in its
    // place.
    const QString folder = dir("E/DORVAN/ARCHIVE/0001");
    const QString sub = dir("E/DORVAN/ARCHIVE/0001/0002");
    writeBytes(folder + "/archive.dir",
               join({folderRecord("/D/OLD/ARCHIVE/0001/0002", Cp1252::encode(QString("Èlan")))}));
    ArcRecord add = folderRecord("/D/OLD/ARCHIVE/0001");
    ASSERT_TRUE(add.setText(ArcTag::FilingTarget, "+/D/OLD/ARCHIVE/0001/Z"));
    writeBytes(folder + "/archive.add", add.bytes());
    // The first record has its path in small letters and a target with a leading "+": the base
    // must be found regardless of case and the sign kept. The target of the second record lies
    // outside the old base and must stay.
    ArcRecord moved, other;
    ASSERT_TRUE(moved.setEntries(
        {{ArcTag::Folder, "/d/old/archive/0001/MSG.001"}, {ArcTag::FilingTarget, "+/D/OLD/ARCHIVE/0001/X.DAT"}}));
    ASSERT_TRUE(
        other.setEntries({{ArcTag::Folder, "/D/OLD/ARCHIVE/0001/M2.001"}, {ArcTag::FilingTarget, "/D/OTHER/X.DAT"}}));
    writeBytes(folder + "/archive.dat", join({moved, other}));
    // A blocked sub-folder: its archive.dat and the blocked content stay as they are.
    const QByteArray blocked = join({folderRecord("/D/OLD/ARCHIVE/0001/0002/M.001")});
    writeBytes(sub + "/archive.dat", blocked);
    writeBytes(sub + "/archivedat.bak", "gesperrt");
    // This file in the sub-folder is what must turn the rules flag to true, which shows that the
    // walk reports rules from below the start folder.
    writeBytes(sub + "/archive.urt", "regeln");

    RecordingErrorLog log;
    bool rules = false;
    AdaptArchiveTreePaths(folder, rules);
    EXPECT_TRUE(rules);
    const QString f = folder + "/";
    const auto dirRecs = RecordsAt(folder + "/archive.dir").value();
    EXPECT_EQ(dirRecs[0].text(ArcTag::Folder).value(), f + "0002");
    EXPECT_EQ(dirRecs[0].text(ArcTag::Name).value(), "Èlan");
    EXPECT_EQ(dirRecs[0].u8(400), 0x77);
    const auto addRecs = RecordsAt(folder + "/archive.add").value();
    EXPECT_EQ(addRecs[0].text(ArcTag::Folder).value(), folder);
    const auto datRecs = RecordsAt(folder + "/archive.dat").value();
    // "/d/old/archive/0001/MSG.001" becomes the new folder plus "MSG.001": the base is replaced
    // and the rest keeps its spelling.
    EXPECT_EQ(datRecs[0].text(ArcTag::Folder).value(), f + "MSG.001");
    EXPECT_EQ(datRecs[0].text(ArcTag::FilingTarget).value(), "+" + f + "X.DAT");
    EXPECT_EQ(datRecs[1].text(ArcTag::FilingTarget).value(), "/D/OTHER/X.DAT");
    // The backup holds both records as they were, including the one whose target did not change.
    EXPECT_EQ(readBytes(folder + "/archivedat.bak"), join({moved, other}));
    EXPECT_EQ(readBytes(sub + "/archive.dat"), blocked);
    EXPECT_EQ(readBytes(sub + "/archivedat.bak"), "gesperrt");
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].severity, 1);
}

// The first atomic write already fails, which gives NotWritten, as opposed to Kept for records
// that cannot be rewritten. The log has to name the file and the cause. The argument 1 selects
// archive.dir and 2 archive.dat.
TEST_F(Records, RebasingThatCannotWriteLogsWhyAndKeepsTheFile)
{
    const QString folder = dir("E/DORVAN/ARCHIVE/0001");
    const QByteArray before = join({folderRecord("/D/OLD/ARCHIVE/0001/0002")});
    writeBytes(folder + "/archive.dir", before);
    RecordingErrorLog log;
    bool rules = false;
    {
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
        EXPECT_EQ(AdaptArchiveFilePaths(folder, 1, rules), AdaptResult::NotWritten);
    }
    EXPECT_EQ(readBytes(folder + "/archive.dir"), before);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, folder + "/archive.dir");
    EXPECT_EQ(log.entries[0].text, "Schreibfehler, Datei unverändert (Ein-/Ausgabefehler)");
}

// The folder name has 200 characters and the first record's last part 240, so the new path cannot
// fit. The second record would fit, but the file is kept as a whole, since a partial rewrite would
// mix old and new bases.
TEST_F(Records, RebasingLeavesAFileWhoseRecordsCannotBeRewritten)
{
    const QString folder = dir(QString(200, 'l'));
    const QByteArray before = join({folderRecord("/a/" + QByteArray(240, 'x'), "N"), folderRecord("/old/b")});
    writeBytes(folder + "/archive.dir", before);
    ArcRecord damaged;
    damaged.bytes().fill('\x03', ArcRecord::Size); // no end of the string list
    const QByteArray damagedFile = damaged.bytes();
    writeBytes(folder + "/archive.dat", damagedFile);
    RecordingErrorLog log;
    bool rules = false;
    EXPECT_EQ(AdaptArchiveFilePaths(folder, 1, rules), AdaptResult::Kept);
    EXPECT_EQ(AdaptArchiveFilePaths(folder, 2, rules), AdaptResult::Kept);
    EXPECT_EQ(readBytes(folder + "/archive.dir"), before);
    EXPECT_EQ(readBytes(folder + "/archive.dat"), damagedFile);
    EXPECT_EQ(log.count(), 2);
}

// ---- orphans

TEST_F(Repair, OrphanIsTakenInOnlyOnOkAndLeftArchiveWaitsForIt)
{
    // Made as a bare folder, so Rep's archive.dir has no record for it; that is what makes it an
    // orphan.
    const QString orphan = rep + "/VERWAIST";
    ASSERT_TRUE(QDir().mkpath(orphan));
    ArcRecord own;
    ASSERT_TRUE(own.setEntries({{ArcTag::Folder, "/alt/archive/VERWAIST"}}));
    writeBytes(orphan + "/archive.add", own.bytes());
    writeBytes(orphan + "/archive.urt", "regeln");
    // Starting at common rather than Rep makes the later switch of LeftArchive visible.
    ctx.session.LeftArchive = archive(common());
    RepairSelection folder;
    folder.view = 2;
    folder.hasItem = true;
    folder.isFolder = true;
    folder.selectedCount = 1;
    folder.key = orphan;

    OrphanRequest asked;
    // Copies the prepared request for the checks below and returns false, as a cancelled dialog
    // does. Name and parent are derived from the folder path.
    ActivateOrphanArchive(ctx, folder, [&](OrphanRequest& r) {
        asked = r;
        return false; // Cancel
    });
    EXPECT_EQ(asked.name, "VERWAIST");
    EXPECT_EQ(asked.parent.ArchiveID().value(), rep);
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), common());
    EXPECT_EQ(childNames(rep), (QStringList{"A", "B", "C"}));

    ui.answerMsgBox(VbMsg::OK, "Es existieren Regeln im eingebundenen Archiv.");
    // Here the callback does the taking in itself, under the new name "Gefunden", and its result
    // decides whether LeftArchive moves to the parent. The rules file in the orphan brings up the
    // box queued above.
    ActivateOrphanArchive(
        ctx, folder, [&](OrphanRequest& r) { return WarnIntegratedRules(ctx, r.parent, r.folder, "Gefunden", true); });
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), rep);
    EXPECT_TRUE(childNames(rep).contains("Gefunden"));
    // The backup shows that archive.add, with its outdated /alt path, was rewritten when the
    // folder was taken in.
    EXPECT_EQ(RecordsAt(orphan + "/archiveadd.bak").value().size(), 1);

    // Selected twice: the folder is in the tree now.
    ui.answerMsgBox(VbMsg::OK, "im MOX integriert.");
    // The callback would agree again, but the folder now has its record, so the command answers
    // with the message instead.
    ActivateOrphanArchive(ctx, folder, [](OrphanRequest&) { return true; });
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

// ---- structure import

TEST_F(Repair, StructureImportCreatesMissingArchivesAndCountsItsErrors)
{
    AppContext& c0 = ctx;
    const QString vorhanden = make(rep, "Vorhanden");
    const QString csv = m_tmp.path() + "/struktur.csv";
    // Rows marked R go below the left archive, and the row marked A starts from the root. "/Kurz"
    // has three fields instead of four and is the one error. "\.." would lead out of Rep if taken
    // literally. The Rechnungen row has a semicolon and doubled quotes inside a quoted field,
    // which must neither split it nor stay doubled.
    QByteArray text = "\"ArchivePath\";\"DisplayName\";\"DirPath\";\"H\"\r\n"
                      "\"/Neu\";\"Neu\";\"\\NEUDIR\";\"R\"\r\n"
                      "\"/Neu/Tief\";\"Tief\";\"\\NEUDIR\\TIEFDIR\";\"R\"\r\n"
                      "\"/Vorhanden\";\"Vorhanden\";\"\\VORH\";\"R\"\r\n"
                      "\"/Frech\";\"Frech\";\"\\..\";\"R\"\r\n"
                      "\"/Kurz\";\"Kurz\";\"R\"\r\n"
                      "\"/Rechnungen; \"\"alt\"\"\";\"Rechnungen; \"\"alt\"\"\";\"\\RECH\";\"R\"\r\n"
                      "\"Archive/Oben\";\"Oben\";\"\\srv\\dorvan\\archive\\OBENDIR\";\"A\"\r\n";
    writeBytes(csv, text);
    // The target of the import; the question below names it by its archive path.
    ctx.session.LeftArchive = archive(rep);
    ui.answerMsgBox(VbMsg::Yes, "in Archiv \"Archive/Allgemein/Rep\" importieren ?");
    ui.answerMsgBox(VbMsg::OK, "importiert\r\nmit 1 Fehler(n) (siehe Fehlerprotokoll)");
    ImportArchiveTree(c0, csv, 0);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The existing archive is not made a second time, and the new ones follow in file order. Tief
    // is missing here because it belongs below Neu.
    EXPECT_EQ(childNames(rep), (QStringList{"A", "B", "C", "Vorhanden", "Neu", "Frech", "Rechnungen; \"alt\""}));
    EXPECT_EQ(childNames(archive("Archive/Allgemein/Rep/Neu").ArchiveID().value()), QStringList{"Tief"});
    EXPECT_EQ(QFileInfo(archive("Archive/Allgemein/Rep/Neu").ArchiveID().value()).fileName(), "NEUDIR");
    // The archive is still created, but its folder lies directly in Rep and not outside it.
    EXPECT_EQ(QFileInfo(archive("Archive/Allgemein/Rep/Frech").ArchiveID().value()).path(), rep);
    // Of the absolute path in the file, just the last part is used as the folder name.
    EXPECT_EQ(QFileInfo(archive("Archive/Oben").ArchiveID().value()).fileName(), "OBENDIR");
    EXPECT_EQ(archive(vorhanden).DisplayName().value(), "Vorhanden");
    ASSERT_EQ(log.count(), 1);
    // The log keeps the rejected line as it stands in the file, so it can be found there.
    EXPECT_EQ(log.entries[0].subject, "\"/Kurz\";\"Kurz\";\"R\"");

    // Only a header: no kind, nothing asked.
    writeBytes(csv, "\"ArchivePath\";\"DisplayName\";\"DirPath\";\"H\"\r\n");
    // A file without data rows gets the same message as one that cannot be opened.
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Öffnen von " + csv);
    ImportArchiveTree(c0, csv, 0);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
}

/*
 * Checks how the trash worker empties user trash archives and what it shows, logs and leaves
 * alone. The shared fixture seeds the trash folders and points the left pane at the users' root. A
 * test then bends one condition, such as the selection, the pane, the rights or the files on disk,
 * and runs the worker. Results are read back through item counts, the recorded message boxes, the
 * log and the file system.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvconstants.h"
#include "dvhost/recordfile.h"
#include "operations/trash.h"
#include "platform/ui/scriptedui.h"
#include "record_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "qstring_print.h"

namespace {

/** Each of the three demo users' trash holds two mails; the left pane shows the users' root. */
struct Trash : OperationsFixture
{
    void SetUp() override
    {
        // The base set-up has to run first, since the lines below already use the server and the
        // user tree.
        OperationsFixture::SetUp();
        usersRoot = srv.GetArchiveByType(1).value().ArchiveID().value();
        for (const QString& uid : {tree.adminUid, tree.berndUid, tree.claraUid})
            mails(trashOf(uid), 2, 0);
        ctx.session.LeftArchive = archive(usersRoot);
    }

    QString userFolder(const QString& uid) const { return AddBackslash(usersRoot) + uid; }
    QString trashOf(const QString& uid) const { return userFolder(uid) + "/system/trash"; }

    /** The users' root listed in the left pane with these user archives selected. */
    CopyMoveRequest selectUsers(const QStringList& folders)
    {
        CopyMoveRequest r;
        r.activeView = 0;
        for (const QString& f : folders)
            r.items.append({2, f, false, "u", true});
        r.currentItem = 0;
        // Kept equal to the number of items, so the request describes one consistent selection.
        r.selectedItemCount = qint32(folders.size());
        return r;
    }

    // Gives an empty string when no box was shown, so a comparison fails cleanly instead of
    // reading past an empty list.
    QString lastBox() const { return ui.calls().isEmpty() ? QString() : ui.calls().last().text; }

    QString usersRoot;
};

TEST_F(Trash, AllUsersCountsOnlyTheTrashArchivesThatExist)
{
    // Clara has no trash archive: neither its record nor its folder is there.
    const QString system = userFolder(tree.claraUid) + "/system";
    // Receives the record's number, which counts from 1: record 3 sits at list index 2, hence n -
    // 1 in the removal below.
    int n = 0;
    ArcRecord rec;
    ASSERT_TRUE(RecordFile::FindArcDirRecord(srv, system, n, rec, false, trashOf(tree.claraUid)));
    const QString file = RecordFile::arcDirPath(system, false);
    auto records = RecordsAt(file);
    ASSERT_OK(records);
    records->removeAt(n - 1);
    ASSERT_OK(RecordFile::replace(file, *records));
    ASSERT_TRUE(QDir(trashOf(tree.claraUid)).removeRecursively());
    // Record and folder were changed directly on disk, so the server is told about both paths
    // before the lookup below confirms the archive is gone.
    srv.Invalidate(system);
    srv.Invalidate(trashOf(tree.claraUid));
    ASSERT_FALSE(srv.GetArchive(trashOf(tree.claraUid)).has_value());
    // The file pane is active: the all-users walk does not need an archive pane.
    CopyMoveRequest request;
    request.activeView = 2;
    trashWorker().CleanUserTrash(request, true, false);
    EXPECT_EQ(lastBox(), "2 Papierkörbe geleert");
    EXPECT_EQ(ui.calls().last().title, "Papierkorb leeren");
    EXPECT_EQ(count(trashOf(tree.adminUid)), 0);
    EXPECT_EQ(count(trashOf(tree.berndUid)), 0);
}

TEST_F(Trash, SelectedUsersOnlyUserArchivesAndTheWord)
{
    // An ordinary archive below Bernd's folder: two entries are selected but only one is a user
    // archive, so the count is 1 and the box uses the singular.
    const QString other = make(archive(userFolder(tree.berndUid)), "Privat");
    ui.answerMsgBox(VbMsg::Yes, "Papierkörbe der markierten Benutzer");
    trashWorker().AskCleanTrash(selectUsers({userFolder(tree.berndUid), other}));
    EXPECT_EQ(ui.calls().first().style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);
    EXPECT_EQ(lastBox(), "1 Papierkorb geleert");
    EXPECT_EQ(ctx.op.ReportProfile.Archives, 1);
    EXPECT_EQ(count(trashOf(tree.berndUid)), 0);
    EXPECT_EQ(count(trashOf(tree.adminUid)), 2);

    // Forgets the first run's boxes, so that the final size of 1 means the question alone, with no
    // result box after No.
    ui.clear();
    ui.answerMsgBox(VbMsg::No);
    trashWorker().AskCleanTrash(selectUsers({userFolder(tree.adminUid)}));
    EXPECT_EQ(count(trashOf(tree.adminUid)), 2);
    EXPECT_EQ(ui.calls().size(), 1);
}

TEST_F(Trash, APaneOutsideTheUsersRootIsRefusedNamingItsFolder)
{
    ctx.session.LeftArchive = archive(common());
    trashWorker().CleanUserTrash(selectUsers({userFolder(tree.adminUid)}), false, false);
    EXPECT_EQ(lastBox(), "Das angewählte Archiv liegt nicht im User-Root-Archiv ("
                             + NormalizeUncPath(archive(common()).ArchiveID().value()) + ")");
    EXPECT_EQ(ui.calls().last().title, "Fehler");
    EXPECT_EQ(count(trashOf(tree.adminUid)), 2);
    EXPECT_TRUE(logLines().isEmpty());

    // A pane archive gone meanwhile gets the same box; the log says what the object API answered.
    const QString gone = make(archive(userFolder(tree.berndUid)), "Weg");
    // The pane must take the archive before it is deleted; afterwards there would be nothing left
    // to fetch.
    ctx.session.LeftArchive = archive(gone);
    ASSERT_OK(archive(gone).Delete());
    trashWorker().CleanUserTrash(selectUsers({userFolder(tree.berndUid)}), false, false);
    EXPECT_TRUE(lastBox().startsWith("Das angewählte Archiv liegt nicht im User-Root-Archiv ("));
    // The refusal above logged nothing, so this single line belongs to the deleted archive.
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains("1001")) << logLines()[0].toStdString();
    EXPECT_EQ(count(trashOf(tree.berndUid)), 2);
}

TEST_F(Trash, EveryKindOfTheMaskGoesWhateverThePanesShow)
{
    DvArchive t = archive(trashOf(tree.adminUid));
    for (int kind : {DvKind::Fax, DvKind::Voice, DvKind::Address, DvKind::Task}) {
        auto it = t.NewItem(kind);
        ASSERT_OK(it);
        ASSERT_OK(it->SetSubject("k" + QString::number(kind)));
        ASSERT_OK(it->Save());
    }
    // 0x4 shares no bit with the mask 0x301FB counted below, whose low byte FB is 1111 1011, so
    // the pane filter and the cleaned kinds cannot be confused.
    ctx.settings.DvItemFilter = 0x4;
    trashWorker().CleanUserTrash(selectUsers({userFolder(tree.adminUid)}), false, false);
    EXPECT_EQ(count(trashOf(tree.adminUid), 0x301FB), 0);
}

TEST_F(Trash, FileLevelRemovesReadOnlyFilesAndKeepsSubFolders)
{
    const QString folder = trashOf(tree.adminUid);
    const QString readOnly = folder + "/fest.txt";
    QFile f(readOnly);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Write access is dropped only after the content is written and closed. On Windows a read-only
    // file cannot be deleted until that attribute is cleared.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    ASSERT_TRUE(QDir(folder).mkdir("unter"));
    ASSERT_TRUE(QFile(folder + "/unter/bleibt.txt").open(QIODevice::WriteOnly));
    // A trash folder that is a link to somewhere else is not emptied on file level.
    QTemporaryDir outside;
    QFile(outside.path() + "/fremd.txt").open(QIODevice::WriteOnly);
    const QString berndTrash = trashOf(tree.berndUid);
    // The real folder has to go first, because a link cannot be created under a name that is
    // already taken.
    ASSERT_TRUE(QDir(berndTrash).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), berndTrash));

    CopyMoveRequest request;
    trashWorker().CleanUserTrash(request, true, true);
    EXPECT_FALSE(QFileInfo::exists(readOnly));
    EXPECT_TRUE(QFileInfo::exists(folder + "/unter/bleibt.txt"));
    // Lists only files directly in the folder, so the kept subfolder and its content do not count
    // here.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/fremd.txt"));
}

TEST_F(Trash, NeedsTheAdministrator)
{
    // With these rights the all-users run ends silently: both mails stay and no box appears.
    ctx.session.UserRights = 0x1000;
    trashWorker().CleanUserTrash(CopyMoveRequest{}, true, false);
    EXPECT_EQ(count(trashOf(tree.adminUid)), 2);
    EXPECT_TRUE(ui.calls().isEmpty());
}

} // namespace

/*
 * Checks DeleteSelection on a small archive tree, looking separately at mails, archive records and
 * folders on disk, since the options let one go while another stays. SetUp builds the tree; a test
 * then sets options in ctx, passes a CopyMoveRequest to the fixture's worker and compares counts,
 * child names, progress counters or log lines. Message boxes are answered in advance through ui,
 * and DeleteHooks let a test watch or interrupt single mail deletions. A CancelRequested left in
 * ctx.op by one run is cleared by hand before the next.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "operations/deletion.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "qstring_print.h"

namespace {

// 0x301FB does not contain bit 0x200, so the result is 0x303FB: the added bit hides faxes, and
// counting with plain 0x301FB still shows them.
constexpr quint32 FaxHidden = 0x301FB | 0x200;

/**
 * common/Quelle (3 mails) with Quelle/Unter (2 mails) and an empty common/Ziel; the left pane
 * shows common; the session is an administrator with the archive right.
 */
struct Deletion : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        ctx.options.mailArchive.CopyLinkedArcs = false;
        DvArchive c = archive(common());
        quelle = make(c, "Quelle");
        unter = make(archive(quelle), "Unter");
        ziel = make(c, "Ziel");
        DvArchive q = archive(quelle), u = archive(unter);
        ASSERT_OK(DemoBuilder::addMails(q, 3));
        // Starting at 10 keeps the subjects apart: Bestellung 11 can come from Unter but not from
        // Quelle.
        ASSERT_OK(DemoBuilder::addMails(u, 2, 10));
        ctx.session.LeftArchive = c;
    }

    /** One selected archive of the left pane. */
    CopyMoveRequest selectArchive(const QString& id, const QString& caption = "Quelle", bool link = false)
    {
        CopyMoveRequest r;
        // An archive row has kind 2 and the archive's ID as its tag; message rows in the tests
        // below have kind 3 and a tag made of R and the item number. The last value marks the row
        // as selected.
        r.items = {{2, id, link, caption, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    QString quelle, unter, ziel;
};

/** A DvItem::Delete that records the subjects in the order they go. */
DeleteHooks recording(QStringList& subjects)
{
    DeleteHooks h;
    // The list is captured by reference, so it has to outlive the worker that holds these hooks.
    h.deleteItem = [&subjects](DvItem& item) {
        subjects << item.Subject().value_or(QString());
        return item.Delete();
    };
    return h;
}

} // namespace

TEST_F(Deletion, SelectedMessagesGoFromTheBottomUpAndOnlyAWalkCountsThem)
{
    auto tags = [&](const QString& id) {
        QStringList t;
        const auto items = archive(id).Items();
        for (qint64 n : items->numbers())
            t << "R" + QString::number(n);
        return t;
    };
    // One selected message: deleted without touching the progress counters.
    ctx.session.LeftArchive = archive(unter);
    // A tag such as R5 names no archive, so LeftArchive must already be the archive the rows
    // belong to.
    const QStringList inUnter = tags(unter);
    CopyMoveRequest one;
    one.items = {{3, inUnter[0], false, "m", false}, {3, inUnter[1], false, "m", true}};
    one.currentItem = 1;
    one.selectedItemCount = 1;
    QStringList gone;
    deleteWorker(recordingPanes(recording(gone))).DeleteSelection(one);
    EXPECT_EQ(gone, QStringList{"Bestellung 11"});
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 0);

    // Several: from the bottom of the list up, and the walk ends with the last counted item.
    ctx.session.LeftArchive = archive(quelle);
    const QStringList inQuelle = tags(quelle);
    CopyMoveRequest walk;
    for (const QString& tag : inQuelle)
        walk.items.append({3, tag, false, "m", true});
    // Three rows are marked but the count says two: from the bottom Bestellung 2 and Bestellung 1
    // go, then the count is used up and one mail stays.
    walk.selectedItemCount = 2;
    gone.clear();
    deleteWorker(recordingPanes(recording(gone))).DeleteSelection(walk);
    EXPECT_EQ(gone, QStringList({"Bestellung 2", "Bestellung 1"}));
    EXPECT_EQ(count(quelle), 1);
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 2);
    EXPECT_EQ(paneCalls, QStringList({"RefreshActiveView()", "RefreshActiveView()"}));
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(Deletion, ArchivesGoWithTheStructureOptionAndTheRightOnly)
{
    struct Row
    {
        const char* name;
        qint32 rights;
        bool deleteArchives;
        bool archivesStay;
        int messagesLeft;
    };
    // The third row lacks 0x1000 in the rights. That stops the whole deletion, mails included, so
    // all 5 stay although the option is on.
    const Row rows[] = {
        {"structure", 0x10 | 0x1000, true, false, 0},
        {"contents only", 0x10 | 0x1000, false, true, 0},
        {"without the archive right", 0x10, true, true, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A tree of its own for each row, because archives that stay would otherwise mix into the
        // next row's counts.
        const QString top = make(archive(common()), row.name);
        const QString sub = make(archive(top), "Unter");
        mails(top, 3, 0);
        mails(sub, 2, 10);
        ctx.session.UserRights = row.rights;
        ctx.options.copyMove.CopyDelArcs = row.deleteArchives;
        deleteWorker().DeleteSelection(selectArchive(top, row.name));
        EXPECT_EQ(QDir(top).exists(), row.archivesStay);
        EXPECT_EQ(QDir(sub).exists(), row.archivesStay);
        EXPECT_EQ(children(common()).contains(row.name), row.archivesStay);
        // The window's lines are throttled; the count of deleted messages is not.
        EXPECT_EQ(ctx.op.ProgressMessagesDone, 5 - row.messagesLeft);
        if (row.archivesStay) {
            EXPECT_EQ(count(top) + count(sub), row.messagesLeft);
        }
    }
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(Deletion, PhysicalEraseRemovesTheFolderTreeButNeverFollowsASymlinkOut)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile keep(outside.path() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QFile::link(outside.path(), unter + "/out"));
    // A folder without an archive record; it has to go with the tree as well.
    ASSERT_TRUE(QDir().mkpath(quelle + "/kein Archiv"));
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.DeletePhysErase = true;

    deleteWorker().DeleteSelection(selectArchive(quelle));

    EXPECT_FALSE(QFileInfo::exists(quelle));
    EXPECT_FALSE(children(common()).contains("Quelle"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
    // Quelle is erased as one unit: Unter is not counted as a second archive, nor are the 5 mails
    // counted.
    EXPECT_EQ(ctx.op.ProgressArchivesDone, 1);
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 0);
    EXPECT_TRUE(QDir(ziel).exists());
}

TEST_F(Deletion, AFilterHidingFaxesKeepsThemAndTheirArchiveAlsoAgainstErase)
{
    DvArchive u = archive(unter);
    auto fax = u.NewItem(DvKind::Fax);
    ASSERT_OK(fax);
    ASSERT_OK(fax->SetSubject("Fax"));
    ASSERT_OK(fax->Save());
    ctx.settings.DvItemFilter = qint32(FaxHidden);
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.DeletePhysErase = true; // ignored while a filter is on

    deleteWorker().DeleteSelection(selectArchive(quelle));

    // Counted with 0x301FB, which shows faxes: the five mails are gone, the fax remains, and so
    // Unter and Quelle above it must remain too.
    EXPECT_EQ(count(unter, 0x301FB), 1);
    EXPECT_EQ(archive(unter).Items(0x301FB)->Item(0)->Subject().value(), "Fax");
    EXPECT_EQ(count(quelle, 0x301FB), 0);
    EXPECT_EQ(children(quelle), QStringList{"Unter"});
    EXPECT_TRUE(children(common()).contains("Quelle"));
}

TEST_F(Deletion, RecordsPointingAtTheParentOrASiblingGetTheBoxAndStayUntouched)
{
    const QString sibling = make(archive(common()), "QuelleAlt");
    // QuelleAlt begins with the full path of Quelle, so a comparison by text prefix alone would
    // take the sibling for part of the tree.
    ASSERT_TRUE(sibling.startsWith(quelle));
    const QString inSibling = make(archive(sibling), "X");
    mails(inSibling, 1, 20);
    // Quelle lists the sibling's X as its own; common lists a second record naming common itself.
    addRecord(quelle, sibling, inSibling, "Fremd");
    addRecord(common(), archive(common()).Parent()->ArchiveID().value(), common(), "Selbst");
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.DeletePhysErase = true;

    // The selected record names the pane's own archive: the box, and common stays whole, erase or not.
    ui.answerMsgBox(VbMsg::OK, "enthält die zirkulare Referenz \"Selbst\"");
    deleteWorker().DeleteSelection(selectArchive(common(), "Selbst"));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().last().title, "Zirkulare Referenz");
    EXPECT_EQ(count(quelle), 3);
    EXPECT_EQ(count(unter), 2);

    // Walking Quelle meets the sibling's record: Cancel stops the deletion, Quelle stays.
    ctx.options.copyMove.DeletePhysErase = false;
    ui.clear();
    ui.answerMsgBox(VbMsg::Cancel, "Bitte entfernen sie diese mit der Funktion \"Zirkulare Archiveinträge entfernen\"");
    deleteWorker().DeleteSelection(selectArchive(quelle));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_TRUE(ctx.op.CancelRequested);
    EXPECT_TRUE(QDir(quelle).exists());
    EXPECT_FALSE(QDir(unter).exists());
    // Cancel does not bring anything back: the 3 mails and Unter went before the walk reached the
    // foreign record.
    EXPECT_EQ(count(quelle), 0);

    // OK passes over it; either way the sibling's tree is untouched.
    ctx.op.CancelRequested = false;
    ui.clear();
    ui.answerMsgBox(VbMsg::OK, "zirkulare Referenz \"Fremd\"");
    deleteWorker().DeleteSelection(selectArchive(quelle));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(count(inSibling), 1);
    EXPECT_EQ(children(sibling), QStringList{"X"});
}

TEST_F(Deletion, LinksLoseOnlyTheirRecordUnlessFollowedAndALinkToAnAncestorEndsWithOneLogLine)
{
    mails(ziel, 2, 30);
    struct Row
    {
        const char* name;
        bool deleteArchives;
        bool followLinks;
        bool recordStays;
        int targetMessages;
    };
    // Followed without the structure option, the link leads to Ziel's 2 mails, which go, while the
    // record stays. Not followed, the record goes and the mails stay.
    const Row rows[] = {
        {"not followed, contents only", false, false, false, 2},
        {"not followed, structure", true, false, false, 2},
        {"followed, contents only", false, true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.options.copyMove.CopyDelArcs = row.deleteArchives;
        ctx.options.mailArchive.CopyLinkedArcs = row.followLinks;
        if (!children(common()).contains("Zum Ziel"))
            ASSERT_OK(DemoBuilder::addLink(srv, common(), ziel, "Zum Ziel"));
        deleteWorker().DeleteSelection(selectArchive(ziel, "Zum Ziel", true));
        EXPECT_EQ(children(common()).contains("Zum Ziel"), row.recordStays);
        EXPECT_TRUE(QDir(ziel).exists());
        EXPECT_EQ(count(ziel), row.targetMessages);
        // Refills Ziel to 2 mails: nothing to add after the first two rows, 2 after the third.
        mails(ziel, 2 - count(ziel), 40);
    }
    EXPECT_TRUE(logLines().isEmpty());

    // A link inside Quelle back to common: followed, it would delete the walk's own holder.
    ASSERT_OK(DemoBuilder::addLink(srv, unter, common(), "Nach oben"));
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.mailArchive.CopyLinkedArcs = true;
    deleteWorker().DeleteSelection(selectArchive(quelle));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(DeleteText::LinkCycle.toString())) << lines[0].toStdString();
    // Had the walk gone through the link into common, Ziel's 2 mails would be gone as well.
    EXPECT_EQ(count(ziel), 2);
    EXPECT_TRUE(children(common()).contains("Ziel"));
    EXPECT_FALSE(QDir(quelle).exists()); // the link record went with its holder
}

TEST_F(Deletion, CancelDeepInTheTreeDeletesNoArchiveAboveIt)
{
    ctx.options.copyMove.CopyDelArcs = true;
    DeleteHooks h;
    // Quelle's 3 mails go before its sub-archives. In Unter Bestellung 11 is at the bottom and
    // goes first; the hook raises the flag and still deletes it, so the walk stops with one mail
    // left.
    h.deleteItem = [this](DvItem& item) {
        if (item.Subject().value_or(QString()) == "Bestellung 11")
            ctx.op.CancelRequested = true; // Abbrechen while Unter is being emptied
        return item.Delete();
    };
    deleteWorker(h).DeleteSelection(selectArchive(quelle));
    EXPECT_EQ(count(quelle), 0);
    EXPECT_EQ(count(unter), 1);
    EXPECT_TRUE(QDir(unter).exists());
    EXPECT_TRUE(QDir(quelle).exists());
    // Unter still holds a mail, so neither it nor Quelle above may be counted or removed.
    EXPECT_EQ(ctx.op.ProgressArchivesDone, 0);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("Abbruch durch Benutzer"));
}

/*
 * Exercises renaming from the file pane (RenameFSViewItem) and from the archive panes
 * (RenameMOXViewItem) on a demo archive tree with real files. Each call gets the session context,
 * a row key and tag, and the new name. It returns a RenameOutcome saying whether the edited label
 * is dropped and, if not, how the pane refreshes. Answers to message boxes are queued in
 * ScriptedUi before the call that asks, and ui.done() is checked afterwards. Results are read back
 * from disk or from the archives, so an outcome that merely claims success does not pass.
 */
#include "common/appcontext.h"
#include "dvhost/dvrules.h"
#include "panes/rename.h"
#include "platform/fs/attributes.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "panes/paneoptions.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened yields "<missing>", so one comparison covers both existence and
// contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper; the calling test
// goes on after a failure.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Points the session at a temporary "files" folder inside the demo tree. UserRights 0x10 lets the
// renames through; WithheldRightsRenameNothing adds single bits to it to block them.
struct Rename : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10;
        ctx.ui = &ui;
        // The trailing slash matters, because the tests append file names to folder directly.
        folder = m_tmp.path() + u"/files/"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        ctx.session.FileViewPath = folder;
        ctx.options.panes->MailArcFilesHidden = true;
    }

    AppContext ctx;
    ScriptedUi ui;
    QString folder;
};

} // namespace

TEST_F(Rename, FileOverAnotherAsksAndNeverLosesEitherFile)
{
    using After = RenameOutcome::After;
    struct Case
    {
        const char* name;
        const char* typed;
        std::optional<int> answer; // the overwrite question, when it is asked
        bool replaceFails;
        bool readOnlyTarget;
        const char* sourceAfter; // contents afterwards, "<missing>" for gone
        const char* targetAfter;
        bool dropLabel;
    } cases[] = {
        {"No keeps both", "b.txt", VbMsg::No, false, false, "A", "B", true},
        {"Cancel keeps both", "b.txt", VbMsg::Cancel, false, false, "A", "B", true},
        {"Yes replaces", "b.txt", VbMsg::Yes, false, false, "<missing>", "A", false},
        {"a failing replace keeps both", "b.txt", VbMsg::Yes, true, false, "A", "B", false},
        {"a read-only target stays", "b.txt", VbMsg::Yes, false, true, "A", "B", false},
        {"the same name asks nothing", "a.txt", std::nullopt, false, false, "A", "A", false},
        {"a free name", "c.txt", std::nullopt, false, false, "<missing>", "A", false},
        {"a separator renames nothing", "../c.txt", std::nullopt, false, false, "A", "<missing>", false},
        {"an empty name renames nothing", "", std::nullopt, false, false, "A", "<missing>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts with exactly a.txt holding "A" and b.txt holding "B". Without the
        // clean-up, a c.txt left by "a free name" would spoil the later cases that expect it to be
        // missing.
        for (const QString& n : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + n);
        // This c.txt would lie one level above the folder, where "../c.txt" points, so the sweep
        // above does not reach it.
        QFile::remove(m_tmp.path() + u"/c.txt"_s);
        writeFile(folder + u"a.txt"_s, "A");
        writeFile(folder + u"b.txt"_s, "B");
        // The target must survive even though the user answers Yes. The attribute is cleared again
        // at the end of the round so that the next one can delete and rewrite b.txt.
        if (c.readOnlyTarget) {
            ASSERT_TRUE(Attributes::set(folder + u"b.txt"_s, Attributes::ReadOnly));
        }
        // An answer is queued only for cases that should ask; the ui.done() check below ties the
        // queue to what was really asked.
        if (c.answer)
            ui.answerMsgBox(*c.answer, u"b.txt\r\nexistiert bereits. Überschreiben ?"_s);
        const QString typed = QString::fromUtf8(c.typed);
        // Stands in for the step that replaces the target. The failing variant returns before
        // touching either file, so both contents must still be there; the other uses rename(),
        // which on POSIX swaps in the new file in a single step.
        const ReplaceFileFn replace = [&](const QString& s, const QString& d) -> DvResult<void> {
            if (c.replaceFails)
                return fail(70, u"Zugriff verweigert"_s);
            if (::rename(QFile::encodeName(s).constData(), QFile::encodeName(d).constData()) != 0)
                return fail(75, u"Fehler"_s);
            return {};
        };
        const RenameOutcome out = RenameFSViewItem(ctx, u"a.txt"_s, u"T3I4"_s, typed, replace);
        EXPECT_EQ(out.dropLabel, c.dropLabel);
        EXPECT_EQ(readAll(folder + u"a.txt"_s), QByteArray(c.sourceAfter));
        // For the two rejected names the check looks at c.txt inside the folder, since folder plus
        // an empty name would be the directory itself. The place "../c.txt" points to is checked
        // separately below.
        const QString target = typed == u"../c.txt" || typed.isEmpty() ? folder + u"c.txt"_s : folder + typed;
        EXPECT_EQ(readAll(target), QByteArray(c.targetAfter));
        if (typed == u"../c.txt") {
            EXPECT_FALSE(QFile::exists(m_tmp.path() + u"/c.txt"_s));
        }
        // A kept label asks for the file list to be read again even when nothing was renamed, as
        // after a failed replace or a rejected name.
        if (!c.dropLabel) {
            EXPECT_EQ(out.after, After::ReadFilesSelectFiles);
        }
        if (c.answer) {
            // The second of the three buttons is No, so pressing Enter by mistake keeps both
            // files.
            EXPECT_EQ(ui.calls().last().style, VbMsg::YesNoCancel | VbMsg::Question | VbMsg::DefaultButton2);
        }
        EXPECT_TRUE(ui.done());
        ui.clear();
        (void)Attributes::set(folder + u"b.txt"_s, 0);
    }
    // Without a seam the file system's replacing rename does it.
    writeFile(folder + u"a.txt"_s, "A");
    writeFile(folder + u"b.txt"_s, "B");
    ui.answerMsgBox(VbMsg::Yes);
    EXPECT_FALSE(RenameFSViewItem(ctx, u"a.txt"_s, u"T3I4"_s, u"b.txt"_s).dropLabel);
    EXPECT_EQ(readAll(folder + u"b.txt"_s), QByteArray("A"));
    EXPECT_FALSE(QFile::exists(folder + u"a.txt"_s));
    EXPECT_TRUE(ui.done());
}

TEST_F(Rename, FoldersOfTheArchiveTreeAskFirst)
{
    ASSERT_TRUE(QDir().mkpath(folder + u"Alt"_s));
    ASSERT_TRUE(QDir().mkpath(folder + u"Belegt"_s));
    // A folder's key is its full path with a trailing slash, and newKey has the same form:
    // ".../Alt/" becomes ".../Neu/". No answer is queued, because a plain folder is renamed
    // without a question.
    RenameOutcome out = RenameFSViewItem(ctx, folder + u"Alt/"_s, u"T2I4"_s, u"Neu"_s);
    EXPECT_FALSE(out.dropLabel);
    EXPECT_EQ(out.newKey, folder + u"Neu/"_s);
    EXPECT_TRUE(QDir(folder + u"Neu"_s).exists());

    ui.answerMsgBox(VbMsg::OK, u"Unzulässiger Verzeichnisname oder ein gleichnamiges Verzeichnis existiert bereits."_s);
    out = RenameFSViewItem(ctx, folder + u"Neu/"_s, u"T2I4"_s, u"Belegt"_s);
    // After a refused rename newKey is the old key, so the caller can use it in either case.
    EXPECT_EQ(out.newKey, folder + u"Neu/"_s);
    EXPECT_TRUE(QDir(folder + u"Neu"_s).exists());
    EXPECT_EQ(ui.calls().last().title, u"Fehler"_s);

    // An archive folder of the tree: the question names the archive; No renames nothing.
    ctx.session.FileViewPath = common() + u"/"_s;
    // Only No is tried here, so the demo folder stays in place and its archive can still be opened
    // for the check of the question's text.
    ui.answerMsgBox(VbMsg::No, u"in das MOX integriert. Trotzdem umbenennen ?"_s);
    out = RenameFSViewItem(ctx, tree.vertrieb + u"/"_s, u"T2I4"_s, u"Verkauf"_s);
    EXPECT_TRUE(out.dropLabel);
    EXPECT_TRUE(QDir(tree.vertrieb).exists());
    EXPECT_TRUE(ui.calls().last().text.contains(archive(tree.vertrieb).FullPath().value()));
    EXPECT_EQ(ui.calls().last().style, VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2);

    // The parent row returns without a question and reports dropLabel false, whereas the "[..]"
    // row of an archive pane reports true.
    EXPECT_FALSE(RenameFSViewItem(ctx, u".."_s, u"T1I0"_s, u"x"_s).dropLabel);
    EXPECT_TRUE(ui.done());
}

TEST_F(Rename, ArchivePaneEntries)
{
    using After = RenameOutcome::After;
    ctx.session.LeftArchive = archive(tree.adminIn);
    auto items = ctx.session.LeftArchive.Items();
    ASSERT_OK(items);
    ASSERT_GT(items->Count(), 0);
    // The record number is taken from the archive rather than assumed. The tag is "R" plus that
    // number, so record 7 would be "R7".
    const qint32 record = qint32(items->numbers().first());
    const QString tag = u"R"_s + QString::number(record);

    RenameOutcome out = RenameMOXViewItem(ctx, true, u"T3I8"_s, tag, u"alt"_s, u"Neuer Betreff"_s);
    EXPECT_FALSE(out.dropLabel);
    EXPECT_EQ(out.after, After::RefreshSelectPattern);
    EXPECT_EQ(ctx.session.LeftArchive.GetItem(record)->Subject().value(), u"Neuer Betreff"_s);

    // The name has 38 characters and rules keep 30, which leaves "Eine Regel mit einem sehr lang".
    // The outcome carries the shortened name, so the label can show what was stored.
    const QString longName = u"Eine Regel mit einem sehr langen Namen"_s;
    // For a rule the number in the tag is its index in Rules(), so "R0" is Item(0), not a record
    // number.
    out = RenameMOXViewItem(ctx, true, u"T4I16"_s, u"R0"_s, u"r"_s, longName);
    EXPECT_EQ(out.name, longName.left(30));
    EXPECT_EQ(ctx.session.LeftArchive.Rules()->Item(0)->Name().value(), longName.left(30));

    ctx.session.RightArchive = archive(common());
    // The flag false selects the right pane, and the tag of an archive row is its ArchiveID. Only
    // the display name changes: the archive still opens under the same ID afterwards.
    out = RenameMOXViewItem(ctx, false, u"T2I8A"_s, tree.vertrieb, u"Vertrieb"_s, u"Verkauf"_s);
    EXPECT_EQ(out.after, After::RefreshSelectText);
    EXPECT_EQ(archive(tree.vertrieb).DisplayName().value(), u"Verkauf"_s);

    // The "[..]" row is never renamed.
    EXPECT_TRUE(RenameMOXViewItem(ctx, true, u"T1I0"_s, u".."_s, u"[..]"_s, u"x"_s).dropLabel);
}

TEST_F(Rename, LinksChangeOnlyTheParentsRecord)
{
    ASSERT_OK(DemoBuilder::addLink(srv, tree.vertrieb, tree.adminIn, u"Zum Eingang"_s));
    // Invalidate comes between adding the link and opening the archive, so that LeftArchive
    // reflects the new record.
    srv.Invalidate(tree.vertrieb);
    ctx.session.LeftArchive = archive(tree.vertrieb);
    // The target's own name is taken before the rename, because renaming a link must leave the
    // archive it points to alone.
    const QString targetName = archive(tree.adminIn).DisplayName().value();
    RecordingErrorLog log;
    const RenameOutcome out =
        RenameMOXViewItem(ctx, true, u"T2I8S"_s, tree.adminIn, u"Zum Eingang"_s, u"Posteingang"_s);
    EXPECT_FALSE(out.dropLabel);
    EXPECT_TRUE(QFile::exists(tree.vertrieb + u"/archivedir.bak"_s));
    EXPECT_EQ(archive(tree.adminIn).DisplayName().value(), targetName);
    EXPECT_EQ(log.count(), 0);
    // The raw bytes of the parent's archive.dir are searched. Both names are plain ASCII, so the
    // encoding of umlauts cannot affect the result.
    const QByteArray dir = readAll(tree.vertrieb + u"/archive.dir"_s);
    EXPECT_TRUE(dir.contains("Posteingang"));
    EXPECT_FALSE(dir.contains("Zum Eingang"));

    // A link whose record is gone: logged, nothing renamed.
    RenameMOXViewItem(ctx, true, u"T2I8S"_s, tree.adminIn, u"Gibt es nicht"_s, u"X"_s);
    // ASSERT stops the test here if nothing was logged, since the next line reads entries[0].
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, u"Record für "_s + tree.vertrieb + u" in archive.dir nicht gefunden"_s);
}

TEST_F(Rename, WithheldRightsRenameNothing)
{
    ctx.session.LeftArchive = archive(tree.adminIn);
    // Subject, rule name and record number are read before any attempt and compared after the
    // loop, so a change made by any of the cases would show.
    const qint32 record = qint32(ctx.session.LeftArchive.Items()->numbers().first());
    const QString subject = ctx.session.LeftArchive.GetItem(record)->Subject().value();
    const QString rule = ctx.session.LeftArchive.Rules()->Item(0)->Name().value();
    ctx.session.RightArchive = archive(common());
    // Each case adds one bit to the 0x10 that otherwise allows renaming: 0x200 blocks messages,
    // archives and links, 0x2000 blocks rules.
    struct Case
    {
        const char* name;
        qint32 rights;
        const char* key;
        QString tag;
    } cases[] = {
        {"message, 0x200", 0x210, "T3I8", u"R"_s + QString::number(record)},
        {"archive, 0x200", 0x210, "T2I8A", tree.vertrieb},
        {"link, 0x200", 0x210, "T2I8S", tree.vertrieb},
        {"rule, 0x2000", 0x2010, "T4I8", u"R0"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.session.UserRights = c.rights;
        // The digit after "T" picks the pane: "T2I8A" and "T2I8S" go to the right one, which shows
        // common(), while "T3I8" and "T4I8" go to the left one with the message and the rule.
        const bool left = QByteArray(c.key)[1] != '2';
        EXPECT_TRUE(
            RenameMOXViewItem(ctx, left, QString::fromUtf8(c.key), c.tag, u"Vertrieb"_s, u"Anders"_s).dropLabel);
    }
    EXPECT_EQ(ctx.session.LeftArchive.GetItem(record)->Subject().value(), subject);
    EXPECT_EQ(ctx.session.LeftArchive.Rules()->Item(0)->Name().value(), rule);
    EXPECT_EQ(archive(tree.vertrieb).DisplayName().value(), u"Vertrieb"_s);
}

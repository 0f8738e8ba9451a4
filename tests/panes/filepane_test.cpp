/*
 * Exercises the file pane's reader and its message opener against real temporary folders. The
 * reader tests fill one flat table in two steps, folders and then files, and check entries by slot
 * offset, so a file read builds on the folder read before it. The opener tests take mail tags from
 * the demo inbox, have the messages written to a work folder, and compare the returned paths and
 * Subject lines with the document calls the scripted UI recorded. The last test covers the file
 * replacement by itself.
 */
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvhost.h"
#include "dvresult_assert.h"
#include "pane_demo_fixture.h"
#include "panes/fsreader.h"
#include "panes/openentry.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/fserror.h"
#include "platform/ui/scriptedui.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace PaneEntry;

namespace {

// Without a second argument the file gets one byte, so its size is 1 and not 0. The ASSERT returns
// only from this helper: after a failed open the calling test goes on without the file. The bytes
// are flushed when f goes out of scope.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects one slot from each entry of the given kind, in table order. The table is a flat run of
// slots, so b moves by whole entries: 0, 4, 8 and so on, the same offsets that GetFirstFSFileIndex
// and the tags use.
QStringList column(const FSPaneTable& t, int kind, int slot = FSCaption)
{
    QStringList out;
    for (qint32 b = 0; b < t.size(); b += kFSWidth)
        if (t.GetFSEntryType(b) == kind)
            out << t.slot(b, slot).toString();
    return out;
}

// Keeps the order of the calls and leaves out other kinds, so message boxes do not disturb a
// comparison.
QStringList openedDocuments(const ScriptedUi& ui)
{
    QStringList out;
    for (const auto& c : ui.calls())
        if (c.kind == ScriptedUi::Kind::OpenDocument)
            out << c.text;
    return out;
}

} // namespace

TEST(FileReader, BlocksParentEntryAndOrder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/liste");
    QDir().mkpath(dir + QStringLiteral("/b-ordner"));
    QDir().mkpath(dir + QStringLiteral("/A-ordner"));
    QDir().mkpath(dir + QStringLiteral("/.versteckt"));
    touch(dir + QStringLiteral("/zwei.txt"), "12");
    touch(dir + QStringLiteral("/Eins.txt"), "1");
    touch(dir + QStringLiteral("/.profil"), "123");

    FSPaneTable t;
    // The folder read comes first: it writes the parent entry and the folders, and the file block
    // goes behind them.
    FSReader::ReadFSFolders(t, dir, {});
    FSReader::ReadFSFiles(t, dir, {});
    EXPECT_EQ(t.slot(0, FSCaption).toString(), u" [..]");
    EXPECT_EQ(t.slot(0, FSDetail1).toString(), u"..");
    EXPECT_EQ(column(t, PaneEntry::DirEntry), (QStringList{u".versteckt"_qs, u"A-ordner"_qs, u"b-ordner"_qs}));
    // Index 1 is A-ordner because .versteckt sorts before it. A folder's second detail is its full
    // path with a closing slash.
    EXPECT_EQ(column(t, PaneEntry::DirEntry, FSDetail2).at(1), dir + QStringLiteral("/A-ordner/"));
    EXPECT_EQ(column(t, FileEntry), (QStringList{u".profil"_qs, u"Eins.txt"_qs, u"zwei.txt"_qs}));
    EXPECT_EQ(t.FSFolderCount, 3);
    EXPECT_EQ(t.FSFileCount, 3);
    // One parent entry and three folders take four slots each, so the files begin at 4 * 4 = 16.
    EXPECT_EQ(t.GetFirstFSFileIndex(), 16);
    EXPECT_EQ(t.FSListFolder, dir + QStringLiteral("/"));

    // A second read replaces the file block only, from a listing of its own: the folder read's
    // listing served the first file read and is not kept for later ones.
    touch(dir + QStringLiteral("/neu.txt"), "");
    // Key 3 is the size and false means descending: 3, 2, 1 and 0 bytes give .profil, zwei.txt,
    // Eins.txt, neu.txt.
    FSReadOptions bySize{3, false, true};
    FSReader::ReadFSFiles(t, dir, bySize);
    EXPECT_EQ(column(t, FileEntry), (QStringList{u".profil"_qs, u"zwei.txt"_qs, u"Eins.txt"_qs, u"neu.txt"_qs}));
    EXPECT_EQ(t.FSFolderCount, 3);
    // 1 parent + 3 folders + 4 files = 8 entries. Appending behind the old file block would give
    // 11.
    EXPECT_EQ(t.size(), 8 * kFSWidth);
    // Tags name where the reading first wrote the entry, before the sort.
    const QStringList tagList = column(t, FileEntry, FSDescriptor);
    const QSet<QString> tags(tagList.begin(), tagList.end());
    // Compared as a set because the size sort moved the entries away from the offsets in their
    // tags. Four files written from 16 on, four slots each, give 16, 20, 24 and 28.
    EXPECT_EQ(tags, (QSet<QString>{u"T3I16"_qs, u"T3I20"_qs, u"T3I24"_qs, u"T3I28"_qs}));

    FSPaneTable rootTable;
    FSReader::ReadFSFolders(rootTable, QStringLiteral("/"), {});
    EXPECT_NE(rootTable.GetFSEntryType(0), DirBackEntry);
    EXPECT_TRUE(FSReader::IsRootFolder(QStringLiteral("/")));
    EXPECT_FALSE(FSReader::IsRootFolder(dir));

    // Only the parent entry, then the first file at 4 with no gap.
    const QString flat = tmp.path() + QStringLiteral("/flach");
    QDir().mkpath(flat);
    touch(flat + QStringLiteral("/x"));
    FSPaneTable f;
    FSReader::ReadFSFolders(f, flat, {});
    FSReader::ReadFSFiles(f, flat, {});
    EXPECT_EQ(f.GetFirstFSFileIndex(), 4);
    // A file read of another folder never takes the folder read's listing.
    FSReader::ReadFSFolders(f, flat, {});
    FSReader::ReadFSFiles(f, dir, {});
    // flach holds one file and liste four, so a count of 1 would mean the wrong listing was used.
    EXPECT_EQ(f.FSFileCount, 4);
    EXPECT_EQ(f.slot(4, FSDescriptor).toString(), u"T3I4");
    EXPECT_EQ(FSReader::FileCountText(1), u"1 File");
    EXPECT_EQ(FSReader::FileCountText(0), u"0 Files");
}

// 3 GiB is 3,221,225,472 bytes, above the signed 32-bit limit of 2,147,483,647. Cut to 32 bits it
// would turn negative and sort before the 1500-byte file.
TEST(FileReader, SizesAreSixtyFourBit)
{
    QTemporaryDir tmp;
    const QString big = tmp.path() + QStringLiteral("/gross.bin");
    const int fd = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0); // sparse: no disk space used
    ::close(fd);
    touch(tmp.path() + QStringLiteral("/klein.bin"), QByteArray(1500, 'x'));
    FSPaneTable t;
    FSReader::ReadFSFolders(t, tmp.path(), {});
    FSReader::ReadFSFiles(t, tmp.path(), {3, true, true});
    EXPECT_EQ(column(t, FileEntry, FSDetail2), (QStringList{u"1.500"_qs, u"3.221.225.472"_qs}));
}

// Helper files disappear from the list when hiding is requested and the folder also has its
// descriptor. ReadFSFiles returns whether the descriptor was found, even with hiding off.
TEST(FileReader, MailArchiveHelperFilesHidden)
{
    QTemporaryDir tmp;
    const QStringList own{u"index2.html"_qs, u"INDEX3.html"_qs, u"MoxDeskRootArc.qvr"_qs, u"petrel.exe"_qs,
                          u"a.add"_qs,       u"b.SMTP"_qs,      u"MoxDeskSubArc"_qs};
    const QStringList shown{u"index.html"_qs, u"Eintrag.html"_qs};
    for (const QString& n : own + shown)
        touch(tmp.path() + u'/' + n);
    struct Row
    {
        bool hidden;
        bool descriptor;
        qsizetype files;
    } rows[] = {{true, true, 2}, {false, true, 9}, {true, false, 7}};
    // Of nine files seven are helpers, so hiding leaves 2 and no hiding leaves 9. The last row
    // deletes two helpers, and the other 7 all show because nothing is hidden without a
    // descriptor. That row has to stay last, as the files are not put back.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.files);
        if (!r.descriptor) {
            QFile::remove(tmp.path() + QStringLiteral("/MoxDeskRootArc.qvr"));
            QFile::remove(tmp.path() + QStringLiteral("/MoxDeskSubArc"));
        }
        FSPaneTable t;
        FSReader::ReadFSFolders(t, tmp.path(), {});
        EXPECT_EQ(FSReader::ReadFSFiles(t, tmp.path(), {1, true, r.hidden}), r.descriptor);
        EXPECT_EQ(t.FSFileCount, r.files);
        if (r.hidden && r.descriptor) {
            EXPECT_EQ(column(t, FileEntry), (QStringList{u"Eintrag.html"_qs, u"index.html"_qs}));
        }
    }
}

// The parent entry is written even if the folder cannot be listed; the file read then adds
// nothing.
TEST(FileReader, MissingFolderGivesOnlyTheParentEntry)
{
    FSPaneTable t;
    FSReader::ReadFSFolders(t, QStringLiteral("/no/such/folder"), {});
    FSReader::ReadFSFiles(t, QStringLiteral("/no/such/folder"), {});
    EXPECT_EQ(t.size(), kFSWidth);
    EXPECT_EQ(t.FSFileCount, 0);
}

namespace {

// Provides the demo inbox, the tags of its mails and an empty work folder. The fixed query answer
// keeps the tests independent of the file associations on the machine that runs them.
class OpenMessageTest : public PaneDemoFixture
{
protected:
    void SetUp() override
    {
        PaneDemoFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that method; without this check the
        // lines below would use a server that was not set up.
        if (HasFatalFailure())
            return;
        inbox = srv.GetArchive(tree.adminIn).value_or(DvArchive());
        work = m_tmp.path() + QStringLiteral("/work/");
        QDir().mkpath(work);
        auto items = inbox.Items();
        ASSERT_OK(items);
        // A tag is R plus the record number, the form OpenMessage is given. Rows that cannot be
        // loaded are passed over.
        for (int i = 0; i < items->Count(); ++i)
            if (auto row = items->Index(i); row && row->ItemKind == DvKind::EMail)
                mails << QStringLiteral("R%1").arg(row->RecordNumber);
        ASSERT_GE(mails.size(), 2);
        query = [](const QString&) { return QStringLiteral("mail.desktop"); };
    }

    // Gives an empty array both for a file that cannot be opened and for one without a Subject
    // line. Trimming removes the carriage return of mail line ends.
    QByteArray subjectLine(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Subject:"))
                return line.trimmed();
        return {};
    }

    DvArchive inbox;
    QString work;
    QStringList mails;
    ShellOpen::AssociationQuery query;
    ScriptedUi ui;
};

} // namespace

TEST_F(OpenMessageTest, TwoMailsLeaveOneTmpEmlWithTheSecond)
{
    const auto first = PaneOpen::OpenMessage(inbox, mails[0], work, ui, {}, query);
    ASSERT_TRUE(first.has_value());
    // Must be read before the second call, which puts its message into the same tmp.eml.
    const QByteArray firstSubject = subjectLine(*first);
    const auto second = PaneOpen::OpenMessage(inbox, mails[1], work, ui, {}, query);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, work + QStringLiteral("tmp.eml"));
    EXPECT_NE(subjectLine(*second), firstSubject);
    EXPECT_EQ(QDir(work).entryList(QDir::Files), QStringList{u"tmp.eml"_qs});
    EXPECT_EQ(openedDocuments(ui), (QStringList{*first, *second}));
}

TEST_F(OpenMessageTest, FailingReplaceOpensTheNewFileInPlace)
{
    ASSERT_TRUE(PaneOpen::OpenMessage(inbox, mails[0], work, ui, {}, query).has_value());
    const QByteArray before = subjectLine(work + QStringLiteral("tmp.eml"));
    // Stands in for the step that moves the new file onto tmp.eml, and fails without touching
    // either path.
    const auto refuse = [](const QString&, const QString&) -> DvResult<void> {
        return std::unexpected(FsError::make(70));
    };
    const auto opened = PaneOpen::OpenMessage(inbox, mails[1], work, ui, refuse, query);
    ASSERT_TRUE(opened.has_value());
    EXPECT_NE(*opened, work + QStringLiteral("tmp.eml"));
    EXPECT_NE(subjectLine(*opened), before); // the second message, never the first again
    EXPECT_EQ(subjectLine(work + QStringLiteral("tmp.eml")), before);
}

TEST_F(OpenMessageTest, UnconvertibleEntryLeavesTmpEml)
{
    ASSERT_TRUE(PaneOpen::OpenMessage(inbox, mails[0], work, ui, {}, query).has_value());
    const QByteArray before = subjectLine(work + QStringLiteral("tmp.eml"));
    // The first message has already opened a document, so the later check compares with this count
    // and not with zero.
    const int opened = int(openedDocuments(ui).size());
    for (const char* tag : {"R999999", "X1", ""}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(PaneOpen::OpenMessage(inbox, QString::fromLatin1(tag), work, ui, {}, query).has_value());
    }
    // An entry without the mail view (a fax) converts to nothing as well.
    auto items = inbox.Items();
    for (int i = 0; items && i < items->Count(); ++i)
        if (auto row = items->Index(i); row && row->ItemKind == DvKind::Fax) {
            EXPECT_FALSE(PaneOpen::OpenMessage(inbox, QStringLiteral("R%1").arg(row->RecordNumber), work, ui, {}, query)
                             .has_value());
        }
    EXPECT_EQ(subjectLine(work + QStringLiteral("tmp.eml")), before);
    EXPECT_EQ(int(openedDocuments(ui).size()), opened);
}

TEST(ReplaceFile, ReplacesInOneStepAndRefusesFolders)
{
    QTemporaryDir tmp;
    const QString a = tmp.path() + QStringLiteral("/a"), b = tmp.path() + QStringLiteral("/b");
    touch(a, "neu");
    touch(b, "alt");
    ASSERT_OK(FileSystem::ReplaceFile(a, b));
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "neu");
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(FileSystem::ReplaceFile(a, b).has_value()); // no source
    // The successful replace consumed a, so it is created again to show that a refused one leaves
    // its source in place.
    touch(a, "x");
    QDir().mkpath(tmp.path() + QStringLiteral("/ordner"));
    EXPECT_FALSE(FileSystem::ReplaceFile(a, tmp.path() + QStringLiteral("/ordner")).has_value());
    EXPECT_TRUE(QFile::exists(a));
}

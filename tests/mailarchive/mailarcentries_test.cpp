/*
 * Tests deleting and renaming one mail entry in an archive folder on disk, and writing the index
 * pages over a tree of such folders. A fixture builds a folder in a temporary directory, with
 * hand-made descriptors, pages and component files; a test then runs an operation and compares
 * file lists, bytes and logged errors with what it expects. Deleting and renaming accept function
 * seams, through which tests refuse single deletions, moves or writes to see what is kept or
 * undone. The index fixture moves the same folder below a root, so the inherited helpers go on
 * filling it.
 */
#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcentries.h"
#include "mailarchive/mailarcindex.h"
#include "platform/core/programfolders.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/fserror.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include "file_bytes.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;

namespace {

/** A sub-archive folder holding hand-made entries the way the writer lays them out. */
struct EntryFolder : ::testing::Test
{
    // Some tests remove the folder and call this again, so it must build everything from nothing;
    // the temporary directory stays the same.
    void SetUp() override
    {
        folder = dir.path() + "/Archiv";
        QDir().mkpath(folder);
        writeBytes(folder + "/MoxDeskSubArc.qvr",
                   MailArcDescriptorText(2, {"Vertrieb", "common/Vertrieb", "A1", "", ""}));
    }
    // Makes the parent folders first, so relative may name a subfolder that does not exist yet.
    void put(const QString& relative, const QByteArray& bytes = "x")
    {
        QDir().mkpath(QFileInfo(folder + '/' + relative).path());
        writeBytes(folder + '/' + relative, bytes);
    }
    void markData(const QString& sub) { writeBytes(folder + '/' + sub + "/MoxDeskDataArc.qvr", "data"); }

    /** Anfrage_inf.htm with HTML body, EML, SMTP, comment and two attachments. */
    void addAnfrage()
    {
        EntryDescriptor d;
        d.subject = "Anfrage";
        d.sortAddress = "kunde@example.invalid";
        d.from = d.sortAddress;
        d.date = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        d.flags = 2;
        d.pageName = "Anfrage_inf.htm";
        d.descriptorName = "Anfrage_inf.add";
        // The descriptor writes component paths with backslashes, relative to the folder, while
        // the page links the same files with forward slashes. A rename has to change both forms.
        d.html = "HTMLMails\\Anfrage.htm";
        d.eml = "Eml\\Anfrage.eml";
        d.smtp = "Eml\\Anfrage.smtp";
        d.comment = "Comments\\Anfrage.txt";
        d.attachments = {"Attachments\\a.pdf", "Attachments\\b.doc"};
        writeBytes(folder + "/Anfrage_inf.add", EntryDescriptorText(d));
        // The SMTP file is named outside any link, and the rename test expects that text to stay
        // as it is.
        put("Anfrage_inf.htm", "<a href=\"HTMLMails/Anfrage.htm\">b</a> <a href=\"Eml/Anfrage.eml\">e</a> "
                               "<a href=\"Comments/Anfrage.txt\">c</a> Eml/Anfrage.smtp");
        for (QString f : {"HTMLMails/Anfrage.htm", "Eml/Anfrage.eml", "Eml/Anfrage.smtp", "Comments/Anfrage.txt",
                          "Attachments/a.pdf", "Attachments/b.doc"})
            put(f);
        // Marks come after the files because markData creates no folder; put has made them by
        // then.
        for (QString f : {"HTMLMails", "Eml", "Comments", "Attachments"})
            markData(f);
    }

    // Makes an entry of just a page and its descriptor, without components. The page may climb out
    // of the folder, as ../r.htm does to land in the index fixture's root.
    void addEntry(const QString& page, const QString& subject, const QString& address, const QDateTime& date,
                  int flags = 2)
    {
        EntryDescriptor d;
        d.subject = subject;
        d.sortAddress = address;
        d.from = address;
        d.date = date;
        d.flags = flags;
        d.pageName = page;
        d.descriptorName = EntryDescriptorPath(page);
        writeBytes(folder + '/' + d.descriptorName, EntryDescriptorText(d));
        put(page, "<html>" + page.toLatin1() + "</html>");
    }

    // Lists files and folders at every depth, hidden ones included, so comparing two lists also
    // shows a leftover empty folder.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(folder.size() + 1);
        // QDirIterator promises no order, so the list is sorted; expected lists must be written in
        // sorted order too.
        out.sort();
        return out;
    }
    QString text(const QString& relative) const { return QString::fromLatin1(readBytes(folder + '/' + relative)); }

    AppContext ctx;
    // Handed to no call here: while it exists it collects the errors that are reported.
    RecordingErrorLog log;
    // Removes the whole tree when the fixture is destroyed, including what tests plant beside the
    // folder, such as victim and elsewhere.
    QTemporaryDir dir;
    // Must have no trailing slash: files() cuts size() + 1 characters to get relative paths.
    QString folder;
};

using MailArcEntries = EntryFolder;

// A dot starts an extension just when it follows the last backslash, so x.y\Anfrage has none. An
// _inf goes with the old base: Anfrage_inf.htm becomes Antwort.htm.
TEST_F(MailArcEntries, ReplaceBaseNameKeepsFolderAndExtension)
{
    const std::tuple<QString, QString, QString> cases[] = {
        {"C:\\A\\Eml\\Anfrage.eml", "Antwort", "C:\\A\\Eml\\Antwort.eml"},
        {"Anfrage_inf.htm", "Antwort", "Antwort.htm"},
        {"Comments\\Anfrage", "Antwort", "Comments\\Antwort"},
        {"x.y\\Anfrage", "Antwort", "x.y\\Antwort"},
    };
    for (const auto& [path, base, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ReplaceBaseName(path, base), expected);
    }
}

TEST_F(MailArcEntries, DeletingAnEntryTakesItsComponentsAndEmptiedFolders)
{
    addAnfrage();
    put("Attachments/other.pdf"); // another entry's file keeps its folder
    ASSERT_TRUE(DeleteMailEntryComponents(folder, "Anfrage_inf.htm"));
    // Eml, Comments and HTMLMails hold nothing but their mark once the entry's files are gone, so
    // mark and folder go as well. Attachments stays, with its mark, because of other.pdf.
    EXPECT_EQ(files(), QStringList({"Attachments", "Attachments/MoxDeskDataArc.qvr", "Attachments/other.pdf",
                                    "MoxDeskSubArc.qvr"}));

    // A component already gone is no failure; a page without descriptor is left to the caller.
    addAnfrage();
    QFile::remove(folder + "/Eml/Anfrage.eml");
    EXPECT_TRUE(DeleteMailEntryComponents(folder, "Anfrage_inf.htm"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Anfrage_inf.htm"));
    put("index.html");
    EXPECT_FALSE(DeleteMailEntryComponents(folder, "index.html"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/index.html"));
}

// Page and descriptor must outlive a refused component, since the descriptor is what names the
// remaining files for a second try. A missing file counts as deleted, but that must not cover the
// earlier refusal.
TEST_F(MailArcEntries, AFailedComponentKeepsPageAndDescriptorEvenAfterAMissingOne)
{
    addAnfrage();
    QFile::remove(folder + "/Comments/Anfrage.txt"); // missing, and it comes after the refused one
    MailArcEntrySeams seams;
    seams.deleteFile = [](const QString& path) -> DvResult<void> {
        if (path.endsWith("Anfrage.eml"))
            return std::unexpected(DvError{qint32(FsError::PermissionDenied), "Zugriff verweigert"});
        return FileSystem::DeleteFile(path, true);
    };
    EXPECT_FALSE(DeleteMailEntryComponents(folder, "Anfrage_inf.htm", seams));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Anfrage_inf.htm"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Anfrage_inf.add"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Eml/Anfrage.eml"));
}

TEST_F(MailArcEntries, DescriptorPathsOutsideTheFolderAreLoggedAndLeft)
{
    const QString victim = dir.path() + "/victim";
    writeBytes(victim, "keep");
    EntryDescriptor d;
    d.subject = "Böse";
    d.pageName = "Boese.htm";
    d.descriptorName = "Boese.add";
    // Seen from the folder, ..\victim is the planted file, and so is Attachments\..\..\victim: one
    // down, two up. The other two paths lead elsewhere outside.
    d.eml = "..\\..\\victim";
    d.comment = "..\\victim";
    d.attachments = {"/etc/passwd", "Attachments\\..\\..\\victim"};
    writeBytes(folder + "/Boese.add", EntryDescriptorText(d));
    put("Boese.htm");
    // A path that leads out is skipped and does not count as a failure, so the rename still
    // succeeds.
    EXPECT_TRUE(RenameMailArcEntry(folder, "Boese.htm", "Gut.htm"));
    EXPECT_EQ(readBytes(victim), "keep");
    // Had the comment path been followed, its new base would have turned ..\victim into ..\Gut,
    // and the file would now stand here.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Gut"));
    EXPECT_TRUE(DeleteMailEntryComponents(folder, "Gut.htm"));
    EXPECT_EQ(readBytes(victim), "keep");
    EXPECT_FALSE(QFileInfo::exists(folder + "/Gut.htm"));
    // A lower bound: rename and delete both meet the refused paths, and the exact number of log
    // entries is left open.
    EXPECT_GE(log.entries.size(), 3);
}

TEST_F(MailArcEntries, AComponentFolderThatIsALinkLeadingOutIsNeverWrittenThrough)
{
    // Another account may write in a shared mail archive: its "Attachments" and "Eml" lead elsewhere.
    const QString elsewhere = dir.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // These are the names the entry itself uses, mark included, so a call that went through a link
    // would find something to move or remove.
    for (const char* name : {"a.pdf", "b.doc", "Anfrage.eml", "Anfrage.smtp", "MoxDeskDataArc.qvr"})
        writeBytes(elsewhere + '/' + name, "keep");
    // Builds the entry with real folders, then swaps two of them for links. Old links must go
    // before addAnfrage, or put would write through them over the kept files.
    const auto plant = [&] {
        for (const QString sub : {"Attachments", "Eml"})
            QFile::remove(folder + '/' + sub); // the links of the round before
        addAnfrage();
        for (const QString sub : {"Attachments", "Eml"}) {
            QDir(folder + '/' + sub).removeRecursively();
            ASSERT_TRUE(QFile::link(elsewhere, folder + '/' + sub));
        }
    };
    const auto elsewhereFiles = [&] { return QDir(elsewhere).entryList(QDir::Files); };
    const QStringList before = elsewhereFiles();
    // Neither return value is checked; what counts is that the linked folder keeps its names and
    // bytes.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"delete", [&] { DeleteMailEntryComponents(folder, "Anfrage_inf.htm"); }},
        {"rename", [&] { RenameMailArcEntry(folder, "Anfrage_inf.htm", "Antwort_inf.htm"); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        // An ASSERT inside plant leaves just the lambda; this wrapper carries the stop into the
        // test.
        ASSERT_NO_FATAL_FAILURE(plant());
        act();
        EXPECT_EQ(elsewhereFiles(), before);
        for (const QString& f : before)
            EXPECT_EQ(readBytes(elsewhere + '/' + f), "keep") << f.toStdString();
        // The link itself stays too: it is not taken for an emptied folder.
        EXPECT_TRUE(QFileInfo(folder + "/Attachments").isSymLink());
    }
}

// Both new page names give the base Antwort, since _inf is no part of it, so the components end up
// with the same names in both rounds. Attachments keep their own names, which do not derive from
// the entry's.
TEST_F(MailArcEntries, RenamingMovesComponentsAndRewritesDescriptorAndPage)
{
    const std::tuple<QString, QString, QString> cases[] = {
        // new page name, its descriptor, base of the components
        {"Antwort_inf.htm", "Antwort_inf.add", "Antwort"},
        {"Antwort.htm", "Antwort.add", "Antwort"},
    };
    for (const auto& [page, add, base] : cases) {
        SCOPED_TRACE(page.toStdString());
        // Each round renames Anfrage_inf.htm, so the last round's result is wiped and the folder
        // built anew.
        QDir(folder).removeRecursively();
        SetUp();
        addAnfrage();
        ASSERT_TRUE(RenameMailArcEntry(folder, "Anfrage_inf.htm", page));
        for (const QString& f :
             QStringList{"HTMLMails/" + base + ".htm", "Eml/" + base + ".eml", "Eml/" + base + ".smtp",
                         "Comments/" + base + ".txt", page, add, QString("Attachments/a.pdf")})
            EXPECT_TRUE(QFileInfo::exists(folder + '/' + f)) << f.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/Anfrage_inf.htm"));
        const QString descriptor = text(add);
        // The descriptor records its own name and the page's, so moving the two files without
        // rewriting these lines would leave it naming files that are gone.
        EXPECT_TRUE(descriptor.contains("MailArcEntry=" + page + "\r\n"));
        EXPECT_TRUE(descriptor.contains("MailArcAdd=" + add + "\r\n"));
        EXPECT_TRUE(descriptor.contains("HTML=HTMLMails\\" + base + ".htm\r\n"));
        const QString html = text(page);
        EXPECT_TRUE(html.contains("HTMLMails/" + base + ".htm\""));
        EXPECT_TRUE(html.contains("Eml/" + base + ".eml\""));
        EXPECT_TRUE(html.contains("Comments/" + base + ".txt\""));
        EXPECT_TRUE(html.contains("Eml/Anfrage.smtp")); // the header file is not linked from the page
        // Element 0 is the subject. It is content and not a file name, so it still reads Anfrage.
        EXPECT_EQ(ReadMailArcEntryHeader(folder + '/' + page)[0].toString(), "Anfrage");
    }
}

TEST_F(MailArcEntries, RenameRefusalsChangeNothing)
{
    addAnfrage();
    put("HTMLMails/Taken.htm", "other entry");
    const QStringList before = files();
    // Taken in another letter case, or a name the descriptor would record as another (DEL is a blank there).
    const QString cases[] = {"Taken.htm", "tAKEN_inf.htm", "../Anfrage.htm", "", "a/b.htm", "Neu\x7f.htm"};
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(RenameMailArcEntry(folder, "Anfrage_inf.htm", name));
        EXPECT_EQ(files(), before);
    }
    EXPECT_EQ(readBytes(folder + "/HTMLMails/Taken.htm"), "other entry");
    put("index.html");
    EXPECT_FALSE(RenameMailArcEntry(folder, "index.html", "start.html"));

    // A move that fails half-way puts back what it moved.
    MailArcEntrySeams seams;
    // Moves of the other files are real, so there is something to put back when the SMTP file is
    // refused.
    seams.moveFile = [](const QString& from, const QString& to) -> DvResult<void> {
        if (from.endsWith(".smtp"))
            return std::unexpected(DvError{qint32(FsError::PermissionDenied), "Zugriff verweigert"});
        return FileSystem::MoveFile(from, to);
    };
    // Listed again because index.html was added after the first list.
    const QStringList withIndex = files();
    EXPECT_FALSE(RenameMailArcEntry(folder, "Anfrage_inf.htm", "Neu_inf.htm", seams));
    EXPECT_EQ(files(), withIndex);
}

TEST_F(MailArcEntries, ARenameThatFailsHalfWayIsLoggedAndUndone)
{
    // Each step failing in turn: the descriptor's rewrite, the page's, the move of the page after the
    // comment moved, the descriptor's move last of all.
    const std::pair<const char*, std::function<bool(const QString& path, bool move)>> cases[] = {
        {"descriptor rewrite", [](const QString& p, bool move) { return !move && p.endsWith(".add"); }},
        {"page rewrite", [](const QString& p, bool move) { return !move && p.endsWith("_inf.htm"); }},
        {"page move", [](const QString& p, bool move) { return move && p.endsWith("Anfrage_inf.htm"); }},
        {"descriptor move", [](const QString& p, bool move) { return move && p.endsWith(".add"); }},
    };
    // The predicate gets the path, for a move its source, and whether it is a move.
    // HTMLMails/Anfrage.htm does not end in _inf.htm, so the page cases do not hit that component.
    for (const auto& [name, fails] : cases) {
        SCOPED_TRACE(name);
        QDir(folder).removeRecursively();
        SetUp();
        addAnfrage();
        // Cleared so that the count at the end belongs to this round alone.
        log.entries.clear();
        const QStringList before = files();
        const QByteArray descriptor = readBytes(folder + "/Anfrage_inf.add");
        const QByteArray page = readBytes(folder + "/Anfrage_inf.htm");
        MailArcEntrySeams seams;
        const DvError denied{qint32(FsError::PermissionDenied), "Zugriff verweigert"};
        // Moving the page back would start from Neu_inf.htm, which the page case does not match,
        // so the seam refuses the way out and not the way back. In the descriptor case the
        // descriptor never moved.
        seams.moveFile = [&](const QString& from, const QString& to) -> DvResult<void> {
            if (fails(from, true))
                return std::unexpected(denied);
            return FileSystem::MoveFile(from, to);
        };
        seams.writeFile = [&](const QString& path, const QByteArray& bytes) -> DvResult<void> {
            // Writes of the original bytes pass, because undoing a rewrite may mean writing them
            // back; refusing those too would block the very undo that is tested.
            if (fails(path, false) && bytes != descriptor && bytes != page)
                return std::unexpected(denied);
            writeBytes(path, bytes);
            return {};
        };
        EXPECT_FALSE(RenameMailArcEntry(folder, "Anfrage_inf.htm", "Neu_inf.htm", seams));
        EXPECT_EQ(files(), before);
        EXPECT_EQ(readBytes(folder + "/Anfrage_inf.add"), descriptor);
        EXPECT_EQ(readBytes(folder + "/Anfrage_inf.htm"), page);
        // One failed rename gives one log entry; the undo adds none.
        EXPECT_EQ(log.count(), 1);
    }
}

TEST_F(MailArcEntries, FaxAndVoiceRenamesRewriteOnlyTheirOwnLinks)
{
    EntryDescriptor fax;
    fax.kind = EntryDescriptor::Fax;
    fax.subject = "Fax";
    fax.flags = 4;
    fax.pageName = "Fax.htm";
    fax.descriptorName = "Fax.add";
    fax.fax = "FaxImages\\Fax.tif";
    fax.comment = "Comments\\Fax.txt";
    writeBytes(folder + "/Fax.add", EntryDescriptorText(fax));
    // The page also names Eml/Fax.eml, which this descriptor does not list. Replacing Fax by
    // Telefax throughout would change it, so the rewrite must go by the listed components.
    put("Fax.htm", "FaxImages/Fax.tif Comments/Fax.txt Eml/Fax.eml");
    put("FaxImages/Fax.tif");
    put("Comments/Fax.txt");
    ASSERT_TRUE(RenameMailArcEntry(folder, "Fax.htm", "Telefax.htm"));
    EXPECT_EQ(text("Telefax.htm"), "FaxImages/Telefax.tif Comments/Telefax.txt Eml/Fax.eml");
    EXPECT_TRUE(QFileInfo::exists(folder + "/FaxImages/Telefax.tif"));
}

/** The index pages of a small tree: root with sub-archive folders, entries in a sub folder. */
struct MailArcIndex : EntryFolder
{
    // Moves the base fixture's folder below Root and points folder at the new place, so addEntry,
    // put and text work on the sub-archive. Its new name holds an ampersand, a space and a hash,
    // which need escaping in a link.
    void SetUp() override
    {
        EntryFolder::SetUp();
        root = dir.path() + "/Root";
        QDir().mkpath(root + "/Sub");
        writeBytes(root + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Firma", "common", "common", "", ""}));
        QDir().rename(folder, root + "/A&B #1");
        folder = root + "/A&B #1";
        // The descriptor moved along but still says Vertrieb, so it is written again with the new
        // name.
        writeBytes(folder + "/MoxDeskSubArc.qvr", MailArcDescriptorText(2, {"A&B #1", "common/A&B #1", "A1", "", ""}));
        writeBytes(root + "/Sub/MoxDeskSubArc.qvr", MailArcDescriptorText(2, {"Leer", "common/Leer", "A2", "", ""}));
        settings.designPath = ProgramFolders::installFolder() + "/Designs";
        // A fixed clock keeps the pages independent of the time of the run.
        settings.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0)); };
    }
    MailArcIndexSettings settings;
    QString root;
};

// The quote right after .htm keeps links to index.html out, so the result is the entry rows in
// page order.
QStringList rowsOf(const QString& html)
{
    QStringList out;
    static const QRegularExpression link(QStringLiteral("<a href=\"([^\"]+\\.htm)\">"));
    for (auto it = link.globalMatch(html); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

TEST_F(MailArcIndex, PagesListEntriesInTheirOrderAndLinkTheTree)
{
    // Ascending, the dates give c, b, a; the subjects a, b, c, the empty one first; the addresses
    // c, b, a, as Mitte, Name, zz. The lists expected below for index.html, index2.html and
    // index3.html fit these orders.
    addEntry("b.htm", "<script>x</script>", "Name <a@b>", QDateTime(QDate(2024, 1, 2), QTime(9, 0)));
    addEntry("a.htm", "", "zz@example.invalid", QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    addEntry("c_inf.htm", "Drei", "Mitte", QDateTime(QDate(2023, 5, 1), QTime(9, 0)));
    put("kein.htm"); // no descriptor: not listed
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        // The last argument turns the order of index.html round; the second run writes over the
        // pages of the first.
        MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(root, true, false, up);
        EXPECT_EQ(rowsOf(text("index.html")),
                  up ? QStringList({"c_inf.htm", "b.htm", "a.htm"}) : QStringList({"a.htm", "b.htm", "c_inf.htm"}));
    }
    EXPECT_EQ(rowsOf(text("index2.html")), QStringList({"a.htm", "b.htm", "c_inf.htm"}));
    EXPECT_EQ(rowsOf(text("index3.html")), QStringList({"c_inf.htm", "b.htm", "a.htm"}));
    const QString page = text("index.html");
    EXPECT_TRUE(page.contains(">a.htm</a>")) << "an empty subject shows the page name";
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_TRUE(page.contains("&lt;script&gt;x&lt;/script&gt;"));
    EXPECT_TRUE(page.contains("Name &lt;a@b&gt;"));
    // A name with a bracketed address must not be taken whole as a mail target; the bare address
    // below does become a link.
    EXPECT_FALSE(page.contains("mailto:Name"));
    EXPECT_TRUE(page.contains("<a href=\"mailto:zz@example.invalid\">zz@example.invalid</a>"));
    EXPECT_TRUE(page.contains("<a href=\"../index.html\">..</a>"));
    EXPECT_TRUE(page.contains("Inhalt von A&amp;B #1"));

    // The root without entries: only the tree page, one link per sub-archive folder, no "..".
    const QString rootPage = QString::fromLatin1(readBytes(root + "/index.html"));
    // In the href the space becomes %20 and the hash %23, because a bare hash would start a
    // fragment. The ampersand is escaped for HTML in href and text alike.
    EXPECT_TRUE(rootPage.contains("<a href=\"A&amp;B%20%231/index.html\">A&amp;B #1</a>")) << rootPage.toStdString();
    EXPECT_FALSE(rootPage.contains("../index.html"));
    EXPECT_FALSE(QFileInfo::exists(root + "/index2.html"));
    // The empty sub-archive folder lost its pages and its mark; the walk did not stop at it.
    EXPECT_FALSE(QFileInfo::exists(root + "/Sub/index.html"));
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, root + "/Sub")).kind, 0);
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind, 2);

    // A root with entries gets all three pages from the message templates.
    addEntry("../r.htm", "Wurzel", "x@y", QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(root, false, false, true);
    EXPECT_TRUE(QFileInfo::exists(root + "/index3.html"));
    // The descriptor records the page as ../r.htm, yet the row must link r.htm, as seen from the
    // root.
    EXPECT_EQ(rowsOf(QString::fromLatin1(readBytes(root + "/index.html"))), QStringList({"r.htm"}));
}

TEST_F(MailArcIndex, SubjectsKeepWhatTheCodePageLacksAndTheirBackslashes)
{
    addEntry("a.htm", "会议 😀 Grüße", "李 <li@example.invalid>", QDateTime(QDate(2024, 1, 2), QTime(9, 0)));
    addEntry("b.htm", "Pfad C:\\Daten\\Angebot", "x@example.invalid", QDateTime(QDate(2024, 1, 3), QTime(9, 0)));
    MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(root, true, false, true);
    for (const char* name : {"index.html", "index2.html", "index3.html"}) {
        SCOPED_TRACE(name);
        const QString page = text(name);
        // A character outside the code page becomes one decimal reference: U+4F1A is 20250, and
        // the emoji, two UTF-16 units in a QString, is the single 128512. The umlaut and sharp s
        // get named entities, and spaces in a subject become non-breaking.
        EXPECT_TRUE(page.contains(">&#20250;&#35758;&nbsp;&#128512;&nbsp;Gr&uuml;&szlig;e</a>")) << page.toStdString();
        EXPECT_TRUE(page.contains("&#26446; &lt;li@example.invalid&gt;"));
        EXPECT_TRUE(page.contains(">Pfad&nbsp;C:\\Daten\\Angebot</a>"));
        EXPECT_FALSE(page.contains('?'));
    }
}

// The folder holds an .htm file but no archive descriptor, and a page alone must not make it an
// archive.
TEST_F(MailArcIndex, AFolderOfNoMailArchiveKindGetsNoPages)
{
    const QString plain = dir.path() + "/plain";
    QDir().mkpath(plain);
    writeBytes(plain + "/x.htm", "x");
    MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(plain, true, false, true);
    EXPECT_FALSE(QFileInfo::exists(plain + "/index.html"));
}

} // namespace

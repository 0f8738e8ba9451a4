/*
 * Checks the file system helpers against real files in temporary folders. Most tests start from a
 * small tree that the fixture builds anew, run operations on it and then look at the disk, often
 * through Qt directly. Failures are told apart by number: in these tests 53 stands for a file not
 * found, 58 for a target that exists, 70 for a refusal, 75 for a folder put into itself and 76 for
 * a missing folder. Links recur because deleting, copying and measuring must stop at the link. The
 * last tests need no tree and cover path texts, large sizes, attributes and times.
 */
#include "platform/fs/attributes.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/filetimes.h"

#include "dvresult_assert.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

/**
 * root/tree: a.txt (3 bytes), ro.txt (read-only, 5), Sub/Index.HTML (7), Sub/b.dat (10),
 * out -> ../outside (a link to a folder outside the tree); root/outside/big.bin (1000).
 */
class FsTree : public ::testing::Test
{
protected:
    QTemporaryDir root;
    QString tree, outside;

    // Runs before each test, so a test may delete or change anything in the tree. Folders come
    // first, because write() does not create them.
    void SetUp() override
    {
        tree = root.filePath(u"tree"_s);
        outside = root.filePath(u"outside"_s);
        QDir().mkpath(tree + u"/Sub"_s);
        QDir().mkpath(outside);
        write(tree + u"/a.txt"_s, "abc");
        write(tree + u"/ro.txt"_s, "12345");
        // Must follow the write: without the owner's write bit an ordinary user could not open the
        // file for writing.
        QFile::setPermissions(tree + u"/ro.txt"_s, QFile::ReadOwner | QFile::ReadGroup);
        write(tree + u"/Sub/Index.HTML"_s, "<html/>");
        write(tree + u"/Sub/b.dat"_s, QByteArray(10, 'b'));
        write(outside + u"/big.bin"_s, QByteArray(1000, 'x'));
        // A relative target is resolved from the folder that holds the link, so "../outside" leads
        // from tree to root/outside.
        ASSERT_EQ(::symlink("../outside", QFile::encodeName(tree + u"/out"_s).constData()), 0);
    }

    // The QFile destructor flushes and closes the file, so the content is on disk when this
    // returns. A failing ASSERT leaves only this helper, not the test.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(data);
    }
    // A file that cannot be opened reads as empty. The callers expect content, so a missing file
    // still fails their checks.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Looks at the link itself, whereas QFile::exists() follows it to the target. After a delete,
    // only this tells whether the link is gone.
    static bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }
};

TEST_F(FsTree, SizesAndListingsStayInsideTheTree)
{
    // The 1000 bytes behind the link "out" must not be counted, which leaves 25.
    EXPECT_EQ(FileSystem::folderSize(tree).value(), 3 + 5 + 7 + 10);
    const auto folder = FileSystem::GetFolder(tree);
    ASSERT_OK(folder);
    EXPECT_EQ(folder->Size().value(), 25);
    EXPECT_FALSE(folder->IsRootFolder);
    EXPECT_TRUE(FileSystem::GetFolder(u"/"_s)->IsRootFolder);

    QStringList files;
    for (const auto& f : folder->Files())
        files << f.Name;
    // The link to a folder does not appear among the files, and the names come in sorted order.
    EXPECT_EQ(files, (QStringList{u"a.txt"_s, u"ro.txt"_s}));
    // By default Sub is the only subfolder. With true there are two, although Sub holds no folder
    // of its own: the link is listed as well.
    EXPECT_EQ(folder->SubFolders().size(), 1);
    EXPECT_EQ(folder->SubFolders(true).size(), 2);
    EXPECT_ERR(FileSystem::GetFolder(u"%1/nix"_s.arg(tree)), 76);
}

TEST_F(FsTree, NonForcedDeleteRefusesReadOnly)
{
    // Compares number and text of the error; EXPECT_ERR elsewhere is given the number alone.
    EXPECT_EQ(FileSystem::DeleteFile(tree + u"/ro.txt"_s).error(), (DvError{70, u"Zugriff verweigert"_s}));
    EXPECT_TRUE(QFile::exists(tree + u"/ro.txt"_s));
    // A wildcard delete checks every match before removing any.
    EXPECT_ERR(FileSystem::DeleteFile(tree + u"/*.txt"_s), 70);
    // a.txt matches the pattern and could be deleted by itself. It must survive because ro.txt
    // matches too and is refused.
    EXPECT_TRUE(QFile::exists(tree + u"/a.txt"_s));
    EXPECT_ERR(FileSystem::DeleteFolder(tree), 70);
    // The folder delete is refused as a whole as well: a file in a subfolder is still there
    // although ro.txt blocked the call.
    EXPECT_TRUE(QFile::exists(tree + u"/Sub/b.dat"_s));

    EXPECT_TRUE(FileSystem::DeleteFile(tree + u"/ro.txt"_s, true));
    EXPECT_FALSE(QFile::exists(tree + u"/ro.txt"_s));
    // A missing file and a pattern without matches both give 53; a missing folder on the way gives
    // 76.
    EXPECT_ERR(FileSystem::DeleteFile(tree + u"/ro.txt"_s), 53);
    EXPECT_ERR(FileSystem::DeleteFile(tree + u"/*.xyz"_s), 53);
    EXPECT_ERR(FileSystem::DeleteFile(tree + u"/nix/a.txt"_s), 76);
}

// With force, the read-only file and the link go along with the tree, but big.bin behind the link
// must keep its 1000 bytes. A second delete then finds no folder.
TEST_F(FsTree, ForcedFolderDeleteRemovesLinksNotTargets)
{
    ASSERT_TRUE(FileSystem::DeleteFolder(tree, true));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(read(outside + u"/big.bin"_s).size(), 1000);
    EXPECT_ERR(FileSystem::DeleteFolder(tree), 76);
}

TEST_F(FsTree, EmptyingAFolderKeepsItAndLinkTargets)
{
    // A read-only folder inside, a hidden file and a link to a file outside go as well.
    QDir().mkpath(tree + u"/Sub/locked/deep"_s);
    write(tree + u"/Sub/locked/deep/.hidden"_s, "h");
    // Mode 0500 lets the owner list and enter the folder but not remove entries from it, so
    // emptying it takes a change of permissions first. The hidden file has to be written before
    // this.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + u"/Sub/locked"_s).constData(), 0500), 0);
    ASSERT_EQ(::symlink("../../outside/big.bin", QFile::encodeName(tree + u"/Sub/big"_s).constData()), 0);

    ASSERT_OK(FileSystem::DeleteFolderContents(tree + u"/"_s));
    EXPECT_TRUE(QFileInfo(tree).isDir());
    // Hidden and System are asked for so that leftover dot-files and broken links would show up
    // too.
    EXPECT_TRUE(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(read(outside + u"/big.bin"_s).size(), 1000);

    // A link in place of the folder is not entered, nor is "/".
    ASSERT_EQ(::symlink("outside", QFile::encodeName(root.filePath(u"via"_s)).constData()), 0);
    // "via" leads to a real folder, yet it is answered with 76 like a missing one, and so is a
    // plain file. The root folder gets 70.
    EXPECT_ERR(FileSystem::DeleteFolderContents(root.filePath(u"via"_s)), 76);
    EXPECT_TRUE(QFile::exists(outside + u"/big.bin"_s));
    EXPECT_ERR(FileSystem::DeleteFolderContents(outside + u"/big.bin"_s), 76);
    EXPECT_ERR(FileSystem::DeleteFolderContents(u"/"_s), 70);
}

// Deletes a link to a folder and a link to a file, both without force. The target must outlive
// each.
TEST_F(FsTree, DeletingALinkDeletesTheLink)
{
    ASSERT_TRUE(FileSystem::DeleteFolder(tree + u"/out"_s));
    EXPECT_FALSE(isLink(tree + u"/out"_s));
    EXPECT_TRUE(QFile::exists(outside + u"/big.bin"_s));

    ASSERT_EQ(::symlink("../outside/big.bin", QFile::encodeName(tree + u"/big"_s).constData()), 0);
    ASSERT_TRUE(FileSystem::DeleteFile(tree + u"/big"_s));
    EXPECT_FALSE(isLink(tree + u"/big"_s));
    EXPECT_TRUE(QFile::exists(outside + u"/big.bin"_s));
}

TEST_F(FsTree, CopyFolderCopiesLinksAsLinks)
{
    const QString copy = root.filePath(u"copy"_s);
    ASSERT_TRUE(FileSystem::CopyFolder(tree, copy));
    EXPECT_TRUE(isLink(copy + u"/out"_s));
    EXPECT_EQ(read(copy + u"/Sub/b.dat"_s), QByteArray(10, 'b'));
    // The copy keeps the read-only state of the file, not just its content.
    EXPECT_TRUE(Attributes::isReadOnly(copy + u"/ro.txt"_s));
    // Again 25: the copied link must not have turned into a copy of the outside folder.
    EXPECT_EQ(FileSystem::folderSize(copy).value(), 25);

    // The final false forbids overwriting, so an existing target gives 58. Copying a folder to a
    // place below itself gives 75, as it would otherwise keep meeting its own copy.
    EXPECT_ERR(FileSystem::CopyFolder(tree, copy, false), 58);
    EXPECT_ERR(FileSystem::CopyFolder(tree, tree + u"/Sub/"_s), 75);
    EXPECT_ERR(FileSystem::CopyFolder(tree + u"/nix"_s, copy), 76);

    // A trailing "/" copies into the folder; wildcards pick folders only.
    ASSERT_TRUE(FileSystem::CopyFolder(tree + u"/S*"_s, copy + u"/"_s));
    // copy/Sub already exists from the line before. The trailing "/" makes the target copy/Sub/Sub
    // instead of merging into copy/Sub.
    ASSERT_TRUE(FileSystem::CopyFolder(tree + u"/Sub"_s, copy + u"/Sub/"_s));
    EXPECT_TRUE(QFile::exists(copy + u"/Sub/Sub/b.dat"_s));

    ASSERT_TRUE(FileSystem::CopyFolder(tree + u"/out"_s, root.filePath(u"out2"_s)));
    EXPECT_TRUE(isLink(root.filePath(u"out2"_s)));
}

TEST_F(FsTree, CopyFileRules)
{
    const QString dst = root.filePath(u"dst"_s);
    QDir().mkpath(dst);
    ASSERT_TRUE(FileSystem::CopyFile(tree + u"/a.txt"_s, dst + u"/"_s));
    EXPECT_EQ(read(dst + u"/a.txt"_s), "abc");
    // The copy takes over the time of the source rather than the time of copying.
    EXPECT_EQ(FileTimes::lastModified(dst + u"/a.txt"_s), FileTimes::lastModified(tree + u"/a.txt"_s));
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/Sub/b.dat"_s, dst + u"/a.txt"_s, false), 58);
    // Overwriting is the default: three bytes become the ten of b.dat.
    ASSERT_TRUE(FileSystem::CopyFile(tree + u"/Sub/b.dat"_s, dst + u"/a.txt"_s));
    EXPECT_EQ(read(dst + u"/a.txt"_s).size(), 10);

    // Onto itself fails without losing the content.
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/a.txt"_s, tree + u"/a.txt"_s), 70);
    EXPECT_EQ(read(tree + u"/a.txt"_s), "abc");
    // A read-only destination is not replaced, even with overwrite.
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/a.txt"_s, tree + u"/ro.txt"_s), 70);
    // A single file needs the trailing "/" to go into a folder; without it dst is taken as the
    // target's own name. The wildcard copy below accepts dst without the slash.
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/a.txt"_s, dst), 70); // a folder

    ASSERT_TRUE(FileSystem::CopyFile(tree + u"/Sub/*.*"_s, dst));
    EXPECT_TRUE(QFile::exists(dst + u"/Index.HTML"_s));
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/*.nix"_s, dst), 53);
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/nix.txt"_s, dst), 53);
    EXPECT_ERR(FileSystem::CopyFile(tree + u"/a.txt"_s, root.filePath(u"nix/"_s)), 76);
    // After all the copies above, failed ones included, no file with this prefix may remain. The
    // names begin with a dot, so Hidden is needed to see them.
    EXPECT_TRUE(QDir(dst).entryList({u".~mox*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(tree).entryList({u".~mox*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(FsTree, MoveAndCreate)
{
    const QString dst = root.filePath(u"dst"_s);
    ASSERT_TRUE(FileSystem::CreateFolder(dst));
    EXPECT_EQ(FileSystem::CreateFolder(dst).error(), (DvError{58, u"Datei oder Ordner existiert bereits"_s}));
    // The cause in the system's words, not only the number's own text.
    EXPECT_EQ(FileSystem::CreateFolder(root.filePath(QString(256, u'n'))).error(), (DvError{52, u"Name zu lang"_s}));
    // Only the last folder of a path is created; a missing parent is an error.
    EXPECT_ERR(FileSystem::CreateFolder(root.filePath(u"x/y"_s)), 76);

    ASSERT_TRUE(FileSystem::MoveFile(tree + u"/a.txt"_s, dst + u"/"_s));
    EXPECT_TRUE(QFile::exists(dst + u"/a.txt"_s));
    EXPECT_FALSE(QFile::exists(tree + u"/a.txt"_s));
    // Unlike CopyFile, a move does not replace an existing target by default. A folder passed to
    // MoveFile counts as a file not found.
    EXPECT_ERR(FileSystem::MoveFile(tree + u"/ro.txt"_s, dst + u"/a.txt"_s), 58);
    EXPECT_ERR(FileSystem::MoveFile(tree + u"/Sub"_s, dst + u"/x"_s), 53);

    ASSERT_TRUE(FileSystem::MoveFolder(tree + u"/Sub"_s, dst + u"/Moved"_s));
    EXPECT_TRUE(QFile::exists(dst + u"/Moved/b.dat"_s));
    EXPECT_ERR(FileSystem::MoveFolder(dst, dst + u"/Moved/inner"_s), 75);
}

// A rename cannot cross file systems, so the move has to copy and then delete the source. The
// folder goes out to the second volume and one file comes back, which covers both kinds in both
// directions.
TEST_F(FsTree, MoveAcrossVolumesCopiesThenDeletes)
{
    struct stat a
    {
    }, b{};
    const QString other = u"/dev/shm"_s;
    // The device numbers are compared only after both stat calls have succeeded. Equal numbers
    // mean one volume, where a plain rename would do and the test would prove nothing.
    if (::stat(QFile::encodeName(root.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(other).constData(), &b) != 0 || a.st_dev == b.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second volume";
    QTemporaryDir far(other + u"/moxfs-XXXXXX"_s);
    ASSERT_TRUE(FileSystem::MoveFolder(tree, far.filePath(u"tree"_s)));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(read(far.filePath(u"tree/Sub/b.dat"_s)).size(), 10);
    EXPECT_TRUE(isLink(far.filePath(u"tree/out"_s)));
    ASSERT_TRUE(FileSystem::MoveFile(far.filePath(u"tree/a.txt"_s), root.filePath(u"a.txt"_s)));
    EXPECT_EQ(read(root.filePath(u"a.txt"_s)), "abc");
}

// The answer is the name as it stands on disk. An exact match wins; otherwise exactly one variant
// must fit, since two would leave the choice open. A missing folder gives no answer rather than an
// error.
TEST_F(FsTree, FindCaseInsensitive)
{
    const QString sub = tree + u"/Sub"_s;
    EXPECT_EQ(FileSystem::findCaseInsensitive(sub, u"index.html"_s), u"Index.HTML"_s);
    EXPECT_EQ(FileSystem::findCaseInsensitive(sub, u"Index.HTML"_s), u"Index.HTML"_s);
    write(sub + u"/index.html"_s, "x");
    EXPECT_EQ(FileSystem::findCaseInsensitive(sub, u"index.html"_s), u"index.html"_s); // exact name first
    EXPECT_EQ(FileSystem::findCaseInsensitive(sub, u"INDEX.HTML"_s), std::nullopt);    // two match: none
    EXPECT_EQ(FileSystem::findCaseInsensitive(sub, u"nix.html"_s), std::nullopt);
    EXPECT_EQ(FileSystem::findCaseInsensitive(tree + u"/nix"_s, u"a"_s), std::nullopt);
    EXPECT_EQ(FileSystem::findCaseInsensitive(tree, u"SUB"_s), u"Sub"_s);
}

TEST_F(FsTree, FindEachCaseInsensitiveAnswersAsOneByOne)
{
    // The batch lookup lists the folder once; each answer must still be the single lookup's.
    const QString sub = tree + u"/Sub"_s;
    // Covers an exact name, case variants, a name that does not exist and an empty one.
    const QStringList names = {u"index.html"_s, u"INDEX.HTML"_s, u"B.DAT"_s, u"nix"_s, u"b.dat"_s, u""_s};
    struct Case
    {
        const char* step;
        std::function<void()> change;
    };
    // The steps build on each other: each change stays in place for the next, so their order
    // matters. After the second, "INDEX.HTML" fits two files and finds none, while "index.html" is
    // exact.
    const Case cases[] = {
        {"as built", [] {}},
        {"exact name beside a case variant", [&] { write(sub + u"/index.html"_s, "x"); }},
        {"a folder with the exact name", [&] { QDir().mkpath(sub + u"/B.DAT"_s); }},
        {"a second variant sorting first", [&] { write(sub + u"/INDEX.html"_s, "y"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.change();
        const QStringList found = FileSystem::findEachCaseInsensitive(sub, names);
        ASSERT_EQ(found.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names.at(i).toStdString());
            // The batch marks a name not found with an empty string, where the single lookup gives
            // nullopt, hence the value_or.
            EXPECT_EQ(found.at(i), FileSystem::findCaseInsensitive(sub, names.at(i)).value_or(QString()));
        }
    }
    // Even for a missing folder the result has one entry per name, so callers can go on matching
    // by position.
    EXPECT_EQ(FileSystem::findEachCaseInsensitive(tree + u"/nix"_s, {u"a"_s}), QStringList{QString()});
}

TEST_F(FsTree, DirScanByWildcard)
{
    const auto all = DirScan::scan(tree);
    ASSERT_OK(all);
    // The four are a.txt, ro.txt, Sub and out; "." and ".." are not reported.
    EXPECT_EQ(all->size(), 4);
    for (const DirEntry& e : *all) {
        if (e.name == u"out") {
            // A link to a folder counts as both folder and link, so code that walks the tree has
            // to ask isLink() to stay inside.
            EXPECT_TRUE(e.isDir());
            EXPECT_TRUE(e.isLink());
        } else if (e.name == u"ro.txt") {
            EXPECT_EQ(e.attributes, Attributes::ReadOnly);
            EXPECT_EQ(e.size, 5);
        }
    }
    // The pattern ignores case: "*.TXT" finds a.txt and ro.txt.
    EXPECT_EQ(DirScan::scan(tree, u"*.TXT"_s)->size(), 2);
    EXPECT_ERR(DirScan::scan(tree + u"/nix"_s), 76);
}

// Works on path texts, so apart from the current folder used in the last check nothing here has to
// exist. A trailing "/" is ignored for the parent, and "/" as well as a bare name have none.
TEST(FileSystemPaths, TextHelpers)
{
    EXPECT_EQ(FileSystem::GetParentFolderName(u"/a/b/c"_s), u"/a/b"_s);
    EXPECT_EQ(FileSystem::GetParentFolderName(u"/a/b/"_s), u"/a"_s);
    EXPECT_EQ(FileSystem::GetParentFolderName(u"/a"_s), u"/"_s);
    EXPECT_EQ(FileSystem::GetParentFolderName(u"/"_s), QString());
    EXPECT_EQ(FileSystem::GetParentFolderName(u"abc"_s), QString());
    EXPECT_EQ(FileSystem::GetFileName(u"/a/b.tar.gz"_s), u"b.tar.gz"_s);
    EXPECT_EQ(FileSystem::GetBaseName(u"/a/b.tar.gz"_s), u"b.tar"_s);
    EXPECT_EQ(FileSystem::GetExtensionName(u"/a/b.tar.gz"_s), u"gz"_s);
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_EQ(FileSystem::GetExtensionName(u"/a.d/b"_s), QString());
    // Exactly one "/" joins the parts, whether the first part ends with one, the second begins
    // with one or neither does.
    EXPECT_EQ(FileSystem::BuildPath(u"/a/"_s, u"b"_s), u"/a/b"_s);
    EXPECT_EQ(FileSystem::BuildPath(u"/a"_s, u"/b"_s), u"/a/b"_s);
    EXPECT_EQ(FileSystem::BuildPath(u"/"_s, u"b"_s), u"/b"_s);
    EXPECT_EQ(FileSystem::GetAbsolutePathName(u"/a/./b/../c/"_s), u"/a/c"_s);
    EXPECT_EQ(FileSystem::GetAbsolutePathName(u"x"_s), QDir::currentPath() + u"/x"_s);
}

TEST(FileSystemSizes, LargeFilesAre64Bit)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(u"sparse.bin"_s);
    // 3 GiB is 3221225472 bytes, above the 2147483647 that a signed 32-bit number can hold. A size
    // cut to 32 bits on the way would come out wrong.
    const qint64 size = 3LL * 1024 * 1024 * 1024;
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing the file without writing leaves a hole, so on usual Linux file systems the test
    // needs hardly any disk space.
    ASSERT_TRUE(f.resize(size));
    f.close();
    EXPECT_EQ(FileSystem::GetFile(p)->Size, size);
    EXPECT_EQ(FileSystem::folderSize(dir.path()).value(), size);
    EXPECT_EQ(DirScan::scan(dir.path())->value(0).size, size);
}

TEST(Attributes, ReadOnlyIsTheOwnerWriteBit)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(u"f"_s);
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(p).open(QIODevice::WriteOnly);
    EXPECT_EQ(Attributes::get(p).value(), 0);
    EXPECT_EQ(Attributes::get(dir.path()).value(), Attributes::Directory);
    // Hidden is accepted without an error but not stored: reading back gives ReadOnly alone.
    ASSERT_TRUE(Attributes::set(p, Attributes::ReadOnly | Attributes::Hidden));
    EXPECT_EQ(Attributes::get(p).value(), Attributes::ReadOnly);
    // Setting read-only takes the write bit from group and others too, although the owner's bit
    // alone decides what is read back.
    EXPECT_FALSE(QFileInfo(p).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    ASSERT_TRUE(Attributes::set(p, 0));
    EXPECT_EQ(Attributes::get(p).value(), 0);
    EXPECT_ERR(Attributes::get(dir.filePath(u"nix"_s)), 53);
    // Dot-files are not hidden.
    QFile(dir.filePath(u".hidden"_s)).open(QIODevice::WriteOnly);
    EXPECT_EQ(Attributes::get(dir.filePath(u".hidden"_s)).value(), 0);
}

TEST(FileTimes, SetFileDateTime)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"f.txt"_s);
    QFile(file).open(QIODevice::WriteOnly);
    const QDateTime when(QDate(2004, 3, 5), QTime(14, 7, 9)); // local time
    // Files and folders must both accept the times, and both times are set to the same moment.
    for (const QString& p : {file, dir.path()}) {
        ASSERT_TRUE(FileTimes::setFileDateTime(p, when)) << p.toStdString();
        EXPECT_EQ(FileTimes::lastModified(p), when);
        EXPECT_EQ(FileTimes::lastAccessed(p), when);
    }
    // Berlin is UTC+1 in March: the stored instant is 13:07:09 UTC.
    EXPECT_EQ(QFileInfo(file).lastModified().toUTC().time(), QTime(13, 7, 9));
    // The scan reports UTC, unlike the local time that was passed in.
    EXPECT_EQ(DirScan::scan(dir.path())->value(0).lastWriteUtc, QDateTime(QDate(2004, 3, 5), QTime(13, 7, 9), Qt::UTC));
    // For a missing file, setting fails and reading gives an invalid date, so callers have to
    // check isValid().
    EXPECT_FALSE(FileTimes::setFileDateTime(dir.filePath(u"nix"_s), when));
    EXPECT_FALSE(FileTimes::lastModified(dir.filePath(u"nix"_s)).isValid());
    EXPECT_TRUE(FileTimes::created(file).isValid());
}

} // namespace

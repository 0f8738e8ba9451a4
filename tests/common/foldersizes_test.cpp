/*
 * Checks how file sizes in one folder are added up, by two routes. FolderFileList reads a folder
 * once and then answers lookups by base name, while SumFolderFileSizes() goes through the folder
 * for a given pattern on each call. The fixture creates files of known size in a temporary folder,
 * so every expected sum can be worked out by hand. Its AppContext also supplies the cancel flag
 * that the summing function obeys without being handed a context.
 */
#include "common/appcontext.h"
#include "common/foldersizes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "qstring_print.h"

namespace {

struct FolderSizes : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    void file(const QString& name, qint64 size)
    {
        QFile f(tmp.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() sets the length without writing content, as only the size matters here.
        ASSERT_TRUE(f.resize(size));
    }

    QTemporaryDir tmp;
    AppContext ctx;
};

} // namespace

TEST_F(FolderSizes, ListLooksUpEveryFileOfAName)
{
    file(u"A.DAT"_qs, 10);
    file(u"a.txt"_qs, 20);
    file(u"B.DAT"_qs, 5);
    file(u"README"_qs, 7);
    file(u"X.Y.Z"_qs, 3);
    file(u"ZZ.DAT"_qs, 4);
    ASSERT_TRUE(QDir(tmp.path()).mkdir(u"A.OLD"_qs)); // a folder is no file of A
    FolderFileList list;
    list.ReadFolderFileList(tmp.path());
    // The base name ends at the last dot and case is ignored: "a" finds A.DAT and a.txt, 10 + 20 =
    // 30, and "x.y" finds X.Y.Z. README has no extension and is not found at all.
    const struct
    {
        const char* name;
        qint64 size;
    } cases[] = {{"a", 30}, {"A", 30}, {"b", 5}, {"c", 0}, {"README", 0}, {"x.y", 3}, {"x", 0}, {"zz", 4}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.FindFileInList(QString::fromUtf8(c.name)), c.size);
    }
}

TEST_F(FolderSizes, MissingOrEmptyFolderGivesNothing)
{
    FolderFileList list;
    list.ReadFolderFileList(tmp.path());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.FindFileInList(u"a"_qs), 0);
    list.ReadFolderFileList(tmp.path() + u"/fehlt"_qs);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(SumFolderFileSizes(tmp.path() + u"/fehlt"_qs, u"*.*"_qs), 0);
}

TEST_F(FolderSizes, SumTakesTheNameWithAndWithoutExtensionButNoFolderOrLink)
{
    file(u"00A1"_qs, 1);
    file(u"00A1.DAT"_qs, 10);
    file(u"00a1.txt"_qs, 100);
    file(u"00A10.DAT"_qs, 1000);
    ASSERT_TRUE(QDir(tmp.path()).mkdir(u"00A1.OLD"_qs));
    file(u"00A1.OLD/inner.dat"_qs, 5000);
    ASSERT_TRUE(QFile::link(tmp.path() + u"/00A10.DAT"_qs, tmp.path() + u"/00A1.LNK"_qs));
    // 1 + 10 + 100 = 111: "00A1.*" also takes the name without an extension. Following the link
    // would add the 1000 bytes of 00A10.DAT, and entering the folder another 5000.
    EXPECT_EQ(SumFolderFileSizes(tmp.path(), u"00A1.*"_qs), 111);
    // The wider pattern adds 00A10.DAT, 111 + 1000 = 1111, and a trailing slash on the folder
    // makes no difference.
    EXPECT_EQ(SumFolderFileSizes(tmp.path() + u'/', u"00A1*.*"_qs), 1111);
    EXPECT_EQ(SumFolderFileSizes(tmp.path(), u"00B1.*"_qs), 0);
}

TEST_F(FolderSizes, FilesOfThreeGigabytesAreCountedInFull)
{
    const QByteArray path = QFile::encodeName(tmp.path() + u"/00A2.DAT"_qs);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0); // sparse: no disk space used
    ::close(fd);
    file(u"00A2.TXT"_qs, 1);
    // 3221225472 + 1 bytes exceed the largest signed 32-bit value, 2147483647, so sizes and sums
    // must stay 64 bits wide throughout.
    EXPECT_EQ(SumFolderFileSizes(tmp.path(), u"00A2.*"_qs), 3LL * 1024 * 1024 * 1024 + 1);
    FolderFileList list;
    list.ReadFolderFileList(tmp.path());
    EXPECT_EQ(list.FindFileInList(u"00a2"_qs), 3LL * 1024 * 1024 * 1024 + 1);
}

TEST_F(FolderSizes, CancelEndsTheSumEarly)
{
    file(u"C.1"_qs, 1);
    file(u"C.2"_qs, 2);
    ctx.op.CancelRequested = true;
    const qint64 partial = SumFolderFileSizes(tmp.path(), u"C.*"_qs);
    // The first file is still counted before the cancel takes effect. Which one comes first is not
    // fixed, so 1 or 2 is accepted, but not the full sum of 3.
    EXPECT_TRUE(partial == 1 || partial == 2) << partial;
}

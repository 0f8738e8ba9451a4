// A name or path holding U+0000 names nothing: the kernel reads a C string only up to it, so
// "..\0" would be the folder above and "sub\0x" the folder "sub". Every door of the file layer that
// takes a name or a path finds nothing by it and changes nothing.

#include "platform/core/chandles.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

/** "a" with "sub" and "file.txt" in it, beside "b"; every name below would reach one of them cut short. */
struct NulTree
{
    QTemporaryDir tmp;
    QString root, a;

    NulTree()
    {
        root = tmp.path();
        a = root + u"/a"_s;
        EXPECT_TRUE(QDir().mkpath(a + u"/sub"_s));
        EXPECT_TRUE(QDir().mkpath(root + u"/b"_s));
        writeBytes(a + u"/file.txt"_s, "inhalt");
    }
};

/** Names with U+0000 at the start, in the middle, at the end, after "..", "." and a real name. */
QList<QString> nulNames()
{
    const QChar nul(u'\0');
    return {
        QString(nul),
        nul + u"sub"_s,
        u"su"_s + nul + u"b"_s,
        u"sub"_s + nul,
        u"sub"_s + nul + u"x"_s,
        u".."_s + nul,
        u".."_s + nul + u"x"_s,
        nul + u".."_s,
        u"."_s + nul,
        u"file.txt"_s + nul,
        u"file.txt"_s + nul + u"x"_s,
        u"sub/"_s + nul,
        u"sub"_s + nul + u"/x"_s,
    };
}

QString shown(const QString& name) { return QString(name).replace(QChar(u'\0'), u"\\0"_s); }

} // namespace

TEST(NulName, NoNameOrPathHoldingNulFindsOrChangesAnything)
{
    NulTree t;
    const auto holder = std::make_shared<const FolderAnchors::Frame>(t.a);
    ASSERT_TRUE(holder->ok());
    for (const QString& name : nulNames()) {
        SCOPED_TRACE(shown(name).toStdString());
        const QString path = t.a + u'/' + name;

        // The frames: one name in a holder, a path from "/", a record's path beside a holder.
        EXPECT_FALSE(FolderAnchors::Frame(FolderAnchors::Frame::child, *holder, name).ok());
        EXPECT_FALSE(FolderAnchors::Frame(path).ok());
        EXPECT_FALSE(FolderAnchors::Frame(FolderAnchors::Frame::followed, path, *holder).ok());

        // The looks, through a frame and by a path.
        EXPECT_FALSE(FolderAnchors::sig(*holder, name).exists);
        EXPECT_FALSE(FolderAnchors::exists(*holder, name));
        EXPECT_FALSE(FolderAnchors::isFolder(*holder, name));
        EXPECT_FALSE(FolderAnchors::names(*holder, name));
        EXPECT_LT(UniqueFd(FolderAnchors::open(*holder, name, O_RDONLY | O_CLOEXEC)).get(), 0);
        EXPECT_FALSE(FolderAnchors::sig(path).exists);
        EXPECT_FALSE(FolderAnchors::exists(path));
        EXPECT_FALSE(FolderAnchors::isFolder(path));
        EXPECT_FALSE(FolderAnchors::sigFollowingInto(*holder, path).exists);
        EXPECT_FALSE(FileId::of(path));

        // The resolves, whichever way they treat links and missing names.
        EXPECT_EQ(RealPath::resolve(path), std::nullopt);
        EXPECT_EQ(RealPath::resolve(path, RealPath::Chase::Spelling), std::nullopt);
        EXPECT_EQ(RealPath::resolve(*holder, path), std::nullopt);
        EXPECT_FALSE(RealPath::isWithin(path, t.a));

        // The reads find no file, the writes make or remove none.
        auto read = FileIo::readAll(*holder, name);
        EXPECT_TRUE(!read || !*read);
        auto readPath = FileIo::readAll(path);
        EXPECT_TRUE(!readPath || !*readPath);
        (void)FileIo::remove(*holder, name);
        (void)FileIo::remove(path, t.root);
        (void)FileIo::writeAtomic(path, "neu", FileIo::AtomicWrite{});
        (void)FileIo::makeFolder(path);
        EXPECT_EQ(QDir(t.a).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList({u"file.txt"_s, u"sub"_s}));
        EXPECT_EQ(QDir(t.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList({u"a"_s, u"b"_s}));
        EXPECT_EQ(readBytes(t.a + u"/file.txt"_s), QByteArray("inhalt"));
    }
}

// The temporary files killed writers left: swept in a folder before this process first writes there,
// and only files the sweep proves to be such.
#include "dead_writer.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filewrite.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

TEST(LitterSweep, TheFirstWriteIntoAFolderRemovesOnlyWhatDeadWritersProvablyLeftThere)
{
    const QString dead = QString::number(deadPid());
    const QString live = QString::number(::getpid());
    struct Case
    {
        const char* what;
        QString name;
        bool old;
        bool goes;
    };
    const Case cases[] = {
        {"a dead writer's, old", u".archive.dat."_s + dead + u".k3x9a.tmp"_s, true, true},
        {"an older run's form without the random part", u".archive.dir."_s + dead + u".tmp"_s, true, true},
        {"a long name's stem", u".mox."_s + dead + u".q1.tmp"_s, true, true},
        {"a running process's", u".archive.dat."_s + live + u".k3x9a.tmp"_s, true, false},
        {"a dead writer's, written just now", u".archive.add."_s + dead + u".z9.tmp"_s, false, false},
        {"no process named", u".archive.dat.tmp"_s, true, false},
        {"not hidden", u"archive.dat."_s + dead + u".k3x9a.tmp"_s, true, false},
        {"another ending", u".archive.dat."_s + dead + u".k3x9a.temp"_s, true, false},
        {"upper case in the random part", u".archive.dat."_s + dead + u".K3X9.tmp"_s, true, false},
    };
    for (const bool typesKnown : {true, false}) {
        SCOPED_TRACE(typesKnown ? "listing gives types" : "listing gives no types");
        QTemporaryDir tmp;
        const QString folder = tmp.path() + u"/Archiv"_s;
        ASSERT_TRUE(QDir().mkpath(folder + u"/Unten"_s));
        for (const Case& c : cases) {
            writeBytes(folder + u'/' + c.name, "halb");
            if (c.old)
                makeOld(folder + u'/' + c.name);
        }
        // Named as litter but no regular file: never removed, nor what a link leads to.
        const QString asFolder = folder + u"/."_s + u"sub."_s + dead + u".x.tmp"_s;
        ASSERT_TRUE(QDir().mkpath(asFolder));
        const QString target = tmp.path() + u"/ziel"_s;
        writeBytes(target, "fremd");
        makeOld(target);
        const QString asLink = folder + u"/.link."_s + dead + u".x.tmp"_s;
        ASSERT_TRUE(QFile::link(target, asLink));
        // A folder below is not written to: its litter waits for a write there.
        const QString below = folder + u"/Unten/.archive.dat."_s + dead + u".k3x9a.tmp"_s;
        writeBytes(below, "halb");
        makeOld(below);

        FileIo::forgetLitterSweeps();
        const FileIo::FaultScope faults({.listingsWithoutTypes = !typesKnown});
        ASSERT_OK(FileIo::writeAtomic(folder + u"/archive.ini"_s, "[Archiv]\r\n"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(QFileInfo::exists(folder + u'/' + c.name), !c.goes);
        }
        EXPECT_TRUE(QFileInfo(asFolder).isDir());
        EXPECT_TRUE(QFileInfo(asLink).isSymLink());
        EXPECT_EQ(readBytes(target), "fremd");
        EXPECT_TRUE(QFileInfo::exists(below));

        // Once per folder and process: litter a dead writer leaves meanwhile waits for the next run.
        const QString later = folder + u"/.archive.srt."_s + dead + u".b7.tmp"_s;
        writeBytes(later, "halb");
        makeOld(later);
        ASSERT_OK(FileIo::writeAtomic(folder + u"/archive.ini"_s, "[Archiv]\r\nName=x\r\n"));
        EXPECT_TRUE(QFileInfo::exists(later));
        ASSERT_OK(FileIo::writeAtomic(folder + u"/Unten/archive.ini"_s, "[Archiv]\r\n"));
        EXPECT_FALSE(QFileInfo::exists(below));

        // A folder is known by what it is, not by its name: another put in its place is swept too.
        ASSERT_TRUE(QDir().rename(folder, tmp.path() + u"/Alt"_s));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString other = folder + u"/.archive.dat."_s + dead + u".c4.tmp"_s;
        writeBytes(other, "halb");
        makeOld(other);
        ASSERT_OK(FileIo::writeAtomic(folder + u"/archive.ini"_s, "[Archiv]\r\n"));
        EXPECT_FALSE(QFileInfo::exists(other));

        // Written through a descriptor its holder opened, known by the identity the holder found.
        const QString held = tmp.path() + u"/Gehalten"_s;
        ASSERT_TRUE(QDir().mkpath(held));
        const QString first = held + u"/.archive.dat."_s + dead + u".d5.tmp"_s;
        writeBytes(first, "halb");
        makeOld(first);
        auto fd = FileIo::openFolderForWrite(held);
        ASSERT_OK(fd);
        struct stat st = {};
        ASSERT_EQ(::fstat(fd->get(), &st), 0);
        FileIo::AtomicWrite how;
        how.folder = fd->get();
        how.folderId = FileId{quint64(st.st_dev), quint64(st.st_ino)};
        ASSERT_OK(FileIo::writeAtomic(held + u"/archive.ini"_s, "[Archiv]\r\n", how));
        EXPECT_FALSE(QFileInfo::exists(first));
        const QString second = held + u"/.archive.srt."_s + dead + u".e6.tmp"_s;
        writeBytes(second, "halb");
        makeOld(second);
        ASSERT_OK(FileIo::writeAtomic(held + u"/archive.ini"_s, "[Archiv]\r\nName=y\r\n", how));
        EXPECT_TRUE(QFileInfo::exists(second)) << "once per folder, by the path or by the holder's descriptor";
    }
}

} // namespace

/*
 * Works on real temporary folders to check what the file system keeps when credentials are written
 * or access is switched: mode, owner, access list, file name and, after a failure, the old
 * contents. FileIo::FaultScope makes a write or the copying of the access list fail for the length
 * of a block, so the same file can be rewritten successfully afterwards. Checks that need setfacl
 * or root are left out where these are not available.
 */
#include "common/appcontext.h"
#include "platform/fs/fileio.h"
#include "rights/remoteaccessfiles.h"

#include "file_bytes.h"
#include "qstring_print.h"
#include "recording_errorlog.h"
#include "run_program.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Read and write for the owner, read for the group. The value holds none of the "user" bits that
// modeOf masks out, so the two can be compared directly.
const QFile::Permissions Mode0640 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;

/** Owner, group and other bits; the "user" bits depend on who runs the test. */
QFile::Permissions modeOf(const QString& path) { return QFile::permissions(path) & QFile::Permissions(0x7077); }

} // namespace

TEST(RemoteAccessFiles, NewFileFromTemplateTakesTheModeOfArchiveDat)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"archive.dat"_s), "DAT");
    // Set explicitly, because the mode of a newly written file would otherwise depend on the umask
    // of whoever runs the test.
    QFile::setPermissions(dir.filePath(u"archive.dat"_s), Mode0640);
    // The last argument does not ask for the template, yet it is used, because there is no
    // archive.ini to start from.
    ASSERT_TRUE(RemoteAccessFiles::WriteCredentials(dir.path(), u"aussendienst"_s, u"a=b"_s, false));
    EXPECT_EQ(readBytes(dir.filePath(u"archive.ini"_s)),
              QByteArray("[DvHost Archive Access Form]\r\nUserName=aussendienst\r\nPassWord=a=b\r\n"
                         "[ArchiveProperties]\r\nLayoutFile=\r\n"));
    EXPECT_EQ(modeOf(dir.filePath(u"archive.ini"_s)), Mode0640);

    // Found in any case and rewritten under its own name.
    QTemporaryDir upper;
    writeBytes(upper.filePath(u"ARCHIVE.INI"_s), "[ArchiveProperties]\r\nLayoutFile=x\r\n");
    ASSERT_TRUE(RemoteAccessFiles::WriteCredentials(upper.path(), u"u"_s, u"p"_s, false));
    // On a file system that distinguishes case, a second file named archive.ini would appear in
    // this list.
    EXPECT_EQ(QDir(upper.path()).entryList(QDir::Files), QStringList{u"ARCHIVE.INI"_s});
    EXPECT_EQ(readBytes(upper.filePath(u"ARCHIVE.INI"_s)),
              QByteArray("[DvHost Archive Access Form]\r\nUserName=u\r\nPassWord=p\r\n[ArchiveProperties]\r\n"
                         "LayoutFile=x\r\n"));
    // The template replaces the file's own lines when asked for.
    ASSERT_TRUE(RemoteAccessFiles::WriteCredentials(upper.path(), u"u"_s, u"p"_s, true));
    EXPECT_EQ(readBytes(upper.filePath(u"ARCHIVE.INI"_s)),
              QByteArray("[DvHost Archive Access Form]\r\nUserName=u\r\nPassWord=p\r\n[ArchiveProperties]\r\n"
                         "LayoutFile=\r\n"));
}

TEST(RemoteAccessFiles, RewriteKeepsModeAndAclAndAFailureKeepsTheOldFile)
{
    AppContext ctx;
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"archive.ini"_s);
    const QByteArray old("[DvHost Archive Access Form]\r\nUserName=alt\r\nPassWord=altes\r\n");
    writeBytes(ini, old);
    QFile::setPermissions(ini, Mode0640);
    bool acl = false;
    // Whether this works depends on the tool and the file system, so acl decides if the entry is
    // checked later. Granting daemon no more than read keeps the mask of the access list at read,
    // and the mode still shows as 0640.
    runProgram(u"setfacl"_s, {u"-m"_s, u"u:daemon:r"_s, ini}, &acl);

    RecordingErrorLog log;
    {
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
        EXPECT_FALSE(RemoteAccessFiles::WriteCredentials(dir.path(), u"neu"_s, u"geheim"_s, false));
    }
    EXPECT_EQ(readBytes(ini), old);
    ASSERT_EQ(log.count(), 1);
    // The log entry identifies the file through its subject, while its text must not contain the
    // password.
    EXPECT_EQ(log.entries[0].subject, ini);
    EXPECT_FALSE(log.entries[0].text.contains(u"geheim"_s));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"archive.ini"_s});

    ASSERT_TRUE(RemoteAccessFiles::WriteCredentials(dir.path(), u"neu"_s, u"geheim"_s, false));
    EXPECT_EQ(readBytes(ini), QByteArray("[DvHost Archive Access Form]\r\nUserName=neu\r\nPassWord=geheim\r\n"));
    // The rewrite may replace the file, but it must not fall back to the default mode of a new
    // one.
    EXPECT_EQ(modeOf(ini), Mode0640);
    if (acl) {
        EXPECT_TRUE(runProgram(u"getfacl"_s, {u"-c"_s, ini}).contains(u"user:daemon:r--"_s));
    }

    // A file whose access list cannot be carried over is not replaced.
    {
        // Here the contents could be written and only the access list fails. Replacing the file
        // anyway would silently change who may read the credentials, so the earlier ones have to
        // stay.
        const FileIo::FaultScope faults({.accessListCopyFails = true});
        EXPECT_FALSE(RemoteAccessFiles::WriteCredentials(dir.path(), u"x"_s, u"y"_s, false));
    }
    EXPECT_EQ(readBytes(ini), QByteArray("[DvHost Archive Access Form]\r\nUserName=neu\r\nPassWord=geheim\r\n"));
}

TEST(RemoteAccessFiles, AccessIniSwitchesOnAndOff)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"access.ini"_s), "Inhalt");
    EXPECT_TRUE(RemoteAccessFiles::SwitchOn(dir.path()));
    // Switching on an archive that already has an access.ini succeeds and empties the file.
    EXPECT_EQ(QFileInfo(dir.filePath(u"access.ini"_s)).size(), 0);
    // Deleting needs write permission on the folder, not on the file, so a read-only access.ini
    // can still be switched off.
    QFile::setPermissions(dir.filePath(u"access.ini"_s), QFile::ReadOwner);
    EXPECT_TRUE(RemoteAccessFiles::SwitchOff(dir.path()));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"access.ini"_s)));
    // Nothing is left to remove, and that is reported as false.
    EXPECT_FALSE(RemoteAccessFiles::SwitchOff(dir.path()));
}

TEST(RemoteAccessFiles, LinksPlantedInTheFolderAreNeverWrittenThroughAndTheOwnerStays)
{
    QTemporaryDir dir, outside;
    const QString victim = outside.filePath(u"victim"_s);
    writeBytes(victim, "root only");
    // No rights for group and others, so that a mode carried over from archive.ini to the wrong
    // file would be noticed below.
    QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner);
    const QString ini = dir.filePath(u"archive.ini"_s);
    writeBytes(ini, "[DvHost Archive Access Form]\r\nUserName=alt\r\nPassWord=alt\r\n");
    // Only root may give a file to another account, so the ownership checks run for root alone.
    // User 1001 and group 1002 differ, which would expose a mix-up of the two.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(ini).constData(), 1001, 1002), 0);
        QFile::setPermissions(ini, Mode0640);
    }
    // Where a rewrite used to put its temporary file, and access.ini itself.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(dir.filePath(u".archive.ini.%1.tmp"_s.arg(::getpid()))).constData()),
              0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(dir.filePath(u"access.ini"_s)).constData()),
        0);

    // The two links are handled differently: writing credentials gets past the occupied temporary
    // name and succeeds, while switching on refuses because access.ini itself is a link.
    ASSERT_TRUE(RemoteAccessFiles::WriteCredentials(dir.path(), u"neu"_s, u"pw"_s, false));
    EXPECT_FALSE(RemoteAccessFiles::SwitchOn(dir.path()));

    EXPECT_EQ(readBytes(victim), QByteArray("root only"));
    // The contents alone would not show a changed mode: with 0640 applied through the link, the
    // group could read this file.
    EXPECT_EQ(QFile::permissions(victim) & QFile::Permissions(0x0077), QFile::Permissions());
    EXPECT_TRUE(QFileInfo(dir.filePath(u"access.ini"_s)).isSymLink());
    // Had the planted link been moved into place as the new file, archive.ini would now be a link
    // itself.
    EXPECT_FALSE(QFileInfo(ini).isSymLink());
    EXPECT_EQ(readBytes(ini), QByteArray("[DvHost Archive Access Form]\r\nUserName=neu\r\nPassWord=pw\r\n"));
    if (root) {
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_t(1001)) << "the server's account keeps its file";
        EXPECT_EQ(st.st_gid, gid_t(1002));
        EXPECT_EQ(st.st_mode & 0777, mode_t(0640));
    }
}

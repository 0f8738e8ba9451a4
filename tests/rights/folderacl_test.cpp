/*
 * Follows folder rights from raw bits to saved text: masks become words, paths are split, access
 * lists are read, sorted and laid out in columns. The lists are flat: a NetWare trustee takes two
 * strings, name and rights, and an ACL entry three, name, "0" for allowed or "1" for denied, and
 * rights. Readers, SortACLList and ACLSaveLines must agree on these group sizes. The NetWare parts
 * run against a fake client, while the POSIX test changes a real temporary folder through setfacl
 * and is skipped where that fails.
 */
#include "common/appcontext.h"
#include "platform/permissions/posixaclreader.h"
#include "platform/volumes/volumes.h"
#include "rights/folderacl.h"

#include "fake_netware.h"
#include "qstring_print.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

/** Runs setfacl; false when the tool or the file system cannot do it. */
bool setfacl(const QStringList& args)
{
    QProcess p;
    p.start(u"setfacl"_s, args);
    // A tool that cannot be started makes waitForFinished() return false, so it counts as a
    // failure just like a non-zero exit code.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The lines for read plus execute, joined by CR LF with none at the end. The mask test and the ACL
// test both compare against it.
const QString ReadOnly = u"Ordner auflisten /Daten lesen\r\nErweiterte Attribute lesen\r\nOrdner durchsuchen / Datei "
                         u"ausführen\r\nAttribute lesen\r\nBerechtigungen lesen"_s;

} // namespace

TEST(FolderAcl, AccessMaskTexts)
{
    // 0x100000 has no text of its own, so alone it reads as no access, like the unknown high bits.
    // Extra bits do not spoil full access, as 0xFFFFFFFF shows. The third row removes three of the
    // fourteen bits of 0x1F01FF, and the eleven left give ten lines.
    const struct
    {
        quint32 mask;
        QString text;
    } cases[]{
        {0x1F01FF, u"Vollzugriff"_s},
        {0x1 | 0x8 | 0x20 | 0x80 | 0x20000 | 0x100000, ReadOnly},
        {0x1F01FF & ~quint32(0x40 | 0x40000 | 0x80000),
         u"Ordner auflisten /Daten lesen\r\nDateien erstellen / Daten schreiben\r\nOrdner erstellen / Daten "
         u"anhängen\r\nErweiterte Attribute lesen\r\nErweiterte Attribute schreiben\r\nOrdner durchsuchen / Datei "
         u"ausführen\r\nAttribute lesen\r\nAttribute schreiben\r\nLöschen\r\nBerechtigungen lesen"_s},
        {0x100000, u"kein Zugriff"_s},
        {0xF0000000, u"kein Zugriff"_s},
        {0xFFFFFFFF, u"Vollzugriff"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(AccessMaskToText(c.mask), c.text);
    }
    // The POSIX bits map onto these rights: owner rwx is full access.
    EXPECT_EQ(AccessMaskToText(PosixAclReader::rightsOf(7) | PosixAclReader::OwnerRights), u"Vollzugriff"_s);
    // 5 is read (4) plus execute (1).
    EXPECT_EQ(AccessMaskToText(PosixAclReader::rightsOf(5)), ReadOnly);
}

TEST(FolderAcl, TrusteeRightsAndPathSplits)
{
    // 0x1FB holds every named right; the bit it lacks below 0x100 is 0x04, which has neither
    // letter nor word and so gives empty texts. 0x0B is 0x01, 0x02 and 0x08: R, W and C.
    const struct
    {
        quint16 rights;
        const char* letters;
        const char* words;
    } rights[]{
        {0x1FB, "SRWCEMFA", "Supervisor,Read,Write,Create,Delete,Modify,FileScan,AccessCtrl"},
        {0x0B, "RWC", "Read,Write,Create"},
        {0x100, "S", "Supervisor"},
        {0, "", ""},
        {0x04, "", ""},
    };
    for (const auto& c : rights) {
        SCOPED_TRACE(c.rights);
        EXPECT_EQ(NwRightsToText(c.rights, true), QString::fromLatin1(c.letters));
        EXPECT_EQ(NwRightsToText(c.rights, false), QString::fromLatin1(c.words));
    }

    // The first element is the path unchanged, the second the server. A server without a share
    // does not count as one.
    const struct
    {
        const char* path;
        const char* server;
    } unc[]{{"\\\\srv\\share\\a", "srv"}, {"\\\\srv", ""}, {"C:\\Daten", ""}, {"/srv/daten", ""}, {"", ""}};
    for (const auto& c : unc) {
        SCOPED_TRACE(c.path);
        const QStringList split = SplitUncServer(QString::fromLatin1(c.path));
        ASSERT_EQ(split.size(), 2);
        EXPECT_EQ(split[0], QString::fromLatin1(c.path));
        EXPECT_EQ(split[1], QString::fromLatin1(c.server));
    }

    FakeNetWareClient fake;
    EXPECT_EQ(ParseNwPath(fake, u"NW1\\DATA:ARCHIV\\2024"_s),
              (QStringList{u"\\\\NW1\\DATA\\ARCHIV\\2024"_s, u"NW1"_s, u"DATA"_s, u"ARCHIV\\2024"_s}));
    // A failed parse still returns four elements, all empty, so the indexes 0 to 3 stay valid for
    // the caller.
    const QStringList empty(4);
    EXPECT_EQ(ParseNwPath(fake, u"\\\\srv\\share"_s), empty);
    NoNetWareClient none;
    EXPECT_EQ(ParseNwPath(none, u"NW1\\DATA:ARCHIV"_s), empty);

    // StringToBytes overwrites from the start and keeps the buffer's length, here with four blanks
    // left over. BytesToString stops at the first zero byte.
    QByteArray buffer(6, ' ');
    StringToBytes(u"ab"_s, buffer);
    EXPECT_EQ(buffer, QByteArray("ab    "));
    EXPECT_EQ(BytesToString(QByteArray("abc\0def", 7)), u"abc"_s);
}

TEST(FolderAcl, NetWareTrusteesAcrossScans)
{
    FakeNetWareClient fake;
    for (quint32 id = 1; id <= 25; ++id) {
        fake.trustees.append({id, quint16(id == 1 ? 0x1FB : 0x0B)});
        fake.names.insert(id, "CN=User" + QByteArray::number(id));
    }
    QStringList list{u"alt"_s};
    EXPECT_TRUE(ReadNwDirTrustees(fake, u"NW1\\DATA:ARCHIV"_s, true, list));
    // The 25 trustees do not fit into one scan, so the reader has to continue with a second. At
    // two strings each they fill 50 places, with the last one's rights at index 49.
    EXPECT_EQ(fake.scans, 2);
    // Twelve characters and a closing zero byte, which is why the length 13 is given explicitly.
    EXPECT_EQ(fake.lastSearchPath, QByteArray("DATA:\\ARCHIV\0", 13));
    EXPECT_EQ(fake.contextsFreed, 1);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list[0], u"CN=User1"_s);
    EXPECT_EQ(list[1], u"SRWCEMFA"_s);
    EXPECT_EQ(list[49], u"RWC"_s);
    EXPECT_TRUE(ReadNwDirTrustees(fake, u"NW1\\DATA:ARCHIV"_s, false, list));
    EXPECT_EQ(list[3], u"Read,Write,Create"_s);

    // A trustee whose ID has no name is left out.
    FakeNetWareClient three;
    three.trustees = {{1, 0x01}, {2, 0x02}, {3, 0x08}};
    three.names = {{1, "Admin"}, {3, "Gruppe"}};
    EXPECT_TRUE(ReadNwDirTrustees(three, u"NW1\\DATA:X"_s, true, list));
    EXPECT_EQ(list, (QStringList{u"Admin"_s, u"R"_s, u"Gruppe"_s, u"C"_s}));

    // None at all, or no client: false and one empty string.
    FakeNetWareClient nobody;
    EXPECT_FALSE(ReadNwDirTrustees(nobody, u"NW1\\DATA:X"_s, true, list));
    // The list is not empty after a failure, so callers must go by the return value and not by its
    // size.
    EXPECT_EQ(list, QStringList{QString()});
    NoNetWareClient none;
    list = QStringList{u"alt"_s};
    EXPECT_FALSE(ReadNwDirTrustees(none, u"NW1\\DATA:X"_s, true, list));
    EXPECT_EQ(list, QStringList{QString()});
    three.failContext = true;
    EXPECT_FALSE(ReadNwDirTrustees(three, u"NW1\\DATA:X"_s, true, list));
}

TEST(FolderAcl, PosixAccessListOfARealFolder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(u"ordner"_s);
    ASSERT_TRUE(QDir().mkdir(dir));
    // Set explicitly because the umask affects what mkdir() grants: rwx for the owner, r-x for the
    // group, and nothing for others, who then get no entry.
    QFile::setPermissions(dir,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    // A named user and a group of the same name, an unknown uid; others without rights.
    if (!setfacl({u"-m"_s, u"u:daemon:rx,u:4711:rx,g:daemon:rwx,m::rx"_s, dir}))
        GTEST_SKIP() << "no ACL support here";
    QStringList list{u"alt"_s};
    ASSERT_TRUE(ReadWin32DirACL(dir, list));
    const QString owner = QFileInfo(dir).owner(), group = QFileInfo(dir).group();
    // Five entries of three strings. The mask m::rx caps named users and groups, so daemon's group
    // shows only read and execute despite its rwx; the owner is not subject to the mask. The
    // suffix keeps the group apart from the user of the same name.
    EXPECT_EQ(list, (QStringList{owner, u"0"_s, u"Vollzugriff"_s, u"daemon"_s, u"0"_s, ReadOnly, u"SID: 4711"_s, u"0"_s,
                                 ReadOnly, group + u" (Gruppe)"_s, u"0"_s, ReadOnly, u"daemon (Gruppe)"_s, u"0"_s,
                                 ReadOnly}));

    // Others with rights are "Jeder"; the rights' list is the default target.
    ASSERT_TRUE(setfacl({u"-n"_s, u"-m"_s, u"o::r"_s, dir}));
    AppContext ctx;
    ASSERT_TRUE(ReadWin32DirACL(ctx.rights, dir));
    // A sixth entry has joined the five: its name is at 15, its flag at 16 and its rights at 17.
    ASSERT_EQ(ctx.rights.ACLList.size(), 18);
    EXPECT_EQ(ctx.rights.ACLList[15], u"Jeder"_s);
    EXPECT_EQ(
        ctx.rights.ACLList[17],
        u"Ordner auflisten /Daten lesen\r\nErweiterte Attribute lesen\r\nAttribute lesen\r\nBerechtigungen lesen"_s);

    EXPECT_FALSE(ReadWin32DirACL(tmp.filePath(u"fehlt"_s), list));
}

TEST(FolderAcl, FileSystemKinds)
{
    // Laid out like Linux mountinfo: the fifth field is the mount point, and the type follows the
    // dash. /media/stickx begins with the text of /media/stick but is a mount of its own, so
    // prefixes must be compared by whole path components.
    const auto mounts = MountTable::parse(u"22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "30 22 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                                          "31 22 0:40 / /mnt/share rw - cifs //srv/data rw\n"
                                          "32 22 0:41 / /media/stickx rw - xfs /dev/sdc1 rw\n"_s);
    const struct
    {
        const char* path;
        const char* name;
        FileSystemKind kind;
    } cases[]{
        {"/home/a", "EXT4", FsWindows},          {"/media/stick/a", "VFAT", FsUnsupported},
        {"/media/stick", "VFAT", FsUnsupported}, {"/media/stickx/a", "XFS", FsWindows},
        {"/mnt/share/x", "CIFS", FsUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString name = FileSystemNameOf(QString::fromLatin1(c.path), mounts);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(FileSystemKindOf(name), c.kind);
    }
    EXPECT_EQ(FileSystemKindOf(u"NWFS"_s), FsNetWare);
    EXPECT_EQ(FileSystemKindOf(u"NTFS"_s), FsWindows);
    // Starts filled to show that an empty path also clears the name.
    QString name = u"x"_s;
    EXPECT_EQ(GetFileSystemKind(QString(), &name), FsUnsupported);
    EXPECT_TRUE(name.isEmpty());
}

TEST(FolderAcl, SortedAndSavedWithTabColumns)
{
    QStringList nw{u"beta"_s, u"R"_s, u"Alpha"_s, u"RW"_s, u"admin"_s, u"S"_s};
    // Pairs move together, and case is ignored: by character code "Alpha" would come before
    // "admin".
    SortACLList(nw, 2);
    EXPECT_EQ(nw, (QStringList{u"admin"_s, u"S"_s, u"Alpha"_s, u"RW"_s, u"beta"_s, u"R"_s}));

    // Names of 7, 8 and 15 characters: two tab stops for the first column.
    const QStringList windows{u"sieben7"_s,         u"0"_s, u"Löschen"_s,
                              u"acht8888"_s,        u"1"_s, u"Attribute lesen\r\nLöschen"_s,
                              u"fuenfzehn151515"_s, u"0"_s, u"Vollzugriff"_s};
    // With tab stops every 8 columns, "sieben7" needs two tabs to reach column 16, while names of
    // 8 and 15 characters need one. Further rights of the same entry begin after four tabs, at
    // column 32, right below the first.
    EXPECT_EQ(ACLSaveLines(windows, FsWindows, u"/srv/archiv"_s),
              (QStringList{u"Win32 Verzeichnis-Berechtigungen"_s, u"/srv/archiv"_s, QString(),
                           u"Benutzer\tZugriff\t\tBerechtigungen"_s, u"sieben7\t\tZulassen\tLöschen"_s,
                           u"acht8888\tVerweigern\tAttribute lesen\r\n\t\t\t\tLöschen"_s,
                           u"fuenfzehn151515\tZulassen\tVollzugriff"_s}));
    // The list sorted above, now read in pairs, so there is no column for allowed or denied.
    EXPECT_EQ(ACLSaveLines(nw, FsNetWare, u"\\\\NW1\\DATA\\X"_s),
              (QStringList{u"Netware Zugriffsrechte"_s, u"\\\\NW1\\DATA\\X"_s, QString(), u"Trustee\tRechte"_s,
                           u"admin\tS"_s, u"Alpha\tRW"_s, u"beta\tR"_s}));
}

/*
 * Pins the line-level editing of two INI formats as pure byte-in, byte-out operations, without
 * touching a disk. Input is split into lines, edited by ArchiveIni or RemindIni and joined again,
 * and the result is compared with a complete expected file. A case therefore also fails when an
 * edit disturbs neighbouring lines, their order or the CRLF line ends. The credentials cases
 * additionally feed the output back in, because an edit that is repeated must not grow the file.
 */
#include "rights/inilines.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Split, edit and join in one step, so that the cases can be written as whole files. The join ends
// each line with CRLF, even a last line that came without one.
QByteArray setCredentials(const QByteArray& file, const QString& user, const QString& password)
{
    return JoinIniLines(ArchiveIni::SetCredentials(SplitIniLines(file), user, password));
}

// The folder is passed as a plain path without the inactive mark; the edit adds or drops the mark
// itself, depending on active.
QByteArray updateRemind(const QByteArray& file, const QString& folder, bool active, bool remove)
{
    return JoinIniLines(RemindIni::UpdateArchive(SplitIniLines(file), folder, active, remove));
}

} // namespace

// Keys are compared whole and without regard to case: "  username = alt" is replaced, while
// UserNameX, PasswordReplica and a PASSWORD2 in another section must survive. A missing section is
// created at the top of the file, and a missing UserName goes directly below the header.
TEST(ArchiveIni, CredentialsReplaceOnlyTheAccessSectionKeys)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QByteArray written;
    } cases[]{
        {"no section, no keys", "[ArchiveProperties]\r\nLayoutFile=x.lay\r\n",
         "[DvHost Archive Access "
         "Form]\r\nUserName=bob\r\nPassWord=geheim\r\n[ArchiveProperties]\r\nLayoutFile=x.lay\r\n"},
        {"section further down without the user",
         "[ArchiveProperties]\r\nPASSWORD2=bleibt\r\n\r\n[DvHost Archive Access Form]\r\nPassword=alt\r\n"
         "PasswordReplica=r\r\n",
         "[ArchiveProperties]\r\nPASSWORD2=bleibt\r\n\r\n[DvHost Archive Access Form]\r\nUserName=bob\r\n"
         "PassWord=geheim\r\nPasswordReplica=r\r\n"},
        {"other spellings and longer keys",
         "[dvhost archive access form]\r\n  username = alt\r\nUserNameX=bleibt\r\nPASSWORD=ALT\r\n",
         "[dvhost archive access form]\r\nUserName=bob\r\nUserNameX=bleibt\r\nPassWord=geheim\r\n"},
        {"empty file", "", "[DvHost Archive Access Form]\r\nUserName=bob\r\nPassWord=geheim\r\n"},
        {"no final line end", "[DvHost Archive Access Form]\r\nUserName=a\r\nPassWord=b",
         "[DvHost Archive Access Form]\r\nUserName=bob\r\nPassWord=geheim\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray once = setCredentials(c.file, u"bob"_s, u"geheim"_s);
        EXPECT_EQ(once, c.written);
        // A rewrite adds nothing: ten more leave the file as it is.
        QByteArray again = once;
        for (int i = 0; i < 10; ++i)
            again = setCredentials(again, u"bob"_s, u"geheim"_s);
        EXPECT_EQ(again, once);
    }
    // Deleting writes empty values; a password typed with a line break stays one line.
    EXPECT_EQ(setCredentials("[DvHost Archive Access Form]\r\nUserName=a\r\n", {}, {}),
              QByteArray("[DvHost Archive Access Form]\r\nUserName=\r\nPassWord=\r\n"));
    // Only the first "=" separates key and value, so the name a=b is kept as typed. CR and LF each
    // become one space, which explains the two spaces in the result; a surviving line break would
    // have produced a second UserName line.
    EXPECT_EQ(setCredentials("", u"a=b"_s, u"x\r\nUserName=evil"_s),
              QByteArray("[DvHost Archive Access Form]\r\nUserName=a=b\r\nPassWord=x  UserName=evil\r\n"));
    // The template carries both sections with empty values, and its keys are spelled the way the
    // rewrite spells them.
    EXPECT_EQ(
        JoinIniLines(ArchiveIni::TemplateLines()),
        QByteArray("[DvHost Archive Access Form]\r\nUserName=\r\nPassWord=\r\n[ArchiveProperties]\r\nLayoutFile=\r\n"));
}

// Entries are matched without regard to case or a trailing separator, and the keys are then
// renumbered from 0 without gaps: removing a turns Archive1 into Archive0, and a lone archive7
// becomes Archive0. The path keeps the spelling found in the file. Removing a folder that is not
// listed must return the same bytes.
TEST(RemindIni, UpdatingOneArchiveInAUsersList)
{
    // Archive0 is active and Archive1 inactive. In an inactive UNC path the "-" takes the place of
    // the first backslash, so \\srv\b is stored as -\srv\b.
    const QByteArray file = "[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n[ArchivePath]\r\nArchive0=\\\\srv\\a\r\n"
                            "Archive1=-\\srv\\b\r\n";
    const struct
    {
        const char* name;
        QByteArray file;
        QString folder;
        bool active, remove;
        QByteArray written;
    } cases[]{
        {"add c active", file, u"\\\\srv\\c"_s, true, false,
         "[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n[ArchivePath]\r\nArchive0=\\\\srv\\a\r\nArchive1=-\\srv\\b\r\n"
         "Archive2=\\\\srv\\c\r\n"},
        {"activate b", file, u"\\\\srv\\b"_s, true, false,
         "[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n[ArchivePath]\r\nArchive0=\\\\srv\\a\r\nArchive1=\\\\srv\\b\r\n"},
        {"remove a", file, u"\\\\srv\\a"_s, true, true,
         "[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n[ArchivePath]\r\nArchive0=-\\srv\\b\r\n"},
        {"remove one not watched", file, u"\\\\srv\\x"_s, true, true, file},
        {"keys and blanks normalised, case and separator ignored", "[ArchivePath]\r\narchive7 = \\\\SRV\\A\\\r\n",
         u"\\\\srv\\a"_s, false, false, "[ArchivePath]\r\nArchive0=-\\SRV\\A\\\r\n"},
        {"empty section", "[ArchivePath]\r\n[DVREMIND]\r\n", u"\\\\srv\\a"_s, true, false,
         "[ArchivePath]\r\nArchive0=\\\\srv\\a\r\n[DVREMIND]\r\n"},
        {"no header", "[DVREMIND]\r\nX = 1\r\n", u"\\\\srv\\a"_s, false, false,
         "[ArchivePath]\r\nArchive0=-\\srv\\a\r\n[DVREMIND]\r\nX = 1\r\n"},
        {"empty lines go, blank lines stay", "[ArchivePath]\r\n\r\n   \r\nArchive0=\\\\srv\\a\r\n", u"\\\\srv\\a"_s,
         true, false, "[ArchivePath]\r\n   \r\nArchive0=\\\\srv\\a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateRemind(c.file, c.folder, c.active, c.remove), c.written);
    }
}

TEST(RemindIni, InactiveMarkKeepsEveryKindOfFolder)
{
    // The three kinds of path take the mark differently: a UNC path gives up its first backslash,
    // while /srv/a keeps all its characters behind the "-". FolderOf has to undo both forms, or a
    // deactivated folder could no longer be found by its path.
    for (const QString& folder : {u"\\\\srv\\share\\a"_s, u"X:\\daten\\a"_s, u"/srv/dorvan/a"_s}) {
        SCOPED_TRACE(folder.toStdString());
        const QString off = RemindIni::MarkedFolder(folder, false);
        EXPECT_TRUE(off.startsWith(u'-'));
        EXPECT_FALSE(RemindIni::IsActive(off));
        EXPECT_EQ(RemindIni::FolderOf(off), folder);
        EXPECT_EQ(RemindIni::MarkedFolder(RemindIni::FolderOf(off), true), folder);
        // Through the file: deactivate, then activate again.
        const QByteArray line = "[ArchivePath]\r\nArchive0=" + folder.toUtf8() + "\r\n";
        // The lookup has to recognise the folder in its marked form as well, otherwise the second
        // call would append Archive1 instead of restoring Archive0.
        const QByteArray inactive = updateRemind(line, folder, false, false);
        EXPECT_EQ(updateRemind(inactive, folder, true, false), line);
    }
    EXPECT_EQ(RemindIni::MarkedFolder(u"\\\\srv\\a"_s, false), u"-\\srv\\a"_s);
    EXPECT_EQ(RemindIni::MarkedFolder(u"/srv/a"_s, false), u"-/srv/a"_s);
}

TEST(RemindIni, EditorSavesItsEntries)
{
    const QList<RemindIni::Entry> entries{{u"\\\\srv\\a"_s, true}, {u"\\\\srv\\b"_s, false}, {u"/srv/c"_s, true}};
    // The editor's list replaces the whole ArchivePath section in the order given, and one empty
    // line separates it from the next section.
    EXPECT_EQ(JoinIniLines(RemindIni::WithEntries(RemindIni::DefaultLines(u"DEMO"_s), entries)),
              QByteArray("[ArchivePath]\r\nArchive0=\\\\srv\\a\r\nArchive1=-\\srv\\b\r\nArchive2=/srv/c\r\n\r\n"
                         "[DVREMIND]\r\nADDCOMMONIN_DEMO = False\r\n"));
    // Without an ArchivePath section one is put in front. Empty and blank lines of the old text
    // are dropped, unlike in UpdateArchive, which keeps blank ones.
    EXPECT_EQ(
        JoinIniLines(RemindIni::WithEntries(SplitIniLines("[DVREMIND]\r\n\r\n  \r\nX = 1\r\n"), entries.mid(0, 1))),
        QByteArray("[ArchivePath]\r\nArchive0=\\\\srv\\a\r\n\r\n[DVREMIND]\r\nX = 1\r\n"));
    // Adding the same archive twice gives two lines.
    EXPECT_EQ(
        JoinIniLines(RemindIni::WithEntries({u"[ArchivePath]"_s, u"Archive0=\\\\alt"_s}, {entries[0], entries[0]})),
        QByteArray("[ArchivePath]\r\nArchive0=\\\\srv\\a\r\nArchive1=\\\\srv\\a\r\n\r\n"));
}

/*
 * Tests reading and writing of .rnd lists: an optional first line with ";" and a description, then
 * addresses, one per line, in Windows-1252 with CRLF. The table reads a file, checks both parts
 * and writes them back. compose() is checked for its exact bytes, and a write made to fail must
 * leave the old file as it was.
 */
#include "platform/fs/fileio.h"
#include "serverinfo/rndfile.h"

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RndFile, OpenedAndSavedUnchanged)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QString description;
        QString addresses;
        QByteArray saved; ///< after saving what was read
    } cases[]{
        {"description and two addresses", ";Vertrieb\r\n+49 1\r\n+49 2\r\n", u"Vertrieb"_s, u"+49 1\r\n+49 2\r\n"_s,
         ";Vertrieb\r\n+49 1\r\n+49 2\r\n"},
        {"first line an address", "+49 1\r\n+49 2\r\n", {}, u"+49 1\r\n+49 2\r\n"_s, "+49 1\r\n+49 2\r\n"},
        {"only a description", ";Vertrieb\r\n", u"Vertrieb"_s, {}, ";Vertrieb\r\n"},
        {"only an address", "+49 1\r\n", {}, u"+49 1\r\n"_s, "+49 1\r\n"},
        {"no-break space",
         "a\xA0"
         "b\r\n",
         {},
         u"a\u00A0b\r\n"_s,
         "a\xA0"
         "b\r\n"},
        {"umlauts and euro", ";K\xF6ln \x80\r\n\xC4rger\r\n", u"Köln €"_s, u"Ärger\r\n"_s,
         ";K\xF6ln \x80\r\n\xC4rger\r\n"},
        {"semicolon alone", ";\r\n+49 1\r\n", {}, u"+49 1\r\n"_s, "+49 1\r\n"},
        {"blanks before the semicolon", "  ;Vertrieb\r\n+49 1\r\n", u"Vertrieb"_s, u"+49 1\r\n"_s,
         ";Vertrieb\r\n+49 1\r\n"},
        {"trailing blanks kept when read", ";Vertrieb  \r\nx\r\n", u"Vertrieb  "_s, u"x\r\n"_s, ";Vertrieb\r\nx\r\n"},
        {"empty file", "", {}, {}, ""},
    };
    // Saved bytes differ from the input where the description is tidied: a lone ";" goes, blanks
    // before the ";" go, and blanks after the text are kept by read() but dropped by write().
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(u"liste.rnd"_s);
        writeBytes(path, c.file);
        const auto read = RndFile::read(path);
        ASSERT_OK(read);
        EXPECT_EQ(read->description, c.description);
        EXPECT_EQ(read->addresses, c.addresses);
        ASSERT_OK(RndFile::write(path, read->description, read->addresses));
        EXPECT_EQ(readBytes(path), c.saved);
    }
}

TEST(RndFile, DescriptionIsTrimmedAndStaysOneLine)
{
    EXPECT_EQ(RndFile::compose(u"  Vertrieb  "_s, u"a\r\n"_s), QByteArray(";Vertrieb\r\na\r\n"));
    // A description of blanks writes no ";" line, and the addresses get no line end added. In the
    // next case CR and LF each become one blank, which leaves two within the word.
    EXPECT_EQ(RndFile::compose(u"   "_s, u"a"_s), QByteArray("a"));
    EXPECT_EQ(RndFile::compose(u"Ver\r\ntrieb"_s, {}), QByteArray(";Ver  trieb\r\n"));
}

TEST(RndFile, MissingFileFailsAndAFailedWriteKeepsTheOldList)
{
    QTemporaryDir dir;
    EXPECT_FALSE(RndFile::read(dir.filePath(u"fehlt.rnd"_s)).has_value());
    const QString path = dir.filePath(u"kunden.rnd"_s);
    const QByteArray old(";Kunden\r\n+49 1\r\n+49 2\r\n+49 3\r\n");
    writeBytes(path, old);
    {
        // The fault lasts for this block, so the checks after it run without it.
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
        EXPECT_FALSE(RndFile::write(path, u"Neu"_s, QString(2000, u'x')).has_value());
    }
    EXPECT_EQ(readBytes(path), old);
    // The failed write leaves no temporary file behind, and reading the missing list has created
    // none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"kunden.rnd"_s});
}

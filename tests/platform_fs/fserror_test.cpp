// The causes of file-system failures as the log names them.
#include "platform/fs/faultseam.h"
#include "platform/fs/fileio.h"

#include "qstring_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

TEST(OsText, TheCausesAUserMeetsAreGermanTheRestAreTheSystems)
{
    const std::pair<int, const char*> rows[] = {
        {EACCES, "Zugriff verweigert"},
        {EPERM, "Zugriff verweigert"},
        {ENOENT, "Datei oder Ordner nicht gefunden"},
        {EEXIST, "Datei oder Ordner existiert bereits"},
        {ENOSPC, "Datenträger voll"},
        {EDQUOT, "Speicherkontingent erschöpft"},
        {EROFS, "Datenträger schreibgeschützt"},
        {ENAMETOOLONG, "Name zu lang"},
        {EMFILE, "Zu viele offene Dateien"},
        {ENFILE, "Zu viele offene Dateien"},
        {EBUSY, "Datei oder Ordner wird verwendet"},
        {ETXTBSY, "Datei oder Ordner wird verwendet"},
        {EIO, "Ein-/Ausgabefehler"},
        {ENOTDIR, "Kein Ordner"},
        {EISDIR, "Ist ein Ordner"},
        {ENOTEMPTY, "Ordner ist nicht leer"},
    };
    for (const auto& [err, text] : rows) {
        SCOPED_TRACE(err);
        EXPECT_EQ(FileIo::osText(err), QString::fromUtf8(text));
    }
    // A cause nobody meets at a file keeps the system's own words.
    EXPECT_EQ(FileIo::osText(EDOM), QString::fromLocal8Bit(std::strerror(EDOM)));
    EXPECT_FALSE(FileIo::osText(EDOM).isEmpty());
}

TEST(OsText, AFolderNotMadeNamesItsCause)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/neu"_s;
    {
        // Root is refused nothing by the bits; the seam stands in for a folder without rights.
        const FileIo::FaultScope faults({.makeFolderFailsWith = EACCES});
        const auto made = FileIo::makePath(folder + u"/unter"_s);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().text, u"Schreibfehler: "_s + folder + u" (Zugriff verweigert)"_s);
        EXPECT_EQ(FileIo::causeOf(made.error()), u"Zugriff verweigert"_s);
    }
    ASSERT_TRUE(FileIo::makeFolder(folder).has_value()) << "the fault is taken once";
    // A file in the way: the system's real answer, in German.
    ASSERT_TRUE(FileIo::writeAtomic(folder + u"/datei"_s, "x").has_value());
    const auto blocked = FileIo::makeFolder(folder + u"/datei"_s);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(FileIo::causeOf(blocked.error()), u"Kein Ordner"_s);
    // Brackets in the path do not confuse the cause.
    EXPECT_EQ(FileIo::causeOf({1014, u"Schreibfehler: /a (b)/c (Zugriff verweigert)"_s}), u"Zugriff verweigert"_s);
    EXPECT_EQ(FileIo::causeOf({1001, u"Kein Grund genannt"_s}), u"Kein Grund genannt"_s);
}

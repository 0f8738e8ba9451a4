/*
 * Checks how the settings files of an archive folder are read and shown. Two tests call the
 * reading functions directly on a small archive.ini or on a record held in memory. The others go
 * through SettingsTest, which edits an image of archive.add, saves it into the Vertrieb folder of
 * the demo tree, runs WriteArchiveSettings into a buffer and looks for cells in the page. The last
 * test puts FIFOs in place of the files and uses a second thread to find out whether reading them
 * blocks.
 */
#include "sysdoc_fixture.h"

#include "dvhost/arcrecord.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A folder with an archive.add of the given bytes (the rest 0) and the other files as given.
struct SettingsFolder
{
    QString path;
    QByteArray add = QByteArray(431, '\0');
    void write(const QString& name, const QByteArray& bytes) const { writeFile(path + u'/' + name, bytes); }
    void save() const { write(QStringLiteral("archive.add"), add); }
};

} // namespace

TEST(ArchiveIni, KeyIsTheWholeNameAndTheValueAllAfterTheFirstEquals)
{
    QTemporaryDir dir;
    // PASSWORDREPLICA stands on the earlier line, so a lookup that matched by prefix would return
    // r for PASSWORD. The value runs to the end of the line and not to a second equals sign: a=b
    // stays whole and loses just the blanks around it.
    writeFile(dir.filePath(QStringLiteral("archive.ini")),
              "[Access]\r\nPASSWORDREPLICA=r\r\nPassWord = a=b \r\nUserName=aussen\r\nLayoutFile = x=y\r\n");
    const QString f = dir.path();
    EXPECT_EQ(GetArchiveIniValue(f, QStringLiteral("PASSWORD"), true), QStringLiteral("a=b"));
    // The mask keeps the length of the value: three characters give three stars.
    EXPECT_EQ(GetArchiveIniValue(f, QStringLiteral("PASSWORD"), false), QStringLiteral("***"));
    EXPECT_EQ(GetArchiveIniValue(f, QStringLiteral("PASSWORDREPLICA"), true), QStringLiteral("r"));
    EXPECT_EQ(GetArchiveIniValue(f, QStringLiteral("USERNAME"), true), QStringLiteral("aussen"));
    EXPECT_EQ(GetArchiveIniValue(f, QStringLiteral("LANGUAGE"), true), QString());
    EXPECT_EQ(GetArchiveLayoutFile(f), QStringLiteral("x=y"));
    EXPECT_EQ(GetArchiveIniValue(dir.filePath(QStringLiteral("missing")), QStringLiteral("PASSWORD"), true), QString());
}

TEST(ArchiveAdd, TaggedStringsAndPrinterTexts)
{
    ArcRecord rec;
    rec.setEntries({{ArcTag::Folder, "/x"}, {200, "+/srv/ziel"}, {9, "4711"}});
    // Pads the record with zeros to the 431 bytes that SettingsFolder uses as well; leftJustified
    // would leave a longer record uncut.
    const QByteArray image = rec.bytes().leftJustified(431, '\0');
    EXPECT_EQ(GetAddTaggedString(image, 200), QStringLiteral("+/srv/ziel"));
    EXPECT_EQ(GetAddTaggedString(image, 9), QStringLiteral("4711"));
    // A null and an empty QString compare equal, so this accepts either for a missing tag.
    EXPECT_EQ(GetAddTaggedString(QByteArray(431, '\0'), 9), QString());
    EXPECT_EQ(GetPrinterText(0), QStringLiteral("Keiner"));
    EXPECT_EQ(GetPrinterText(3), QStringLiteral("3"));
}

class SettingsTest : public SysDocFixture
{
protected:
    void SetUp() override
    {
        // Must run first: it builds the tree and the SystemDoc that the next lines use.
        SysDocFixture::SetUp();
        folder.path = tree.vertrieb;
        capture();
    }
    // Saves before writing, since the settings are read from the folder and not from the image in
    // memory, and captures anew so that the page holds nothing of an earlier run.
    QString write()
    {
        folder.save();
        capture();
        doc->WriteArchiveSettings(folder.path);
        return captured();
    }
    SettingsFolder folder;
};

TEST_F(SettingsTest, BytesOfArchiveAdd)
{
    // Byte 40 holds the low part of the day count: 0x1E gives 30, and 0xC0 in byte 41 leaves that
    // number alone but turns two other rows to Ja. The bytes 0xFF and 0x0F read "nach 1 Tag",
    // while a stored 1 reads "nach 1 Tagen". In byte 6, 0 stands for inherited, 1 for Ja and 9 for
    // Nein.
    struct Case
    {
        std::vector<std::pair<int, int>> bytes;
        const char* label;
        const char* value;
    } cases[] = {
        {{{40, 0x1E}, {41, 0xC0}}, "Automatische Bereinigung", "nach 30 Tagen"},
        {{{40, 0x1E}, {41, 0xC0}}, "Vererbung aufheben", "Ja"},
        {{{40, 0x1E}, {41, 0xC0}}, "Subarchive einbeziehen", "Ja"},
        {{{40, 0xFF}, {41, 0x0F}}, "Automatische Bereinigung", "nach 1 Tag"},
        {{{40, 0x01}}, "Automatische Bereinigung", "nach 1 Tagen"},
        {{}, "Automatische Bereinigung", "Nein"},
        {{{6, 0x09}}, "Daten zusammenfassen", "Nein"},
        {{{6, 0x01}}, "Daten zusammenfassen", "Ja"},
        {{}, "Daten zusammenfassen", "vererbt vom &uuml;bergeordneten Archiv"},
        {{{1, 0x80}}, "Manuelles L&ouml;schverbot", "Ja"},
        {{{386, 2}, {49, 3}}, "Druckintervall", "Monatlich alle Eintr&auml;ge"},
        {{{61, 0}}, "Drucker Fax", "Keiner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Back to zeros, or the bytes of the previous case would still count.
        folder.add = QByteArray(431, '\0');
        for (auto [at, v] : c.bytes)
            folder.add[at] = char(v);
        EXPECT_EQ(cellAfter(write(), QString::fromUtf8(c.label)), QString::fromUtf8(c.value));
    }
    // With no bits set these two rows are left out, whereas the row for automatic cleaning still
    // appears, with Nein.
    folder.add = QByteArray(431, '\0');
    const QString page = write();
    EXPECT_FALSE(page.contains(QStringLiteral("Vererbung aufheben")));
    EXPECT_FALSE(page.contains(QStringLiteral("Druckintervall")));
}

TEST_F(SettingsTest, FilingTargetCopiesWithPlus)
{
    ArcRecord rec;
    rec.setEntries({{ArcTag::Folder, "/x"}, {200, ("+" + tree.vertrieb2024).toUtf8()}});
    folder.add = rec.bytes().leftJustified(431, '\0');
    // Set after the record, because the assignment above replaces the whole image.
    folder.add[423] = char(0x08);
    const QString page = write();
    EXPECT_EQ(cellAfter(page, QStringLiteral("Eintr&auml;ge")), QStringLiteral("kopieren"));
    EXPECT_TRUE(cellAfter(page, QStringLiteral("Ziel-Archiv")).endsWith(QStringLiteral("2024")));
}

TEST_F(SettingsTest, PasswordsMaskedAndMissingPasswordMarkedRed)
{
    folder.write(QStringLiteral("archive.ini"), "[A]\r\nPASSWORDREPLICA=r\r\nPASSWORD=a=b12\r\nUSERNAME=aussen\r\n");
    struct Case
    {
        qint32 rights;
        bool decrypt;
        const char* password; // the first "Passwort" row
    } cases[] = {
        {0x10, false, "*****"}, {0x10, true, "a=b12"}, {0x0, true, "*"}, // only the replication password, masked
    };
    // Clear text needs both the right 0x10 and DocInpDeCrypt: without the option a=b12 becomes
    // five stars. Without the right, the first row found is that of the replication password,
    // whose single r becomes one star.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        ctx.session.UserRights = c.rights;
        ctx.options.reports.DocInpDeCrypt = c.decrypt;
        const QString page = write();
        EXPECT_EQ(cellAfter(page, QStringLiteral("Passwort")), QString::fromUtf8(c.password));
        EXPECT_EQ(cellAfter(page, QStringLiteral("Remote Access aktiviert")), QStringLiteral("Ja"));
        EXPECT_FALSE(page.contains(QStringLiteral("#FF3300")));
    }
    // With a user name but no PASSWORD line, the red mark depends on the right: present with 0x10,
    // absent with 0.
    folder.write(QStringLiteral("archive.ini"), "[A]\r\nUSERNAME=aussen\r\n");
    ctx.session.UserRights = 0x10;
    EXPECT_TRUE(write().contains(QStringLiteral("#FF3300")));
    ctx.session.UserRights = 0;
    EXPECT_FALSE(write().contains(QStringLiteral("#FF3300")));
}

TEST_F(SettingsTest, MissingArchiveAddWritesNothing)
{
    QFile::remove(folder.path + QStringLiteral("/archive.add"));
    capture();
    doc->WriteArchiveSettings(folder.path);
    EXPECT_TRUE(captured().isEmpty());
}

TEST_F(SettingsTest, SortOrderSkipsUnknownFields)
{
    QByteArray srt(146, '\0');
    // Three field codes stand in a row from byte 4, and two column names are expected on the page.
    // The zeroed archive.add that write() saves is needed too, as without that file nothing is
    // written.
    srt[4] = 2;
    srt[5] = 13;
    srt[6] = 12;
    folder.write(QStringLiteral("archive.srt"), srt);
    const QString page = write();
    EXPECT_TRUE(page.contains(QStringLiteral("Sortierreihenfolge")));
    EXPECT_TRUE(page.contains(QStringLiteral(">Betreff<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">Stoppzeit<")));
}

TEST_F(SettingsTest, FifosUnderSettingsNamesAreNotWaitedFor)
{
    // A FIFO opened for reading waits for a writer: an account with write access to an archive
    // folder would stop the documentation and the remote access dialog for good.
    const QStringList names{QStringLiteral("archive.ini"), QStringLiteral("archive.srt"),
                            QStringLiteral("archive.add")};
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder.path + u'/' + name);
        ::unlink(path.constData());
        // Asserted before the thread exists: leaving the test with an unjoined std::thread would
        // end the whole process.
        ASSERT_EQ(::mkfifo(path.constData(), 0644), 0) << name.toStdString();
    }
    std::atomic<bool> done{false}, hung{false};
    std::thread watchdog([&] {
        // Allows about 3 seconds (100 times 30 ms) and stops early once the reads are done.
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Still waiting: a writer that closes at once lets each blocked open go on to read nothing.
        while (!done) {
            hung = true;
            for (const QString& name : names) {
                // Linux opens a FIFO with O_RDWR even when nobody else has it open; O_WRONLY with
                // O_NONBLOCK would fail until there is a reader.
                const int fd = ::open(QFile::encodeName(folder.path + u'/' + name).constData(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            // Goes round again because a later read can block in its turn after an earlier one was
            // released.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(GetArchiveIniValue(folder.path, QStringLiteral("PASSWORD"), true), QString());
    EXPECT_EQ(GetArchiveLayoutFile(folder.path), QString());
    capture();
    doc->WriteArchiveSettings(folder.path);
    // Must come before join: the second loop of the watchdog ends on nothing else.
    done = true;
    watchdog.join();
    EXPECT_FALSE(hung);
    EXPECT_TRUE(captured().isEmpty()) << "an archive.add that is no file holds no settings";
}

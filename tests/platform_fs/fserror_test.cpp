// The causes of file-system failures as the log names them.
#include "platform/core/chandles.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"

#include "descriptor_limit.h"

#include "qstring_print.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

TEST(OsText, TheCausesAUserMeetsAreGermanTheRestAreTheSystems)
{
    const std::pair<int, const char*> rows[] = {
        {EACCES, "Zugriff verweigert"},
        {EPERM, "Vorgang nicht zulässig"},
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

namespace {
/** Sets the immutable flag on a folder while it lives (root only, on a file system that keeps it). */
class Immutable
{
public:
    explicit Immutable(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.get() < 0 || ::ioctl(m_fd.get(), FS_IOC_GETFLAGS, &m_flags) != 0)
            return;
        int on = m_flags | FS_IMMUTABLE_FL;
        m_ok = ::ioctl(m_fd.get(), FS_IOC_SETFLAGS, &on) == 0;
    }
    ~Immutable()
    {
        if (m_ok)
            (void)::ioctl(m_fd.get(), FS_IOC_SETFLAGS, &m_flags);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return m_ok; }

private:
    UniqueFd m_fd;
    int m_flags = 0;
    bool m_ok = false;
};
} // namespace

// An immutable target refuses even root: no missing right, and the log must not send the user to one.
TEST(OsText, AnImmutableTargetIsNotAMissingRight)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/fest"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const Immutable fixed(folder);
    if (!fixed.ok())
        GTEST_SKIP() << "the immutable flag cannot be set here";
    const auto written = FileIo::writeAtomic(folder + u"/neu.txt"_s, "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(FileIo::causeOf(written.error()), u"Vorgang nicht zulässig"_s);
    const auto made = FileIo::makeFolder(folder + u"/unter"_s);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(FileIo::causeOf(made.error()), u"Vorgang nicht zulässig"_s);
}

// A re-lock that finds no descriptor free cannot look whether the name still leads to the folder
// it keeps: it says what failed, never that the folder was replaced, and keeps the folder.
TEST(FolderLockCause, ARelockWithoutAFreeDescriptorSaysSoNotReplaced)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/baum"_s;
    const QString folder = root + u"/archiv"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderLock::Kept kept;
    ASSERT_TRUE(FolderLock::acquire(folder, kept, -1, {}, root).has_value());

    DvResult<std::unique_ptr<FolderLock>> starved;
    {
        const LowDescriptorLimit low(64);
        ASSERT_TRUE(low.ok());
        std::vector<UniqueFd> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.emplace_back(fd);
        ASSERT_EQ(errno, EMFILE);
        starved = FolderLock::acquire(folder, kept, -1, {}, root);
    }
    ASSERT_FALSE(starved.has_value());
    EXPECT_NE(starved.error().number, FileIo::FolderReplaced) << starved.error().text.toStdString();
    EXPECT_EQ(FileIo::causeOf(starved.error()), u"Zu viele offene Dateien"_s) << starved.error().text.toStdString();
    EXPECT_EQ(starved.error().osError, EMFILE);

    // With descriptors free again the folder kept locks as before: nothing was replaced.
    EXPECT_TRUE(FolderLock::acquire(folder, kept, -1, {}, root).has_value());
}

// The errno's own words where the number's text would name another cause; the numbers stay.
TEST(FsErrorCause, ANumberKeepsItsValueAndTheSystemsCause)
{
    struct Case
    {
        int err;
        qint32 number;
        const char* text;
    };
    const Case cases[] = {
        {EACCES, 70, "Zugriff verweigert"},
        {EPERM, 70, "Vorgang nicht zulässig"},
        {EROFS, 70, "Datenträger schreibgeschützt"},
        {EMFILE, 75, "Zu viele offene Dateien"},
        {ENOTDIR, 75, "Kein Ordner"},
        {ENOSPC, 61, "Datenträger voll"},
        {0, 75, "Fehler beim Zugriff auf Pfad/Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const DvError e = FsError::fromErrno(c.err);
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.text, QString::fromUtf8(c.text));
        EXPECT_EQ(e.osError, c.err);
    }
}

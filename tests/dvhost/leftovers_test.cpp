// Files that deleted entries left in an archive folder (a run cut off between its deletions and their
// removals): they go, and nothing of an entry another session is saving goes with them.
#include "dvhost/dvbatch.h"
#include "fixture.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
DvResult<DvItem> mail(DvArchive& a, const QString& subject, const QString& attachment)
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return std::unexpected(it.error());
    if (auto r = it->SetSubject(subject); !r)
        return std::unexpected(r.error());
    if (auto r = it->Attachments()->Add(attachment); !r)
        return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return *it;
}

quint32 numberOf(const DvItem& it) { return quint32(it.RecordNumber()); }

class Leftovers : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        attachment = m_tmp.path() + u"/anlage.txt"_s;
        writeBytes(attachment, "Anlage");
    }

    /** A new archive below common with n mails; its folder. */
    QString filled(const QString& name, int n)
    {
        auto made = archive(common()).CreateSubArchive(name);
        EXPECT_TRUE(made.has_value());
        if (!made)
            return {};
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(mail(*made, u"m%1"_s.arg(i), attachment).has_value());
        return made->ArchiveID().value_or(QString());
    }

    /** The files of number as a run cut off before its removals leaves them; age in seconds. */
    QStringList plant(const QString& folder, quint32 number, qint64 age = 0)
    {
        QStringList out;
        for (const QString& ext : {u".001"_s, u".$01"_s}) {
            const QString path = folder + u'/' + DvInternal::entryBase(number) + ext;
            writeBytes(path, "liegen geblieben");
            if (age > 0) {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::ReadWrite));
                EXPECT_TRUE(
                    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime));
            }
            out << path;
        }
        return out;
    }

    QString attachment;
};

constexpr qint64 kTwoDays = 2 * 24 * 3600;
} // namespace

TEST_F(Leftovers, FilesOfDeletedEntriesGoAndThoseOfNumbersInUseStay)
{
    const QString folder = filled(u"Reste"_s, 6);
    DvArchive reste = archive(folder);
    auto items = reste.Items();
    ASSERT_OK(items);
    ASSERT_EQ(items->Count(), 6);
    QList<DvItem> e;
    for (int i = 0; i < 6; ++i)
        e << *items->Item(i);
    // Deleted and its record dropped since: the number was handed out.
    ASSERT_OK(e[2].Delete());
    ASSERT_OK(e[3].Delete());
    ASSERT_OK(srv.Compact(folder));
    const QStringList droppedFresh = plant(folder, numberOf(e[2]));
    const QStringList droppedOld = plant(folder, numberOf(e[3]), kTwoDays);
    // Deleted, its files back as a cut-off run leaves them.
    ASSERT_OK(e[1].Delete());
    const QStringList tombstoned = plant(folder, numberOf(e[1]));
    // Another session saves in its batch: its record is there, archive.add does not know it yet.
    DvServer other = logon(u"admin"_s);
    auto otherReste = other.GetArchive(folder);
    ASSERT_OK(otherReste);
    DvBatchPolicy rare;
    rare.entries = 1000;
    rare.milliseconds = 1'000'000;
    DvBatch otherBatch(other, rare);
    auto saving = mail(*otherReste, u"anderswo"_s, attachment);
    ASSERT_OK(saving);
    // A save under way that writes its files before its record: a number above every one handed out.
    const quint32 above = numberOf(*saving) + 5;
    const QStringList underWay = plant(folder, above);
    const QStringList underWayOld = plant(folder, above + 1, kTwoDays);
    writeBytes(folder + u"/notiz.txt"_s, "x");
    writeBytes(folder + u'/' + DvInternal::entryBase(numberOf(e[1])) + u".txt"_s, "x");

    ASSERT_OK(reste.RemoveLeftovers());

    const QString live = folder + u'/' + DvInternal::entryBase(numberOf(e[0]));
    const QString others = folder + u'/' + DvInternal::entryBase(numberOf(*saving));
    struct Row
    {
        const char* name;
        QStringList files;
        bool kept;
    };
    const Row rows[] = {
        {"a live entry", {live + u".001"_s, live + u".$01"_s}, true},
        {"an entry another session saved in its batch", {others + u".001"_s, others + u".$01"_s}, true},
        {"a save under way above the mark", underWay, true},
        {"files above the mark, however old", underWayOld, true},
        {"a dropped record's number, written just now", droppedFresh, true},
        {"names that are no entry's files",
         {folder + u"/notiz.txt"_s, folder + u'/' + DvInternal::entryBase(numberOf(e[1])) + u".txt"_s},
         true},
        {"a tombstone's files", tombstoned, false},
        {"a dropped record's number, past the grace period", droppedOld, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const QString& f : r.files)
            EXPECT_EQ(QFileInfo::exists(f), r.kept) << f.toStdString();
    }
    ASSERT_OK(otherBatch.finish());
    EXPECT_EQ(archive(folder).Items()->Count(), 4);
    auto saved = archive(folder).GetItem(saving->RecordNumber());
    ASSERT_OK(saved);
    EXPECT_EQ(saved->Subject().value_or(QString()), u"anderswo"_s);
}

TEST_F(Leftovers, DeletingAnArchiveTakesTheFilesItsDeletedEntriesLeft)
{
    const QString folder = filled(u"Weg"_s, 3);
    DvArchive weg = archive(folder);
    auto items = weg.Items();
    ASSERT_OK(items);
    QList<quint32> numbers;
    for (int i = 0; i < items->Count(); ++i) {
        DvItem it = *items->Item(i);
        numbers << numberOf(it);
        ASSERT_OK(it.Delete());
    }
    plant(folder, numbers[0]);
    plant(folder, numbers[2]);

    ASSERT_OK(weg.Delete());
    EXPECT_FALSE(QFileInfo::exists(folder)) << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
}

TEST_F(Leftovers, ABlockedArchiveKeepsItsEntriesFilesWhateverTheirAge)
{
    // Blocked: archive.dat renamed to archivedat.bak, which lists the entries the folder still holds.
    const QString folder = filled(u"Gesperrt"_s, 2);
    const QStringList files = QDir(folder).entryList({u"M*"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 4);
    for (const QString& f : files) {
        QFile file(folder + u'/' + f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-kTwoDays), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::rename(folder + u"/archive.dat"_s, folder + u"/archivedat.bak"_s));
    srv.Invalidate(folder);
    DvArchive blocked = archive(folder);

    ASSERT_OK(blocked.RemoveLeftovers());
    EXPECT_EQ(QDir(folder).entryList({u"M*"_s}, QDir::Files), files);
    ASSERT_OK(blocked.Delete());
    EXPECT_EQ(QDir(folder).entryList({u"M*"_s}, QDir::Files), files);
}

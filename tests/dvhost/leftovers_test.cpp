// Files that deleted entries left in an archive folder (a run cut off between its deletions and their
// removals): they go, and nothing of an entry another session is saving goes with them.
#include "dvhost/dvbatch.h"
#include "dvhost/recordfile.h"
#include "fixture.h"
#include "platform/text/cp1252.h"

#include <QDateTime>
#include <QDir>
#include <unistd.h>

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

    /** archive.dat of folder as records, and written back from them (the store told to look again). */
    static QList<ArcRecord> records(const QString& folder)
    {
        return RecordFile::parse(readBytes(folder + u"/archive.dat"_s));
    }
    void setRecords(const QString& folder, const QList<ArcRecord>& list)
    {
        QByteArray bytes;
        for (const ArcRecord& r : list)
            bytes += r.bytes();
        writeBytes(folder + u"/archive.dat"_s, bytes);
        srv.Invalidate(folder);
    }
    static ArcRecord asTombstone(ArcRecord r)
    {
        IndexEditor(r).setFormat(IndexView::Tombstone);
        return r;
    }
    /** A record of other software: no index, tag 3 names its data file. */
    static ArcRecord foreignRecord(const QString& tag3)
    {
        ArcRecord r;
        EXPECT_TRUE(r.setEntries({{ArcTag::Folder, Cp1252::encode(tag3)}, {ArcTag::Name, "fremd"}}));
        return r;
    }
    static void makeOld(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-2 * 24 * 3600), QFileDevice::FileModificationTime));
    }
    /** The numbers archive.dat holds as tombstones. */
    static QList<quint32> tombstones(const QString& folder)
    {
        QList<quint32> out;
        for (const ArcRecord& r : records(folder))
            if (IndexView(r).isTombstone())
                out << IndexView(r).number();
        return out;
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
        // No tombstone says they are owed: they might be what a live record names in a spelling
        // no reading here resolves.
        {"a dropped record's number, written just now", droppedFresh, true},
        {"a dropped record's number, past a day", droppedOld, true},
        {"names that are no entry's files",
         {folder + u"/notiz.txt"_s, folder + u'/' + DvInternal::entryBase(numberOf(e[1])) + u".txt"_s},
         true},
        {"a tombstone's files", tombstoned, false},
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

TEST_F(Leftovers, AFileALiveRecordNamesStaysHoweverTheRecordSpellsIt)
{
    // The server root reached through a link, as another program may have written it into a record.
    const QString rootLink = m_tmp.path() + u"/DorvanLink"_s;
    ASSERT_EQ(::symlink(QFile::encodeName(tree.root).constData(), QFile::encodeName(rootLink).constData()), 0);
    enum class Spelling
    {
        ThroughLink,    // a record of other software naming the file through the link
        ServerSpelling, // the same record as the server wrote it on its own drive
        RepairedIndex,  // a live index record of another number naming the file through the link
    };
    struct Row
    {
        const char* name;
        Spelling spelling;
        bool ownNumberTombstoned; // else no record holds the file's own number any more
    };
    const Row rows[] = {
        {"other software, through a link to the root", Spelling::ThroughLink, false},
        {"other software, through a link, own number deleted", Spelling::ThroughLink, true},
        {"other software, the server's drive path", Spelling::ServerSpelling, false},
        {"other software, the server's drive path, own number deleted", Spelling::ServerSpelling, true},
        {"a repaired index, through a link", Spelling::RepairedIndex, false},
        {"a repaired index, through a link, own number deleted", Spelling::RepairedIndex, true},
    };
    int run = 0;
    // A failed assertion ends its row only.
    const auto check = [&](const Row& r) {
        const QString folder = filled(u"Namen%1"_s.arg(++run), 3);
        const QList<ArcRecord> before = records(folder);
        ASSERT_EQ(before.size(), 3);
        const quint32 named = IndexView(before[0]).number();
        const quint32 deleted = IndexView(before[1]).number();
        const quint32 other = IndexView(before[2]).number();
        const QString namedBase = folder + u'/' + DvInternal::entryBase(named);
        const QByteArray data = readBytes(namedBase + u".001"_s), att = readBytes(namedBase + u".$01"_s);
        ASSERT_FALSE(data.isEmpty());
        for (const QString& f : QDir(folder).entryList({u"M*"_s}, QDir::Files))
            makeOld(folder + u'/' + f);

        const QString viaLink = rootLink + u'/' + QDir(tree.root).relativeFilePath(namedBase) + u".001"_s;
        QList<ArcRecord> list;
        quint32 liveNumber = 0; // of the record naming the file, when it has an index
        switch (r.spelling) {
        case Spelling::ThroughLink: list << foreignRecord(viaLink); break;
        case Spelling::ServerSpelling:
            list << foreignRecord(u"D:\\DORVAN\\ARCHIVE\\COMMON\\"_s + QFileInfo(folder).fileName().toUpper() + u'\\'
                                  + DvInternal::entryBase(named) + u".001"_s);
            break;
        case Spelling::RepairedIndex: {
            ArcRecord repaired = before[0];
            liveNumber = other + 7;
            IndexEditor(repaired).setNumber(liveNumber);
            ASSERT_TRUE(repaired.setText(ArcTag::Folder, viaLink));
            list << repaired;
            break;
        }
        }
        list << asTombstone(before[1]) << before[2];
        if (r.ownNumberTombstoned)
            list << asTombstone(before[0]);
        setRecords(folder, list);

        ASSERT_OK(archive(folder).RemoveLeftovers());
        EXPECT_EQ(readBytes(namedBase + u".001"_s), data);
        EXPECT_EQ(readBytes(namedBase + u".$01"_s), att);
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + DvInternal::entryBase(deleted) + u".001"_s));
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + DvInternal::entryBase(other) + u".001"_s));

        // Read back by a session of its own where the store can open the name: a record of other
        // software has everything from the data file, a repaired index its attachments.
        if (r.spelling == Spelling::ServerSpelling)
            return;
        DvServer fresh = logon(u"admin"_s);
        auto a = fresh.GetArchive(folder);
        ASSERT_OK(a);
        auto it = a->GetItem(liveNumber ? int(liveNumber) : int(EntryIdx::ForeignNumberBase + 1));
        ASSERT_OK(it);
        EXPECT_EQ(it->Subject().value_or(QString()), u"m0"_s);
        if (r.spelling == Spelling::RepairedIndex) {
            auto attachments = it->Attachments();
            ASSERT_OK(attachments);
            auto first = attachments->Item(0);
            ASSERT_OK(first);
            EXPECT_EQ(first->Data().value_or(QByteArray()), QByteArray("Anlage"));
        }
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        check(r);
    }
}

TEST_F(Leftovers, BesideAPathRewritesBackupTombstonesFilesGoAndThoseLeftKeepTheirTombstones)
{
    struct Row
    {
        const char* name;
        bool removeFirst; // RemoveLeftovers before the compaction, else the compaction alone
    };
    const Row rows[] = {{"removal, then compaction", true}, {"compaction alone", false}};
    int run = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString folder = filled(u"Eingebunden%1"_s.arg(++run), 4);
        // The path rewrite keeps the index it rewrote beside it.
        writeBytes(folder + u"/archivedat.bak"_s, readBytes(folder + u"/archive.dat"_s));
        const QByteArray backup = readBytes(folder + u"/archivedat.bak"_s);
        // Two entries deleted by a cleaning cut off after its sync: tombstones, their files still there.
        QList<ArcRecord> list = records(folder);
        ASSERT_EQ(list.size(), 4);
        const quint32 gone = IndexView(list[0]).number(), named = IndexView(list[1]).number();
        list[0] = asTombstone(list[0]);
        list[1] = asTombstone(list[1]);
        // A record of other software names the second one's file: it stays, and so does its tombstone.
        const QString namedBase = folder + u'/' + DvInternal::entryBase(named);
        list << foreignRecord(namedBase + u".001"_s);
        setRecords(folder, list);
        const QByteArray namedData = readBytes(namedBase + u".001"_s), namedAtt = readBytes(namedBase + u".$01"_s);

        if (r.removeFirst)
            ASSERT_OK(archive(folder).RemoveLeftovers());
        ASSERT_OK(srv.Compact(folder));

        const QString goneBase = folder + u'/' + DvInternal::entryBase(gone);
        EXPECT_FALSE(QFileInfo::exists(goneBase + u".001"_s));
        EXPECT_FALSE(QFileInfo::exists(goneBase + u".$01"_s));
        EXPECT_EQ(readBytes(namedBase + u".001"_s), namedData);
        EXPECT_EQ(readBytes(namedBase + u".$01"_s), namedAtt);
        EXPECT_EQ(tombstones(folder), QList<quint32>{named});
        EXPECT_EQ(readBytes(folder + u"/archivedat.bak"_s), backup);
        DvServer fresh = logon(u"admin"_s);
        auto listed = fresh.GetArchive(folder)->Items();
        ASSERT_OK(listed);
        QStringList subjects;
        for (int i = 0; i < listed->Count(); ++i)
            subjects << listed->Item(i)->Subject().value_or(QString());
        subjects.sort();
        EXPECT_EQ(subjects, (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
    }
}

#include "fixture.h"
#include "record_files.h"

using IndexRepair = DemoFixture;

namespace {
DvResult<DvItem> newMail(const DvArchive& a, const QString& subject)
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return it;
    if (auto r = it->SetSubject(subject); !r)
        return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return it;
}

QString subjectOnDisk(const QString& datPath, int pos)
{
    auto rec = RecordFile::read(datPath, pos);
    if (!rec || !*rec)
        return QStringLiteral("<none>");
    return (*rec)->text(ArcTag::Subject).value_or(QStringLiteral("<torn>"));
}
} // namespace

// The data file was saved but its index record was not (crash between the two writes).
TEST_F(IndexRepair, StaleIndexIsServedFromTheDataFileAndWrittenAtTheNextWrite)
{
    const QString folder = common();
    const QString dat = folder + QStringLiteral("/archive.dat");
    auto a = archive(folder);
    auto first = newMail(a, QStringLiteral("alt"));
    ASSERT_OK(first);
    const QByteArray before = readBytes(dat);
    ASSERT_OK(first->SetSubject(QStringLiteral("neu")));
    ASSERT_OK(first->Save());
    writeBytes(dat, before);
    srv.InvalidateAll();
    const int n = first->RecordNumber();
    const int pos = int(before.size() / 430);

    // Listing alone trusts the index; opening the entry finds the newer data file.
    auto item = a.GetItem(n);
    ASSERT_OK(item);
    EXPECT_EQ(item->Subject().value(), QStringLiteral("neu"));
    auto items = a.Items();
    ASSERT_OK(items);
    EXPECT_EQ(items->Index(items->Count() - 1)->Subject, QStringLiteral("neu"));
    // Reading writes nothing.
    EXPECT_EQ(readBytes(dat), before);

    // The next write of the archive carries the rebuilt record to disk.
    ASSERT_OK(newMail(a, QStringLiteral("anderer")));
    EXPECT_EQ(subjectOnDisk(dat, pos), QStringLiteral("neu"));
    auto rec = RecordFile::read(dat, pos);
    ASSERT_TRUE(rec && *rec);
    auto container = EntryData::parse(
        readBytes(folder + QLatin1Char('/') + DvInternal::entryBase(quint32(n)) + QStringLiteral(".001")), {});
    ASSERT_OK(container);
    EXPECT_EQ((**rec).u32(72), container->generation);
}

// A move reads such an entry through its data file: the record rebuilt from it is the one it read,
// so the source goes, not kept as changed by another process.
TEST_F(IndexRepair, AMoveTakesTheRecordRebuiltFromTheDataFileAsRead)
{
    const QString folder = common();
    const QString dat = folder + QStringLiteral("/archive.dat");
    auto a = archive(folder);
    auto target = a.CreateSubArchive(QStringLiteral("Ziel"));
    ASSERT_OK(target);
    auto first = newMail(a, QStringLiteral("alt"));
    ASSERT_OK(first);
    const QByteArray before = readBytes(dat);
    ASSERT_OK(first->SetSubject(QStringLiteral("neu")));
    ASSERT_OK(first->Save());
    writeBytes(dat, before);
    srv.InvalidateAll();
    const int n = first->RecordNumber();

    auto item = a.GetItem(n);
    ASSERT_OK(item);
    auto moved = item->CopyTo(*target, true);
    ASSERT_OK(moved);
    EXPECT_EQ(moved->Subject().value(), QStringLiteral("neu"));
    EXPECT_FALSE(a.GetItem(n).has_value());
}

// A record rewrite cut short leaves an index whose string list has no end.
TEST_F(IndexRepair, TornRecordIsRebuiltFromItsDataFile)
{
    const QString folder = common();
    const QString dat = folder + QStringLiteral("/archive.dat");
    auto a = archive(folder);
    auto torn = newMail(a, QStringLiteral("Angebot Müller"));
    ASSERT_OK(torn);
    ASSERT_OK(newMail(a, QStringLiteral("Nachbar")));
    const int pos = int(readBytes(dat).size() / 430) - 1;
    QByteArray bytes = readBytes(dat);
    const qsizetype off = qsizetype(pos - 1) * 430;
    for (int i = 113; i < 386; ++i)
        bytes[off + i] = 'x';
    writeBytes(dat, bytes);
    srv.InvalidateAll();

    auto items = a.Items();
    ASSERT_OK(items);
    const int count = items->Count();
    ASSERT_GE(count, 2);
    auto idx = items->Index(count - 2);
    ASSERT_OK(idx);
    EXPECT_EQ(idx->RecordNumber, torn->RecordNumber());
    EXPECT_EQ(idx->Subject, QStringLiteral("Angebot Müller"));
    EXPECT_EQ(items->Index(count - 1)->Subject, QStringLiteral("Nachbar"));
    auto item = a.GetItem(torn->RecordNumber());
    ASSERT_OK(item);
    EXPECT_EQ(item->Subject().value(), QStringLiteral("Angebot Müller"));
    EXPECT_EQ(readBytes(dat), bytes);

    ASSERT_OK(newMail(a, QStringLiteral("danach")));
    EXPECT_EQ(subjectOnDisk(dat, pos), QStringLiteral("Angebot Müller"));
    auto rec = RecordFile::read(dat, pos);
    ASSERT_TRUE(rec && *rec);
    EXPECT_TRUE((**rec).entries().has_value());
}

TEST_F(IndexRepair, TornRecordWithoutDataFileAndAChangedDiskAreLeftAlone)
{
    const QString folder = common();
    const QString dat = folder + QStringLiteral("/archive.dat");
    auto a = archive(folder);
    auto gone = newMail(a, QStringLiteral("ohne Datei"));
    ASSERT_OK(gone);
    const int pos = int(readBytes(dat).size() / 430);
    QByteArray bytes = readBytes(dat);
    for (int i = 113; i < 386; ++i)
        bytes[qsizetype(pos - 1) * 430 + i] = 'x';
    writeBytes(dat, bytes);
    QFile::remove(folder + QStringLiteral("/") + DvInternal::entryBase(quint32(gone->RecordNumber()))
                  + QStringLiteral(".001"));
    srv.InvalidateAll();
    // Listed from what the index still holds; nothing to rebuild from, nothing written.
    auto items = a.Items();
    ASSERT_OK(items);
    EXPECT_EQ(items->Index(items->Count() - 1)->RecordNumber, gone->RecordNumber());
    EXPECT_TRUE(items->Index(items->Count() - 1)->Subject.isEmpty());
    ASSERT_OK(newMail(a, QStringLiteral("weiter")));
    EXPECT_EQ(readBytes(dat).left(bytes.size()), bytes);

    // A rebuilt record is not written over a file another process has changed meanwhile.
    auto stale = newMail(a, QStringLiteral("v1"));
    ASSERT_OK(stale);
    const QByteArray v1 = readBytes(dat);
    ASSERT_OK(stale->SetSubject(QStringLiteral("v2")));
    ASSERT_OK(stale->Save());
    writeBytes(dat, v1);
    srv.InvalidateAll();
    ASSERT_EQ(a.GetItem(stale->RecordNumber())->Subject().value(), QStringLiteral("v2")); // rebuilt in memory
    // Another process drops the record; our next write must not bring it back.
    QByteArray shorter = v1.left(v1.size() - 430);
    writeBytes(dat, shorter);
    ASSERT_OK(newMail(a, QStringLiteral("nach dem Fremden")));
    const QByteArray now = readBytes(dat);
    EXPECT_EQ(now.left(shorter.size()), shorter);
    EXPECT_EQ(now.size(), shorter.size() + 430);
}

TEST_F(IndexRepair, FailedRecordWriteLeavesTheEntryAsItWas)
{
    const QString folder = common();
    const QString dat = folder + QStringLiteral("/archive.dat");
    auto a = archive(folder);
    const QString attachment = m_tmp.path() + QStringLiteral("/anlage.txt");
    writeBytes(attachment, "Inhalt");
    auto item = a.NewItem(DvKind::EMail);
    ASSERT_OK(item);
    ASSERT_OK(item->SetSubject(QStringLiteral("vorher")));
    ASSERT_OK(item->Attachments()->Add(attachment));
    ASSERT_OK(item->Save());
    const QString base = folder + QLatin1Char('/') + DvInternal::entryBase(quint32(item->RecordNumber()));
    const QByteArray datBefore = readBytes(dat);
    const QByteArray containerBefore = readBytes(base + QStringLiteral(".001"));

    // A changed entry: the record write breaks off half-way.
    ASSERT_OK(item->SetSubject(QStringLiteral("nachher")));
    ASSERT_OK(item->Attachments()->Add(attachment));
    {
        const FileIo::FaultScope faults({.inPlaceWriteFailsAfter = 0});
        EXPECT_ERR(item->Save(), DvErr::WriteFailed);
    }
    EXPECT_EQ(readBytes(dat), datBefore);
    EXPECT_EQ(readBytes(base + QStringLiteral(".001")), containerBefore);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".$02")));
    srv.InvalidateAll();
    EXPECT_EQ(a.GetItem(item->RecordNumber())->Subject().value(), QStringLiteral("vorher"));
    EXPECT_EQ(a.GetItem(item->RecordNumber())->Attachments()->Count().value(), 1);

    // A new entry: the torn append is ignored, its files are gone, the next save takes the number.
    auto fresh = a.NewItem(DvKind::EMail);
    ASSERT_OK(fresh->SetSubject(QStringLiteral("neu")));
    ASSERT_OK(fresh->Attachments()->Add(attachment));
    const int count = a.Items()->Count();
    {
        const FileIo::FaultScope faults({.inPlaceWriteFailsAfter = 0});
        EXPECT_ERR(fresh->Save(), DvErr::WriteFailed);
    }
    const QString next = folder + QLatin1Char('/') + DvInternal::entryBase(quint32(item->RecordNumber() + 1));
    EXPECT_FALSE(QFileInfo::exists(next + QStringLiteral(".001")));
    EXPECT_FALSE(QFileInfo::exists(next + QStringLiteral(".$01")));
    EXPECT_EQ(readBytes(dat).size(), datBefore.size() + 430 / 2);
    EXPECT_EQ(a.Items()->Count(), count);
    ASSERT_OK(fresh->Save());
    EXPECT_EQ(fresh->RecordNumber(), item->RecordNumber() + 1);
    EXPECT_EQ(readBytes(dat).size(), datBefore.size() + 430);
    EXPECT_EQ(a.Items()->Count(), count + 1);
}

// A linked entry's record names another entry's data file; that file's saves do not make the
// linked entry's own index stale, nor do they delete anything when the link goes.
TEST_F(IndexRepair, LinkedEntryKeepsItsOwnIndex)
{
    auto a = archive(common());
    auto b = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto original = newMail(a, QStringLiteral("Original"));
    ASSERT_OK(original);
    auto link = newMail(b, QStringLiteral("Verweis"));
    ASSERT_OK(link);
    const QString bFolder = tree.vertrieb2024 + QStringLiteral("/Q1");
    const QString linkBase = bFolder + QLatin1Char('/') + DvInternal::entryBase(quint32(link->RecordNumber()));
    const QString originalData =
        common() + QLatin1Char('/') + DvInternal::entryBase(quint32(original->RecordNumber())) + QStringLiteral(".001");
    // Turn the second record into a link onto the first entry's data file.
    const QString datB = bFolder + QStringLiteral("/archive.dat");
    auto recs = RecordsAt(datB);
    ASSERT_OK(recs);
    ArcRecord& rec = recs->last();
    ASSERT_TRUE(rec.setText(ArcTag::Folder, originalData));
    rec.setU32(8, 0x8);
    rec.setU32(12, 0x1);
    ASSERT_OK(RecordFile::replace(datB, *recs));
    QFile::remove(linkBase + QStringLiteral(".001"));
    srv.InvalidateAll();

    ASSERT_OK(original->SetField(DvFld::FldStatus, DvValue::fromInt(0x100)));
    ASSERT_OK(original->Save());
    auto linked = b.GetItem(link->RecordNumber());
    ASSERT_OK(linked);
    EXPECT_EQ(linked->Field(DvFld::FldStatus)->toInt(), 0x8);
    EXPECT_EQ(linked->Field(DvFld::FldLinkFlags)->toInt(), 0x1);
    // Nothing of the rebuilt kind is written over it at the next write of its archive.
    ASSERT_OK(newMail(b, QStringLiteral("danach")));
    EXPECT_EQ(RecordsAt(datB)->at(recs->size() - 1).bytes(), rec.bytes());
    ASSERT_OK(linked->Delete());
    EXPECT_TRUE(QFileInfo::exists(originalData));
}

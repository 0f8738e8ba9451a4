#include "fixture.h"
#include "record_files.h"

#include "platform/fs/descriptorbudget.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"

#include <QDateTime>

#include <chrono>
#include <thread>
#include <unistd.h>

using Archives = DemoFixture;

namespace {
QString idOf(const DvResult<DvArchive>& a)
{
    return a ? a->ArchiveID().value_or(QStringLiteral("?")) : QStringLiteral("<error>");
}
} // namespace

TEST_F(Archives, EveryKeyFormFindsItsArchive)
{
    const QString root = tree.archiveRoot;
    const QString v = tree.vertrieb;
    const QString y = tree.vertrieb2024;
    // Normalised form: lower-cased root up to "dorvan", then "DORVAN", then the lower-cased tail.
    QString norm = tree.root.toLower();
    norm = norm.left(norm.indexOf(QStringLiteral("dorvan"))) + QStringLiteral("DORVAN")
           + QString(v).toLower().mid(norm.indexOf(QStringLiteral("dorvan")) + 6);
    QString back = y;
    back.replace(QLatin1Char('/'), QLatin1Char('\\'));
    struct Row
    {
        QString key;
        QString folder;
        QString fullPath;
    };
    const QList<Row> rows = {
        {QString(), root, QStringLiteral("Archive")},
        {QStringLiteral("Archive"), root, QStringLiteral("Archive")},
        {QStringLiteral("archive/"), root, QStringLiteral("Archive")},
        {QStringLiteral("Archive/Allgemein/Vertrieb/2024"), y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {QStringLiteral("Archive/Allgemein/Vertrieb/"), v, QStringLiteral("Archive/Allgemein/Vertrieb")},
        {QStringLiteral("Allgemein/Vertrieb/2024"), y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {QStringLiteral("/Allgemein/Vertrieb"), v, QStringLiteral("Archive/Allgemein/Vertrieb")},
        {QStringLiteral("archive/allgemein/VERTRIEB"), v, QStringLiteral("Archive/Allgemein/Vertrieb")},
        {y, y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {y.toLower(), y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {y.toUpper(), y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {back, y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {y + QStringLiteral("/"), y, QStringLiteral("Archive/Allgemein/Vertrieb/2024")},
        {norm, v, QStringLiteral("Archive/Allgemein/Vertrieb")},
        {tree.adminIn.left(tree.adminIn.size() - 3), tree.adminIn.left(tree.adminIn.size() - 3),
         QStringLiteral("Archive/Benutzer/Anna Admin")},
        {tree.adminIn.left(tree.adminIn.size() - 3) + QStringLiteral("/in"), tree.adminIn,
         QStringLiteral("Archive/Benutzer/Anna Admin/Eingang")},
        // Through the link "Vertrieb" in the administrator's links archive.
        {QStringLiteral("Archive/Benutzer/Anna Admin/Links/Vertrieb/2024"), y,
         QStringLiteral("Archive/Benutzer/Anna Admin/Links/Vertrieb/2024")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key.toStdString());
        auto a = srv.GetArchive(r.key);
        ASSERT_OK(a);
        EXPECT_EQ(a->ArchiveID().value(), r.folder);
        EXPECT_EQ(a->FullPath().value(), r.fullPath);
        EXPECT_FALSE(a->IsLink());
        auto again = srv.GetArchive(a->FullPath().value());
        EXPECT_EQ(idOf(again), r.folder);
    }
    for (const QString& bad : QStringList{QStringLiteral("Archive/Nichts"), QString(y + QStringLiteral("/R")),
                                          QStringLiteral("\\\\srv\\vol\\x"), QStringLiteral("C:\\dorvan\\archive")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_ERR(srv.GetArchive(bad), DvErr::ArchiveNotFound);
    }
    EXPECT_TRUE(srv.GetArchive(QString()).value().IsRoot());
}

// The kernel reads a key only up to a U+0000 in it: "2024/..\0" would open Vertrieb, "2024\0" the
// folder 2024 under another key. A key holding one names no archive, whatever its form.
TEST_F(Archives, AKeyHoldingNulNamesNoArchive)
{
    const QString v = tree.vertrieb;
    const QString y = tree.vertrieb2024;
    const QChar nul(u'\0');
    const QStringList keys = {
        y + u"/.." + nul,
        y + u"/.." + nul + u"x",
        y + u"/" + nul + u"..",
        y + nul,
        y + nul + u"/Q1",
        y + u"/Q1" + nul,
        v + u"/" + nul,
        nul + y,
        tree.archiveRoot + nul,
        QStringLiteral("Archive/Allgemein/Vertrieb/2024") + nul,
        QStringLiteral("Archive/Allgemein/Vertrieb") + nul + u"/2024",
        QStringLiteral("Archive/") + nul + u"Allgemein",
        nul + QStringLiteral("Archive"),
    };
    for (const QString& key : keys) {
        SCOPED_TRACE(QString(key).replace(nul, QStringLiteral("\\0")).toStdString());
        auto a = srv.GetArchive(key);
        EXPECT_FALSE(a) << "found " << idOf(a).toStdString();
        auto byDir = srv.GetArchiveByDir(key);
        EXPECT_FALSE(byDir) << "found " << idOf(byDir).toStdString();
    }
}

TEST_F(Archives, NamelessArchiveIsReachedByBlankSegment)
{
    auto v = archive(tree.vertrieb);
    auto nameless = v.CreateSubArchive(QStringLiteral("{leer}"));
    ASSERT_OK(nameless);
    EXPECT_EQ(nameless->DisplayName().value(), QString());
    const QString full = nameless->FullPath().value();
    EXPECT_EQ(full, QStringLiteral("Archive/Allgemein/Vertrieb/"));
    EXPECT_EQ(idOf(srv.GetArchive(full + QStringLiteral(" "))), tree.vertrieb + QStringLiteral("/leer"));
    EXPECT_EQ(idOf(srv.GetArchive(full)), tree.vertrieb); // the trailing "/" is stripped
}

TEST_F(Archives, TypedArchivesAndTheirFolders)
{
    struct Row
    {
        int code;
        QString rel;
        QString name;
    };
    const QList<Row> rows = {
        {0, QString(), QStringLiteral("Archive")},
        {1, QStringLiteral("/user"), QStringLiteral("Benutzer")},
        {2, QStringLiteral("/common"), QStringLiteral("Allgemein")},
        {11, QStringLiteral("/forms/include"), QStringLiteral("Include")},
        {16, QStringLiteral("/SYSTEM/DORVAN/DOMAINS/NOSEND"), QStringLiteral("Nicht erlaubte Domains")},
        {20, QStringLiteral("/SYSTEM/DORVAN/DVGRAB"), QStringLiteral("Grabbing")},
        {1000, QStringLiteral("/resource"), QStringLiteral("Ressourcen")},
        {100, QStringLiteral("/user/0000001A"), QStringLiteral("Anna Admin")},
        {112, QStringLiteral("/user/0000001A/system/trash"), QStringLiteral("Papierkorb")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        auto a = srv.GetArchiveByType(r.code);
        ASSERT_OK(a);
        EXPECT_EQ(a->ArchiveID().value(), tree.archiveRoot + r.rel);
        EXPECT_EQ(a->DisplayName().value(), r.name);
        EXPECT_EQ(a->IsRoot(), r.code == 0);
    }
    EXPECT_ERR(srv.GetArchiveByType(42), DvErr::NoArchiveType);
    EXPECT_EQ(srv.GetArchiveByType(101)->ShowAs().value(), 1);
    EXPECT_EQ(srv.GetArchiveByType(107)->ShowAs().value(), 6);
}

TEST_F(Archives, CreateSubArchiveWritesTheRecordAndIntegratesOrphans)
{
    auto v = archive(tree.vertrieb);
    // An orphan folder with its own record file becomes the new archive.
    QDir(tree.vertrieb).mkdir(QStringLiteral("abc"));
    writeBytes(tree.vertrieb + QStringLiteral("/abc/archive.dat"), QByteArray());
    auto orphan = srv.GetArchive(tree.vertrieb + QStringLiteral("/abc"));
    ASSERT_OK(orphan);
    EXPECT_EQ(orphan->FullPath().value(), tree.vertrieb + QStringLiteral("/abc"));
    EXPECT_FALSE(orphan->Parent().has_value());

    const qint64 before = DvValue::wallSeconds(QDateTime::currentDateTime());
    auto made = v.CreateSubArchive(QStringLiteral("Name{ABC}"));
    ASSERT_OK(made);
    EXPECT_EQ(made->ArchiveID().value(), tree.vertrieb + QStringLiteral("/abc"));
    EXPECT_EQ(made->FullPath().value(), QStringLiteral("Archive/Allgemein/Vertrieb/Name"));
    EXPECT_EQ(idOf(srv.GetArchive(QStringLiteral("Archive/Allgemein/Vertrieb/Name"))),
              tree.vertrieb + QStringLiteral("/abc"));

    // The record as written: byte 3 marks our store, 12–15 the creation time, tag 3 folder, tag 4 name.
    const QByteArray dir = readBytes(tree.vertrieb + QStringLiteral("/archive.dir"));
    ASSERT_EQ(dir.size() % 430, 0);
    const ArcRecord rec(QByteArrayView(dir).last(430));
    ArcRecord golden;
    golden.setU8(3, 1);
    golden.setU32(12, rec.u32(12));
    golden.setEntries({{3, Cp1252::encode(QString(tree.vertrieb + QStringLiteral("/abc")))}, {4, "Name"}});
    EXPECT_EQ(rec.bytes().toHex(), golden.bytes().toHex());
    EXPECT_GE(qint64(rec.u32(12)), before - 2);
    EXPECT_EQ(readBytes(tree.vertrieb + QStringLiteral("/abc/archive.add")), rec.bytes());

    EXPECT_ERR(v.CreateSubArchive(QStringLiteral("Name{ABC}")), DvErr::FolderInUse);
    EXPECT_ERR(v.CreateSubArchive(QStringLiteral("Name{abc}")), DvErr::FolderInUse);
    // Named through a link, the folder is still the one a record names.
    ASSERT_EQ(::symlink(QFile::encodeName(tree.vertrieb + QStringLiteral("/abc")).constData(),
                        QFile::encodeName(tree.vertrieb + QStringLiteral("/verweis")).constData()),
              0);
    EXPECT_ERR(v.CreateSubArchive(QStringLiteral("Zweit{verweis}")), DvErr::FolderInUse);
    for (const QString& bad : {QStringLiteral("X{a/b}"), QStringLiteral("X{..}"), QStringLiteral("X{}"),
                               QStringLiteral("a/b"), QStringLiteral("Tab\tName"), QStringLiteral("Ω-Archiv")})
        EXPECT_ERR(v.CreateSubArchive(bad), DvErr::InvalidName);
}

TEST_F(Archives, AnOrphanTakenInCountsTheEntriesItHoldsWithoutItsArchiveAdd)
{
    // What a run cut off before its records were on the disk leaves: entries, and neither the
    // record naming the folder nor the archive.add counting them.
    auto v = archive(tree.vertrieb);
    const QByteArray before = readBytes(tree.vertrieb + QStringLiteral("/archive.dir"));
    auto cut = v.CreateSubArchive(QStringLiteral("Halb{halb}"));
    ASSERT_OK(cut);
    for (int i = 0; i < 3; ++i) {
        auto it = cut->NewItem(DvKind::EMail);
        ASSERT_OK(it);
        ASSERT_OK(it->Save());
    }
    writeBytes(tree.vertrieb + QStringLiteral("/archive.dir"), before);
    ASSERT_TRUE(QFile::remove(tree.vertrieb + QStringLiteral("/halb/archive.add")));
    srv.Invalidate(tree.vertrieb);
    srv.Invalidate(tree.vertrieb + QStringLiteral("/halb"));

    auto again = v.CreateSubArchive(QStringLiteral("Halb{halb}"));
    ASSERT_OK(again);
    EXPECT_EQ(again->ArchiveID().value(), tree.vertrieb + QStringLiteral("/halb"));
    EXPECT_EQ(again->Items()->Count(), 3);
    const QByteArray add = readBytes(tree.vertrieb + QStringLiteral("/halb/archive.add"));
    ASSERT_EQ(add.size(), 430);
    EXPECT_EQ(ArcRecord(QByteArrayView(add)).highWater(), 3u);
}

TEST_F(Archives, AnOrphanTakenInCoversTheMarksOfTheFoldersItsRecordsReachAgain)
{
    // Below the folder taken in, folders its records still name whose archive.add went with the
    // record above them: each mark covers its entries again, a folder its records do not reach
    // keeps what it has.
    auto v = archive(tree.vertrieb);
    const QByteArray before = readBytes(tree.vertrieb + QStringLiteral("/archive.dir"));
    auto cut = v.CreateSubArchive(QStringLiteral("Oben{oben}"));
    ASSERT_OK(cut);
    auto below = cut->CreateSubArchive(QStringLiteral("Mitte{mitte}"));
    ASSERT_OK(below);
    auto deepest = below->CreateSubArchive(QStringLiteral("Unten{unten}"));
    ASSERT_OK(deepest);
    for (auto* a : {&*below, &*deepest})
        for (int i = 0; i < 4; ++i) {
            auto it = a->NewItem(DvKind::EMail);
            ASSERT_OK(it);
            ASSERT_OK(it->Save());
        }
    const QString mitte = tree.vertrieb + QStringLiteral("/oben/mitte");
    const QString unten = mitte + QStringLiteral("/unten");
    const QString fremd = mitte + QStringLiteral("/fremd");
    ASSERT_TRUE(QDir().mkpath(fremd));
    writeBytes(fremd + QStringLiteral("/archive.dat"), readBytes(mitte + QStringLiteral("/archive.dat")));
    writeBytes(tree.vertrieb + QStringLiteral("/archive.dir"), before);
    for (const QString& folder : {mitte, unten})
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/archive.add")));
    srv.InvalidateAll();

    ASSERT_OK(v.CreateSubArchive(QStringLiteral("Oben{oben}")));
    for (const QString& folder : {mitte, unten}) {
        SCOPED_TRACE(folder.toStdString());
        const QByteArray add = readBytes(folder + QStringLiteral("/archive.add"));
        ASSERT_EQ(add.size(), 430);
        EXPECT_EQ(ArcRecord(QByteArrayView(add)).highWater(), 4u);
    }
    EXPECT_FALSE(QFile::exists(fremd + QStringLiteral("/archive.add")));
}

TEST_F(Archives, GeneratedFolderNamesAreUniqueWithoutRegardToCase)
{
    auto v = archive(tree.vertrieb);
    auto a = v.CreateSubArchive(QStringLiteral("Grüße Süd"));
    auto b = v.CreateSubArchive(QStringLiteral("GRÜSSE süd"));
    auto c = v.CreateSubArchive(QString());
    ASSERT_OK(a);
    ASSERT_OK(b);
    ASSERT_OK(c);
    EXPECT_EQ(a->ArchiveID().value(), tree.vertrieb + QStringLiteral("/Gruesse_Sued"));
    EXPECT_EQ(b->ArchiveID().value(), tree.vertrieb + QStringLiteral("/GRUeSSE_sued_2"));
    EXPECT_EQ(c->ArchiveID().value(), tree.vertrieb + QStringLiteral("/ARC"));
    // Duplicate display names are allowed; the first in record order wins a path lookup.
    auto dup = v.CreateSubArchive(QStringLiteral("Grüße Süd"));
    ASSERT_OK(dup);
    EXPECT_EQ(idOf(srv.GetArchive(QStringLiteral("Archive/Allgemein/Vertrieb/Grüße Süd"))), a->ArchiveID().value());
    // An exact spelling beats an earlier record that matches only without regard to case.
    auto lower = v.CreateSubArchive(QStringLiteral("grüße süd"));
    ASSERT_OK(lower);
    EXPECT_EQ(idOf(srv.GetArchive(QStringLiteral("Archive/Allgemein/Vertrieb/grüße süd"))), lower->ArchiveID().value());
    EXPECT_EQ(idOf(srv.GetArchive(QStringLiteral("Archive/Allgemein/Vertrieb/GRÜßE SÜD"))), a->ArchiveID().value());
    EXPECT_EQ(lower->FullPath().value(), QStringLiteral("Archive/Allgemein/Vertrieb/grüße süd"));
}

TEST_F(Archives, LinksAndCircularRecordsAreListedAsTheyAre)
{
    auto subs = archive(tree.vertrieb2024).SubArchives();
    ASSERT_OK(subs);
    QStringList names;
    for (int i = 0; i < subs->Count(); ++i)
        names << subs->Item(i)->DisplayName().value();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Zurück zu Vertrieb")}));
    auto circular = subs->Item(2);
    EXPECT_EQ(circular->ArchiveID().value(), tree.vertrieb);
    EXPECT_EQ(circular->FullPath().value(), QStringLiteral("Archive/Allgemein/Vertrieb/2024/Zurück zu Vertrieb"));
    EXPECT_ERR(subs->Item(3), DvErr::IndexOutOfRange);
    // Looking the folder up by key gives the real place, never the circular one.
    EXPECT_EQ(archive(tree.vertrieb).FullPath().value(), QStringLiteral("Archive/Allgemein/Vertrieb"));

    auto links = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).SubArchives();
    ASSERT_EQ(links->Count(), 1);
    auto link = links->Item(0);
    EXPECT_TRUE(link->IsLink());
    EXPECT_FALSE(link->Restricted());
    EXPECT_EQ(link->ArchiveID().value(), tree.vertrieb);
    EXPECT_EQ(link->FullPath().value(), QStringLiteral("Archive/Benutzer/Anna Admin/Links/Vertrieb"));
    EXPECT_EQ(link->Items()->Count(), archive(tree.vertrieb).Items()->Count());
    EXPECT_EQ(link->Parent()->ArchiveID().value(),
              tree.adminIn.left(tree.adminIn.size() - 2) + QStringLiteral("links"));
    // Deleting the link removes only its record.
    ASSERT_OK(link->Delete());
    EXPECT_EQ(archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).SubArchives()->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(tree.vertrieb + QStringLiteral("/archive.dat")));
    EXPECT_ERR(link->ArchiveID(), DvErr::ArchiveNotFound);
}

TEST_F(Archives, SaveRenamesAndMirrorsPropertiesIntoTheParentRecord)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    q1.SetDisplayName(QStringLiteral("Erstes Quartal"));
    q1.SetShowAs(5);
    q1.SetHidden(true);
    ASSERT_OK(q1.Save());
    auto again = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Erstes Quartal"));
    EXPECT_EQ(again.ShowAs().value(), 5);
    EXPECT_TRUE(again.Hidden().value());
    const QByteArray dir = readBytes(tree.vertrieb2024 + QStringLiteral("/archive.dir"));
    const ArcRecord rec(QByteArrayView(dir).first(430));
    EXPECT_EQ(rec.u16(8), 5);
    EXPECT_EQ(rec.u8(10), 1);
    EXPECT_EQ(rec.text(4).value(), QStringLiteral("Erstes Quartal"));
    EXPECT_EQ(readBytes(tree.vertrieb2024 + QStringLiteral("/Q1/archive.add")), rec.bytes());

    auto bad = archive(tree.vertrieb2024);
    bad.SetDisplayName(QStringLiteral("a/b"));
    EXPECT_ERR(bad.Save(), DvErr::InvalidName);

    // The parent's record carries a long filing target: a name that fits archive.add but not that
    // record changes neither file. The record also holds the folder's path, so the target leaves
    // the same room wherever the tree lies.
    const QString dirPath = tree.vertrieb2024 + QStringLiteral("/archive.dir");
    auto recs = RecordsAt(dirPath);
    ASSERT_OK(recs);
    auto entries = (*recs)[0].entries();
    ASSERT_TRUE(entries.has_value());
    entries->removeIf([](const ArcRecord::Entry& e) { return e.tag == 200; });
    const int room = ArcRecord::StringArea - ArcRecord::entriesSize(*entries) - 2; // less the target's tag and end
    const int left = 20;                                                           // less than the longer name adds
    if (room > left) {                                                             // else the path alone leaves less
        ASSERT_TRUE((*recs)[0].setRaw(200, QByteArray(room - left, 'p')));
    }
    ASSERT_OK(RecordFile::replace(dirPath, *recs));
    srv.InvalidateAll();
    const QByteArray dirBefore = readBytes(dirPath);
    const QByteArray addBefore = readBytes(tree.vertrieb2024 + QStringLiteral("/Q1/archive.add"));
    again.SetDisplayName(QString(60, QLatin1Char('n')));
    EXPECT_ERR(again.Save(), DvErr::InvalidName);
    EXPECT_EQ(readBytes(dirPath), dirBefore);
    EXPECT_EQ(readBytes(tree.vertrieb2024 + QStringLiteral("/Q1/archive.add")), addBefore);
}

TEST_F(Archives, OfTwoRecordsNamingOneFolderTheFirstIsItsRecord)
{
    // A copy of an archive's record put later into its holder's archive.dir (by hand, or a repair
    // cut short): the archive keeps the record a scan from the top finds first.
    const QString dirPath = tree.vertrieb2024 + QStringLiteral("/archive.dir");
    auto recs = RecordsAt(dirPath);
    ASSERT_OK(recs);
    ASSERT_FALSE(recs->isEmpty());
    const QString first = recs->first().text(ArcTag::Name).value_or(QString());
    ArcRecord copy = recs->first();
    ASSERT_TRUE(copy.setText(ArcTag::Name, QStringLiteral("Abschrift")));
    recs->append(copy);
    ASSERT_OK(RecordFile::replace(dirPath, *recs));
    srv.InvalidateAll();
    const QString folder = recs->first().text(ArcTag::Folder).value_or(QString());
    auto name = archive(folder).DisplayName();
    ASSERT_OK(name);
    EXPECT_EQ(*name, first);
}

TEST_F(Archives, AKeyThatOpensTheRootIsTheRootWhateverItsText)
{
    // A key whose text names the archive root through a link, or through a folder that leads back
    // to it, opens the root: the root archive, not a second archive of the same folder.
    const QString link = m_tmp.path() + QStringLiteral("/zur-wurzel");
    ASSERT_EQ(::symlink(QFile::encodeName(tree.archiveRoot).constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& key : {tree.archiveRoot, link, QString(common() + QStringLiteral("/.."))}) {
        SCOPED_TRACE(key.toStdString());
        auto a = srv.GetArchive(key);
        ASSERT_OK(a);
        EXPECT_TRUE(a->IsRoot());
        EXPECT_EQ(a->ArchiveID().value_or(QString()), tree.archiveRoot);
        EXPECT_EQ(a->FullPath().value_or(QString()), QStringLiteral("Archive"));
        EXPECT_ERR(a->Delete(), DvErr::SystemArchive);
    }
}

TEST_F(Archives, DeleteRefusesSystemAndNonEmptyArchives)
{
    EXPECT_ERR(srv.GetArchiveByType(0)->Delete(), DvErr::SystemArchive);
    EXPECT_ERR(srv.GetArchiveByType(101)->Delete(), DvErr::SystemArchive);
    EXPECT_ERR(srv.GetArchiveByType(100)->Delete(), DvErr::SystemArchive);
    // Another user's typed archives are system archives too, also for the administrator.
    for (const char* sub : {"", "/in", "/DRAFTS", "/system/trash"}) {
        SCOPED_TRACE(sub);
        auto other = srv.GetArchive(tree.archiveRoot + QStringLiteral("/user/") + tree.berndUid + QLatin1String(sub));
        ASSERT_OK(other);
        EXPECT_ERR(other->Delete(), DvErr::SystemArchive);
    }
    auto v = archive(tree.vertrieb);
    EXPECT_ERR(v.Delete(), DvErr::ArchiveNotEmpty);
    auto q2 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q2"));
    writeBytes(tree.vertrieb2024 + QStringLiteral("/Q2/fremd.txt"), "bleibt");
    ASSERT_OK(q2.Delete());
    EXPECT_TRUE(QFileInfo::exists(tree.vertrieb2024 + QStringLiteral("/Q2/fremd.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree.vertrieb2024 + QStringLiteral("/Q2/archive.add")));
    EXPECT_ERR(q2.Delete(), DvErr::ArchiveNotFound);
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    ASSERT_OK(q1.Delete());
    EXPECT_FALSE(QFileInfo::exists(tree.vertrieb2024 + QStringLiteral("/Q1")));
    EXPECT_EQ(archive(tree.vertrieb2024).SubArchives()->Count(), 1); // the circular record stays

    // A blocked archive looks empty; its hidden entries survive the delete.
    auto q = archive(tree.vertrieb2024).CreateSubArchive(QStringLiteral("Gesperrt"));
    auto e = q->NewItem(DvKind::EMail);
    ASSERT_OK(e->Save());
    const QString folder = q->ArchiveID().value();
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/archive.dat"), folder + QStringLiteral("/archivedat.bak")));
    ASSERT_OK(q->Delete());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/archivedat.bak")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/M00000001.001")));
}

TEST_F(Archives, ChangesOnDiskAreSeenAtTheNextCall)
{
    auto y = archive(tree.vertrieb2024);
    ASSERT_EQ(y.SubArchives()->Count(), 3);
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    const QString dirPath = tree.vertrieb2024 + QStringLiteral("/archive.dir");

    // Another writer renames a record in place: same size, possibly the same second.
    QByteArray dir = readBytes(dirPath);
    ArcRecord rec(QByteArrayView(dir).first(430));
    ASSERT_TRUE(RecordFile::SetArcDirRecordName(rec, QStringLiteral("QX")));
    dir.replace(0, 430, rec.bytes());
    writeBytes(dirPath, dir);
    EXPECT_EQ(q1.DisplayName().value(), QStringLiteral("QX"));
    EXPECT_EQ(y.SubArchives()->Item(0)->DisplayName().value(), QStringLiteral("QX"));

    // The record store removes a child record.
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, tree.vertrieb2024, 2, false), ArcDirDelete::Removed);
    EXPECT_EQ(y.SubArchives()->Count(), 2);
    EXPECT_ERR(srv.GetArchive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q2")), DvErr::ArchiveNotFound);

    // Blocking by renaming archive.dat empties the archive; renaming it back restores it.
    auto v = archive(tree.vertrieb);
    ASSERT_EQ(v.Items()->Count(), 2);
    ASSERT_TRUE(QFile::rename(tree.vertrieb + QStringLiteral("/archive.dat"),
                              tree.vertrieb + QStringLiteral("/archivedat.bak")));
    EXPECT_EQ(v.Items()->Count(), 0);
    ASSERT_TRUE(QFile::rename(tree.vertrieb + QStringLiteral("/archivedat.bak"),
                              tree.vertrieb + QStringLiteral("/archive.dat")));
    EXPECT_EQ(v.Items()->Count(), 2);
}

TEST_F(Archives, ChangesOfAnotherProcessAreSeen)
{
    auto v = archive(tree.vertrieb);
    ASSERT_EQ(v.Items()->Count(), 2);
    // A second session stands for another process: its writes go through the files only.
    DvServer other = logon(QStringLiteral("admin"));
    auto ov = other.GetArchive(tree.vertrieb);
    ASSERT_OK(ov);
    auto it = ov->NewItem(DvKind::EMail);
    ASSERT_OK(it->SetSubject(QStringLiteral("Von nebenan")));
    ASSERT_OK(it->Save());
    EXPECT_EQ(v.Items()->Count(), 3);
    auto mine = v.GetItem(it->RecordNumber());
    ASSERT_OK(mine);
    EXPECT_EQ(mine->Subject().value(), QStringLiteral("Von nebenan"));
    ASSERT_OK(ov->CreateSubArchive(QStringLiteral("Neu von nebenan")));
    EXPECT_EQ(v.SubArchives()->Count(), 3);
}

TEST_F(Archives, MissingRecordFilesMeanDefaults)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    ASSERT_TRUE(QFile::remove(tree.vertrieb2024 + QStringLiteral("/Q1/archive.add")));
    EXPECT_EQ(q1.ShowAs().value(), 0);
    EXPECT_EQ(q1.Items()->Count(), 0);
    EXPECT_EQ(q1.SubArchives()->Count(), 0);
    EXPECT_EQ(q1.DisplayName().value(), QStringLiteral("Q1"));
    // A record whose folder is gone is listed, but not accessible.
    ASSERT_TRUE(QDir(tree.vertrieb2024 + QStringLiteral("/Q1")).removeRecursively());
    auto subs = archive(tree.vertrieb2024).SubArchives();
    ASSERT_EQ(subs->Count(), 3);
    EXPECT_FALSE(subs->Item(0)->IsAccessible());
    EXPECT_TRUE(subs->Item(1)->IsAccessible());
}

TEST_F(Archives, IsAccessibleAnswersForTheFolderItReads)
{
    // Listed, then its folder moved away and a link to a file left at its name: the archive reads
    // the folder it holds, and says so; once that folder is gone, it is not accessible.
    auto subs = archive(tree.vertrieb2024).SubArchives();
    ASSERT_OK(subs);
    ASSERT_EQ(subs->Count(), 3);
    auto q1 = subs->Item(0);
    ASSERT_OK(q1);
    const int entries = q1->Items()->Count();
    const QString folder = tree.vertrieb2024 + QStringLiteral("/Q1");
    const QString moved = tree.vertrieb2024 + QStringLiteral("/Q1-weg");
    const QString file = tree.vertrieb2024 + QStringLiteral("/archive.dir");
    ASSERT_EQ(::rename(qPrintable(folder), qPrintable(moved)), 0);
    ASSERT_EQ(::symlink(qPrintable(file), qPrintable(folder)), 0);
    EXPECT_TRUE(q1->IsAccessible());
    EXPECT_EQ(q1->Items()->Count(), entries);
    ASSERT_TRUE(QDir(moved).removeRecursively());
    EXPECT_FALSE(q1->IsAccessible());
}

TEST_F(Archives, IsInArchiveByFolderAndByPath)
{
    auto v = archive(tree.vertrieb);
    auto y = archive(tree.vertrieb2024);
    auto link = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).SubArchives()->Item(0).value();
    EXPECT_TRUE(y.IsInArchive(v).value());
    EXPECT_TRUE(v.IsInArchive(v).value());
    EXPECT_FALSE(v.IsInArchive(y).value());
    EXPECT_TRUE(link.IsInArchive(archive(QStringLiteral("Archive/Benutzer/Anna Admin"))).value());
    EXPECT_FALSE(archive(QStringLiteral("Archive/Allgemein/Projekte Süd")).IsInArchive(v).value());
}

TEST_F(Archives, AWalkChecksTheTreeOnceAndSeesItsOwnChangesAtOnce)
{
    // Each level named in its holder's archive.dir through a link: only the tree index finds holders.
    auto levels = DemoBuilder::addDeepChain(srv, common(), 12);
    ASSERT_OK(levels);
    QStringList paths;
    for (const QString& level : *levels)
        paths << archive(level).FullPath().value();
    ASSERT_EQ(paths.last(), paths.first()
                                + QStringLiteral("/Ebene 2/Ebene 3/Ebene 4/Ebene 5/Ebene 6/Ebene 7/Ebene 8"
                                                 "/Ebene 9/Ebene 10/Ebene 11/Ebene 12"));
    DvServer other = logon(QStringLiteral("admin"));
    {
        const DvTreeWalk walk(srv);
        for (qsizetype i = 0; i < levels->size(); ++i) {
            SCOPED_TRACE(i);
            const DvArchive a = archive(levels->at(i));
            EXPECT_EQ(a.FullPath().value(), paths.at(i));
            EXPECT_EQ(a.Parent()->ArchiveID().value(), i == 0 ? common() : levels->at(i - 1));
        }
        // The walk's own rename shows in every path below at once, its own removal too.
        DvArchive third = archive(levels->at(2));
        third.SetDisplayName(QStringLiteral("Drei"));
        ASSERT_OK(third.Save());
        EXPECT_EQ(archive(levels->at(11)).FullPath().value(),
                  QString(paths.at(11)).replace(QStringLiteral("Ebene 3"), QStringLiteral("Drei")));
        ASSERT_OK(archive(levels->at(11)).Delete());
        EXPECT_ERR(srv.GetArchive(levels->at(11)), DvErr::ArchiveNotFound);
        // A record another process removes is gone at once: each answer is checked with its holder.
        EXPECT_EQ(RecordFile::DeleteArcDirRecords(other, levels->at(6), 1, false), ArcDirDelete::Removed);
        const DvArchive orphan = archive(levels->at(7));
        EXPECT_EQ(orphan.FullPath().value(), levels->at(7)) << "no record leads to it from the root";
        // A rename elsewhere by another process is taken in by the next walk.
        DvArchive first = other.GetArchive(levels->at(0)).value();
        first.SetDisplayName(QStringLiteral("Eins"));
        ASSERT_OK(first.Save());
    }
    EXPECT_EQ(archive(levels->at(5)).FullPath().value(),
              QString(paths.at(5))
                  .replace(QStringLiteral("Ebene 1/"), QStringLiteral("Eins/"))
                  .replace(QStringLiteral("Ebene 3"), QStringLiteral("Drei")));
    // Outside a walk the index is checked as a whole, down every chain: a folder elsewhere in the
    // tree that another process names in a record deep in it is found by its folder. The index is
    // built once what it reads has settled, so that only the check can tell it is out of date.
    const QString elsewhere = tree.archiveRoot + QStringLiteral("/anderswo");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QString fifth = archive(levels->at(5)).FullPath().value();
    const QString holderDir = StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, levels->at(5)),
                                                 QStringLiteral("archive.dir"));
    auto records = RecordsAt(holderDir);
    ASSERT_OK(records);
    ArcRecord named;
    named.markOurs();
    named.setEntries({{ArcTag::Folder, Cp1252::encode(elsewhere)}, {ArcTag::Name, QByteArray("Anderswo")}});
    records->append(named);
    ASSERT_OK(RecordFile::replace(holderDir, *records));
    EXPECT_EQ(archive(elsewhere).FullPath().value(), fifth + QStringLiteral("/Anderswo"));
}

TEST_F(Archives, AnArchiveGotByItsKeyKeepsTheFolderItGot)
{
    // No walk runs: a pane got an archive by its key, and another process renames its folder away
    // and makes a new one under the name. The pane's archive reads the folder it got, never the new
    // one, and fails clearly once that folder is removed; got again, the archive is the folder
    // there now.
    const auto subjects = [](const DvArchive& a) {
        QStringList out;
        auto items = a.Items();
        EXPECT_TRUE(items.has_value());
        for (int i = 0; items && i < items->Count(); ++i)
            out << items->Item(i)->Subject().value_or(QString());
        return out;
    };
    const auto save = [](const DvArchive& a, const QString& subject) {
        auto item = a.NewItem(DvKind::EMail);
        ASSERT_OK(item);
        ASSERT_OK(item->SetSubject(subject));
        ASSERT_OK(item->Save());
    };
    auto made = archive(common()).CreateSubArchive(QStringLiteral("Wechsel"));
    ASSERT_OK(made);
    const QString key = made->ArchiveID().value();
    save(*made, QStringLiteral("Vorher"));
    const DvArchive got = archive(key);
    ASSERT_FALSE(got.isNull());
    ASSERT_EQ(subjects(got), QStringList{QStringLiteral("Vorher")});

    ASSERT_OK(FileIo::renameIn(key, key + QStringLiteral("-alt"), false));
    ASSERT_TRUE(QDir().mkdir(key));
    const DvArchive now = archive(key);
    save(now, QStringLiteral("Neu"));
    EXPECT_EQ(subjects(got), QStringList{QStringLiteral("Vorher")}) << "the folder it got, renamed away";
    EXPECT_EQ(subjects(now), QStringList{QStringLiteral("Neu")}) << "got again: the folder there now";
    auto intoNew = got.NewItem(DvKind::EMail);
    ASSERT_OK(intoNew);
    ASSERT_OK(intoNew->SetSubject(QStringLiteral("Falsch")));
    EXPECT_ERR(intoNew->Save(), DvErr::ArchiveReplaced);
    EXPECT_EQ(subjects(now), QStringList{QStringLiteral("Neu")}) << "nothing saved into the folder that took the name";

    // Its folder removed: what its name holds now is not the folder it got.
    ASSERT_OK(FileIo::removeTree(key + QStringLiteral("-alt")));
    EXPECT_ERR(got.Items(), DvErr::ArchiveReplaced);
}

TEST_F(Archives, AnArchivePastTheBudgetReadsTheFolderItGotOrNone)
{
    // Frames got while the descriptor budget is full keep no descriptor. Another process then puts
    // another archive's folder (two entries, its index spelt "Archive.Dat") under the name of the
    // folder got, or of the one it lies in. Each reader that reads through the frame reads the folder
    // got, reached again from the held frame above it, or answers that it is gone; never the folder
    // under the name now.
    struct Case
    {
        const char* name;
        const char* swap; ///< the folder renamed away: "Wechsel", "Halter" or none
        bool own;         ///< the folder got is reached again from the frame above it, held
    };
    const Case cases[] = {
        {"unverändert", nullptr, true},
        {"ersetzt", "Wechsel", false},
        {"Halter ersetzt", "Halter", true},
    };
    const auto save = [](const DvArchive& a, const QString& subject) {
        auto item = a.NewItem(DvKind::EMail);
        ASSERT_OK(item);
        ASSERT_OK(item->SetSubject(subject));
        ASSERT_OK(item->Save());
    };
    const auto move = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const auto store = srv.store();
    const QString realRoot = RealPath::resolve(tree.archiveRoot).value();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = archive(common()).CreateSubArchive(QStringLiteral("Halter %1").arg(++n));
        ASSERT_OK(holder);
        auto made = holder->CreateSubArchive(QStringLiteral("Wechsel"));
        auto other = holder->CreateSubArchive(QStringLiteral("Ersatz"));
        ASSERT_OK(made);
        ASSERT_OK(other);
        save(*made, QStringLiteral("Vorher"));
        save(*other, QStringLiteral("Neu"));
        save(*other, QStringLiteral("Neu 2"));
        const QString up = holder->ArchiveID().value(), key = made->ArchiveID().value();
        const QString otherKey = other->ArchiveID().value();
        move(otherKey + QStringLiteral("/archive.dat"), otherKey + QStringLiteral("/Archive.Dat"));

        const auto above = std::make_shared<const FolderAnchors::Frame>(up);
        ASSERT_TRUE(above->held());
        std::shared_ptr<const FolderAnchors::Frame> frame;
        std::optional<DvArchive> got;
        {
            DescriptorBudget::Share rest =
                DescriptorBudget::Share::take(DescriptorBudget::budget() - DescriptorBudget::drawn());
            ASSERT_TRUE(rest);
            frame = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *above,
                                                                 key.mid(up.size() + 1));
            got = archive(key);
        }
        ASSERT_TRUE(frame->ok());
        ASSERT_FALSE(frame->held());
        QString place = key; // where the folder got lies now
        if (c.swap && std::string(c.swap) == "Wechsel") {
            move(key, key + QStringLiteral("-alt"));
            move(otherKey, key);
        } else if (c.swap) {
            move(up, up + QStringLiteral("-alt"));
            ASSERT_TRUE(QDir().mkdir(up));
            move(up + QStringLiteral("-alt/") + QFileInfo(otherKey).fileName(), key);
            place = up + QStringLiteral("-alt/") + QFileInfo(key).fileName();
        }

        const auto records = RecordFile::readAll(*frame, QStringLiteral("archive.dat"));
        ASSERT_OK(records);
        EXPECT_EQ(records->size(), c.own ? 1 : 0) << "records read through the frame";
        EXPECT_EQ(QFileInfo(StorePaths::fileIn(*frame, QStringLiteral("archive.dat"))).fileName(),
                  QStringLiteral("archive.dat"))
            << "its index found in another case";
        const auto dat = store->records().dat(key, *frame);
        EXPECT_EQ(dat ? (*dat)->live : -1, c.own ? 1 : -1) << "the record file opened through the frame";
        if (!c.own) {
            EXPECT_ERR(dat, DvErr::ArchiveReplaced);
        }
        EXPECT_EQ(store->paths().realRelToRoot(*frame),
                  c.own ? RealPath::relativeTo(RealPath::resolve(place).value(), realRoot) : std::nullopt)
            << "where the folder got lies";
        const auto items = got->Items();
        if (c.swap) {
            // Its own frame was got from a frame let go as well, from its path: not there as got.
            EXPECT_ERR(items, DvErr::ArchiveReplaced);
        } else {
            ASSERT_OK(items);
            ASSERT_EQ(items->Count(), 1);
            EXPECT_EQ(items->Item(0)->Subject().value_or(QString()), QStringLiteral("Vorher"));
        }
    }
    EXPECT_EQ(DescriptorBudget::drawn(), 0);
}

TEST_F(Archives, AListingOutsideAWalkKnowsItsFoldersAsItSawThem)
{
    // No walk runs: a pane lists the sub-archives, and another process puts a new folder in the
    // place of one before the user acts on it. The archive taken from the listing holds the folder
    // it got: it reads that one still (the pane goes on showing what it showed), nothing of the new
    // folder, and saves nothing into either.
    auto levels = DemoBuilder::addDeepChain(srv, common(), 2);
    ASSERT_OK(levels);
    auto subs = archive(levels->at(0)).SubArchives();
    ASSERT_OK(subs);
    ASSERT_EQ(subs->Count(), 1);
    const DvArchive second = subs->Item(0).value();
    EXPECT_EQ(second.listedFolder(), FileId::of(levels->at(1)));
    auto before = second.NewItem(DvKind::EMail);
    ASSERT_OK(before);
    ASSERT_OK(before->SetSubject(QStringLiteral("Vorher")));
    ASSERT_OK(before->Save());
    ASSERT_EQ(second.Items()->Count(), 1);
    const QString real = RealPath::resolve(levels->at(1)).value();
    ASSERT_EQ(
        ::rename(QFile::encodeName(real).constData(), QFile::encodeName(real + QStringLiteral("-alt")).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(real));
    auto got = second.Items();
    ASSERT_OK(got);
    EXPECT_EQ(got->Count(), 1) << "the entry of the folder it got, renamed away";
    auto item = second.NewItem(DvKind::EMail);
    ASSERT_OK(item);
    ASSERT_OK(item->SetSubject(QStringLiteral("Neu")));
    EXPECT_ERR(item->Save(), DvErr::ArchiveReplaced);
    EXPECT_TRUE(QDir(real).isEmpty()) << "nothing written into the folder that took the place";
    // Asked for again, the archive is the folder there now.
    EXPECT_TRUE(archive(levels->at(1)).Items(0xFFFFFFFF).has_value());
}

TEST_F(Archives, AnArchiveAWalkTakesHoldsTheFolderItsListingSawForAsLongAsItHoldsTheArchive)
{
    auto levels = DemoBuilder::addDeepChain(srv, common(), 3);
    ASSERT_OK(levels);
    std::optional<DvArchive> kept;
    {
        const DvTreeWalk walk(srv);
        const DvArchive top = archive(levels->at(0));
        const int held = DescriptorBudget::drawn();
        EXPECT_GE(held, 1);
        {
            auto subs = top.SubArchives();
            ASSERT_OK(subs);
            ASSERT_EQ(subs->Count(), 1);
            EXPECT_EQ(DescriptorBudget::drawn(), held) << "a listing holds nothing by itself";
            const DvArchive second = subs->Item(0).value();
            EXPECT_EQ(DescriptorBudget::drawn(), held + 1);
            EXPECT_EQ(second.listedFolder(), FileId::of(levels->at(1)));
            kept = second;
        }
        EXPECT_EQ(DescriptorBudget::drawn(), held + 1) << "held while the walk holds the archive";

        // Another process puts a new folder in the place of the third level's after the listing:
        // taken from the listing, the archive holds no folder, and its entries are not another's.
        auto subs = kept->SubArchives();
        ASSERT_OK(subs);
        const QString real = RealPath::resolve(levels->at(2)).value();
        ASSERT_EQ(
            ::rename(QFile::encodeName(real).constData(), QFile::encodeName(real + QStringLiteral("-alt")).constData()),
            0);
        ASSERT_TRUE(QDir().mkdir(real));
        const int before = DescriptorBudget::drawn();
        const DvArchive third = subs->Item(0).value();
        EXPECT_EQ(DescriptorBudget::drawn(), before);
        EXPECT_ERR(third.Items(0xFFFFFFFF), DvErr::ArchiveReplaced);
    }
    // After the walk an archive kept from it reads its folder as any archive does.
    EXPECT_TRUE(kept->Items(0xFFFFFFFF).has_value());
}

TEST_F(Archives, ADeletedArchiveLeavesItsRecordOnlyInTheHolderTheWalkHolds)
{
    // Another process moves the holder away after the walk listed it, and puts a folder with a copy
    // of its records in its place: the record goes from the holder the walk listed, and the folder
    // that took its name keeps its records as they were.
    auto levels = DemoBuilder::addDeepChain(srv, common(), 2);
    ASSERT_OK(levels);
    const DvTreeWalk walk(srv);
    const DvArchive top = archive(levels->at(0));
    auto subs = top.SubArchives();
    ASSERT_OK(subs);
    ASSERT_EQ(subs->Count(), 1);
    DvArchive second = subs->Item(0).value();
    const QString real = RealPath::resolve(levels->at(0)).value();
    const QString away = real + QStringLiteral("-away");
    ASSERT_EQ(::rename(QFile::encodeName(real).constData(), QFile::encodeName(away).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(real));
    ASSERT_TRUE(QFile::copy(away + QStringLiteral("/archive.dir"), real + QStringLiteral("/archive.dir")));
    const QByteArray inPlace = FileIo::readAll(real + QStringLiteral("/archive.dir"))->value();

    (void)second.Delete();
    EXPECT_EQ(FileIo::readAll(real + QStringLiteral("/archive.dir"))->value(), inPlace)
        << "the folder that took the holder's name is not the holder listed";
    auto left = RecordsAt(away + QStringLiteral("/archive.dir"));
    ASSERT_OK(left);
    EXPECT_TRUE(left->isEmpty()) << "the record went from the holder the walk holds";
}

TEST_F(Archives, ASubArchiveMovedOutOfTheTreeAfterItsListingListsNothing)
{
    // Another process moves a listed sub-archive's folder out of the tree, with or without a link
    // back in its place: what lies below it now is the mover's to plant, and the walk holding it
    // does not go there. Left in its holder's folder, it lists as before.
    enum class Move
    {
        None,
        OutOfTree,
        OutOfTreeLinkedBack,
    };
    const std::pair<const char*, Move> cases[] = {
        {"in place", Move::None},
        {"moved out of the tree", Move::OutOfTree},
        {"moved out of the tree, a link back in its place", Move::OutOfTreeLinkedBack},
    };
    int n = 0;
    for (const auto& [name, move] : cases) {
        SCOPED_TRACE(name);
        ++n;
        auto levels =
            DemoBuilder::addDeepChain(srv, common(), 3, QStringLiteral("kette%1").arg(n), QStringLiteral("d%1").arg(n));
        ASSERT_OK(levels);
        const DvTreeWalk walk(srv);
        const DvArchive top = archive(levels->at(0));
        auto subs = top.SubArchives();
        ASSERT_OK(subs);
        ASSERT_EQ(subs->Count(), 1);
        const DvArchive second = subs->Item(0).value();
        if (move != Move::None) {
            const QByteArray real = QFile::encodeName(RealPath::resolve(levels->at(1)).value());
            const QByteArray outside = QFile::encodeName(m_tmp.path() + QStringLiteral("/draussen%1").arg(n));
            ASSERT_EQ(::rename(real.constData(), outside.constData()), 0);
            if (move == Move::OutOfTreeLinkedBack) {
                ASSERT_EQ(::symlink(outside.constData(), real.constData()), 0);
            }
        }
        const auto below = second.SubArchives();
        if (move == Move::None) {
            ASSERT_OK(below);
            EXPECT_EQ(below->Count(), 1);
        } else {
            EXPECT_ERR(below, DvErr::ArchiveReplaced);
        }
    }
}

TEST_F(Archives, ALinksTargetIsHeldByTheRecordThatNamesItNotByTheLinksHolder)
{
    // A holder lists a record and a link of one folder that lies in another archive's folder, whose
    // own records do not name it. Got through the link, the target is the holder's record: the
    // records of the folder it lies in are read from that folder, never from the link's holder.
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Halter{HALTER}")));
    ASSERT_OK(archive(common()).CreateSubArchive(QStringLiteral("Lage{LAGE}")));
    const QString holder = common() + QStringLiteral("/HALTER");
    const QString target = common() + QStringLiteral("/LAGE/ZIEL");
    ASSERT_TRUE(QDir().mkpath(target));
    const auto record = [&](const char* name, bool link) {
        ArcRecord r;
        r.markOurs();
        r.setEntries({{ArcTag::Folder, Cp1252::encode(target)}, {ArcTag::Name, QByteArray(name)}});
        r.setLinkFlag(link);
        return r;
    };
    const QString holderDir = holder + QStringLiteral("/archive.dir");
    ASSERT_OK(RecordFile::replace(holderDir, {record("Ziel", false), record("Verweis", true)}));

    auto subs = archive(holder).SubArchives();
    ASSERT_OK(subs);
    ASSERT_EQ(subs->Count(), 2);
    auto link = subs->Item(1);
    ASSERT_OK(link);
    ASSERT_TRUE(link->IsLink());
    auto got = link->LinkTarget();
    ASSERT_OK(got);
    EXPECT_FALSE(got->IsLink());
    EXPECT_EQ(got->DisplayName().value_or(QString()), QStringLiteral("Ziel"));
    EXPECT_EQ(got->FullPath().value_or(QString()), QStringLiteral("Archive/Allgemein/Halter/Ziel"));
    EXPECT_EQ(got->Parent().value().ArchiveID().value(), holder);
}

#include "fixture.h"
#include "record_files.h"

#include "platform/text/cp1252.h"
#include "recording_errorlog.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
ArcRecord dirRecord(const QString& folder, const QString& name, quint8 fixedByte = 0)
{
    ArcRecord r;
    r.setU8(5, fixedByte);
    r.setU8(400, 0x5A); // the tail is carried over unchanged
    r.setEntries({{3, Cp1252::encode(folder)}, {4, Cp1252::encode(name)}});
    return r;
}
} // namespace

TEST(ArcRecordParse, StringAreaIsWalkedEntryByEntry)
{
    ArcRecord r;
    // A display name holding byte 3 and byte 200 ("È") must not count as a tag.
    ASSERT_TRUE(r.setEntries({{4, QByteArray("\x03X\xC8Y")}, {3, "/srv/a"}, {200, "+/srv/b"}}));
    EXPECT_EQ(r.raw(3).value(), QByteArray("/srv/a"));
    EXPECT_EQ(r.text(4).value(), QString::fromUtf8("\x03XÈY"));
    EXPECT_EQ(r.raw(200).value(), QByteArray("+/srv/b"));
    EXPECT_FALSE(r.raw(9).has_value());

    // A list without its end before byte 386 is malformed: nothing is read from it.
    ArcRecord open;
    open.bytes().fill('A', ArcRecord::Size);
    open.bytes()[113] = 3;
    EXPECT_FALSE(open.entries().has_value());
    EXPECT_FALSE(open.raw(3).has_value());
    EXPECT_TRUE(ArcRecord().entries()->isEmpty());

    // What does not fit is refused and leaves the record as it was.
    const QByteArray before = r.bytes();
    EXPECT_FALSE(r.setText(4, QString(300, QLatin1Char('x'))));
    EXPECT_EQ(r.bytes(), before);
    EXPECT_TRUE(r.setText(4, QString(273 - 3 - 8 - 9 - 2, QLatin1Char('x'))));
}

TEST(ArcRecordParse, NameReplacementAndDataCopy)
{
    ArcRecord r = dirRecord(QStringLiteral("/d/archive/x"), QStringLiteral("Projekte lang"), 7);
    r.setRaw(200, "+/d/archive/y");
    ASSERT_TRUE(RecordFile::SetArcDirRecordName(r, QStringLiteral("P")));
    EXPECT_EQ(r.text(4).value(), QStringLiteral("P"));
    EXPECT_EQ(r.raw(200).value(), QByteArray("+/d/archive/y"));
    for (int i = r.listEnd(); i < 386; ++i)
        ASSERT_EQ(r.u8(i), 0) << i;
    EXPECT_EQ(r.u8(400), 0x5A);
    EXPECT_EQ(r.u8(5), 7);
    // A 300-character name does not fit: the record stays as it is.
    const QByteArray before = r.bytes();
    EXPECT_FALSE(RecordFile::SetArcDirRecordName(r, QString(300, QLatin1Char('n'))));
    EXPECT_EQ(r.bytes(), before);

    // The target keeps its whole (longer) list; fixed block and tail come from the source.
    ArcRecord src = dirRecord(QStringLiteral("/s"), QStringLiteral("S"), 9);
    src.setU8(420, 0x11);
    ArcRecord dst = dirRecord(QStringLiteral("/a/much/longer/target/folder"), QStringLiteral("Target name"), 1);
    dst.setLinkFlag(true);
    const auto dstList = dst.entries();
    RecordFile::CopyArcDirRecordData(src, dst);
    EXPECT_EQ(dst.entries()->size(), dstList->size());
    EXPECT_EQ(dst.raw(3).value(), QByteArray("/a/much/longer/target/folder"));
    EXPECT_EQ(dst.u8(5), 9);
    EXPECT_FALSE(dst.linkFlag());
    EXPECT_EQ(dst.u8(420), 0x11);
}

TEST(RecordFileIo, GarbageNeverCrashesAndLosesNothing)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/archive.dir");
    ArcRecord good = dirRecord(QStringLiteral("/x"), QStringLiteral("X"));
    struct Row
    {
        const char* name;
        QByteArray bytes;
        int complete;
    };
    const QList<Row> rows = {
        {"empty file", QByteArray(), 0},
        {"truncated record", good.bytes().left(200), 0},
        {"record plus partial", good.bytes() + good.bytes().left(17), 1},
        {"all zero", QByteArray(430 * 2, '\0'), 2},
        {"overlong strings", QByteArray(430, 'A'), 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(r.bytes);
        f.close();
        auto all = RecordsAt(path);
        ASSERT_OK(all);
        EXPECT_EQ(all->size(), r.complete);
        EXPECT_FALSE(RecordFile::read(path, r.complete + 1)->has_value());
        // Appending overwrites a torn partial record, never what was complete.
        ASSERT_OK(RecordFile::append(path, good));
        auto after = RecordsAt(path);
        ASSERT_EQ(after->size(), r.complete + 1);
        EXPECT_EQ(after->last(), good);
        for (int i = 0; i < r.complete; ++i)
            EXPECT_EQ(after->at(i).bytes(), r.bytes.mid(i * 430, 430));
    }
    EXPECT_TRUE(RecordsAt(tmp.path() + QStringLiteral("/missing"))->isEmpty());
    EXPECT_TRUE(ArcRecord(QByteArrayView()).isAllZero());
}

TEST(RecordFileIo, WritesUnderALockGoIntoTheFolderLockedWhateverItsNameNamesNow)
{
    // The folder locked is renamed away and another one made under its name, with a shorter
    // archive.dat. Each write given the lock goes into the folder locked: an append counts that
    // folder's records (counted in the other, it would overwrite one of them), and the other folder
    // is neither written nor grown.
    QTemporaryDir tmp;
    const QString f = tmp.path() + u"/f"_s;
    const QString away = tmp.path() + u"/f.weg"_s;
    ASSERT_TRUE(QDir().mkpath(f));
    const ArcRecord one = dirRecord(u"/a"_s, u"Eins"_s);
    const ArcRecord two = dirRecord(u"/b"_s, u"Zwei"_s);
    const ArcRecord three = dirRecord(u"/c"_s, u"Drei"_s);
    ASSERT_OK(RecordFile::replace(f + u"/archive.dat"_s, {one, two}));
    auto lock = FolderLock::acquire(f);
    ASSERT_OK(lock);
    ASSERT_TRUE(QDir().rename(f, away));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_OK(RecordFile::replace(f + u"/archive.dat"_s, {three}));
    const QByteArray other = readBytes(f + u"/archive.dat"_s);

    auto n = RecordFile::append(**lock, u"archive.dat"_s, three);
    ASSERT_OK(n);
    EXPECT_EQ(*n, 3);
    ASSERT_OK(RecordFile::write(**lock, u"archive.dat"_s, 1, two));
    EXPECT_EQ(*RecordsAt(away + u"/archive.dat"_s), (QList<ArcRecord>{two, two, three}));
    ASSERT_OK(RecordFile::replace(**lock, u"archive.add"_s, {one}));
    EXPECT_EQ(*RecordsAt(away + u"/archive.add"_s), QList<ArcRecord>{one});
    EXPECT_EQ(readBytes(f + u"/archive.dat"_s), other);
    EXPECT_FALSE(QFileInfo::exists(f + u"/archive.add"_s));

    // A name that is not one name in the folder locked is refused before anything is written.
    for (const QString& name : {u"../f/archive.dat"_s, u"."_s, u".."_s, QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(RecordFile::append(**lock, name, one).has_value());
        EXPECT_FALSE(RecordFile::replace(**lock, name, {one}).has_value());
    }
    EXPECT_EQ(readBytes(f + u"/archive.dat"_s), other);
}

using RecordStore = DemoFixture;

TEST_F(RecordStore, FindArcDirRecordCases)
{
    // common/Vertrieb/archive.dir: 2024, Angebote & Aufträge.
    const QString v = tree.vertrieb;
    const QString y = tree.vertrieb2024;
    const QString ang = v + QStringLiteral("/Angebote___Auftraege");
    struct Row
    {
        const char* name;
        QString path;
        int start;
        bool own;
        QString entry;
        std::optional<QString> display;
        bool outside;
        int expect;
    };
    const QList<Row> rows = {
        {"start 0 searches from 1", v, 0, false, y, std::nullopt, false, 1},
        {"second record", v, 0, false, ang, std::nullopt, false, 2},
        {"start behind the match", v, 2, false, y, std::nullopt, false, -1},
        {"start behind the end", v, 9, false, y, std::nullopt, false, -1},
        {"folder compared without case", v, 0, false, y.toUpper(), std::nullopt, false, 1},
        {"own folder reads the parent's file", y, 0, true, QString(), std::nullopt, false, 1},
        {"display name matches exactly", v, 0, false, y, QStringLiteral("2024"), false, 1},
        {"display name is case-sensitive", v, 0, false, ang, QStringLiteral("angebote & aufträge"), false, -1},
        {"display name with umlaut", v, 0, false, ang, QStringLiteral("Angebote & Aufträge"), false, 2},
        {"unknown path", v + QStringLiteral("/nix"), 0, false, y, std::nullopt, false, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int n = r.start;
        ArcRecord rec;
        const bool found = RecordFile::FindArcDirRecord(srv, r.path, n, rec, r.own, r.entry, r.display, r.outside);
        EXPECT_EQ(found, r.expect > 0);
        EXPECT_EQ(n, r.expect);
    }
    // The circular record in 2024 lies outside its holder's folder.
    int n = 0;
    ArcRecord rec;
    ASSERT_TRUE(RecordFile::FindArcDirRecord(srv, y, n, rec, false, QString(), std::nullopt, true));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rec.text(3).value(), v);
}

TEST_F(RecordStore, SearchStopsAtARecordWithoutFolderOrName)
{
    const QString dir = tree.vertrieb + QStringLiteral("/archive.dir");
    QByteArray bytes = readBytes(dir);
    ArcRecord noName;
    noName.setEntries({{3, Cp1252::encode(tree.vertrieb2024)}});
    // An all-zero record first: later matching records are not found.
    writeBytes(dir, QByteArray(430, '\0') + bytes);
    int n = 0;
    ArcRecord rec;
    EXPECT_FALSE(RecordFile::FindArcDirRecord(srv, tree.vertrieb, n, rec, false, tree.vertrieb2024));
    EXPECT_EQ(n, -1);
    // A matching record without a name entry ends a search by display name.
    writeBytes(dir, noName.bytes() + bytes);
    n = 0;
    EXPECT_FALSE(
        RecordFile::FindArcDirRecord(srv, tree.vertrieb, n, rec, false, tree.vertrieb2024, QStringLiteral("2024")));
    n = 0;
    EXPECT_TRUE(RecordFile::FindArcDirRecord(srv, tree.vertrieb, n, rec, false, tree.vertrieb2024));
    EXPECT_EQ(n, 1);
}

TEST_F(RecordStore, AWriteUnderTheFolderLockReadsTheFolderLocked)
{
    // Once the lock is held, another process renames the folder away and puts a new one with an
    // archive.dir of its own under the name. The backup and the rewrite read and write the folder
    // locked; the new folder is left as it was.
    const QString v = tree.vertrieb;
    const QString away = v + u"-alt"_s;
    const QString dir = v + u"/archive.dir"_s;
    const QByteArray original = readBytes(dir);
    const QByteArray theirs = QByteArray(430, 'x');
    ArcRecord rec(QByteArrayView(original).first(430));
    rec.setU8(2, 0x40);
    bool armed = true;
    FileIo::Faults f;
    f.beforeStepIn = [&](FileIo::FolderStep step, const QString& folder) {
        if (step != FileIo::FolderStep::Read || folder != v || !std::exchange(armed, false))
            return;
        ASSERT_TRUE(QDir().rename(v, away));
        ASSERT_TRUE(QDir().mkdir(v));
        writeBytes(dir, theirs);
    };
    ArcDirWrite written = ArcDirWrite::NoArchive;
    ASSERT_TRUE(srv.GetArchive(v));
    {
        const FileIo::FaultScope faults(f);
        written = RecordFile::WriteArcDirRecord(srv, v, 1, rec, false, false, true);
    }
    EXPECT_FALSE(armed);
    EXPECT_EQ(written, ArcDirWrite::Written);
    EXPECT_EQ(readBytes(away + u"/archivedir.bak"_s), original);
    const QByteArray now = readBytes(away + u"/archive.dir"_s);
    ASSERT_EQ(now.size(), original.size());
    EXPECT_EQ(quint8(now[2]), 0x41);
    EXPECT_EQ(readBytes(dir), theirs);
    EXPECT_FALSE(QFileInfo::exists(v + u"/archivedir.bak"_s));
}

TEST_F(RecordStore, WriteAndDeleteKeepABackupAndTheLinkFlagOnly)
{
    const QString v = tree.vertrieb;
    const QString dir = v + QStringLiteral("/archive.dir");
    const QByteArray original = readBytes(dir);
    ArcRecord rec(QByteArrayView(original).first(430));
    rec.setU8(2, 0x40);
    const QByteArray callerCopy = rec.bytes();
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, v, 0, rec, false, false, true), ArcDirWrite::BadRecordNumber);
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, v + QStringLiteral("/nix"), 1, rec, false, false, true),
              ArcDirWrite::NoArchive);
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, v, 1, rec, false, false, true), ArcDirWrite::Written);
    EXPECT_EQ(rec.bytes(), callerCopy);
    EXPECT_EQ(readBytes(v + QStringLiteral("/archivedir.bak")), original);
    const QByteArray written = readBytes(dir);
    EXPECT_EQ(quint8(written[2]), 0x41);
    EXPECT_EQ(written.mid(430), original.mid(430));
    // The store sees the record as a link at once.
    EXPECT_TRUE(archive(v).SubArchives()->Item(0)->IsLink());

    // alsoArchiveAdd writes the archive's own archive.add, keeping its record-number high-water mark.
    ArcRecord own(QByteArrayView(original).first(430));
    const QString add = tree.vertrieb2024 + QStringLiteral("/archive.add");
    const quint32 highWater = ArcRecord(readBytes(add)).u32(16);
    ASSERT_GT(highWater, own.u32(16));
    EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, tree.vertrieb2024, 1, own, true, true, false), ArcDirWrite::Written);
    ArcRecord expected = own;
    expected.setU32(16, highWater);
    EXPECT_EQ(readBytes(add), expected.bytes());
    {
        // A save there holds the archive's own lock: its mark waits for it, or is not written.
        auto saving = FolderLock::acquire(tree.vertrieb2024);
        ASSERT_OK(saving);
        const FileIo::FaultScope faults({.lockTimeoutMs = 100});
        ArcRecord older = own;
        older.setU32(4, 7);
        EXPECT_EQ(RecordFile::WriteArcDirRecord(srv, tree.vertrieb2024, 1, older, true, true, false),
                  ArcDirWrite::AddNotWritable);
        EXPECT_EQ(readBytes(add), expected.bytes());
    }

    // Deleting record 1 of 2 moves record 2 up; deleting behind the end changes nothing and says so.
    const QByteArray two = readBytes(dir);
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 0, false), ArcDirDelete::BadRecordNumber);
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 1, false), ArcDirDelete::Removed);
    EXPECT_EQ(readBytes(dir), two.mid(430));
    EXPECT_EQ(readBytes(v + QStringLiteral("/archivedir.bak")), two);
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 5, false), ArcDirDelete::BadRecordNumber);
    EXPECT_EQ(readBytes(dir), two.mid(430));
}

TEST_F(RecordStore, FailedRewriteLeavesArchiveDirAsItWas)
{
    const QString v = tree.vertrieb;
    const QByteArray original = readBytes(v + QStringLiteral("/archive.dir"));
    {
        const FileIo::FaultScope faults(
            {.atomicWriteFailsAfter = 1}); // the backup succeeds, the rewrite fails half-way
        EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 1, false), ArcDirDelete::RewriteFailed);
    }
    EXPECT_EQ(readBytes(v + QStringLiteral("/archive.dir")), original);
    EXPECT_EQ(archive(v).SubArchives()->Count(), 2);
    QDir d(v);
    EXPECT_TRUE(d.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(v + QStringLiteral("/archive.qvw")));
    // The good rewrite goes through archive.qvw as well and leaves nothing behind.
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, v, 1, false), ArcDirDelete::Removed);
    EXPECT_EQ(readBytes(v + QStringLiteral("/archive.dir")), original.mid(430));
    EXPECT_FALSE(QFileInfo::exists(v + QStringLiteral("/archive.qvw")));
}

TEST_F(RecordStore, UpdateArcDirRecordRenamesInPlaceOrLogs)
{
    const QString links = tree.adminIn.left(tree.adminIn.size() - 2) + QStringLiteral("links");
    EXPECT_TRUE(RecordFile::UpdateArcDirRecord(srv, links, tree.vertrieb, QStringLiteral("Vertrieb"),
                                               QStringLiteral("Verkauf & Co")));
    auto subs = archive(links).SubArchives();
    EXPECT_EQ(subs->Item(0)->DisplayName().value(), QStringLiteral("Verkauf & Co"));
    EXPECT_TRUE(subs->Item(0)->IsLink());
    RecordingErrorLog errorLog;
    EXPECT_FALSE(
        RecordFile::UpdateArcDirRecord(srv, links, tree.vertrieb, QStringLiteral("Vertrieb"), QStringLiteral("X")));
    EXPECT_EQ(errorLog.count(), 1);
}

TEST_F(RecordStore, RewriteKeepsTheFileMode)
{
    const QString dir = tree.vertrieb + QStringLiteral("/archive.dir");
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_EQ(RecordFile::DeleteArcDirRecords(srv, tree.vertrieb, 2, false), ArcDirDelete::Removed);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readBytes(dir).size(), 430);
}

TEST_F(RecordStore, RelativeFolderInArchiveDirNeverTouchesTheWorkingDirectory)
{
    const QString dirFile = tree.vertrieb + QStringLiteral("/archive.dir");
    auto rec = RecordFile::read(dirFile, 1);
    ASSERT_OK(rec);
    ArcRecord damaged = rec->value();
    ASSERT_TRUE(damaged.setText(ArcTag::Folder, QStringLiteral(".")));
    ASSERT_OK(RecordFile::write(dirFile, 1, damaged));

    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    auto subs = archive(tree.vertrieb).SubArchives();
    for (int i = 0; subs && i < subs->Count(); ++i) {
        auto sub = subs->Item(i);
        (void)sub->Items();
        (void)sub->CreateSubArchive(QStringLiteral("Neu"));
    }
    QDir::setCurrent(before);
    ASSERT_OK(subs);
    EXPECT_EQ(subs->Count(), 1); // the damaged record names no folder
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
    EXPECT_EQ(RecordsAt(dirFile)->first(), damaged); // and stays as it was
}

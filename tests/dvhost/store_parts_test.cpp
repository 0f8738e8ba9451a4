// Each part of the store made alone over a small tree, from only the parts before it: none needs the
// store, nor a part made after it. This file includes no store.h on purpose.
#include "dvhost/recordcaches.h"
#include "dvhost/recordfile.h"
#include "dvhost/storebatch.h"
#include "dvhost/storelogon.h"
#include "dvhost/storepaths.h"
#include "dvhost/storerights.h"
#include "dvhost/treeindex.h"
#include "dvresult_assert.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
ArcRecord folderRecord(const QString& folder, const QString& name)
{
    ArcRecord r;
    r.markOurs();
    r.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, Cp1252::encode(name)}});
    return r;
}

/**
 * archive/ names common/ ("Gemeinsam"), which names common/projekte ("Projekte"); user/0000001B
 * is Bernd's own folder, and archive/weg a link to a folder outside the tree.
 */
class StoreParts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        logon.dorvanRoot = m_tmp.path() + u"/D"_s;
        logon.archiveRoot = logon.dorvanRoot + u"/archive"_s;
        logon.user = {u"Bernd Berger"_s, u"bernd"_s, {}, 0x1B, 0x1, {}}; // may log on, no administrator
        for (const QString& f : QStringList{projekte(), logon.archiveRoot + u"/user/0000001B"_s, outside()})
            ASSERT_OK(FileIo::makePath(f));
        ASSERT_TRUE(QFile::link(outside(), weg()));
        ASSERT_OK(RecordFile::replace(logon.archiveRoot + u"/archive.dir"_s, {folderRecord(common(), u"Gemeinsam"_s)}));
        ASSERT_OK(RecordFile::replace(common() + u"/archive.dir"_s, {folderRecord(projekte(), u"Projekte"_s)}));
    }

    QString common() const { return logon.archiveRoot + u"/common"_s; }
    QString projekte() const { return common() + u"/projekte"_s; }
    QString outside() const { return m_tmp.path() + u"/draussen"_s; }
    QString weg() const { return logon.archiveRoot + u"/weg"_s; }

    QTemporaryDir m_tmp;
    StoreLogon logon;
};
/** The names of the records a read of archive.dir gave; none where it failed. */
QStringList recordNames(const DvResult<const DirCache*>& dir)
{
    QStringList out;
    if (dir)
        for (const ArcRecord& r : (*dir)->records)
            out.append(r.text(ArcTag::Name).value_or(QString()));
    return out;
}

/** The record caches of the tree, with common/ held as a walk holds it. */
class StoreRecords : public StoreParts
{
protected:
    void SetUp() override
    {
        StoreParts::SetUp();
        paths.emplace(logon);
        batch.emplace(*paths);
        records.emplace(*paths, *batch);
        held.emplace(common());
        ASSERT_TRUE(held->ok());
    }

    std::optional<StorePaths> paths;
    std::optional<StoreBatch> batch;
    std::optional<RecordCaches> records;
    std::optional<FolderAnchors::Frame> held;
};

} // namespace

TEST_F(StoreParts, PathsFromTheLogonAlone)
{
    StorePaths paths(logon);
    EXPECT_EQ(paths.realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, projekte())),
              u"common/projekte"_s);
    EXPECT_EQ(paths.realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, weg())),
              std::nullopt); // the link leads out of the tree
    // The root is opened once, and kept while the root's signature says it is the same folder.
    const FileSig root = FolderAnchors::sig(logon.archiveRoot);
    const auto opened = paths.entryRoot(root);
    ASSERT_TRUE(opened);
    EXPECT_EQ(paths.entryRoot(root), opened);
    auto dir = opened->readAll(common() + u"/archive.dir"_s);
    ASSERT_OK(dir);
    ASSERT_TRUE(*dir);
    EXPECT_EQ(RecordFile::parse(**dir).size(), 1);
}

TEST_F(StoreParts, BatchFromThePathsAlone)
{
    StorePaths paths(logon);
    StoreBatch batch(paths);
    ASSERT_TRUE(batch.enterBatch({}));
    {
        auto lock = batch.lockFolder(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, common()));
        ASSERT_OK(lock);
        EXPECT_TRUE(batch.deferHighWater(common(), 7, (*lock)->id()));
    }
    // The batch keeps the mark; its sync writes it only through what its caller hands it, under the
    // folder's lock.
    QList<std::pair<QString, quint32>> written;
    ASSERT_OK(batch.batchSync([&](const QString& folder, quint32 number, const FolderLock& lock) {
        EXPECT_EQ(lock.id(), FileId::of(common()));
        written.append({folder, number});
    }));
    EXPECT_EQ(written, (QList<std::pair<QString, quint32>>{{common(), 7}}));
    EXPECT_FALSE(QFile::exists(common() + u"/archive.add"_s));
    batch.leaveBatch();
    EXPECT_EQ(batch.runningBatch(), nullptr);
}

TEST_F(StoreParts, RecordsFromThePathsAndTheBatch)
{
    StorePaths paths(logon);
    StoreBatch batch(paths);
    RecordCaches records(paths, batch);
    auto dir = records.dir(common(), FolderAnchors::nowhere());
    ASSERT_OK(dir);
    ASSERT_EQ((*dir)->records.size(), 1);
    EXPECT_EQ((*dir)->records[0].text(ArcTag::Name), u"Projekte"_s);
    EXPECT_EQ((*dir)->byName.value(u"projekte"_s), QList<int>{1});
}

TEST_F(StoreRecords, RecordsReadThroughTheFolderHeldOrByName)
{
    // The folder held is renamed away and another one made under its name: the caches stay kept by
    // the name, but a read given the handle reads the folder held, whatever the name names now.
    ASSERT_TRUE(QDir().rename(common(), common() + u".alt"_s));
    ASSERT_OK(FileIo::makePath(common()));
    ASSERT_OK(RecordFile::replace(common() + u"/archive.dir"_s, {folderRecord(common() + u"/a"_s, u"A"_s),
                                                                 folderRecord(common() + u"/b"_s, u"B"_s)}));
    const QStringList now{u"A"_s, u"B"_s}, before{u"Projekte"_s};
    // Both files settle, so that a cache of either is kept on its signature alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recordNames(records->dir(common(), FolderAnchors::nowhere())), now);
    EXPECT_EQ(recordNames(records->dir(common(), *held)), before);
    EXPECT_EQ(recordNames(records->dir(common(), FolderAnchors::nowhere())), now);
    {
        // Inside a read call each file is looked at once, but the look by the name is not the
        // look through the handle.
        const RecordCaches::ReadScope scope(*records);
        EXPECT_EQ(recordNames(records->dir(common(), FolderAnchors::nowhere())), now);
        EXPECT_EQ(recordNames(records->dir(common(), *held)), before);
    }
    // A file the folder held lacks is missing there, though the folder under the name has one.
    ASSERT_OK(RecordFile::replace(common() + u"/archive.add"_s, {folderRecord(common(), u"Neu"_s)}));
    auto add = records->add(common(), *held);
    ASSERT_OK(add);
    EXPECT_FALSE((*add)->record);
    add = records->add(common(), FolderAnchors::nowhere());
    ASSERT_OK(add);
    EXPECT_TRUE((*add)->record);
}

TEST_F(StoreRecords, RecordsReadThroughTheFolderHeldSeeARewriteAtTheNextAsk)
{
    // Each ask looks at archive.dir through the folder held, inside a read call as outside one: a
    // file written since is read again, never answered from the ask before.
    const auto names = [&] { return recordNames(records->dir(common(), *held)); };
    const auto rewrite = [&](const QString& name) {
        ASSERT_OK(RecordFile::replace(common() + u"/archive.dir"_s, {folderRecord(common() + u"/a"_s, name)}));
        // Settled, so that the cache is kept on its signature alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    rewrite(u"Eins"_s);
    {
        const RecordCaches::ReadScope scope(*records);
        EXPECT_EQ(names(), QStringList{u"Eins"_s});
        rewrite(u"Zwei"_s);
        EXPECT_EQ(names(), QStringList{u"Zwei"_s});
    }
    rewrite(u"Drei"_s);
    {
        const RecordCaches::ReadScope scope(*records);
        EXPECT_EQ(names(), QStringList{u"Drei"_s});
    }
    rewrite(u"Vier"_s);
    EXPECT_EQ(names(), QStringList{u"Vier"_s});
}

TEST_F(StoreRecords, AMissingRecordFileIsLookedForAgainOnceItsFolderChanged)
{
    ASSERT_TRUE(QFile::remove(common() + u"/archive.dir"_s));
    const auto count = [&] {
        const RecordCaches::ReadScope scope(*records);
        auto dir = records->dir(common(), *held);
        return dir ? int((*dir)->records.size()) : -1;
    };
    // Settled, so that the folder as it is now vouches for the file missing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(count(), 0);
    ASSERT_OK(RecordFile::replace(common() + u"/archive.dir"_s, {folderRecord(common() + u"/a"_s, u"A"_s)}));
    EXPECT_EQ(count(), 1);
}

TEST_F(StoreParts, RightsFromTheLogonAndThePaths)
{
    StorePaths paths(logon);
    StoreRights rights(logon, paths);
    const struct
    {
        QString folder;
        AccessClass want;
    } cases[] = {
        {logon.archiveRoot, AccessClass::Container},
        {projekte(), AccessClass::Common},
        {logon.archiveRoot + u"/user/0000001B"_s, AccessClass::Own},
        {weg(), AccessClass::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, c.folder)), c.want);
    }
}

TEST_F(StoreParts, IndexFromTheOthers)
{
    StorePaths paths(logon);
    StoreBatch batch(paths);
    RecordCaches records(paths, batch);
    StoreRights rights(logon, paths);
    TreeIndex index(logon, paths, records, batch, rights);
    auto ref = index.byPathKey(u"Archive/Gemeinsam/Projekte"_s);
    ASSERT_OK(ref);
    EXPECT_EQ(ref->folder, projekte());
    EXPECT_EQ(ref->holder, common());
    auto path = index.fullPath(FolderAnchors::nowhere(), *ref);
    ASSERT_OK(path);
    EXPECT_EQ(*path, u"Archive/Gemeinsam/Projekte"_s);
}

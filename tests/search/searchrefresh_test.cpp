// What a refresh in a new session reads of a tree the index has seen: only what changed since.
#include "dead_writer.h"
#include "searchtree.h"

#include "dvhost/entrynames.h"
#include "platform/fs/faultseam.h"
#include "qstring_print.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

/** What a run opened and listed in the tree while it was recorded. */
struct Reads
{
    QStringList opened, listed;

    /** Record numbers of the entry files opened in folder. */
    QSet<quint32> entriesIn(const QString& folder) const
    {
        QSet<quint32> out;
        for (const QString& p : opened)
            if (QFileInfo(p).absolutePath() == folder)
                if (const auto n = DvInternal::entryNumberOf(QFileInfo(p).fileName()))
                    out.insert(*n);
        return out;
    }
};

Reads recorded(const std::function<void()>& run)
{
    Reads r;
    FileIo::Faults f;
    f.onTreeFileOpened = [&](const QString& p) { r.opened << p; };
    f.onFolderListed = [&](const QString& folder) { r.listed << QFileInfo(folder).absoluteFilePath(); };
    const FileIo::FaultScope scope(f);
    run();
    return r;
}

DvServer newSession(const DemoTree& tree)
{
    auto s = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
    EXPECT_TRUE(s.has_value());
    return s.value_or(DvServer());
}

using SearchRefresh = SearchTree;

TEST_F(SearchRefresh, ANewSessionReadsOnlyTheNewMailsAndListsOnlyTheFolderThatChanged)
{
    auto made = archive(u"Archive/Allgemein/Vertrieb"_s).CreateSubArchive(u"Viele"_s);
    ASSERT_OK(made);
    const DvArchive viele = *made;
    const QString folder = QFileInfo(viele.ArchiveID().value()).absoluteFilePath();
    QSet<quint32> old;
    for (int i = 0; i < 12; ++i) {
        auto m = saveMail(viele, {u"Bestand %1"_s.arg(i)});
        ASSERT_OK(m);
        old.insert(quint32(m->RecordNumber()));
    }
    // A killed writer's temporary file is no entry: a run that only reads leaves it and never reads it.
    const QString litter = folder + u"/.archive.dat.%1.k3x9.tmp"_s.arg(deadPid());
    {
        QFile f(litter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // The folders' stamps settle, so that what the index keeps of them vouches for them later.
    QThread::msleep(60);
    ASSERT_OK(index->refresh(tree.admin, {}));

    QSet<quint32> added;
    for (int i = 0; i < 3; ++i) {
        auto m = saveMail(viele, {u"Neu %1"_s.arg(i)});
        ASSERT_OK(m);
        added.insert(quint32(m->RecordNumber()));
    }
    QThread::msleep(60);
    {
        SCOPED_TRACE("three new mails");
        const DvServer s = newSession(tree);
        const Reads r = recorded([&] { ASSERT_OK(index->refresh(s, {})); });
        EXPECT_EQ(r.entriesIn(folder), added) << r.opened.join(u"\n"_s).toStdString();
        // Its folder changed: only a listing proves it still holds no record file of archives below.
        EXPECT_EQ(r.listed, QStringList{folder});
        for (const QString& p : r.opened)
            EXPECT_FALSE(p.endsWith(u".tmp"_s)) << p.toStdString();
    }
    {
        SCOPED_TRACE("nothing changed");
        const DvServer s = newSession(tree);
        const Reads r = recorded([&] { ASSERT_OK(index->refresh(s, {})); });
        EXPECT_EQ(r.listed, QStringList{});
        for (const QString& p : r.opened) {
            EXPECT_FALSE(p.endsWith(u"archive.dat"_s)) << p.toStdString();
            EXPECT_FALSE(DvInternal::entryNumberOf(QFileInfo(p).fileName()).has_value()) << p.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(litter));
    const QString scope = viele.ArchiveID().value();
    EXPECT_EQ(subjects(u"neu"_s, tree.admin, scope), (QStringList{u"Neu 0"_s, u"Neu 1"_s, u"Neu 2"_s}));
    EXPECT_EQ(subjects(u"bestand"_s, tree.admin, scope).size(), old.size());
}

TEST_F(SearchRefresh, AFolderThatGainsAnArchiveIsListedAgain)
{
    // What the index keeps of a folder without archives holds only while the folder is unchanged.
    auto made = archive(u"Archive/Allgemein/Vertrieb"_s).CreateSubArchive(u"Blatt"_s);
    ASSERT_OK(made);
    ASSERT_OK(saveMail(*made, {u"Oben"_s}));
    QThread::msleep(60);
    ASSERT_OK(index->refresh(tree.admin, {}));
    auto below = made->CreateSubArchive(u"Darunter"_s);
    ASSERT_OK(below);
    ASSERT_OK(saveMail(*below, {u"Unten angekommen"_s}));
    const DvServer s = newSession(tree);
    ASSERT_OK(index->refresh(s, {}));
    EXPECT_EQ(subjects(u"unten"_s, s), QStringList{u"Unten angekommen"_s});
}

TEST_F(SearchRefresh, ARefreshReadsAsManyPagesOfTheIndexHoweverManyEntriesItHolds)
{
    auto made = archive(u"Archive/Allgemein/Vertrieb"_s).CreateSubArchive(u"Viele"_s);
    ASSERT_OK(made);
    DvArchive viele = *made;
    const QString file = index->fileName();
    int mails = 0;
    // Pages a new run on the file reads for a refresh, after `change` and the last refresh before it.
    const auto pagesOfRefresh = [&](const std::function<void()>& change, qint64& pages) {
        QThread::msleep(60);
        ASSERT_OK(index->refresh(tree.admin, {}));
        change();
        QThread::msleep(60);
        auto again = SearchIndex::openFile(file);
        ASSERT_OK(again);
        const qint64 opened = (*again)->pagesRead();
        ASSERT_OK((*again)->refresh(newSession(tree), {}));
        pages = (*again)->pagesRead() - opened;
    };
    const auto nothing = [] {};
    const auto threeNew = [&] {
        for (int i = 0; i < 3; ++i)
            ASSERT_OK(saveMail(viele, {u"Neu %1"_s.arg(mails++)}));
    };
    qint64 few = 0, fewNew = 0, many = 0, manyNew = 0;
    ASSERT_OK(DemoBuilder::addMails(viele, 20));
    ASSERT_NO_FATAL_FAILURE(pagesOfRefresh(nothing, few));
    ASSERT_NO_FATAL_FAILURE(pagesOfRefresh(threeNew, fewNew));
    ASSERT_OK(DemoBuilder::addMails(viele, 1200, 20));
    ASSERT_NO_FATAL_FAILURE(pagesOfRefresh(nothing, many));
    ASSERT_NO_FATAL_FAILURE(pagesOfRefresh(threeNew, manyNew));
    // Many rows gone, more than a fifth of the live ones: a refresh that takes none away has no reason
    // to count either.
    qint64 manyGone = 0;
    ASSERT_NO_FATAL_FAILURE(pagesOfRefresh(
        [&] {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            const char* sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                              "INSERT INTO gone(id) SELECT i FROM n";
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        },
        manyGone));
    EXPECT_GT(few, 0);
    EXPECT_LE(many, few + 2) << "an unchanged refresh read the rows of the entries: " << few << " pages, then " << many;
    EXPECT_LE(manyNew, fewNew + 3) << "a refresh after new mails read the rows of the entries: " << fewNew
                                   << " pages, then " << manyNew;
    EXPECT_LE(manyGone, few + 2) << "an unchanged refresh counted the rows gone: " << few << " pages, then "
                                 << manyGone;
    EXPECT_EQ(subjects(u"neu"_s, tree.admin, viele.ArchiveID().value()).size(), 6);
    EXPECT_EQ(subjects(u"liefern"_s, tree.admin, viele.ArchiveID().value()).size(), 1220);
}

} // namespace

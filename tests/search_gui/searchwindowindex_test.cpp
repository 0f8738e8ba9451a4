// The window over the real index: a damaged index is built again and lists what the tree holds, a
// huge query is refused at once; never SQLite's own text.
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvarchive.h"
#include "platform/ui/scriptedui.h"
#include "search/widgets/searchbackend.h"
#include "search/widgets/searchwindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "dvresult_assert.h"
#include "env_scope.h"
#include "recording_errorlog.h"
#include "small_disk.h"

using namespace Qt::StringLiterals;

namespace {

class SearchWindowIndex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DemoOptions o;
        o.root = tmp.path() + u"/FensterDorvan"_s;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        auto a = tree.admin.GetArchive(u"Archive/Allgemein/Vertrieb"_s);
        ASSERT_OK(a);
        auto sub = a->CreateSubArchive(u"Fenstersuche"_s);
        ASSERT_OK(sub);
        ASSERT_OK(DemoBuilder::addMails(*sub, 30));
    }

    /** A window over the user's index of the tree, searching the whole tree for words. */
    std::unique_ptr<SearchWindow> open()
    {
        auto backend = OpenIndexBackend(tree.admin);
        EXPECT_TRUE(backend.has_value()) << (backend ? "" : backend.error().text.toStdString());
        if (!backend)
            return nullptr;
        auto w = std::make_unique<SearchWindow>(std::move(*backend), &ui, SearchWindowHooks{});
        w->show();
        w->treeButton()->setChecked(true);
        return w;
    }

    /** The count the window shows once its refresh has ended, and its status line. */
    static std::pair<QString, QString> searched(SearchWindow& w, const QString& words)
    {
        w.wordsField()->setText(words);
        if (!w.startSearch())
            return {QString(), w.statusLabel()->text()};
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.running(); }, 60000));
        return {w.countLabel()->text(), w.statusLabel()->text()};
    }

    QTemporaryDir tmp;
    DemoTree tree;
    ScriptedUi ui;
    RecordingErrorLog log;
};

} // namespace

TEST_F(SearchWindowIndex, ADamagedIndexIsBuiltAgainAndAHugeQueryRefusedInGerman)
{
    QString count;
    {
        auto w = open();
        ASSERT_TRUE(w);
        const auto [c, status] = searched(*w, u"liefern"_s);
        count = c;
        ASSERT_FALSE(count.isEmpty()) << status.toStdString();
        EXPECT_NE(count, u"0 Treffer"_s);
    }
    const auto file = SearchIndex::defaultFile(tree.admin);
    ASSERT_OK(file);
    ASSERT_TRUE(QFile::resize(*file, 100));
    QFile::remove(*file + u"-wal"_s);
    QFile::remove(*file + u"-shm"_s);

    auto w = open();
    ASSERT_TRUE(w);
    const auto [again, status] = searched(*w, u"liefern"_s);
    EXPECT_EQ(again, count) << status.toStdString();
    for (const char* english : {"database", "malformed", "disk I/O"})
        EXPECT_FALSE(status.contains(QLatin1String(english))) << status.toStdString();
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.entries[0].text.contains(u"beiseitegelegt"_s)) << log.entries[0].text.toStdString();
    EXPECT_EQ(log.entries[0].severity, 1);

    // A query past the bound is refused before anything runs.
    const auto [none, refused] = searched(*w, QString(5000, u'x'));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(refused.contains(u"zu lang"_s)) << refused.toStdString();
    EXPECT_FALSE(w->running());
}

TEST_F(SearchWindowIndex, AForeignIndexAndAFullDiskEndInTheListOrAGermanLine)
{
    const QString disk = tmp.path() + u"/klein"_s;
    QDir().mkpath(disk + u"/moxdesk"_s);
    SmallDisk small(disk + u"/moxdesk"_s, "2m");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    const EnvScope cache("XDG_CACHE_HOME", QFile::encodeName(disk));
    const auto file = SearchIndex::defaultFile(tree.admin);
    ASSERT_OK(file);
    ASSERT_TRUE(file->startsWith(disk)) << file->toStdString();

    // Another program's database where the index belongs: set aside, the list built from the tree.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(*file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE kunden(name TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(QFile::setPermissions(*file, QFile::ReadOwner | QFile::WriteOwner));
    QString count;
    {
        auto w = open();
        ASSERT_TRUE(w);
        const auto [c, status] = searched(*w, u"liefern"_s);
        count = c;
        EXPECT_NE(count, u"0 Treffer"_s) << status.toStdString();
        ASSERT_EQ(log.count(), 1);
        EXPECT_TRUE(log.entries[0].text.contains(u"beiseitegelegt"_s)) << log.entries[0].text.toStdString();
    }
    // The disk full, the index gone: the window says so in German and lists nothing it does not have.
    QFile::remove(*file + u".alt"_s);
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(*file + suffix);
    ASSERT_TRUE(SmallDisk::fill(disk + u"/moxdesk/füller"_s));
    {
        auto backend = OpenIndexBackend(tree.admin);
        ASSERT_FALSE(backend);
        EXPECT_TRUE(backend.error().text.startsWith(u"Kein Platz mehr auf "_s + disk))
            << backend.error().text.toStdString();
    }
    ASSERT_TRUE(QFile::remove(disk + u"/moxdesk/füller"_s));
    auto w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(searched(*w, u"liefern"_s).first, count);
}

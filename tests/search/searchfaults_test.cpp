// The index is a cache of the tree: damage, a full disk, a huge query and many searches at once each
// end in the right answer or a German line, never in SQLite's own text.
#include "searchtree.h"

#include "file_bytes.h"
#include "qstring_print.h"
#include "small_disk.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <unistd.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Puts the search index through failure and checks what the user gets back. The fixture saves
// twenty mails that two different words lead to, so a search by either word in its scope must give
// 20, whatever happened to the file before. The tests damage or replace the index file between two
// openings, hand the parser oversized text, let four threads build one missing index, and run the
// index on a full disk. count() passes a parse or search error on as its result, so the message
// can be checked as well as the number.
const QString kVertrieb = u"Archive/Allgemein/Vertrieb"_s;

/** SQLite's English that must never reach the user. */
void expectGerman(const QString& text)
{
    // The match ignores case, so "SQL" also catches "SQLite", while a German "Datenbank" does not
    // contain "database" and passes.
    for (const char* english : {"database", "malformed", "no such", "disk I/O", "file is not", "SQL"})
        EXPECT_FALSE(text.contains(QLatin1String(english), Qt::CaseInsensitive)) << text.toStdString();
}

class SearchFaults : public SearchTree
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SearchTree::SetUp());
        auto a = archive(kVertrieb).CreateSubArchive(u"Fehlerfall"_s);
        ASSERT_OK(a);
        fall = *a;
        // The dates run from 1 to 20 February 2024. Subjects hold "Rechnung" and bodies
        // "Lieferschein", so both words lead to the same 20 mails.
        for (int i = 0; i < 20; ++i)
            ASSERT_OK(saveMail(fall, {u"Rechnung %1"_s.arg(i),
                                      u"k@example.invalid"_s,
                                      u"K"_s,
                                      u"e@example.invalid"_s,
                                      QDateTime(QDate(2024, 2, 1 + i), QTime(9, 0)),
                                      u"Lieferschein anbei"_s,
                                      {}}));
        scope = fall.FullPath().value();
    }

    /** The subjects found in the scope by a search of its own index object (as a second run would). */
    DvResult<qsizetype> count(SearchIndex& in, const QString& text, const DvServer& as)
    {
        SearchQuery q;
        if (auto r = parseSearchQuery(text, q); !r)
            return std::unexpected(r.error());
        auto hits = in.search(as, q, scope);
        if (!hits)
            return std::unexpected(hits.error());
        return hits->size();
    }

    DvArchive fall;
    QString scope;
};

/** Writes an SQLite file with the statements given: a foreign program's, or an index of an older schema. */
void writeSqlite(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    // sqlite3_open creates a missing file and opens an existing one, so callers that want a new
    // database remove the old file first; the case that changes an entry leaves it in place.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    // Owner rights alone, so that the index cannot turn the file down for its mode before it looks
    // at the contents.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
}

/** The page size of an SQLite file, as another connection reads it; 0 where it cannot be read. */
int pageSize(const QString& file)
{
    sqlite3* db = nullptr;
    int size = 0;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            size = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return size;
}

} // namespace

TEST_F(SearchFaults, ADamagedForeignOrOlderIndexIsSetAsideAndBuiltAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> damage;
    };
    const Case cases[] = {
        {"cut to half", [](const QString& f) { ASSERT_TRUE(QFile::resize(f, QFileInfo(f).size() / 2)); }},
        {"cut to 100 bytes", [](const QString& f) { ASSERT_TRUE(QFile::resize(f, 100)); }},
        {"garbage",
         [](const QString& f) {
             QByteArray junk(int(QFileInfo(f).size()), '\0');
             for (int i = 0; i < junk.size(); ++i)
                 junk[i] = char((i * 7919 + 13) & 0xff);
             writeBytes(f, junk);
         }},
        {"pages garbled behind an intact header",
         [](const QString& f) {
             QByteArray bytes = readBytes(f);
             // Starting at 4096 spares the 100-byte file header, so the file still passes for
             // SQLite's by its first bytes. From there to the end every third byte is overwritten.
             for (qsizetype i = 4096; i < bytes.size(); i += 3)
                 bytes[i] = char(0xA5);
             writeBytes(f, bytes);
         }},
        {"another program's database",
         [](const QString& f) {
             QFile::remove(f);
             writeSqlite(f, "CREATE TABLE kunden(name TEXT); INSERT INTO kunden VALUES('x');");
         }},
        {"another program's tables under our version",
         [](const QString& f) {
             // The version number fits but the tables lack the index's columns, so a check of the
             // version alone would take this file for its own.
             QFile::remove(f);
             writeSqlite(f, "CREATE TABLE entries(x); CREATE TABLE archives(y); PRAGMA user_version=4;");
         }},
        {"an entry's shown values garbled",
         [](const QString& f) {
             // The file stays well formed for SQLite; what is wrong is one value in the entry with
             // the highest id. The checkpoint moves the change from the log into the main file,
             // because the loop deletes the log right after the damage.
             writeSqlite(f, "UPDATE entries SET shown = x'0102' WHERE id = (SELECT max(id) FROM entries); "
                            "PRAGMA wal_checkpoint(TRUNCATE);");
         }},
        {"an index of an older version",
         [](const QString& f) {
             QFile::remove(f);
             writeSqlite(f, "CREATE TABLE archives(id INTEGER PRIMARY KEY, folder TEXT); PRAGMA user_version=3;");
         }},
    };
    const QString file = index->fileName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own index object goes first, so that its connection does not hold the file
        // while it is deleted and rewritten. The old .alt file goes too, or finding one below
        // would prove nothing about this case.
        index.reset();
        QFile::remove(file);
        QFile::remove(file + u".alt"_s);
        {
            auto fresh = SearchIndex::openFile(file);
            ASSERT_OK(fresh);
            auto n = count(**fresh, u"rechnung"_s, tree.admin);
            ASSERT_OK(n);
            ASSERT_EQ(*n, 20);
        }
        c.damage(file);
        // A log left behind could bring back good pages over the damaged ones when the file is
        // next opened.
        QFile::remove(file + u"-wal"_s);
        QFile::remove(file + u"-shm"_s);
        // Where the file opens at all, the damage shows at the latest when it is read: either way the
        // search answers from the tree.
        auto again = SearchIndex::openFile(file);
        ASSERT_OK(again);
        auto n = count(**again, u"rechnung"_s, tree.admin);
        if (!n)
            expectGerman(n.error().text);
        ASSERT_OK(n);
        EXPECT_EQ(*n, 20);
        // Taking the notices also clears them, so the empty list expected after the third search
        // speaks for that search alone.
        const QStringList notes = (*again)->takeNotices();
        ASSERT_EQ(notes.size(), 1) << notes.join(u" | "_s).toStdString();
        EXPECT_TRUE(notes.first().contains(u"beiseitegelegt als "_s + file + u".alt"_s)) << notes.first().toStdString();
        expectGerman(notes.first());
        EXPECT_TRUE(QFileInfo::exists(file + u".alt"_s));
        // The file made anew takes the index's page size, which SQLite ignores once it has a log.
        EXPECT_EQ(pageSize(file), 16384);
        // Built once: the next search neither sets aside nor says anything.
        auto third = count(**again, u"lieferschein"_s, tree.admin);
        ASSERT_OK(third);
        EXPECT_EQ(*third, 20);
        EXPECT_EQ((*again)->takeNotices(), QStringList());
    }
}

TEST_F(SearchFaults, AHugeQueryIsRefusedAtOnceInGerman)
{
    struct Case
    {
        const char* name;
        QString text;
        QString says;
    };
    QStringList beginnings;
    for (int i = 0; i < 10000; ++i)
        beginnings << u"w%1"_s.arg(i);
    // Length is judged before the number of words: the 10,000 beginnings make 58,889 characters
    // and are refused as too long. 33 times "rechnung" is 296 characters, within the 1,000, so
    // there the word count refuses. The phrase has 121 characters and shows that words inside
    // quotes are counted one by one.
    const Case cases[] = {
        {"10,000 short beginnings", beginnings.join(u' '), u"zu lang"_s},
        {"a query of 1 MB", QString(1 << 20, u'x'), u"zu lang (1.048.576 Zeichen); erlaubt sind höchstens 1.000"_s},
        {"33 words", QStringList(33, u"rechnung"_s).join(u' '), u"zu viele Wörter (33); erlaubt sind höchstens 32"_s},
        {"a phrase of 40 words", u"\""_s + QStringList(40, u"ab"_s).join(u' ') + u"\""_s, u"zu viele Wörter (40)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer t;
        t.start();
        SearchQuery q;
        auto r = parseSearchQuery(c.text, q);
        EXPECT_LT(t.elapsed(), 1000);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().number, SearchErr::BadQuery);
        EXPECT_TRUE(r.error().text.contains(c.says)) << r.error().text.toStdString();
    }
    // The bound itself still searches.
    auto n = count(*index, QStringList(32, u"rechnung"_s).join(u' '), tree.admin);
    ASSERT_OK(n);
    EXPECT_EQ(*n, 20);
}

TEST_F(SearchFaults, ManySearchesAtOnceOnAnIndexNotYetBuiltEachGetTheList)
{
    const QString file = index->fileName();
    index.reset();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round starts with no index, log or lock file, so the four runs meet over the
        // building again.
        for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s, u".lock"_s})
            QFile::remove(file + suffix);
        constexpr int kRuns = 4;
        // One slot per thread, sized beforehand, so the threads write without a lock. The preset 0
        // would fail the check for 20 if a slot were left unwritten.
        std::vector<DvResult<qsizetype>> found(kRuns, DvResult<qsizetype>(0));
        std::vector<DvServer> sessions;
        for (int i = 0; i < kRuns; ++i) {
            // Sessions are opened before a thread runs: an ASSERT that returned past a joinable
            // std::thread would end the whole program.
            auto s = SearchIndex::logonLike(tree.admin);
            ASSERT_OK(s);
            sessions.push_back(*s);
        }
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] {
                // Each its own index object, as each process of its own would have.
                auto own = SearchIndex::openFile(file);
                if (!own) {
                    // The error is stored and judged after the join, since an ASSERT in here would
                    // leave just the lambda, not the test.
                    found[i] = std::unexpected(own.error());
                    return;
                }
                found[i] = count(**own, i % 2 ? u"rechnung"_s : u"lieferschein"_s, sessions[i]);
            });
        for (std::thread& t : runs)
            t.join();
        for (int i = 0; i < kRuns; ++i) {
            ASSERT_OK(found[i]);
            EXPECT_EQ(*found[i], 20);
        }
    }
}

TEST_F(SearchFaults, AFullDiskSaysSoInGermanKeepsTheIndexAndTheNextSearchAfterSpaceIsRight)
{
    const QString disk = tmp.path() + u"/klein"_s;
    ASSERT_TRUE(QDir().mkpath(disk));
    SmallDisk small(disk, "1m");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    const QString file = disk + u"/index.db"_s;
    auto opened = SearchIndex::openFile(file);
    ASSERT_OK(opened);
    SearchIndex& idx = **opened;
    auto before = count(idx, u"rechnung"_s, tree.admin);
    ASSERT_OK(before);
    ASSERT_EQ(*before, 20);

    // New mails whose words need more room than is left.
    auto more = archive(kVertrieb).CreateSubArchive(u"Nachschub"_s);
    ASSERT_OK(more);
    for (int i = 0; i < 60; ++i) {
        QString text;
        // Both numbers go into the word, so the 60 mails bring 60 * 200 = 12,000 different words
        // and the index has to grow.
        for (int w = 0; w < 200; ++w)
            text += u"wort%1x%2 "_s.arg(i).arg(w);
        ASSERT_OK(saveMail(*more, {u"Rechnung Nachschub %1"_s.arg(i),
                                   u"n@example.invalid"_s,
                                   u"N"_s,
                                   u"e@example.invalid"_s,
                                   QDateTime(QDate(2024, 5, 1), QTime(8, i)),
                                   text,
                                   {}}));
    }
    const QString filler = disk + u"/füller"_s;
    ASSERT_TRUE(SmallDisk::fill(filler));

    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"rechnung"_s, q));
    // The empty scope means the whole tree, and so takes in the new archive, which lies beside the
    // fixture's and outside its scope.
    auto full = idx.search(tree.admin, q, {});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().number, SearchErr::DiskFull) << full.error().text.toStdString();
    EXPECT_TRUE(full.error().text.startsWith(u"Kein Platz mehr auf "_s + disk)) << full.error().text.toStdString();
    expectGerman(full.error().text);
    // The index as it was: what it held is still found.
    auto kept = idx.find(tree.admin, q, scope);
    // find reads the index as it stands; search would first try to write to the full disk again.
    ASSERT_OK(kept);
    EXPECT_EQ(kept->size(), 20);

    ASSERT_TRUE(QFile::remove(filler));
    auto after = idx.search(tree.admin, q, {});
    ASSERT_OK(after);
    EXPECT_EQ(std::count_if(after->begin(), after->end(),
                            [](const SearchHit& h) { return h.subject.startsWith(u"Rechnung Nachschub"_s); }),
              60);
    // No notice means that the full disk was not mistaken for damage and the index was not set
    // aside.
    EXPECT_EQ(idx.takeNotices(), QStringList());
}

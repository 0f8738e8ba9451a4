/*
 * Drives the search window with a paced backend instead of a real index and checks what the user
 * sees: count, list, progress, status line, sorting, selection and CSV export. A search first
 * lists what find() answers, then a refresh on another thread takes in further archives as the
 * test releases them through allow(). The fixture's hooks record what the window asks of its
 * surroundings, and ScriptedUi answers its dialogs. Tests that need the finished list wait until
 * running() is false.
 */
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/vblistview.h"
#include "search/searchcsv.h"
#include "search/widgets/searchwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "python_reader.h"
#include "qstring_print.h"
#include "screenshots.h"

using namespace Qt::StringLiterals;

namespace {

// Builds id and path from the same short name: archive "a" becomes the id /srv/tree/a and the path
// \\Root\a. Recipient and kind are the same for each hit, so tests tell hits apart by number,
// subject, sender, archive and date.
SearchHit hit(const QString& archive, qint32 number, const QString& subject, const QString& sender,
              const QDateTime& date)
{
    SearchHit h;
    h.archiveId = u"/srv/tree/"_s + archive;
    h.archivePath = u"\\\\Root\\"_s + archive;
    h.number = number;
    h.subject = subject;
    h.sender = sender;
    h.recipients = u"info@example.com"_s;
    h.date = date;
    h.kind = 2;
    return h;
}

QDateTime at(int day, int hour = 9) { return QDateTime(QDate(2024, 3, day), QTime(hour, 0)); }

/**
 * An index whose archives the test lets in one by one: refresh waits for each step the test
 * allows, find answers with the archives let in so far. Archive 0 is in the index before any refresh.
 */
class PacedBackend : public SearchBackend
{
public:
    explicit PacedBackend(QList<QList<SearchHit>> archives)
        : m_archives(std::move(archives))
    {}

    // Takes in one archive per round as long as m_allowed is ahead of m_indexed. It ends with
    // success once m_indexed reaches the number of archives, so a backend with one archive
    // finishes at once, and with Cancelled when the flag is set.
    DvResult<void> refresh(const QString& scope, const std::function<void(int, int)>& progress,
                           const std::atomic_bool* cancel) override
    {
        ++refreshes;
        refreshScope = scope;
        refreshThread = QThread::currentThread();
        const int total = int(m_archives.size());
        for (;;) {
            std::unique_lock lock(m_mutex);
            if (m_indexed >= total)
                return {};
            // Woken by the test; the cancel flag is polled, as the index looks at it between archives.
            if (!m_changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return m_allowed > m_indexed; })
                && !(cancel && cancel->load()))
                continue;
            // The flag wins over a step already allowed: a cancelled refresh takes in no further
            // archive.
            if (cancel && cancel->load())
                return fail(SearchIndex::Cancelled, u"Abgebrochen"_s);
            ++m_indexed;
            // With three archives the first step raises m_indexed to 2 and reports 1 of 2, as
            // archive 0 was there before. The lock is released before the callback, because find()
            // takes the same mutex, which one thread cannot lock twice.
            const int done = m_indexed - 1;
            lock.unlock();
            progress(done, total - 1);
        }
    }

    void setBusyProbe(std::function<bool()> busy) override { probe = std::move(busy); }

    DvResult<QList<SearchHit>> find(const SearchQuery& q, const QString& scope) override
    {
        lastQuery = q;
        findScope = scope;
        std::lock_guard lock(m_mutex);
        QList<SearchHit> out;
        for (int a = 0; a < m_indexed; ++a)
            out += m_archives.at(a);
        return out;
    }

    /** Lets n more archives in. */
    void allow(int n)
    {
        // Steps add up and may exceed the number of archives, since refresh stops at the end of
        // the list; tests pass 5 or 100 to let in the rest.
        std::lock_guard lock(m_mutex);
        m_allowed += n;
        m_changed.notify_all();
    }

    std::function<bool()> probe;
    SearchQuery lastQuery;
    QString findScope, refreshScope;
    std::atomic<QThread*> refreshThread = nullptr;
    std::atomic<int> refreshes = 0;

private:
    QList<QList<SearchHit>> m_archives;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Equal counters make a refresh with more archives wait until allow() is called. Neither is
    // reset, so a refresh after a cancelled one goes on from the archives already in. find() reads
    // up to m_indexed, which is why a test must give at least one archive, if only an empty one.
    int m_indexed = 1;
    int m_allowed = 1;
};

class SearchWindowTest : public ::testing::Test
{
protected:
    void make(QList<QList<SearchHit>> archives)
    {
        auto backend = std::make_unique<PacedBackend>(std::move(archives));
        // The window takes ownership of the backend below, so this pointer holds only as long as
        // the window lives.
        paced = backend.get();
        SearchWindowHooks hooks;
        hooks.activeArchive = [] { return std::pair{u"/srv/tree/common"_s, u"\\\\Root\\common"_s}; };
        hooks.open = [this](const SearchHit& h) {
            opened << h.number;
            return QString();
        };
        hooks.showInArchive = [this](const QString& id, const QList<qint32>& numbers) {
            shownIn = id;
            shown = numbers;
            return int(numbers.size());
        };
        hooks.paneOperation = [this](int mode, const QString& id, const QList<qint32>& numbers) {
            operations << QString::number(mode) + u' ' + id + u' ' + QString::number(numbers.size());
        };
        window = std::make_unique<SearchWindow>(std::move(backend), &ui, std::move(hooks));
        window->show();
    }
    void TearDown() override
    {
        // Lets a refresh that still waits run to its end before the window goes. paced is null
        // when a test was skipped before make().
        if (paced)
            paced->allow(100);
        window.reset();
    }

    // Reads a column in the order shown. Columns and positions count from 1; column 1 is the
    // item's text and a later column c is sub-item c - 2, so column 3 is sub-item 1. A missing
    // sub-item gives an empty string.
    QStringList column(int c) const
    {
        QStringList out;
        const VbListModel* m = window->list()->listModel();
        for (int p = 1; p <= m->count(); ++p)
            out << (c == 1 ? m->item(p)->text : m->item(p)->subItems.value(c - 2));
        return out;
    }
    /** A search by sender: it needs nothing of the word parser. */
    void searchBySender()
    {
        window->fromField()->setText(u"Müller"_s);
        ASSERT_TRUE(window->startSearch()) << window->statusLabel()->text().toStdString();
    }

    ScriptedUi ui;
    PacedBackend* paced = nullptr;
    std::unique_ptr<SearchWindow> window;
    QList<qint32> opened, shown;
    QString shownIn;
    QStringList operations;
};

} // namespace

TEST_F(SearchWindowTest, ListsTheIndexAtOnceAndGrowsWhileTheRefreshRunsElsewhere)
{
    make({{hit("a", 1, "Rechnung März", "Müller", at(1))},
          {hit("b", 2, "Rechnung April", "Müller", at(2)), hit("b", 3, "Mahnung", "Müller", at(3))},
          {hit("c", 4, "Angebot", "Müller", at(4))}});
    // No archive is let in yet: the refresh waits, yet the search has returned and lists the index.
    searchBySender();
    EXPECT_TRUE(window->running());
    EXPECT_EQ(window->countLabel()->text(), "1 Treffer");
    EXPECT_TRUE(window->cancelButton()->isEnabled());
    // The window's thread turns while the refresh waits on another.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 30000);
    EXPECT_NE(paced->refreshThread.load(), QThread::currentThread());

    // One step adds the two hits of archive b to the one already listed, and progress reports 1 of
    // 2.
    paced->allow(1);
    QTRY_COMPARE_WITH_TIMEOUT(window->countLabel()->text(), u"3 Treffer"_s, 30000);
    EXPECT_TRUE(window->running());
    EXPECT_TRUE(window->progressBar()->isVisible());
    EXPECT_EQ(window->progressBar()->value(), 1);
    saveScreenshot(window.get(), "search-window-refreshing");

    paced->allow(1);
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    EXPECT_EQ(window->countLabel()->text(), "4 Treffer");
    EXPECT_FALSE(window->progressBar()->isVisible());
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    // Newest first, as the index gives them and the pane sorts by date.
    EXPECT_EQ(column(1), (QStringList{"Angebot", "Mahnung", "Rechnung April", "Rechnung März"}));
    EXPECT_EQ(column(3), (QStringList{"04.03.2024 09:00:00", "03.03.2024 09:00:00", "02.03.2024 09:00:00",
                                      "01.03.2024 09:00:00"}));
}

TEST_F(SearchWindowTest, TheIndexRestsWhileTheUserTypes)
{
    make({{}});
    ASSERT_TRUE(paced->probe);
    // Waits for rest first, so that the busy answer below comes from the key and not from opening
    // the window.
    QTRY_VERIFY_WITH_TIMEOUT(!paced->probe(), 30000);
    QTest::keyClick(window->toField(), Qt::Key_M);
    EXPECT_TRUE(paced->probe());
    QTRY_VERIFY_WITH_TIMEOUT(!paced->probe(), 30000);
}

TEST_F(SearchWindowTest, CancelStopsTheRefreshAndKeepsWhatWasFound)
{
    // Nothing is allowed in this test, so a refresh waits until it is cancelled and archive b
    // stays out of the list.
    make({{hit("a", 1, "Eins", "Müller", at(1))}, {hit("b", 2, "Zwei", "Müller", at(2))}});
    searchBySender();
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    EXPECT_EQ(window->countLabel()->text(), "1 Treffer");
    EXPECT_TRUE(window->statusLabel()->text().startsWith("Abgebrochen")) << window->statusLabel()->text().toStdString();

    // A second search during a refresh reads the tree again, once the first has stopped; the
    // window does not wait for it meanwhile.
    searchBySender();
    // The counter rises when a refresh begins on its thread. Waiting for 2 makes sure the next
    // search really meets a running refresh.
    QTRY_COMPARE_WITH_TIMEOUT(paced->refreshes.load(), 2, 30000);
    ASSERT_TRUE(window->startSearch());
    EXPECT_TRUE(window->running());
    QTRY_COMPARE_WITH_TIMEOUT(paced->refreshes.load(), 3, 30000);
    EXPECT_TRUE(window->running());
    // The end of the replaced refresh must not leave its "Abgebrochen" under the new search.
    EXPECT_TRUE(window->statusLabel()->text().isEmpty()) << window->statusLabel()->text().toStdString();

    // Esc stops the refresh first; closing the window stops it too.
    QTest::keyClick(window->wordsField(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    // Esc closes the window only once nothing runs any more, hence the wait before the second key.
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    QTest::keyClick(window->wordsField(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    window->show(); // as the command shows it again
    searchBySender();
    QTRY_COMPARE_WITH_TIMEOUT(paced->refreshes.load(), 4, 30000);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    EXPECT_EQ(paced->refreshes.load(), 4);
}

TEST_F(SearchWindowTest, TheFieldsMakeTheQueryAndTheScope)
{
    make({{}});
    window->fromField()->setText(u"  Jürgen   Müller "_s);
    window->toField()->setText(u"Info"_s);
    window->sinceBox()->setChecked(true);
    window->sinceField()->setDate(QDate(2024, 1, 1));
    window->untilBox()->setChecked(true);
    window->untilField()->setDate(QDate(2024, 3, 31));
    window->kindField()->setCurrentIndex(window->kindField()->findText(u"Faxe"_s));
    window->belowButton()->setChecked(true);
    ASSERT_TRUE(window->startSearch());
    const SearchQuery& q = paced->lastQuery;
    // Blanks at the ends are dropped and a run of them between words becomes one.
    EXPECT_EQ(q.from, foldSearchText(u"Jürgen Müller"_s));
    EXPECT_EQ(q.to, foldSearchText(u"Info"_s));
    EXPECT_EQ(q.since, QDate(2024, 1, 1));
    EXPECT_EQ(q.until, QDate(2024, 3, 31));
    EXPECT_EQ(q.kind, 3);
    // find() has already run when startSearch() returns, so query and scope can be compared at
    // once. The scope is the id of the active archive, not the path the button shows.
    EXPECT_EQ(paced->findScope, "/srv/tree/common");
    QTRY_COMPARE_WITH_TIMEOUT(paced->refreshScope, u"/srv/tree/common"_s, 30000);
    EXPECT_TRUE(window->belowButton()->text().endsWith("\\\\Root\\common"));
    paced->allow(5);
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);

    // What makes no search says so and starts nothing.
    struct Case
    {
        const char* name;
        std::function<void()> set;
        const char* says;
    };
    // The cases run in order on the same window and build on each other. The first empties the
    // fields, the second sets since after until, and the third unticks since, so that the date
    // left over is valid and the unclosed quotation mark is what gets refused.
    const Case cases[] = {
        {"nothing asked",
         [this] {
             window->fromField()->clear();
             window->toField()->clear();
             window->sinceBox()->setChecked(false);
             window->untilBox()->setChecked(false);
         },
         "Bitte"},
        {"dates the wrong way round",
         [this] {
             window->sinceBox()->setChecked(true);
             window->untilBox()->setChecked(true);
             window->sinceField()->setDate(QDate(2024, 5, 1));
             window->untilField()->setDate(QDate(2024, 4, 1));
         },
         "liegt nach"},
        {"words the parser refuses",
         [this] {
             window->sinceBox()->setChecked(false);
             window->wordsField()->setText(u"\"offene rechnung"_s);
         },
         "Anführungszeichen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_FALSE(window->startSearch());
        EXPECT_FALSE(window->running());
        EXPECT_TRUE(window->statusLabel()->text().contains(QString::fromUtf8(c.says)))
            << window->statusLabel()->text().toStdString();
    }
}

TEST_F(SearchWindowTest, ColumnsSortBothWaysAndKeepTheSelection)
{
    make({{hit("b", 1, "Beta", "Zoe", at(3)), hit("a", 2, "alpha", "Ärger", at(1)),
           hit("c", 3, "Gamma", "Otto", at(2))}});
    searchBySender();
    paced->allow(5);
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    window->list()->selectItem(2); // "Gamma", second by date
    struct Case
    {
        int column;
        QStringList subjects;
    };
    // Each row is one more click on a header, so the order of the rows matters. A second click on
    // a column turns its order round; a click on another column begins with that column's own
    // first order. "alpha" before "Beta" and Ärger before Otto rule out a sort by character code,
    // where both would come last.
    const Case cases[] = {
        {SearchWindow::Subject, {"alpha", "Beta", "Gamma"}},
        {SearchWindow::Subject, {"Gamma", "Beta", "alpha"}},
        {SearchWindow::Sender, {"alpha", "Gamma", "Beta"}}, // Ärger, Otto, Zoe
        {SearchWindow::Archive, {"alpha", "Beta", "Gamma"}},
        {SearchWindow::Date, {"Beta", "Gamma", "alpha"}}, // a date starts with the newest
        {SearchWindow::Date, {"alpha", "Gamma", "Beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // As a click on the column's header reports it.
        Q_EMIT window->list()->columnClick(c.column);
        EXPECT_EQ(column(1), c.subjects);
        // The selection follows the hit and not its position: after the first click "Gamma" stands
        // third, after the second it stands first.
        ASSERT_EQ(window->selectedHits().size(), 1);
        EXPECT_EQ(window->selectedHits().first().subject, "Gamma");
    }
}

TEST_F(SearchWindowTest, EnterOpensAndTheSelectionGoesToThePaneOfItsArchive)
{
    // Sorted by date, newest first, positions 1 to 3 are the hits 11, 12 and 21.
    make({{hit("a", 11, "Eins", "Müller", at(3)), hit("a", 12, "Zwei", "Müller", at(2)),
           hit("b", 21, "Drei", "Müller", at(1))}});
    searchBySender();
    paced->allow(5);
    QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
    VbListView* list = window->list();
    list->setFocus();
    list->selectItem(2);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(opened, (QList<qint32>{12}));

    list->selectPositions({1, 2});
    QTest::mouseClick(window->findChild<QPushButton*>(u"SearchShow"_s), Qt::LeftButton);
    EXPECT_EQ(shownIn, "/srv/tree/a");
    EXPECT_EQ(shown, (QList<qint32>{11, 12}));
    QTest::mouseClick(window->findChild<QPushButton*>(u"SearchMove"_s), Qt::LeftButton);
    EXPECT_EQ(operations, (QStringList{"1 /srv/tree/a 2"}));

    // Hits of two archives are no selection one pane can hold: told, nothing done.
    list->selectPositions({2, 3});
    // Emptied so that a call of the hook would show below; operations still holds the one entry
    // from the move.
    shown.clear();
    // One answer for each of the two buttons, queued before the clicks because the message box is
    // asked for during them.
    ui.answerMsgBox(VbMsg::OK, u"einem Archiv"_s).answerMsgBox(VbMsg::OK, u"einem Archiv"_s);
    QTest::mouseClick(window->findChild<QPushButton*>(u"SearchShow"_s), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(u"SearchCopy"_s), Qt::LeftButton);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(operations.size(), 1);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u" | "_s).toStdString();
}

TEST_F(SearchWindowTest, TheListSavedAsCsvReadsBackInAnotherReader)
{
    const QString python = pythonWith(u"csv"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is missing";
    QTemporaryDir dir;
    // An independent reader: the three bytes EF BB BF at the start mean UTF-8, otherwise the text
    // is read as cp1252. It prints a JSON array of the encoding followed by the rows, in pure
    // ASCII so that the encoding of the output cannot change a letter.
    const QString script = uR"(import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
text = raw[3:].decode('utf-8') if raw.startswith(b'\xef\xbb\xbf') else raw.decode('cp1252')
enc = 'utf-8' if raw.startswith(b'\xef\xbb\xbf') else 'cp1252'
rows = list(csv.reader(text.splitlines(), delimiter=';'))
print(json.dumps([enc] + rows, ensure_ascii=True)))"_s;
    struct Case
    {
        const char* name;
        QString subject;
        QString encoding;
    };
    // The first subject has quotation marks and a semicolon, which need quoting, and the euro
    // sign, which cp1252 holds. The second has Ł, which cp1252 lacks, so the file must turn to
    // UTF-8.
    const Case cases[] = {
        {"the code page holds every text", u"Rechnung \"März\"; 5 €"_s, u"cp1252"_s},
        {"a name beyond it", u"Zamówienie z Łodzi"_s, u"utf-8"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        make({{hit("Büro", 7, c.subject, "Jörg Müller", at(5, 14))}});
        searchBySender();
        paced->allow(5);
        QTRY_VERIFY_WITH_TIMEOUT(!window->running(), 30000);
        const QString file = dir.filePath(u"treffer.csv"_s);
        ui.answerSaveFile(file);
        QTest::mouseClick(window->findChild<QPushButton*>(u"SearchCsv"_s), Qt::LeftButton);
        const QString out = pythonOutput(python, script, file);
        const QJsonArray rows = QJsonDocument::fromJson(out.toUtf8()).array();
        // Encoding, header and one hit. A subject split at its semicolon would show in the row
        // compared below.
        ASSERT_EQ(rows.size(), 3) << out.toStdString();
        EXPECT_EQ(rows.at(0).toString(), c.encoding);
        QStringList header, row;
        for (const auto& v : rows.at(1).toArray())
            header << v.toString();
        for (const auto& v : rows.at(2).toArray())
            row << v.toString();
        EXPECT_EQ(header, (QStringList{"Archiv", "Nr", "Betreff", "Absender", "Empfänger", "Datum"}));
        // The date stands without seconds here, while the list shows them.
        EXPECT_EQ(row, (QStringList{"\\\\Root\\Büro", "7", c.subject, "Jörg Müller", "info@example.com",
                                    "05.03.2024 14:00"}));
    }
    EXPECT_TRUE(ui.done()) << ui.errors().join(u" | "_s).toStdString();
}

// A find that lists thousands of rows reads the entries in their order beside the rows the words lead
// to: its list is the list of the same entries by their dates, rows of entries gone left out.
#include "dvhost/dvbatch.h"
#include "search/searchcsv.h"
#include "searchtree.h"

#include "qstring_print.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class SearchFind : public SearchTree
{
protected:
    /** A new archive below common, filled in one batch. */
    DvArchive filled(const QString& name, const std::function<void(DvArchive&)>& fill)
    {
        auto top = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s);
        EXPECT_TRUE(top.has_value());
        auto made = top ? top->CreateSubArchive(name) : top;
        EXPECT_TRUE(made.has_value());
        if (!made)
            return {};
        DvBatch batch(tree.admin);
        fill(*made);
        EXPECT_TRUE(batch.finish().has_value());
        return *made;
    }
    /** The hits of a find in the archive, newest first; none where it failed. */
    QList<SearchHit> find(const DvArchive& in, const QString& text, std::optional<int> kind = std::nullopt)
    {
        SearchQuery q;
        EXPECT_TRUE(parseSearchQuery(text, q).has_value());
        q.kind = kind;
        auto hits = index->search(tree.admin, q, in.FullPath().value_or(QString()));
        EXPECT_TRUE(hits.has_value()) << (hits ? std::string() : hits.error().text.toStdString());
        return hits ? *hits : QList<SearchHit>();
    }
};

TEST_F(SearchFind, AFindOfThousandsListsWhatTheirDatesList)
{
    DvArchive many = filled(u"Viele"_s, [](DvArchive& a) { ASSERT_OK(DemoBuilder::addMails(a, 4600)); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(find(many, u"bitte"_s).size(), 4600);
    // Entries gone after the words were read: their rows stay in the word table.
    {
        DvBatch batch(tree.admin);
        auto items = many.Items(DvFilter::All);
        ASSERT_OK(items);
        for (int i = 0; i < items->Count(); i += 37) {
            auto item = items->Item(i);
            ASSERT_OK(item);
            ASSERT_OK(item->Delete());
        }
        ASSERT_OK(batch.finish());
    }
    struct Case
    {
        QString words, dates;
        std::optional<int> kind;
        qsizetype count;
    };
    const Case cases[] = {
        {u"bitte"_s, u"datum:2000-01-01.."_s, {}, 4600 - 125},
        {u"liefern position datum:2024-01-05..2024-01-31"_s, u"datum:2024-01-05..2024-01-31"_s, {}, -1},
        {u"\"liefern sie\" kunde"_s, u"datum:..2099-12-31"_s, DvKind::EMail, 4600 - 125},
        {u"bitte"_s, u"datum:2000-01-01.."_s, DvKind::Fax, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        const QList<SearchHit> byWords = find(many, c.words, c.kind);
        const QList<SearchHit> byDates = find(many, c.dates, c.kind);
        if (c.count >= 0) {
            EXPECT_EQ(byWords.size(), c.count);
        }
        ASSERT_EQ(byWords.size(), byDates.size());
        for (qsizetype i = 0; i < byWords.size(); ++i)
            if (byWords[i].number != byDates[i].number || byWords[i].date != byDates[i].date) {
                ADD_FAILURE() << "row " << i << ": " << byWords[i].number << " against " << byDates[i].number;
                break;
            }
        EXPECT_EQ(searchResultsCsvBytes(byWords), searchResultsCsvBytes(byDates));
    }
}

// Where the rows thin out below the newest, the entries passed over are not all stepped through: the
// rest of the rows are searched one by one, and the list is the same.
TEST_F(SearchFind, AFindWhoseRowsThinOutListsWhatTheirDatesList)
{
    // Newest first: 100 orders, 1,200 other mails, then 4,000 older orders.
    DvArchive mixed = filled(u"Gemischt"_s, [](DvArchive& a) {
        ASSERT_OK(DemoBuilder::addMails(a, 100, 10000));
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < 1200; ++i)
            ASSERT_OK(saveMail(a, {u"Rechnung %1"_s.arg(i),
                                   u"buchhaltung@example.invalid"_s,
                                   u"Buchhaltung"_s,
                                   {},
                                   first.addSecs(qint64(4000 + i) * 600),
                                   u"Danke"_s,
                                   {}}));
        ASSERT_OK(DemoBuilder::addMails(a, 4000, 0));
    });
    ASSERT_FALSE(HasFatalFailure());
    const QList<SearchHit> byWords = find(mixed, u"bitte"_s);
    QList<SearchHit> byDates = find(mixed, u"datum:2000-01-01.."_s);
    ASSERT_EQ(byDates.size(), 5300);
    byDates.removeIf([](const SearchHit& h) { return !h.subject.startsWith(u"Bestellung"_s); });
    ASSERT_EQ(byWords.size(), 4100);
    ASSERT_EQ(byDates.size(), byWords.size());
    EXPECT_EQ(byWords.front().subject, u"Bestellung 10099"_s);
    EXPECT_EQ(byWords.back().subject, u"Bestellung 0"_s);
    EXPECT_EQ(searchResultsCsvBytes(byWords), searchResultsCsvBytes(byDates));
}

// A find of thousands while a refresh holds the index's writer: the rows are read whole before their
// entries, on the reader's connection alone, and the list is the one the find makes alone.
TEST_F(SearchFind, AFindOfThousandsDuringARefreshListsWhatItListsAlone)
{
    DvArchive many = filled(u"Viele"_s, [](DvArchive& a) { ASSERT_OK(DemoBuilder::addMails(a, 4500)); });
    ASSERT_FALSE(HasFatalFailure());
    const QList<SearchHit> alone = find(many, u"bitte"_s);
    ASSERT_EQ(alone.size(), 4500);
    // A refresh stopped where it gives way to the user, after an archive read anew.
    ASSERT_OK(saveMail(archive(u"Archive/Allgemein/Vertrieb"_s), {u"Neu"_s}));
    std::atomic_bool held = false, release = false;
    index->setBusyProbe([&] {
        held = true;
        for (int i = 0; i < 10000 && !release; ++i)
            QThread::msleep(1);
        return false;
    });
    std::thread refresh([&] { EXPECT_TRUE(index->refresh(tree.admin, {}).has_value()); });
    for (int i = 0; i < 10000 && !held; ++i)
        QThread::msleep(1);
    EXPECT_TRUE(held);
    SearchQuery q;
    ASSERT_TRUE(parseSearchQuery(u"bitte"_s, q).has_value());
    const auto during = index->find(tree.admin, q, many.FullPath().value_or(QString()));
    release = true;
    refresh.join();
    index->setBusyProbe({});
    ASSERT_OK(during);
    ASSERT_EQ(during->size(), alone.size());
    EXPECT_EQ(searchResultsCsvBytes(*during), searchResultsCsvBytes(alone));
}

} // namespace

// A find that lists thousands of rows reads the entries in their order beside the rows the words lead
// to: its list is the list of the same entries by their dates, rows of entries gone left out.
#include "dvhost/dvbatch.h"
#include "search/searchcsv.h"
#include "searchtree.h"

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

TEST_F(SearchTree, AFindOfThousandsListsWhatTheirDatesList)
{
    auto top = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s);
    ASSERT_OK(top);
    auto many = top->CreateSubArchive(u"Viele"_s);
    ASSERT_OK(many);
    {
        DvBatch batch(tree.admin);
        ASSERT_OK(DemoBuilder::addMails(*many, 4600));
        ASSERT_OK(batch.finish());
    }
    const QString scope = many->FullPath().value();
    const auto find = [&](const QString& text, std::optional<int> kind = std::nullopt) {
        SearchQuery q;
        EXPECT_TRUE(parseSearchQuery(text, q).has_value());
        q.kind = kind;
        auto hits = index->search(tree.admin, q, scope);
        EXPECT_TRUE(hits.has_value()) << (hits ? std::string() : hits.error().text.toStdString());
        return hits ? *hits : QList<SearchHit>();
    };
    ASSERT_EQ(find(u"bitte"_s).size(), 4600);
    // Entries gone after the words were read: their rows stay in the word table.
    {
        DvBatch batch(tree.admin);
        auto items = many->Items(DvFilter::All);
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
        const QList<SearchHit> byWords = find(c.words, c.kind);
        const QList<SearchHit> byDates = find(c.dates, c.kind);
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
TEST_F(SearchTree, AFindWhoseRowsThinOutListsWhatTheirDatesList)
{
    auto top = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s);
    ASSERT_OK(top);
    auto mixed = top->CreateSubArchive(u"Gemischt"_s);
    ASSERT_OK(mixed);
    {
        DvBatch batch(tree.admin);
        // Newest first: 100 orders, 1,200 other mails, then 4,000 older orders.
        ASSERT_OK(DemoBuilder::addMails(*mixed, 100, 10000));
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < 1200; ++i)
            ASSERT_OK(saveMail(*mixed, {u"Rechnung %1"_s.arg(i),
                                        u"buchhaltung@example.invalid"_s,
                                        u"Buchhaltung"_s,
                                        {},
                                        first.addSecs(qint64(4000 + i) * 600),
                                        u"Danke"_s,
                                        {}}));
        ASSERT_OK(DemoBuilder::addMails(*mixed, 4000, 0));
        ASSERT_OK(batch.finish());
    }
    const QString scope = mixed->FullPath().value();
    const auto find = [&](const QString& text) {
        SearchQuery q;
        EXPECT_TRUE(parseSearchQuery(text, q).has_value());
        auto hits = index->search(tree.admin, q, scope);
        EXPECT_TRUE(hits.has_value()) << (hits ? std::string() : hits.error().text.toStdString());
        return hits ? *hits : QList<SearchHit>();
    };
    const QList<SearchHit> byWords = find(u"bitte"_s);
    QList<SearchHit> byDates = find(u"datum:2000-01-01.."_s);
    ASSERT_EQ(byDates.size(), 5300);
    byDates.removeIf([](const SearchHit& h) { return !h.subject.startsWith(u"Bestellung"_s); });
    ASSERT_EQ(byWords.size(), 4100);
    ASSERT_EQ(byDates.size(), byWords.size());
    EXPECT_EQ(byWords.front().subject, u"Bestellung 10099"_s);
    EXPECT_EQ(byWords.back().subject, u"Bestellung 0"_s);
    EXPECT_EQ(searchResultsCsvBytes(byWords), searchResultsCsvBytes(byDates));
}

} // namespace

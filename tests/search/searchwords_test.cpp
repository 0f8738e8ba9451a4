// The tree search finds every word of the house's table of words as it is typed, whatever way a mail
// writes it, and its index holds the words of the house's one rule.
#include "searchtree.h"

#include "platform/text/htmltext.h"
#include "platform/text/textwords.h"
#include "search/searchfold.h"

#include "qstring_print.h"
#include "word_cases.h"

#include <QSet>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Saves each mail of wordMails() into a newly created sub-archive, so that a search within scope
// meets these mails and not the rest of the tree. What the index holds is read from the database
// itself, through vocabulary().
class SearchWordsTest : public SearchTree
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SearchTree::SetUp());
        auto a = archive(u"Archive/Allgemein/Vertrieb"_s).CreateSubArchive(u"Woerter"_s);
        ASSERT_OK(a);
        for (const WordMail& w : wordMails()) {
            TestMail m{w.subject};
            m.text = w.text;
            m.html = w.html;
            ASSERT_OK(saveMail(*a, m));
        }
        scope = a->FullPath().value();
    }

    /** The words the index holds. */
    QSet<QString> vocabulary() const
    {
        // A second, read-only connection to the index. FTS5 tokenizers belong to one connection,
        // so the index's tokenizer must be registered here before the table words can be read. The
        // fts5vocab table goes into temp, which stays writable, and its row type gives one row per
        // term.
        sqlite3* db = nullptr;
        QSet<QString> out;
        if (sqlite3_open_v2(QFile::encodeName(cache + u"/index.db"_s).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
                != SQLITE_OK
            || !registerSearchTokenizer(db)
            || sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.v USING fts5vocab(main, words, row)", nullptr, nullptr,
                            nullptr)
                   != SQLITE_OK) {
            // A failure at one of the steps ends in an empty set, which the test asserts against.
            // sqlite3_close also takes null.
            sqlite3_close(db);
            return out;
        }
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT term FROM temp.v", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            out.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }

    QString scope;
};

TEST_F(SearchWordsTest, EveryWordIsFoundAsTypedWhicheverWayAMailWritesIt)
{
    ASSERT_OK(index->refresh(tree.admin, scope));
    const auto found = [this](const QString& text) {
        SearchQuery q;
        // A query the parser refuses comes back as one line with its error, so the comparison
        // fails and shows the reason instead of an empty list.
        if (auto r = parseSearchQuery(text, q); !r)
            return QStringList{u"error: "_s + r.error().text};
        const auto hits = index->find(tree.admin, q, scope);
        QStringList out;
        for (const SearchHit& h : hits.value_or(QList<SearchHit>()))
            out << h.subject;
        out.sort();
        return out;
    };
    for (int k = 0; k < int(wordCases().size()); ++k) {
        const WordCase& c = wordCases()[size_t(k)];
        for (const QString& typed : typedForms(c)) {
            SCOPED_TRACE(std::string(c.what) + ": " + typed.toStdString());
            EXPECT_EQ(found(typed), subjectsOfCase(k));
            // Only typed forms that a mail may itself contain are also asked for as a phrase; the
            // others are tried without quotes.
            if (writtenForms(c.word).contains(typed)) {
                EXPECT_EQ(found(u'"' + typed + u'"'), subjectsOfCase(k)) << "as a phrase";
            }
        }
    }
}

TEST_F(SearchWordsTest, TheIndexHoldsTheWordsOfTheOneRule)
{
    ASSERT_FALSE(subjects(u"vorab"_s, tree.admin, scope).isEmpty());
    const QSet<QString> words = vocabulary();
    ASSERT_FALSE(words.isEmpty());
    for (const WordMail& m : wordMails()) {
        const QString text = m.html.isEmpty() ? m.text : HtmlText::toText(m.html);
        SCOPED_TRACE(m.subject.toStdString() + ": " + text.toStdString());
        TextWords::Reader r(text);
        while (r.next()) {
            EXPECT_TRUE(words.contains(r.word().toString())) << r.word().toString().toStdString();
            // plain() is empty for some words; then the index need hold just the word itself. The
            // check runs one way: extra terms in the index do not fail it.
            if (!r.plain().isEmpty()) {
                EXPECT_TRUE(words.contains(r.plain().toString())) << r.plain().toString().toStdString();
            }
        }
    }
}

} // namespace

/*
 * Gives each test a freshly built demo tree and an index file of its own, both in a temporary
 * folder that goes away with the test. A test usually puts mails into an archive with saveMail()
 * and compares the sorted list from subjects() with the subjects it expects. Tests that call the
 * index directly share the same tree and index, and have to refresh it before a find() can see new
 * mails.
 */
#pragma once
// A demo tree with a search index beside it in a private folder, and mails made to order.
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvserver.h"
#include "dvhost/fieldtable.h"
#include "search/searchindex.h"

#include "dvresult_assert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

// Tests often give the subject alone, as in {u"Oben"_s}, so it has to stay the first field.
struct TestMail
{
    QString subject;
    QString from = QStringLiteral("kunde@example.invalid");
    QString fromName = QStringLiteral("Kunde");
    QString to = QStringLiteral("einkauf@example.invalid");
    QDateTime date = QDateTime(QDate(2024, 2, 1), QTime(10, 0));
    QString text;
    QString html;
};

// Returns the saved item, so that a caller can read its record number. On an error before Save()
// nothing is saved.
inline DvResult<DvItem> saveMail(const DvArchive& archive, const TestMail& m)
{
    auto it = archive.NewItem(DvKind::EMail);
    if (!it)
        return it;
    // The list is built before the loop starts, so all the fields are set even when an early one
    // fails; the first error in list order is returned.
    for (auto r : {it->SetSubject(m.subject), it->SetField(DvFld::FldSender, DvValue::fromText(m.from)),
                   it->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(m.fromName)),
                   it->SetField(DvFld::FldReceiver, DvValue::fromText(m.to)),
                   it->SetField(DvFld::FldDate, DvValue::fromDateTime(m.date)),
                   it->SetField(DvFld::FldTextContent, DvValue::fromText(m.text))})
        if (!r)
            return std::unexpected(r.error());
    // The receiver is stored twice, as plain text above and as a row of the recipient table here.
    DvTable t;
    t.rows << QStringList{m.to, QString()};
    if (auto r = it->SetField(DvFld::FldRecipient, DvValue::fromTable(t)); !r)
        return std::unexpected(r.error());
    if (!m.html.isEmpty())
        if (auto r = it->SetField(DvFld::FldHtmlContent, DvValue::fromText(m.html)); !r)
            return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return it;
}

class SearchTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DemoOptions o;
        o.root = tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        auto t = DemoBuilder::build(o);
        ASSERT_OK(t);
        tree = *t;
        cache = tmp.path() + QStringLiteral("/cache");
        ASSERT_TRUE(QDir().mkpath(cache));
        // mkpath() leaves the folder with default permissions; this cuts them down to the owner's.
        ASSERT_TRUE(QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto idx = SearchIndex::openFile(cache + QStringLiteral("/index.db"));
        ASSERT_OK(idx);
        index = std::move(*idx);
    }

    // ASSERT macros can't be used in a function that returns a value, so a wrong path marks the
    // test as failed and gives an empty archive.
    DvArchive archive(const QString& path) const
    {
        auto a = tree.admin.GetArchive(path);
        EXPECT_TRUE(a.has_value()) << path.toStdString();
        return a ? *a : DvArchive();
    }

    /** Subjects found for text in scope after a refresh, sorted; the error text when it failed. */
    QStringList subjects(const QString& text, const DvServer& as, const QString& scope = {})
    {
        // An error comes back as the only entry of the list, so a failed comparison prints its
        // text.
        SearchQuery q;
        if (auto r = parseSearchQuery(text, q); !r)
            return {QStringLiteral("error: ") + r.error().text};
        auto hits = index->search(as, q, scope);
        if (!hits)
            return {QStringLiteral("error: ") + hits.error().text};
        QStringList out;
        for (const SearchHit& h : *hits)
            out << h.subject;
        // Sorting makes the result independent of the order of the hits; equal subjects all stay
        // in.
        std::sort(out.begin(), out.end());
        return out;
    }
    QStringList subjects(const QString& text) { return subjects(text, tree.admin); }

    // Members are destroyed in reverse order, so the index and the tree go before the folder that
    // holds their files. Keep tmp first.
    QTemporaryDir tmp;
    DemoTree tree;
    QString cache;
    std::unique_ptr<SearchIndex> index;
};

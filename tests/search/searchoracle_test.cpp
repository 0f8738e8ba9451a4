// The oracle: mails in several charsets, decoded independently by Python's email package, must give
// for every query exactly the mails a plain search of their decoded text finds.
#include "searchtree.h"

#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"

#include "python_reader.h"
#include "qstring_print.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Every kind of query the language has, on the generator's words, names, addresses and dates.
const char* const kQueries[] = {
    "rechnung",
    "Rechn",
    "bestell*",
    "MÜLLER",
    "mueller",
    "muller",
    "strasse",
    "straße",
    "grüße",
    "grusse",
    "koeln",
    "köln",
    "cafe",
    "creme",
    "naive",
    "naïveté",
    "français",
    "francais",
    "senor",
    "łódź",
    "lodz",
    "δέλτα",
    "ærø",
    "100",
    "uebersicht",
    "ubersicht",
    "oeffnungszeiten",
    "offnungs",
    "fussball",
    "groesse",
    "mass",
    "\"bitte prüfen\"",
    "\"für müller\"",
    "\"straße der\" termin",
    "\"angebot\" preis",
    "von:müller",
    "von:juergen",
    "von:anna@example.invalid",
    "von:zoe",
    "von:strasser",
    "von:françois",
    "an:bernd lieferung",
    "an:lager",
    "an:\"petra mueller\"",
    "an:mueller.invalid",
    "datum:2023-11-01..2023-11-30",
    "datum:..2023-10-15",
    "rechnung datum:2023-12-01..2024-01-31",
    "müller von:petra datum:2023-10-01..2024-02-29",
    "übersicht märz pdf",
    "preisliste txt",
};

// The mail number i ties both sides together: it names the .eml file, the map below leads from a
// saved record back to it, and the script reports its matches as such numbers. Each query runs
// once in the script and once in the index, and the two sets of numbers must be equal.
TEST_F(SearchTree, ResultsEqualAPlainSearchOfTheMailsAsPythonDecodesThem)
{
    const QString python = pythonWith(u"email.policy"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with the email package is missing";
    // 5,000 mails take some 25 s; MOX_SEARCH_ORACLE_MAILS sets another number.
    const int n = qEnvironmentVariableIsSet("MOX_SEARCH_ORACLE_MAILS")
                      ? qEnvironmentVariableIntValue("MOX_SEARCH_ORACLE_MAILS")
                      : 5000;
    const QString script = QStringLiteral(QT_TESTCASE_SOURCEDIR) + u"/search/oracle.py"_s;
    const QString mails = tmp.path() + u"/mails"_s;
    // execute() waits for the script to end. It returns a negative number when python can't be
    // started or crashes, so comparing with 0 catches that too.
    ASSERT_EQ(QProcess::execute(python, {script, u"make"_s, mails, QString::number(n)}), 0);

    // Saved as the import saves mails, spread over five archives.
    auto top = archive(u"Archive/Allgemein/Vertrieb"_s).CreateSubArchive(u"Orakel"_s);
    ASSERT_OK(top);
    QList<DvArchive> archives;
    for (int a = 0; a < 5; ++a) {
        auto sub = top->CreateSubArchive(u"Teil %1"_s.arg(a));
        ASSERT_OK(sub);
        archives << *sub;
    }
    // A hit carries the archive id and the record number, so this pair leads from a hit back to
    // the mail's number.
    QHash<QPair<QString, qint32>, int> mailOf;
    {
        // The batch has a block of its own, so it is synced and destroyed before the refresh reads
        // the archives.
        DvBatch batch(tree.admin);
        for (int i = 0; i < n; ++i) {
            const DvArchive& into = archives[i % archives.size()];
            // The script has to name its files the same way: mail 42 is 00042.eml and goes to
            // archive 42 % 5, "Teil 2".
            auto item = DVMailItemFromEml(mails + u"/%1.eml"_s.arg(i, 5, 10, QLatin1Char('0')), into);
            ASSERT_OK(item);
            ASSERT_OK(item->Save());
            mailOf.insert({into.ArchiveID().value(), item->RecordNumber()}, i);
        }
        ASSERT_OK(batch.sync());
    }
    const QString scope = top->FullPath().value();
    QElapsedTimer t;
    t.start();
    // find() below gets the same scope, which holds nothing but the mails saved above.
    ASSERT_OK(index->refresh(tree.admin, scope));
    std::printf("indexed %d mails in %lld ms\n", n, qint64(t.elapsed()));

    QString queries;
    // One query per line, so line k of the script's answer belongs to kQueries[k]. A query must
    // therefore hold no line break.
    for (const char* q : kQueries)
        queries += QString::fromUtf8(q) + u'\n';
    const QString queryFile = tmp.path() + u"/queries.txt"_s;
    {
        QFile f(queryFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(queries.toUtf8());
    }
    QProcess p;
    p.start(python, {script, u"check"_s, mails, queryFile});
    // Waits ten minutes at most. QProcess collects both output channels meanwhile, so they can be
    // read after the script's end.
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Dropping empty parts removes the one after the last line break. A query without matches
    // still needs a line with some text, or the count below is wrong.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(kQueries)));

    int nonEmpty = 0;
    qsizetype compared = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString text = QString::fromUtf8(kQueries[k]);
        SCOPED_TRACE(text.toStdString());
        QSet<int> expected;
        // Takes what follows the first colon: "3: 4 17" gives mails 4 and 17. A part that is no
        // number would count as mail 0.
        for (const QString& m : lines[k].section(u':', 1).split(u' ', Qt::SkipEmptyParts))
            expected.insert(m.toInt());
        SearchQuery q;
        ASSERT_OK(parseSearchQuery(text, q));
        auto hits = index->find(tree.admin, q, scope);
        ASSERT_OK(hits);
        QSet<int> ours;
        // A hit that isn't one of the saved mails becomes -1 and so shows up as an extra. Being a
        // set, it hides the order of the hits and repeated ones.
        for (const SearchHit& h : *hits)
            ours.insert(mailOf.value({h.archiveId, h.number}, -1));
        // Counts the queries that find at least one mail but not all of them. With the 51 queries
        // above, 51 * 3 / 4 = 38 of them must do so in the end.
        nonEmpty += !expected.isEmpty() && expected.size() < n;
        compared += expected.size();
        if (qEnvironmentVariableIsSet("MOX_SEARCH_ORACLE_VERBOSE"))
            std::printf("%-50s %5lld %5lld\n", kQueries[k], qint64(expected.size()), qint64(ours.size()));
        // Sets have no fixed order, so the differences are sorted and the lowest mail number,
        // which names the .eml file to look at, is told. ADD_FAILURE() lets the loop go on to the
        // remaining queries.
        if (ours != expected) {
            QList<int> missing(expected.begin(), expected.end()), extra(ours.begin(), ours.end());
            missing.removeIf([&](int m) { return ours.contains(m); });
            extra.removeIf([&](int m) { return expected.contains(m); });
            std::sort(missing.begin(), missing.end());
            std::sort(extra.begin(), extra.end());
            ADD_FAILURE() << "missing " << missing.size() << " (first " << (missing.isEmpty() ? -1 : missing.first())
                          << "), extra " << extra.size() << " (first " << (extra.isEmpty() ? -1 : extra.first()) << ")";
        }
    }
    std::printf("%zu queries, %lld hits compared\n", std::size(kQueries), qint64(compared));
    // The queries tell mails apart: most find some, not all.
    EXPECT_GE(nonEmpty, int(std::size(kQueries)) * 3 / 4);
}

} // namespace

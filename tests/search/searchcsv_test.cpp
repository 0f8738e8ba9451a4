// The list file of a search: the bytes written straight away are those of the plain text encoded whole.
#include "platform/text/cp1252.h"
#include "search/searchcsv.h"

#include "qstring_print.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

SearchHit hit(const QString& subject, const QDateTime& date = {}, qint32 number = 7)
{
    SearchHit h;
    h.archivePath = u"common/Vertrieb/Angebote & \"Aufträge\""_s;
    h.archiveId = u"0000001C"_s;
    h.number = number;
    h.subject = subject;
    h.sender = u"Jörg Müller <joerg@example.invalid>"_s;
    h.recipients = u"Anna Admin <admin@example.invalid>, b@example.invalid"_s;
    h.date = date;
    return h;
}

TEST(SearchCsv, BytesAreThoseOfTheTextEncodedWhole)
{
    const QDateTime summer(QDate(2024, 7, 1), QTime(9, 5), QTimeZone(7200));
    struct Case
    {
        const char* name;
        QList<SearchHit> hits;
    };
    const QChar lone[] = {QChar(0xD83D), u'x'};
    const Case cases[] = {
        {"no hit", {}},
        {"plain", {hit(u"Bestellung 4711"_s, summer)}},
        {"quotes and breaks",
         {hit(u"\"Angebot\"\r\nzweite Zeile\rdritte\nvierte\n\r\"\""_s, summer),
          hit(u"\r\n\r\n"_s, summer.addYears(-30))}},
        {"code page beyond ASCII", {hit(u"Grüße – € 5 … œ"_s, summer)}},
        {"a character the code page lacks: UTF-8 for all", {hit(u"Grüße"_s, summer), hit(u"Привет 😀"_s, summer)}},
        {"a lone surrogate", {hit(QString(lone, 2) + u"\r\n\""_s, summer)}},
        {"empty texts, no date, numbers at the ends",
         {hit({}, {}, 0), hit({}, {}, -2147483647 - 1), hit({}, {}, 2147483647)}},
        {"years of fewer and of more digits",
         {hit(u"a"_s, QDateTime(QDate(999, 12, 31), QTime(23, 59), QTimeZone(0))),
          hit(u"b"_s, QDateTime(QDate(45, 1, 2), QTime(0, 0), QTimeZone(3600))),
          hit(u"c"_s, QDateTime(QDate(12345, 6, 7), QTime(8, 9), QTimeZone(0))),
          hit(u"d"_s, QDateTime(QDate(-44, 3, 15), QTime(12, 0), QTimeZone(0)))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = Cp1252::encodeKeeping(searchResultsCsv(c.hits));
        EXPECT_EQ(searchResultsCsvBytes(c.hits), whole);
    }
}

} // namespace

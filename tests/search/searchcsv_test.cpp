// The list file of a search: the bytes written straight away are those of the plain text encoded whole.
#include "platform/text/cp1252.h"
#include "search/searchcsv.h"
#include "searchtree.h"

#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Path and sender carry umlauts, so a row made here is beyond ASCII even with a plain subject. The
// quotes in the path and the comma between the recipients are characters a CSV field has to cope
// with.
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

/** A hit whose texts are all ASCII, dated by its wall-clock seconds alone as the batch's find gives it. */
SearchHit asciiHit(const QString& subject, qint64 wallSeconds, qint32 number = 9)
{
    // Passes an empty date, so wallSeconds alone dates the row. Each text of hit() that has an
    // umlaut must be replaced below, or the row is no longer ASCII.
    SearchHit h = hit(subject, {}, number);
    h.archivePath = u"Archive/Allgemein/\"Massen\"daten"_s;
    h.sender = u"Kunde 7 <kunde7@example.invalid>"_s;
    h.recipients = u"a@example.invalid,\r\nb@example.invalid"_s;
    h.wallSeconds = wallSeconds;
    return h;
}

/** The hit as the index gives it back: its texts through UTF-8, its date as the wall clock's seconds. */
SearchHit asStored(const SearchHit& h)
{
    // Texts with paired surrogates come through unchanged, but a lone surrogate has no UTF-8 form
    // and is lost here. The result can therefore differ from the hit it was made from.
    SearchHit s = h;
    for (QString* t : {&s.archivePath, &s.subject, &s.sender, &s.recipients})
        *t = QString::fromUtf8(t->toUtf8());
    if (s.date.isValid()) {
        // Reads the date's own clock time as if it were UTC: 2024-07-01 09:05 at two hours east
        // gives 1719824700, while the true instant, 07:05 UTC, would be 1719817500. The date is
        // then cleared, so only the seconds remain. A hit without a valid date keeps the seconds
        // it came with.
        s.wallSeconds = QDateTime(s.date.date(), s.date.time(), Qt::UTC).toSecsSinceEpoch();
        s.date = {};
    }
    return s;
}

/** The list made from the index's rows of the hits, as a batch search makes it. */
QByteArray listOfRows(const QList<SearchHit>& hits)
{
    SearchCsvStream stream;
    for (const SearchHit& h : hits) {
        const SearchHit s = asStored(h);
        const QByteArray subject = s.subject.toUtf8(), sender = s.sender.toUtf8(), recipients = s.recipients.toUtf8();
        stream.add(SearchRow{s.archivePath, s.archiveId, s.number, subject, sender, recipients, s.wallSeconds, s.kind});
    }
    // Has to be an EXPECT: the ASSERT macros return without a value, which a function returning
    // QByteArray does not allow.
    EXPECT_EQ(stream.count(), hits.size());
    return stream.take();
}

/** asciiHit in another archive. */
SearchHit elsewhere(const QString& subject, qint64 wallSeconds)
{
    SearchHit h = asciiHit(subject, wallSeconds);
    h.archivePath = u"Archive/Allgemein/Vertrieb"_s;
    return h;
}

QList<SearchHit> asStored(const QList<SearchHit>& hits)
{
    QList<SearchHit> out;
    for (const SearchHit& h : hits)
        out << asStored(h);
    return out;
}

TEST(SearchCsv, BytesAreThoseOfTheTextEncodedWhole)
{
    // A fixed offset of two hours, so the expected text does not depend on the time zone of the
    // machine.
    const QDateTime summer(QDate(2024, 7, 1), QTime(9, 5), QTimeZone(7200));
    struct Case
    {
        const char* name;
        QList<SearchHit> hits;
    };
    // A high surrogate followed by "x" instead of its low half, so it stays unpaired.
    const QChar lone[] = {QChar(0xD83D), u'x'};
    // The seconds sit on the edges of days. 951782400 and 951868799 are the first and last second
    // of 29 February 2000, whereas 4107542399 and 4107542400 pass from 28 February to 1 March
    // 2100, a year without a leap day. -62135596800 opens year 1 and 253402300799 closes year
    // 9999. Before 1970 a day number has to be rounded down: -31536000 is day -365, and one second
    // less belongs to day -366, although plain integer division gives -365 for both.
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
        {"ASCII rows dated by their wall clock alone, around leap days and the calendar's ends",
         {asciiHit(u"\"Angebot\"\r\nzweite"_s, 1'700'000'000), asciiHit({}, -1), asciiHit(u"x"_s, 951'782'400),
          asciiHit(u"y"_s, 951'868'799), asciiHit(u"z"_s, -2'203'891'200), asciiHit(u"z"_s, 4'107'542'400 - 1),
          asciiHit(u"z"_s, 4'107'542'400), asciiHit(u"z"_s, -62'135'596'800), asciiHit(u"z"_s, -62'135'596'801),
          asciiHit(u"z"_s, 253'402'300'799), asciiHit(u"z"_s, 253'402'300'800), asciiHit(u"z"_s, -86'400 * 365),
          asciiHit(u"z"_s, 0, 0)}},
        {"ASCII rows of one day after another, newest first, before 1970 and after",
         {asciiHit(u"a"_s, 1'700'006'399), asciiHit(u"b"_s, 1'700'006'340), asciiHit(u"c"_s, 1'699'920'000),
          asciiHit(u"d"_s, 1'699'919'999), asciiHit(u"e"_s, -31'449'601), asciiHit(u"f"_s, -31'449'660),
          asciiHit(u"g"_s, -31'536'000), asciiHit(u"h"_s, -31'536'001), asciiHit(u"i"_s, -31'536'001 - 3600)}},
        {"ASCII rows of two archives in turn",
         {asciiHit(u"a"_s, 3), elsewhere(u"b"_s, 2), elsewhere(u"c"_s, 1), asciiHit(u"d"_s, 1)}},
        {"ASCII rows beside rows beyond it, the code page's and others",
         {asciiHit(u"a"_s, 86'400), hit(u"Grüße"_s, summer), asciiHit(u"b"_s, 1), hit(u"Привет"_s, summer),
          asciiHit(u"c"_s, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference for the direct bytes is the slow way, text first and encoding afterwards.
        // The rows from the index are held against asStored(c.hits) instead, since storing loses a
        // lone surrogate and the date's offset.
        const QByteArray whole = Cp1252::encodeKeeping(searchResultsCsv(c.hits));
        EXPECT_EQ(searchResultsCsvBytes(c.hits), whole);
        // Made from the index's rows, the list of the same hits as the index holds them.
        EXPECT_EQ(listOfRows(c.hits), Cp1252::encodeKeeping(searchResultsCsv(asStored(c.hits))));
    }
}

// The batch's list leaves the zone's offsets out: its rows are those of the window's list all the same,
// also at the hours the clocks go forward and back.
TEST(SearchCsv, AListMadeHitByHitHasTheBytesOfTheWholeList)
{
    const QDateTime summer(QDate(2024, 7, 1), QTime(9, 5), QTimeZone(7200));
    QList<SearchHit> many;
    // Each row lies ten minutes before the last, so the 300 rows span about 50 hours and cross
    // midnight more than once.
    for (int i = 0; i < 300; ++i)
        many << hit(u"Bestellung \"%1\"\r\n"_s.arg(i), summer.addSecs(-600 * i), i);
    // 300 rows that fit the code page come before the first that does not, so what the stream has
    // gathered by then must end up as UTF-8 too. The row after it fits the code page again but
    // must not switch back.
    QList<SearchHit> lateBeyond = many;
    lateBeyond << hit(u"Привет"_s, summer) << hit(u"Grüße € œ"_s, summer);
    // Here the character the code page lacks is in the archive's path and not in the subject, and
    // it comes in the very first row.
    SearchHit otherPath = hit(u"x"_s, summer);
    otherPath.archivePath = u"Archive/Łódź"_s;
    // 0x81 and 0x9D are among the few byte values to which Windows-1252 assigns no character.
    const QChar control[] = {QChar(0x81), QChar(0x9D)};
    QList<SearchHit> asciiFirst;
    for (int i = 0; i < 200; ++i)
        asciiFirst << asciiHit(u"Bestellung %1"_s.arg(i), 1'700'000'000 - 600 * i, i);
    // Takes the stream through its changes in turn: ASCII, the code page, ASCII again, a row
    // beyond the code page, and ASCII once more.
    asciiFirst << hit(u"Grüße"_s, summer) << asciiHit(u"danach"_s, 5) << hit(u"Привет"_s, summer)
               << asciiHit(u"zuletzt"_s, 6);
    const std::pair<const char*, QList<SearchHit>> cases[] = {
        {"no hit", {}},
        {"ASCII and the code page, many rows", many},
        {"ASCII rows, then the code page's and one it lacks", asciiFirst},
        {"a character the code page lacks in the last rows", lateBeyond},
        {"in the first row, in the archive's path", {otherPath, hit(u"ü"_s, summer)}},
        {"the code page's undefined bytes", {hit(QString(control, 2), summer)}},
    };
    for (const auto& [name, hits] : cases) {
        SCOPED_TRACE(name);
        SearchCsvStream stream;
        for (const SearchHit& h : hits)
            stream.add(h);
        EXPECT_EQ(stream.count(), hits.size());
        const QByteArray made = stream.take();
        EXPECT_EQ(made, searchResultsCsvBytes(hits));
        EXPECT_EQ(made, Cp1252::encodeKeeping(searchResultsCsv(hits)));
        EXPECT_EQ(listOfRows(hits), searchResultsCsvBytes(asStored(hits)));
        // Begun again, it holds nothing of the rows before.
        stream.add(otherPath);
        // The row just added is beyond the code page. If clear() kept that state, a list that fits
        // the code page would now come out as UTF-8 and differ from made.
        stream.clear();
        for (const SearchHit& h : hits)
            stream.add(h);
        EXPECT_EQ(stream.take(), made);
    }
}

// A list written to its file a piece at a time as it is made: the bytes of the list made whole, after
// many pieces too, when a late row turns it into UTF-8, and when it begins again.
TEST(SearchCsv, AListWrittenAPieceAtATimeHoldsTheBytesOfTheWholeList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"liste.csv"_s);
    QList<SearchHit> ascii, codePage;
    // Enough rows that the list cannot reach the file as a single small piece; the rows added
    // after them then meet a list already partly written.
    for (int i = 0; i < 25000; ++i) {
        ascii << asciiHit(u"Bestellung %1"_s.arg(i), 1'700'000'000 - 600 * i, i);
        codePage << asciiHit(u"Grüße %1"_s.arg(i), 1'700'000'000 - 600 * i, i);
    }
    QList<SearchHit> lateBeyond = ascii;
    lateBeyond << hit(u"Привет"_s, QDateTime(QDate(2024, 7, 1), QTime(9, 5), QTimeZone(7200)));
    // Three rows after a discarded list of 25001: bytes left over from the longer list, or its
    // UTF-8 state, would show in the comparison.
    const QList<SearchHit> three = ascii.mid(0, 3);
    struct Case
    {
        const char* name;
        QList<SearchHit> before; // made, then begun again
        QList<SearchHit> hits;
        bool asRows;
    };
    // The cases write to the same file in turn, so each must replace the one before completely.
    // "no hit" has to stay last, as the check after the loop relies on its list still being there.
    const Case cases[] = {
        {"ASCII rows as the index holds them, many pieces", {}, ascii, true},
        {"the code page's rows, many pieces", {}, codePage, false},
        {"a character the code page lacks after many pieces", {}, lateBeyond, false},
        {"begun again after many pieces, in UTF-8", lateBeyond, three, false},
        {"no hit", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no list can have, so a fill that is never called is noticed even in
        // the case that expects 0 rows.
        qsizetype count = -1;
        ASSERT_OK(writeSearchResultsCsvWith(file, [&](SearchCsvStream& rows) -> DvResult<void> {
            for (const SearchHit& h : c.before)
                rows.add(h);
            if (!c.before.isEmpty())
                rows.clear();
            for (const SearchHit& h : c.hits) {
                if (!c.asRows) {
                    rows.add(h);
                    continue;
                }
                // These rows skip asStored: the hits are pure ASCII and dated by wallSeconds
                // alone, so storing would change nothing and the list can be compared with that of
                // the hits directly.
                const QByteArray subject = h.subject.toUtf8(), sender = h.sender.toUtf8(),
                                 recipients = h.recipients.toUtf8();
                rows.add(SearchRow{h.archivePath, h.archiveId, h.number, subject, sender, recipients, h.wallSeconds,
                                   h.kind});
            }
            count = rows.count();
            return {};
        }));
        EXPECT_EQ(count, c.hits.size());
        QFile back(file);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        const QByteArray bytes = back.readAll();
        // Compares with == so that a failure prints the two sizes and not two lists of 25000 rows.
        EXPECT_TRUE(bytes == searchResultsCsvBytes(c.hits))
            << bytes.size() << " bytes against " << searchResultsCsvBytes(c.hits).size();
    }
    // A fill that fails leaves the list there before, and nothing of its own.
    const auto failed = writeSearchResultsCsvWith(file, [&](SearchCsvStream& rows) -> DvResult<void> {
        // The error comes only after all rows were added, when much of the new list has already
        // been made.
        for (const SearchHit& h : ascii)
            rows.add(h);
        return std::unexpected(DvError{1, u"abgebrochen"_s});
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, u"abgebrochen"_s);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes for no hits, left by the last case above. The failed fill must not have touched
    // them.
    EXPECT_EQ(kept.readAll(), searchResultsCsvBytes({}));
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"liste.csv"_s});
}

TEST_F(SearchTree, TheListOfTheWallClockIsTheListOfTheLocalTimes)
{
    auto top = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s);
    ASSERT_OK(top);
    auto archive = top->CreateSubArchive(u"Uhren"_s);
    ASSERT_OK(archive);
    // Local times without a zone, at the hours where Central European clocks change in 2024: on 31
    // March 01:59 is followed by 03:00, and on 27 October 02:30 occurs twice. A conversion through
    // the zone's offset could shift such a time by an hour.
    const QDateTime dates[] = {
        QDateTime(QDate(2024, 3, 31), QTime(1, 59)),   QDateTime(QDate(2024, 3, 31), QTime(3, 0)),
        QDateTime(QDate(2024, 10, 27), QTime(2, 30)),  QDateTime(QDate(2024, 10, 27), QTime(3, 0)),
        QDateTime(QDate(1999, 12, 31), QTime(23, 59)), QDateTime(QDate(2024, 7, 1), QTime(12, 0)),
    };
    for (const QDateTime& d : dates)
        ASSERT_OK(saveMail(*archive, {u"Zeitumstellung"_s, {}, {}, {}, d, u"Uhr"_s, {}}));
    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"zeitumstellung"_s, q));
    auto local = index->search(tree.admin, q, {});
    ASSERT_OK(local);
    // With HitDates::WallClock the hits carry no valid date, only wallSeconds, which search()
    // fills in too. Both lists must agree hit by hit.
    auto wall = index->find(tree.admin, q, {}, HitDates::WallClock);
    ASSERT_OK(wall);
    ASSERT_EQ(local->size(), qsizetype(std::size(dates)));
    ASSERT_EQ(wall->size(), local->size());
    for (qsizetype i = 0; i < wall->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(wall->at(i).date.isValid());
        EXPECT_EQ(wall->at(i).wallSeconds, local->at(i).wallSeconds);
        EXPECT_EQ(wall->at(i).number, local->at(i).number);
    }
    EXPECT_EQ(searchResultsCsvBytes(*wall), searchResultsCsvBytes(*local));
    EXPECT_EQ(searchResultsCsvBytes(*wall), Cp1252::encodeKeeping(searchResultsCsv(*wall)));
    // A fixed text beside the comparisons, which would also pass if both lists were wrong in the
    // same way.
    EXPECT_TRUE(searchResultsCsvBytes(*wall).contains("\"31.03.2024 03:00\""));
}

// A beginning stands for the words it begins when they are few, else stays a prefix: each way, every
// mail with such a word is found.
TEST_F(SearchTree, ABeginningFindsEveryWordItBeginsFewOrMany)
{
    auto top = tree.admin.GetArchive(tree.archiveRoot + u"/common"_s);
    ASSERT_OK(top);
    auto archive = top->CreateSubArchive(u"Anfaenge"_s);
    ASSERT_OK(archive);
    struct Case
    {
        QString beginning;
        int words;
        int moreOfTheFirst; // mails more with the first word: the ones after it are looked for past its places
    };
    // 16 and 17 words lie next to each other so that a change of method between few and many would
    // be met from both sides. No beginning starts another, so the mails of one case never count in
    // the next.
    const Case cases[] = {{u"quarz"_s, 1, 0}, {u"quelle"_s, 16, 80}, {u"quitte"_s, 17, 0}, {u"qualm"_s, 40, 0}};
    for (const Case& c : cases)
        for (int i = 0; i < c.words + c.moreOfTheFirst; ++i) {
            // The first word is the beginning itself, the rest run past it: "quelle", "quelleb" …
            QString word = c.beginning;
            // Writes i in base 26 with the lowest digit first: 0 adds nothing, 1 adds "b", 25 adds
            // "z", 26 adds "ab" and 27 adds "bb". The words therefore differ for each i. From
            // c.words on, n starts at 0 and the mail gets the first word once more.
            for (int n = i < c.words ? i : 0; n > 0; n /= 26)
                word += QChar(u'a' + n % 26);
            ASSERT_OK(saveMail(*archive,
                               {word, {}, {}, {}, QDateTime(QDate(2024, 4, 1), QTime(9, 0)).addSecs(60 * i), {}, {}}));
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beginning.toStdString());
        // Counts mails, not words: "quelle" expects 16 + 80 = 96. The bare beginning and its
        // upper-case form with a star must find the same number.
        EXPECT_EQ(subjects(c.beginning).size(), c.words + c.moreOfTheFirst);
        EXPECT_EQ(subjects(c.beginning.toUpper() + u"*"_s).size(), c.words + c.moreOfTheFirst);
        // The ending "zz" would need i = 25 + 25 * 26 = 675, far above the 40 words of the largest
        // case, so nothing may be found.
        EXPECT_EQ(subjects(c.beginning + u"zz"_s).size(), 0);
    }
}

} // namespace

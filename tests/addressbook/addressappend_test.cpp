/*
 * Runs the address export against prepared files and checks the resulting bytes, the error log and
 * the cards read back. bookText and encoded build the old file, ExportAddressBooks appends the
 * cards of a source archive, and ImportAddressFile reads the result into a second archive. Where
 * Python is available, pythonRows gives a second reading that does not depend on our import. The
 * second test covers files that must stay unchanged, with the cause logged.
 */
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>

#include "addrfixture.h"
#include "file_bytes.h"
#include "platform/ui/msgboxstyle.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

// Cards appended to address books that other programs wrote, in the encodings they write them in:
// every card of the book reads back as before and every new one as written, in our import and in
// Python's csv module.

namespace {

// Names both the encoding a book starts in and the one expected after the append. Ascii and Cp1252
// are encoded alike and differ in the header bookText gives them; Ascii as the result means the
// file was not rewritten, even if code-page bytes have been added.
enum class Book
{
    Ascii,
    Cp1252,
    Utf8,
    Utf8Mark,
    Utf16LE,
    Utf16BE,
};

// Books without a mark give an empty array. Every file starts with that, so the mark check in the
// test holds trivially for them.
QByteArray markOf(Book b)
{
    switch (b) {
    case Book::Utf8Mark: return "\xEF\xBB\xBF";
    case Book::Utf16LE: return "\xFF\xFE";
    case Book::Utf16BE: return "\xFE\xFF";
    default: return {};
    }
}

/** The book's bytes as its program writes them, with its mark. */
QByteArray encoded(Book b, const QString& text)
{
    switch (b) {
    case Book::Ascii:
    case Book::Cp1252: return Cp1252::encode(text);
    case Book::Utf8: return text.toUtf8();
    case Book::Utf8Mark: return markOf(b) + text.toUtf8();
    case Book::Utf16LE:
    case Book::Utf16BE: {
        // QStringEncoder writes no byte order mark unless asked to, so the mark is put in front by
        // hand. Assigning to a QByteArray carries out the conversion, which encode only prepares.
        QStringEncoder encoder(b == Book::Utf16LE ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        const QByteArray body = encoder.encode(text);
        return markOf(b) + body;
    }
    }
    return {};
}

/** Python's name of the encoding a file is in, taken from its mark where it has one. */
QString pythonEncoding(const QByteArray& bytes, Book unmarked)
{
    // utf-8-sig drops the mark; plain utf-8 would leave it as the first character of the header.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return u"utf-8-sig"_s;
    // Python's utf-16 takes the byte order from the mark and removes it, so one name serves both
    // orders.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return u"utf-16"_s;
    // The expected encoding only decides for files without a mark. Ascii is read as cp1252, which
    // agrees with it on ASCII bytes and also covers code-page cards appended later.
    return unmarked == Book::Utf8 ? u"utf-8"_s : u"cp1252"_s;
}

// Derives a card from a name: "John Smith" gives first name John, last name and city Smith, and
// company "John Smith GmbH". Of three words the middle one appears only in the fields that hold
// the full name.
AddrRecord card(const QString& name)
{
    AddrRecord r;
    const QStringList words = name.split(u' ');
    r[AddrField::DisplayName] = name;
    r[AddrField::FirstName] = words.first();
    r[AddrField::LastName] = words.last();
    r[AddrField::Company] = name + u" GmbH"_s;
    r[AddrField::City] = words.last();
    r[AddrField::Notes] = u"Notiz: "_s + name;
    r[AddrField::EMail] = u"a@example.invalid"_s;
    // Whole records are compared after the import, so these two fields must hold what a card has
    // when read back and cannot be left empty here.
    r[AddrField::Category] = FlagsToBitString(0);
    r[AddrField::PDACategory] = u"0"_s;
    return r;
}

// Inside Windows-1252 ("NESCAFÉ®" and "Â©" are valid UTF-8 in its bytes), outside it, and ASCII.
const AddrRecord kJuergen = card(u"Jürgen Müller"_s);
// In Windows-1252 "É®" is C9 AE, which is also a complete two-byte UTF-8 sequence for another
// letter. The "ü" of kJuergen is FC, a byte UTF-8 never uses.
const AddrRecord kNescafe = card(u"NESCAFÉ® Service"_s);
// "Â©" is C2 A9, the UTF-8 form of "©" alone; read in the wrong encoding the card would come back
// as "© Verlag".
const AddrRecord kVerlag = card(u"Â© Verlag"_s);
const AddrRecord kDmitri = card(u"Дмитрий Петров"_s);
// The emoji lies beyond U+FFFF: a surrogate pair in UTF-16 and four bytes in UTF-8.
const AddrRecord kYamada = card(u"山田 太郎 😀"_s);
const AddrRecord kSmith = card(u"John Smith"_s);

/** What the format merges by design, applied to a card written. */
AddrRecord merged(AddrRecord r, int format)
{
    if (format == AddrExportFormat::GroupWise) {
        r[AddrField::Fax] += u',' + std::exchange(r[AddrField::Fax2], {});
        r[AddrField::EMail] += u',' + std::exchange(r[AddrField::EMail2], {});
        r[AddrField::FirstName] += u',' + std::exchange(r[AddrField::MiddleName], {});
    }
    return r;
}

/** The lines of a book as its program wrote them: a header line, then one line per card. */
QString bookText(int format, Book b, const QList<AddrRecord>& cards, bool lastLineEnded, bool empty)
{
    // Not even a header is written, so after encoded the file holds just its mark, or no bytes at
    // all for ASCII.
    if (empty)
        return {};
    const bool csv = format == AddrExportFormat::Csv;
    // A book of ASCII has another program's header.
    QString text = b == Book::Ascii ? (csv ? u"\"Name\";\"Fax\""_s : u"Name,Fax"_s)
                                    : (csv ? AddrCsvHeaderLine(u";"_s) : NabTagMapLine());
    // Each card brings the line break before it, so the last line stays open unless the return
    // adds one. With lastLineEnded false the append itself has to start a new line.
    for (const AddrRecord& r : cards)
        text += u"\r\n"_s + (csv ? AddrCsvLine(r, u";"_s) : AddrNabLine(r, u","_s));
    return lastLineEnded ? text + u"\r\n"_s : text;
}

/** The rows after the first as Python's csv module reads the file in the encoding named. */
std::optional<QList<QStringList>> pythonRows(const QString& python, const QString& file, const QString& encoding,
                                             char separator)
{
    // newline='' leaves line breaks inside quoted fields to the csv module. json.dumps escapes
    // non-ASCII characters, so the console's encoding cannot alter the result, and rows[1:] drops
    // the header.
    const QString script = uR"(import csv, json, sys
with open(sys.argv[1], encoding='%1', newline='') as f:
    rows = list(csv.reader(f, delimiter='%2'))
print(json.dumps(rows[1:]))
)"_s.arg(encoding, QChar::fromLatin1(separator));
    const QString output = pythonOutput(python, script, file);
    const QJsonDocument doc = QJsonDocument::fromJson(output.toUtf8());
    // A script that failed prints no JSON array; its output becomes the failure message, and the
    // caller skips the comparison.
    if (!doc.isArray()) {
        ADD_FAILURE() << output.toStdString();
        return std::nullopt;
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : doc.array()) {
        QStringList fields;
        for (const QJsonValue& v : row.toArray())
            fields << v.toString();
        rows << fields;
    }
    return rows;
}

class AddressAppend : public AddrFixture
{
protected:
    // The separators are set to those bookText uses, so old and appended lines match whatever the
    // defaults are.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        ctx.options.addressBook.AddrCsvSeparator = u";"_s;
        ctx.options.addressBook.AddrNabSeparator = u","_s;
    }

    // One name per format: each case overwrites the file of the previous one, so writeBytes has to
    // run before the export.
    QString fileOf(int format) const
    {
        return out.path() + (format == AddrExportFormat::Csv ? u"/Adressbuch.csv"_s : u"/Adressbuch.nab"_s);
    }

    // Numbers the archives within one test so that the cases do not share cards; source and target
    // of a case get the same number.
    int m_archives = 0;
};

TEST_F(AddressAppend, EveryCardOfTheBookAndEveryNewOneReadsBackInEveryEncoding)
{
    constexpr int csv = AddrExportFormat::Csv;
    constexpr int nab = AddrExportFormat::GroupWise;
    struct Case
    {
        const char* what;
        int format;
        Book book;
        QList<AddrRecord> old;
        QList<AddrRecord> added;
        Book after; ///< the book's encoding after the append
        bool lastLineEnded = true;
        bool empty = false; ///< the book holds nothing but its mark: the append writes its first line
    };
    // Where the last encoding differs from the first, the export is expected to rewrite the book.
    // Cyrillic and CJK do not fit into Windows-1252, so those books become UTF-8 with a mark.
    // Windows-1252 with kNescafe and kVerlag stays as it is, because the FC bytes of kJuergen
    // already rule out UTF-8.
    const Case cases[] = {
        {"UTF-16LE and a Cyrillic card", csv, Book::Utf16LE, {kJuergen, kSmith}, {kDmitri}, Book::Utf16LE},
        {"UTF-16LE and a code-page card", csv, Book::Utf16LE, {kDmitri, kSmith}, {kJuergen}, Book::Utf16LE},
        {"UTF-16LE whose last line has no end", csv, Book::Utf16LE, {kJuergen}, {kYamada}, Book::Utf16LE, false},
        {"UTF-16BE and cards of both kinds", csv, Book::Utf16BE, {kJuergen}, {kDmitri, kNescafe}, Book::Utf16BE},
        {"UTF-8 with a mark and a code-page card", csv, Book::Utf8Mark, {kDmitri}, {kNescafe}, Book::Utf8Mark},
        {"UTF-8 and a code-page card", csv, Book::Utf8, {kJuergen, kSmith}, {kNescafe, kVerlag}, Book::Utf8},
        {"UTF-8 and a CJK card", csv, Book::Utf8, {kJuergen}, {kYamada}, Book::Utf8},
        {"Windows-1252 and code-page cards", csv, Book::Cp1252, {kJuergen}, {kNescafe, kVerlag}, Book::Cp1252},
        {"Windows-1252 and a Cyrillic card", csv, Book::Cp1252, {kJuergen, kNescafe}, {kDmitri}, Book::Utf8Mark},
        {"ASCII and a code-page card", csv, Book::Ascii, {kSmith}, {kJuergen}, Book::Ascii},
        // Its bytes alone would read as UTF-8 after a book of ASCII.
        {"ASCII and a card valid as UTF-8", csv, Book::Ascii, {kSmith}, {kNescafe}, Book::Utf8Mark},
        {"UTF-16LE holding only its mark", csv, Book::Utf16LE, {}, {kDmitri}, Book::Utf16LE, true, true},
        {"an empty file", csv, Book::Ascii, {}, {kJuergen}, Book::Ascii, true, true},
        {"GroupWise in UTF-16LE and a Cyrillic card", nab, Book::Utf16LE, {kJuergen}, {kDmitri}, Book::Utf16LE},
        {"GroupWise in UTF-8 and a code-page card", nab, Book::Utf8, {kDmitri}, {kNescafe}, Book::Utf8},
        {"GroupWise in Windows-1252 and a CJK card", nab, Book::Cp1252, {kNescafe}, {kYamada}, Book::Utf8Mark},
    };
    const QString python = pythonWith(u"csv"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = fileOf(c.format);
        ASSERT_NO_FATAL_FAILURE(
            writeBytes(file, encoded(c.book, bookText(c.format, c.book, c.old, c.lastLineEnded, c.empty))));
        DvArchive source = book(u"Quelle%1"_s.arg(++m_archives));
        for (const AddrRecord& r : c.added)
            ASSERT_NO_FATAL_FAILURE(addCard(source, r));
        {
            // The block ends the export's log before the import's is created, so each counts its
            // own entries.
            RecordingErrorLog exportLog;
            ExportAddressBooks(ctx, idOf(source), c.format, false, false);
            // Written anew in UTF-8 only where the book's own encoding cannot take the cards, and said so.
            const bool rewritten = c.after != c.book;
            EXPECT_EQ(exportLog.count(), rewritten ? 1 : 0);
            // EXPECT_EQ does not stop the test, so the count is checked again before entries[0] is
            // read.
            if (rewritten && exportLog.count() == 1) {
                EXPECT_EQ(exportLog.entries[0].subject, file);
                EXPECT_EQ(exportLog.entries[0].severity, 1);
                EXPECT_TRUE(exportLog.entries[0].text.contains(u"UTF-8"_s)) << exportLog.entries[0].text.toStdString();
            }
        }
        EXPECT_TRUE(ui.messages().isEmpty());
        const QByteArray bytes = readBytes(file);
        EXPECT_TRUE(bytes.startsWith(markOf(c.after)));
        // The appended part must not bring a mark of its own, which would end up as a character in
        // the middle of the text.
        if (c.after == Book::Utf8Mark) {
            EXPECT_EQ(bytes.count(markOf(c.after)), 1) << "no second mark inside";
        }

        QList<AddrRecord> expected;
        for (const AddrRecord& r : c.old + c.added)
            expected << merged(r, c.format);
        // The comparison below depends on the order, so the expected cards are sorted by field 0;
        // the stable sort keeps cards with equal keys in their sequence.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const AddrRecord& a, const AddrRecord& b) { return a[0] < b[0]; });
        DvArchive target = book(u"Ziel%1"_s.arg(m_archives));
        RecordingErrorLog importLog;
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), file), expected.size());
        EXPECT_EQ(importLog.count(), 0);
        EXPECT_EQ(cardsOf(target), expected);

        // Without a Python that has the csv module, the case ends after the check by our own
        // import.
        if (python.isEmpty())
            continue;
        const bool isCsv = c.format == csv;
        const auto rows = pythonRows(python, file, pythonEncoding(bytes, c.after), isCsv ? ';' : ',');
        if (!rows)
            continue;
        QStringList names;
        QList<QStringList> records;
        for (const QStringList& row : *rows) {
            // A GroupWise card is one row (its comment spans three lines inside quotes), its name in field 1.
            names << row.value(isCsv ? AddrField::DisplayName : 1);
            // Whole rows are compared for CSV only, where a row has the fields of the record in
            // their order. GroupWise merges fields, so the name has to do there.
            if (isCsv)
                records << row;
        }
        QStringList expectedNames;
        QList<QStringList> expectedRecords;
        // The unmerged cards serve here, since merged leaves the display name alone and does not
        // change CSV cards.
        for (const AddrRecord& r : c.old + c.added) {
            expectedNames << r[AddrField::DisplayName];
            expectedRecords << QStringList(r.begin(), r.end());
        }
        // The export writes its cards in the order of their names.
        std::sort(names.begin(), names.end());
        std::sort(expectedNames.begin(), expectedNames.end());
        std::sort(records.begin(), records.end());
        std::sort(expectedRecords.begin(), expectedRecords.end());
        EXPECT_EQ(names, expectedNames);
        if (isCsv) {
            EXPECT_EQ(records, expectedRecords);
        }
    }
}

// A refused book must keep its bytes, show one message box, log the file with the cause and count
// no card.
TEST_F(AddressAppend, ABookOurImportRefusesIsLeftAsItIsWithItsCause)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString cause;
    };
    const QByteArray header = encoded(Book::Utf16LE, u"\"Name\"\r\n"_s);
    // The header takes 18 bytes, a mark of 2 and 8 characters of 2 each; one more byte leaves half
    // a code unit. The FC in the second case is never valid in UTF-8. The third needs its length
    // of 12, 8 for the header line and 4 behind it, as the array would otherwise end at the first
    // zero byte.
    const Case cases[] = {
        {"UTF-16LE cut inside a code unit", header + "\"",
         u"Keine Adressdatei: der Text ist nicht gültig in UTF-16LE kodiert"_s},
        {"UTF-8 behind a mark that is none", QByteArray("\xEF\xBB\xBF\"Name\"\r\n\"M\xFCller\"\r\n"),
         u"Keine Adressdatei: der Text ist nicht gültig in UTF-8 kodiert"_s},
        {"binary data", QByteArray("\"Name\"\r\n\0\0\x01\x02", 12),
         u"Keine Adressdatei: die Datei enthält Binärdaten"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = fileOf(AddrExportFormat::Csv);
        ASSERT_NO_FATAL_FAILURE(writeBytes(file, c.bytes));
        DvArchive source = book(u"Quelle%1"_s.arg(++m_archives));
        ASSERT_NO_FATAL_FAILURE(addCard(source, kDmitri));
        // Clears what an earlier case left, so that ui.done() speaks only for the message box
        // expected here.
        ui.clear();
        ui.answerMsgBox(VbMsg::OK, u"Fehler beim Adressenexport"_s);
        RecordingErrorLog log;
        ExportAddressBooks(ctx, idOf(source), AddrExportFormat::Csv, false, false);
        EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
        EXPECT_EQ(readBytes(file), c.bytes);
        // This has to be an ASSERT, because the next lines read entries[0].
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.entries[0].subject, file);
        EXPECT_EQ(log.entries[0].text, c.cause);
        EXPECT_EQ(ctx.op.OpAddressCount, 0) << "no card counted as written";
    }
}

} // namespace

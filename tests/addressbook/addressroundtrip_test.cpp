/*
 * Exports address books in every format of a table, imports the written files into new archives
 * and compares all 26 fields of each card. Card builders supply the hard texts, and each table row
 * applies to the expected cards what its format merges or drops, so one comparison serves all
 * formats. The tests also look at the files' bytes and at the logged messages, to see when a text
 * file changes from Windows-1252 to marked UTF-8. Further tests append to existing files, read
 * lines ended by CR alone and let a Python vCard reader judge the output.
 */
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"

#include <QDir>
#include <QFile>

#include <functional>

#include "addrfixture.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file first, and the destructor closes it, so the
// bytes are on disk when the function returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The UTF-8 byte order mark, which tells a UTF-8 export from a Windows-1252 one.
const QByteArray kMark("\xEF\xBB\xBF");

/** Every printable character Windows-1252 holds, the 27 symbols of 80 to 9F among them. */
QString codePageCharacters()
{
    QByteArray bytes;
    // Left out are 7F, a control character, and the five codes Windows-1252 leaves unassigned. Of
    // the 224 codes from 20 to FF, 218 remain. The counter is an int so that it can pass FF and
    // end the loop.
    for (int b = 0x20; b <= 0xFF; ++b)
        if (b != 0x7F && !(b >= 0x80 && b <= 0x9F && QByteArrayView("\x81\x8D\x8F\x90\x9D").contains(char(b))))
            bytes += char(b);
    return Cp1252::decode(bytes);
}

// The comparison covers all 26 fields, so the two category fields must hold the text a card
// without flags comes back with: sixteen zeros and "0", not an empty string.
AddrRecord emptyCard(const QString& name)
{
    AddrRecord r;
    r[AddrField::DisplayName] = name;
    r[AddrField::Category] = FlagsToBitString(0);
    r[AddrField::PDACategory] = u"0"_s;
    return r;
}

/** Every text field holds every character of the code page (framed, so no reader trims them). */
AddrRecord codePageCard()
{
    AddrRecord r = emptyCard({});
    // The field number in front makes each value different, so a value that lands in the wrong
    // field shows up. The two category fields are left out because they hold digits only.
    for (int f = 0; f < 26; ++f)
        if (f != AddrField::Category && f != AddrField::PDACategory)
            r[f] = QString::number(f) + u'<' + codePageCharacters() + u'>';
    // Sets bits 0, 2 and 15, so both ends of the sixteen digits are used: 1,0,1, then twelve
    // zeros, then 1.
    r[AddrField::Category] = FlagsToBitString(0x8005);
    r[AddrField::PDACategory] = u"3"_s;
    return r;
}

/** Names whose Windows-1252 bytes are valid UTF-8 by chance, and backslashes before a separator. */
QList<AddrRecord> trickyCards()
{
    // In Windows-1252, É® is C9 AE, Â© is C2 A9 and Ã¤ is C3 A4, each a valid two-byte UTF-8
    // sequence. A reader that guessed UTF-8 from the bytes alone would turn Ã¤rger into ärger.
    AddrRecord nescafe = emptyCard(u"NESCAFÉ® Service"_s);
    nescafe[AddrField::Company] = u"Â© Verlag"_s;
    nescafe[AddrField::Notes] = u"Ã¤rger"_s;
    AddrRecord slash = emptyCard(u"Backslash"_s);
    // A vCard puts the last name before the first name and the street before the city, with a
    // semicolon between. A final backslash taken as an escape for that semicolon would run the two
    // values together.
    slash[AddrField::LastName] = u"Muller\\"_s;
    slash[AddrField::FirstName] = u"Jorg"_s;
    slash[AddrField::Street] = u"Weg 1\\"_s;
    slash[AddrField::City] = u"Ort"_s;
    return {nescafe, slash};
}

/** Cards in scripts Windows-1252 lacks: Cyrillic, Polish, CJK, and a character beyond the 16-bit plane. */
QList<AddrRecord> scriptCards()
{
    QList<AddrRecord> cards;
    // The last name mixes an emoji, which takes two UTF-16 units, with an umlaut that Windows-1252
    // does hold, so both kinds of character meet in one value.
    for (const QString& name : {u"Дмитрий Петров"_s, u"Łukasz Żółć"_s, u"山田 太郎"_s, u"Emoji 😀 Müller"_s}) {
        AddrRecord r = emptyCard(name);
        const QStringList words = name.split(u' ');
        r[AddrField::FirstName] = words.first();
        r[AddrField::LastName] = words.last();
        r[AddrField::Title] = name;
        r[AddrField::Company] = name + u" GmbH"_s;
        r[AddrField::Street] = name + u" 1"_s;
        r[AddrField::City] = words.last();
        r[AddrField::Notes] = u"Notiz: "_s + name;
        r[AddrField::EMail] = u"a@example.invalid"_s;
        cards << r;
    }
    return cards;
}

// One row per export format. Tests walk the table instead of naming formats, except where a row is
// picked by its index.
struct Format
{
    int format;
    const char* file; ///< "" for one vCard file per card
    /** What the format merges or drops by design, applied to the card written. */
    std::function<void(AddrRecord&)> merge;
};

const Format kFormats[] = {
    {AddrExportFormat::Csv, "Adressbuch.csv",
     [](AddrRecord& r) {
         // CSV export writes apostrophes for quotes, so the original quotes can't come back.
         for (QString& f : r)
             f.replace(u'"', u'\'');
     }},
    {AddrExportFormat::Workbook, "Adressbuch.xls", [](AddrRecord&) {}},
    {AddrExportFormat::GroupWise, "Adressbuch.nab",
     [](AddrRecord& r) {
         for (QString& f : r)
             f.replace(u'"', u'\'');
         // The exchange hands over the second value and leaves its field empty: "1" and "2" become
         // "1,2" and "". The comma is added even when both are empty, as the export writes it.
         r[AddrField::Fax] += u',' + std::exchange(r[AddrField::Fax2], {});
         r[AddrField::EMail] += u',' + std::exchange(r[AddrField::EMail2], {});
         r[AddrField::FirstName] += u',' + std::exchange(r[AddrField::MiddleName], {});
         // Categories don't survive this format, so they are expected back as those of a card
         // without flags.
         r[AddrField::Category] = FlagsToBitString(0);
         r[AddrField::PDACategory] = u"0"_s;
     }},
    {AddrExportFormat::VCard, "", [](AddrRecord&) {}},
};

class AddressRoundTrip : public AddrFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        // The workbook starts from the shipped template, as the design set names it.
        ctx.settings.DesignPath = QStringLiteral(MOX_INSTALL_DIR) + u"/Designs"_s;
        ctx.options.mailArchive.templates.ExcelAddressSheet = u"StdMoxDeskAddressSheet.xls"_s;
    }

    DvArchive filled(const QString& name, const QList<AddrRecord>& cards)
    {
        DvArchive a = book(name);
        for (const AddrRecord& r : cards)
            addCard(a, r);
        return a;
    }

    /** The format's files in the export folder. */
    QStringList filesOf(const Format& f) const
    {
        // A single-file format gives its path whether or not the file exists; vCards are listed
        // from what is really in the folder, in name order.
        if (*f.file)
            return {out.path() + u'/' + QString::fromLatin1(f.file)};
        QStringList files;
        for (const QString& n : QDir(out.path()).entryList({u"*.vcf"_s}, QDir::Files, QDir::Name))
            files << out.path() + u'/' + n;
        return files;
    }

    /** Exports the archive afresh: one file, or one vCard per card and no other. */
    void exportAfresh(const DvArchive& source, const Format& f)
    {
        // filesOf() takes every vCard in the folder, so cards left from an earlier set would be
        // imported along with the new ones.
        for (const QString& old : QDir(out.path()).entryList({u"*.vcf"_s}, QDir::Files))
            QFile::remove(out.path() + u'/' + old);
        ExportAddressBooks(ctx, idOf(source), f.format, true, false);
    }

    /** What the export wrote, imported into a new archive: its cards. */
    QList<AddrRecord> importWritten(const Format& f)
    {
        // The counter gives each import its own archive name. The format number alone would repeat
        // when the next set of cards goes through the same formats.
        DvArchive target = book(u"Ziel%1_%2"_s.arg(f.format).arg(++m_targets));
        for (const QString& file : filesOf(f))
            ImportAddressFile(ctx, idOf(target), file);
        return cardsOf(target);
    }

    void expectEqual(const QList<AddrRecord>& back, QList<AddrRecord> written, const Format& f)
    {
        // The merge runs before the sort because it can change the display name, which is the sort
        // key. The list is a copy, so the caller's cards stay as they were.
        for (AddrRecord& r : written)
            f.merge(r);
        // The imported cards are compared by position and must therefore arrive in display name
        // order too. Cards with equal names keep their order.
        std::stable_sort(written.begin(), written.end(),
                         [](const AddrRecord& a, const AddrRecord& b) { return a[0] < b[0]; });
        // A fatal check, since the loop below indexes both lists by the same position.
        ASSERT_EQ(back.size(), written.size());
        for (qsizetype i = 0; i < back.size(); ++i)
            for (int field = 0; field < 26; ++field) {
                EXPECT_EQ(back[i][field], written[i][field])
                    << "card " << written[i][0].toStdString() << ", field " << AddrMapiTags()[field].toStdString();
                // A question mark that wasn't written is the usual trace of a character lost in a
                // code page conversion. The code page card holds a real one, hence the second
                // condition.
                EXPECT_FALSE(back[i][field].contains(u'?') && !written[i][field].contains(u'?'));
            }
    }

    int m_targets = 0;
};

TEST_F(AddressRoundTrip, EveryCharacterOfEveryCardComesBackInEveryFormat)
{
    struct Set
    {
        const char* what;
        QList<AddrRecord> cards;
        bool codePage; ///< Windows-1252 holds every text
    };
    // The tricky cards go with both sets, so they are written once as Windows-1252 and once as
    // UTF-8.
    const Set sets[] = {
        {"Windows-1252", QList<AddrRecord>{codePageCard()} + trickyCards(), true},
        {"other scripts", scriptCards() + trickyCards(), false},
    };
    for (const Set& set : sets) {
        DvArchive source = filled(QString::fromLatin1(set.what).replace(u' ', u'_'), set.cards);
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(set.what) + " as format " + std::to_string(f.format));
            RecordingErrorLog exportLog;
            exportAfresh(source, f);
            {
                RecordingErrorLog importLog;
                expectEqual(importWritten(f), set.cards, f);
                EXPECT_EQ(importLog.count(), 0) << "our own files read without a doubt";
            }
            const QStringList files = filesOf(f);
            // Stops here if nothing was written, because files[0] is read below and the vCard loop
            // would otherwise check nothing.
            ASSERT_FALSE(files.isEmpty());
            if (f.format == AddrExportFormat::Csv || f.format == AddrExportFormat::GroupWise) {
                // The code page where it holds every text, as always; else UTF-8 behind a mark, said once.
                const QByteArray bytes = bytesOf(files[0]);
                EXPECT_EQ(bytes.startsWith(kMark), !set.codePage);
                EXPECT_EQ(exportLog.count(), set.codePage ? 0 : 1);
                // The count check above doesn't end the test, so the entry is read only if there
                // is exactly one.
                if (!set.codePage && exportLog.count() == 1) {
                    EXPECT_EQ(exportLog.entries[0].subject, files[0]);
                    EXPECT_EQ(exportLog.entries[0].severity, 1);
                    EXPECT_TRUE(exportLog.entries[0].text.contains(u"UTF-8"_s));
                }
            } else {
                EXPECT_EQ(exportLog.count(), 0);
            }
            if (f.format == AddrExportFormat::VCard)
                for (const QString& file : files) {
                    // Every value beyond ASCII is labelled and encoded, so the file itself is ASCII.
                    const QByteArray bytes = bytesOf(file);
                    // Where char is signed, a byte such as E9 is negative and would pass as less
                    // than 80 hex without the cast.
                    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; }))
                        << file.toStdString();
                }
        }
    }
}

TEST_F(AddressRoundTrip, AppendingKeepsEveryCardWhateverTheFileHeldBefore)
{
    const QList<AddrRecord> codePage = trickyCards();
    const QList<AddrRecord> scripts = scriptCards();
    DvArchive first = filled(u"Erste"_s, codePage);
    DvArchive second = filled(u"Zweite"_s, scripts);
    for (const Format& f : kFormats) {
        // Only the two text formats choose between the code page and UTF-8.
        if (f.format != AddrExportFormat::Csv && f.format != AddrExportFormat::GroupWise)
            continue;
        SCOPED_TRACE(f.file);
        const QString file = filesOf(f)[0];
        ExportAddressBooks(ctx, idOf(first), f.format, true, false);
        // The change to UTF-8 below proves something only if the file starts without a mark.
        ASSERT_FALSE(bytesOf(file).startsWith(kMark));
        // Cards the code page cannot hold turn the file into UTF-8, its old cards read as they were.
        RecordingErrorLog exportLog;
        // The first false makes the export append instead of starting the file afresh.
        ExportAddressBooks(ctx, idOf(second), f.format, false, false);
        EXPECT_TRUE(bytesOf(file).startsWith(kMark));
        EXPECT_EQ(exportLog.count(), 1);
        // A UTF-8 file stays UTF-8, whatever is appended.
        ExportAddressBooks(ctx, idOf(first), f.format, false, false);
        const QByteArray bytes = bytesOf(file);
        EXPECT_TRUE(bytes.startsWith(kMark));
        // A second mark in the middle of the file would be read as part of the card that follows
        // it.
        EXPECT_EQ(bytes.count(kMark), 1);

        DvArchive target = book(u"Angehaengt%1"_s.arg(f.format));
        RecordingErrorLog importLog;
        ImportAddressFile(ctx, idOf(target), file);
        EXPECT_EQ(importLog.count(), 0);
        // Two, four and two cards make eight: the repeated ones are kept, not merged with the
        // first.
        expectEqual(cardsOf(target), codePage + scripts + codePage, f);
    }
}

TEST_F(AddressRoundTrip, GroupWiseFileWithLinesEndedByCrAloneReadsWhole)
{
    const QList<AddrRecord> cards = trickyCards() + QList<AddrRecord>{codePageCard()};
    DvArchive source = filled(u"Quelle"_s, cards);
    ExportAddressBooks(ctx, idOf(source), AddrExportFormat::GroupWise, true, false);
    const QString file = out.path() + u"/Adressbuch.nab"_s;
    // As an old Macintosh program saves it.
    writeBytes(file, bytesOf(file).replace("\r\n", "\r"));
    DvArchive target = book(u"Ziel"_s);
    EXPECT_EQ(ImportAddressFile(ctx, idOf(target), file), cards.size());
    // Index 2 is the GroupWise row, so this depends on the order of the table.
    expectEqual(cardsOf(target), cards, kFormats[2]);
}

// An independent reader takes our vCards as we meant them: every value beyond ASCII names its bytes.
TEST_F(AddressRoundTrip, VCardsAreReadRightByAnIndependentReader)
{
    const QString python = pythonWith(u"vobject"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3-vobject missing";
    // vobject takes a backslash, a comma or a semicolon in these values for escapes and lists.
    QString umlauts = codePageCharacters();
    for (QChar c : {u'\\', u',', u';'})
        umlauts.remove(c);
    AddrRecord codePage = emptyCard(u"Weiß Zoë"_s);
    codePage[AddrField::LastName] = u"Weiß"_s;
    codePage[AddrField::FirstName] = u"Zoë"_s;
    codePage[AddrField::Title] = umlauts;
    codePage[AddrField::Company] = umlauts;
    codePage[AddrField::Street] = umlauts;
    codePage[AddrField::City] = u"Köln"_s;
    codePage[AddrField::Notes] = umlauts;
    codePage[AddrField::EMail] = u"a@example.invalid"_s;
    // The second tricky card stays out because its backslashes would be taken for escapes.
    const QList<AddrRecord> cards = scriptCards() + QList<AddrRecord>{codePage, trickyCards()[0]};
    DvArchive source = filled(u"Quelle"_s, cards);
    ExportAddressBooks(ctx, idOf(source), AddrExportFormat::VCard, true, false);

    // Prints eight values in the order in which the expected line joins them. Output is forced to
    // UTF-8 so that it doesn't depend on the locale.
    const char* script = R"(import sys, vobject
sys.stdout.reconfigure(encoding='utf-8')
c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())
org = c.org.value[0] if isinstance(c.org.value, list) else c.org.value
print('|'.join([c.fn.value, c.n.value.family, c.n.value.given, org, c.title.value, c.adr.value.street,
                c.adr.value.city, c.note.value]))
)";
    QStringList read;
    for (const QString& n : QDir(out.path()).entryList({u"*.vcf"_s}, QDir::Files, QDir::Name))
        read << pythonOutput(python, QString::fromLatin1(script), out.path() + u'/' + n);
    QStringList expected;
    for (const AddrRecord& r : cards) {
        // The lines are compared whole and never split, so the vertical bar among the code page
        // characters does no harm.
        expected << QStringList{r[AddrField::DisplayName], r[AddrField::LastName], r[AddrField::FirstName],
                                r[AddrField::Company],     r[AddrField::Title],    r[AddrField::Street],
                                r[AddrField::City],        r[AddrField::Notes]}
                        .join(u'|');
    }
    // Files come in file name order and cards in list order, so both sides are sorted before
    // comparing.
    read.sort();
    expected.sort();
    EXPECT_EQ(read, expected);
}

} // namespace

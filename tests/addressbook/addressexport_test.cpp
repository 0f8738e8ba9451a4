/*
 * Runs the address book export and import end to end: archives are filled with cards, written to
 * files or read from them, and the resulting bytes, stored cards, counters in ctx.op and log
 * entries are compared with fixed expectations. Two fixtures on a common base split the work: the
 * export one starts with a filled source archive, the import one writes its own CSV files. Files
 * go to the folder out, whose contents survive between steps of one test, so the order of exports
 * matters wherever overwriting or appending is checked. A RecordingErrorLog is created right
 * before the step under test, so entries from the set-up do not count. Checks by outside readers
 * go through Python and are skipped where Python or a module is missing.
 */
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "platform/excel/excelsheets.h"
#include "platform/fs/fileio.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>

#include "addrfixture.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

// Returns an empty array both for an empty file and for one that cannot be opened. A test that
// must tell the two apart has to check that the file exists, or look for content that must be
// there.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates an existing file; the folder must already exist, since QFile creates none. The ASSERT
// leaves only this helper, so a failed open does not by itself end the calling test.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// QStringEncoder without flags writes no byte-order mark, so the caller puts the mark in front
// itself.
QByteArray encoded(QStringEncoder::Encoding encoding, const QString& text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// Serves the failure messages: when a log count is wrong, the joined subjects show which entries
// were written.
QStringList subjectsOf(const RecordingErrorLog& log)
{
    QStringList out;
    for (const auto& e : log.entries)
        out << e.subject;
    return out;
}

/** A plain (not linked) sub-archive record in holder's archive.dir for an archive that lies elsewhere. */
void addOutsideRecord(DvServer& server, const QString& holder, const QString& target, const QString& name)
{
    auto store = server.store();
    auto t = server.GetArchiveByDir(target);
    ASSERT_OK(t);
    ArcRecord rec;
    // The store's own record for the target serves as the starting copy. If adding fails or yields
    // no record, rec stays default-made and gets just the entries set below.
    if (auto a = store->records().add(t->impl()->ref.folder, FolderAnchors::nowhere()); a && (*a)->record)
        rec = *(*a)->record;
    // Clearing the flag is what makes the record plain: the archive then appears among holder's
    // sub-archives although its folder lies elsewhere and nothing marks it as a link.
    rec.setLinkFlag(false);
    ASSERT_TRUE(rec.setEntries(
        {{ArcTag::Folder, Cp1252::encode(t->impl()->ref.archiveId)}, {ArcTag::Name, Cp1252::encode(name)}}));
    auto dir = store->records().dir(holder, FolderAnchors::nowhere());
    ASSERT_OK(dir);
    // Works on a copy of the present list, because the record file is then replaced as a whole;
    // the sub-archives already in it must be written again to stay listed.
    QList<ArcRecord> recs = (*dir)->records;
    recs.append(rec);
    ASSERT_OK(RecordFile::replace(
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, holder), u"archive.dir"_s), recs));
    // The file was written without going through the server, so its state for holder is
    // invalidated after the write, not before; otherwise a listing could still come from the old
    // records.
    server.Invalidate(holder);
}

// Gives each export test one archive with two cards: the rich one with nearly every kind of
// difficult content, and "anna", which has little more than a name. Tests that count cards or rows
// rely on exactly these two, for example 3 CSV rows for the header and both cards.
class AddressExport : public AddrFixture
{
protected:
    DvArchive source;
    // Kept as a member so that tests can put the same card into further archives.
    AddrRecord rich = richCard();

    void SetUp() override
    {
        // The base must be set up before book() is called; the macro stops here if that failed, so
        // the later steps do not run on a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        source = book("Quelle");
        // The rich card goes in first although it sorts after "anna", so the row order in the
        // exported files shows that the export sorts. Its note holds a line break and a euro sign,
        // which the formats treat differently.
        ASSERT_NO_FATAL_FAILURE(addCard(source, rich, "Notiz\r\n10 €"));
        AddrRecord anna;
        anna[0] = "anna";
        // The import stores a category as a bit string even when the file gives none, so the card
        // carries that form from the start and can be compared as text after a round trip.
        anna[AddrField::Category] = FlagsToBitString(0);
        ASSERT_NO_FATAL_FAILURE(addCard(source, anna));
    }

    // Exports the source and returns the folder, not the file. With sub off the files lie directly
    // in that folder as Adressbuch.csv, .nab or .xls; with sub on the export makes a folder per
    // archive, which is why the walk tests look below /A.
    QString exportTo(int format, bool overwrite = true, bool sub = false)
    {
        ExportAddressBooks(ctx, idOf(source), format, overwrite, sub);
        return out.path();
    }
};

// Parses the files with Python's csv module instead of the project's own import, so an error made
// alike in writer and reader would still show.
TEST_F(AddressExport, FilesAreReadByOutsideReaders)
{
    const QString python = pythonWith("csv");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    exportTo(AddrExportFormat::Csv);
    exportTo(AddrExportFormat::GroupWise);
    const QString csv = out.path() + "/Adressbuch.csv";
    const QString nab = out.path() + "/Adressbuch.nab";
    const QByteArray raw = bytesOf(csv);
    EXPECT_TRUE(raw.endsWith("\r\n"));
    EXPECT_TRUE(raw.contains("\x80")) << "the euro sign in Windows-1252";

    // The script picks the separator by file extension, semicolon for .csv and comma for the rest.
    // newline='' hands the line ends to the csv module unchanged, and a CRLF inside a field is
    // printed as <NL>, so each row stays on one output line and can be found by index.
    const char* script = R"(import csv, sys
delim = ';' if sys.argv[1].endswith('.csv') else ','
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    rows = list(csv.reader(f, delimiter=delim))
print(len(rows))
for r in rows:
    print(len(r), '|'.join(c.replace('\r\n', '<NL>') for c in r))
)";
    const QStringList csvRows = pythonOutput(python, script, csv).split('\n');
    ASSERT_EQ(csvRows.value(0), "3") << csvRows.join('\n').toStdString();
    // The number in front is the field count of the row: 26 columns in the header and in each
    // card. A separator inside an unquoted field would raise it.
    EXPECT_TRUE(csvRows.value(1).startsWith("26 Anzeigename|Fax|"));
    EXPECT_TRUE(csvRows.value(2).startsWith("26 anna|")) << "sorted without regard to case";
    // The double quotes around Hans in the stored name arrive as single ones, because the CSV
    // export replaces them. The comma and semicolon stay, since the field is quoted.
    EXPECT_TRUE(csvRows.value(3).startsWith(u"26 Müller, 'Hans'; GmbH|+49 30 1|Müller|Hans|H.|Herr|Dr.|kein Datum|"_s))
        << csvRows.value(3).toStdString();
    // The line break of the note has become a space, so a card takes one line in the CSV file. The
    // category holds commas, which is harmless with a semicolon as separator.
    EXPECT_TRUE(csvRows.value(3).contains(u"|Notiz 10 €|1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,1|"_s));

    const QStringList nabRows = pythonOutput(python, script, nab).split('\n');
    ASSERT_EQ(nabRows.value(0), "3") << nabRows.join('\n').toStdString();
    EXPECT_TRUE(nabRows.value(1).startsWith("35 :::TAGMAP:::0FFE0003:***|3001001E:Name|"));
    // The GroupWise comment field collects what has no column of its own: the note, then the
    // birthday, then the voice box, each on a line of its own. The break inside the note itself
    // becomes a space, so the breaks left in the field separate those parts.
    EXPECT_TRUE(nabRows.value(3).contains(u"|Notiz 10 €<NL>Geburtstag kein Datum<NL>VoiceBox 99|"_s))
        << nabRows.value(3).toStdString();
    EXPECT_TRUE(nabRows.value(3).endsWith("|http://example.invalid/a=b"));
}

// Covers the two formats that do not produce one text table: the workbook, read with xlrd, and
// vCards, one file per card, read with vobject.
TEST_F(AddressExport, WorkbookAndVCardsAreReadByOutsideReaders)
{
    exportTo(AddrExportFormat::Workbook);
    exportTo(AddrExportFormat::VCard);
    const QString xls = out.path() + "/Adressbuch.xls";
    ASSERT_TRUE(QFileInfo::exists(xls));
    // A missing xlrd only leaves out this block. Skipping the test here would also lose the vCard
    // checks below, which need a different module.
    if (const QString python = pythonWith("xlrd"); !python.isEmpty()) {
        const char* script = R"(import xlrd, sys
s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Adressen')
print(s.nrows, s.ncols)
for r in range(s.nrows):
    print('|'.join(str(c) for c in s.row_values(r)))
)";
        const QStringList rows = pythonOutput(python, script, xls).split('\n');
        EXPECT_EQ(rows.value(0), "3 26") << rows.join('\n').toStdString();
        EXPECT_TRUE(rows.value(1).startsWith(
            u"Anzeigename|Fax|Nachname|Vorname|Initialen|Anrede|Titel|Geburtstag|Firma|Straße"_s));
        // Cells need no quoting, so the double quotes around Hans stay as stored, unlike in the
        // text formats.
        EXPECT_TRUE(rows.value(3).startsWith(u"Müller, \"Hans\"; GmbH|+49 30 1|"_s)) << "no quote rule in cells";
    }
    const QStringList cards = QDir(out.path()).entryList({"*.vcf"}, QDir::Files, QDir::Name);
    ASSERT_EQ(cards.size(), 2) << cards.join(',').toStdString();
    const QString python = pythonWith("vobject");
    if (python.isEmpty())
        GTEST_SKIP() << "python3-vobject missing";
    const char* script = R"(import vobject, sys
data = open(sys.argv[1], 'rb').read().decode('cp1252')
c = vobject.readOne(data)
print(c.fn.value)
print(c.note.value.replace('\r\n', '<NL>'))
print(c.adr.value.street)
print(c.bday.value)
)";
    // Of the two file names only the one made from "Müller..." contains an "M", so the filter
    // finds the rich card without repeating how the export turns a name with quotes and a comma
    // into a file name.
    const QString card = out.path() + "/" + cards.filter(u"M"_s).value(0);
    const QStringList lines = pythonOutput(python, script, card).split('\n');
    // The name is written as it stands; vCard readers split it at its comma.
    EXPECT_TRUE(lines.value(0).startsWith(u"Müller"_s)) << lines.join('\n').toStdString();
    // A vCard keeps the line break of the note, where the CSV turns it into a space.
    EXPECT_EQ(lines.value(1), u"Notiz<NL>10 €"_s);
    EXPECT_EQ(lines.value(2), u"Hauptstraße 1"_s);
    EXPECT_EQ(lines.value(3), "19000000") << "a birthday that is no date";
}

// Exports, imports into a fresh archive and compares all 26 fields. Where a format cannot carry a
// field unchanged, the case's merge function applies the same loss to the expected card, so every
// other difference is a failure.
TEST_F(AddressExport, CardsComeBackEqualWhereTheFormatCarriesThem)
{
    struct Case
    {
        int format;
        const char* file;
        // What the format merges or drops, applied to the exported record.
        std::function<void(AddrRecord&)> merge;
    };
    const Case cases[] = {
        {AddrExportFormat::Csv, "Adressbuch.csv",
         [](AddrRecord& r) {
             // Both text formats replace double quotes inside a field by single ones, so the
             // expectation does the same for all fields.
             for (QString& f : r)
                 f.replace(u'"', u'\'');
         }},
        {AddrExportFormat::Workbook, "Adressbuch.xls", [](AddrRecord&) {}},
        {AddrExportFormat::GroupWise, "Adressbuch.nab",
         [](AddrRecord& r) {
             for (QString& f : r)
                 f.replace(u'"', u'\'');
             // GroupWise has one column for each of these pairs. exchange() takes the second
             // field's text and leaves that field empty in the same step. The comma is added even
             // when both are empty: "anna" without a fax number is expected back with "," as Fax.
             r[AddrField::Fax] += u',' + std::exchange(r[AddrField::Fax2], {});
             r[AddrField::EMail] += u',' + std::exchange(r[AddrField::EMail2], {});
             r[AddrField::FirstName] += u',' + std::exchange(r[AddrField::MiddleName], {});
             // Categories do not travel in this format, so the import leaves no flags and the
             // number 0, whatever the card held before.
             r[AddrField::Category] = FlagsToBitString(0);
             r[AddrField::PDACategory] = "0";
         }},
    };
    // The expectation is read back from the source rather than taken from the card literals, so
    // what storing itself changes does not count as a loss of the format. cardsOf sorts by name,
    // which lets index i mean the same card before and after.
    const QList<AddrRecord> original = cardsOf(source);
    ASSERT_EQ(original.size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        exportTo(c.format);
        // Each format imports into its own archive; with a shared one, the count of 2 cards would
        // only hold for the first case.
        DvArchive target = book(QString::fromUtf8(c.file).replace(u'.', u'_'));
        RecordingErrorLog log;
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u'/' + c.file), 2);
        EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
        const QList<AddrRecord> back = cardsOf(target);
        ASSERT_EQ(back.size(), 2);
        for (int i = 0; i < 2; ++i) {
            AddrRecord expected = original[i];
            c.merge(expected);
            for (int f = 0; f < 26; ++f)
                EXPECT_EQ(back[i][f], expected[f]) << "card " << i << " field " << AddrMapiTags()[f].toStdString();
        }
    }
}

// Puts lone LF, lone CR, CRLF and semicolons into one card and checks three things in turn: the
// raw bytes, the project's own import, and readers from outside.
TEST_F(AddressExport, LineBreaksAndSemicolonsKeepEveryCardWholeForEveryReader)
{
    // Line breaks as a workbook cell brings them (LF), as old files have them (CR), and ";" in compound vCard parts.
    AddrRecord card;
    card[AddrField::DisplayName] = "O'Neil";
    card[AddrField::LastName] = "O'Neil; Jr.";
    card[AddrField::FirstName] = "Ann\nMarie";
    card[AddrField::Company] = "Firma; Abt. 3\rLager";
    card[AddrField::Street] = "Hauptstraße 1\nHinterhaus; 2. OG";
    card[AddrField::City] = "Köln";
    card[AddrField::ZipCode] = "50667";
    card[AddrField::Country] = "Deutschland";
    card[AddrField::Title] = "Dr.\r\n";
    card[AddrField::Category] = FlagsToBitString(1);
    // Three different breaks between four words, so the output shows for each kind whether it was
    // kept, replaced by a space or doubled: CRLF must give one space, not two.
    const QString notes = "erste\nzweite\rdritte\r\nvierte";
    // The local variable hides the fixture's book() from here on, so the calls in this test need
    // this->.
    DvArchive book = this->book("Umbrueche");
    ASSERT_NO_FATAL_FAILURE(addCard(book, card, notes));
    for (int format : {AddrExportFormat::Csv, AddrExportFormat::GroupWise, AddrExportFormat::VCard})
        ExportAddressBooks(ctx, idOf(book), format, true, false);
    const QString csv = out.path() + "/Adressbuch.csv";
    const QString nab = out.path() + "/Adressbuch.nab";
    const QString vcf = out.path() + "/O'Neil.vcf";

    // Every line break in the files is a line end, except the two the GroupWise comment holds by design.
    const QByteArray csvBytes = bytesOf(csv), nabBytes = bytesOf(nab), vcfBytes = bytesOf(vcf);
    for (const QByteArray* bytes : {&csvBytes, &nabBytes, &vcfBytes}) {
        // After all CRLF pairs are removed, any CR or LF left over stood alone. Such a break would
        // let some readers split the card and others not.
        QByteArray rest = *bytes;
        rest.replace("\r\n", "");
        EXPECT_FALSE(rest.contains('\r') || rest.contains('\n')) << bytes->toStdString();
    }
    EXPECT_EQ(csvBytes.count("\r\n"), 2) << "header and one card";
    // One break ends the tag map line. The card has three: two between the parts of the comment
    // field and one at its end.
    EXPECT_EQ(nabBytes.count("\r\n"), 4) << "tag map and one card over three lines";
    EXPECT_EQ(vcfBytes.count("\r\n"), 26);
    // In the N line a semicolon separates the name parts, so the one inside the last name is
    // written with a backslash. The line break in the first name becomes a space.
    EXPECT_TRUE(vcfBytes.contains("\r\nN:O'Neil\\; Jr.;Ann Marie;;\r\n")) << vcfBytes.toStdString();
    EXPECT_TRUE(vcfBytes.contains("\r\nORG:Firma\\; Abt. 3 Lager\r\n"));
    // The address has seven parts, of which the first two and the region are empty here. Non-ASCII
    // letters are written as their Windows-1252 byte in quoted-printable: ß as =DF, ö as =F6.
    EXPECT_TRUE(vcfBytes.contains(":;;Hauptstra=DFe 1 Hinterhaus\\; 2. OG;K=F6ln;;50667;Deutschland\r\n"));
    // The note is the field where each break survives as it was: LF as =0A, CR as =0D and CRLF as
    // both, all within one logical line.
    EXPECT_TRUE(vcfBytes.contains("erste=0Azweite=0Ddritte=0D=0Avierte\r\n"));

    // Our own import reads back one card with the fields as written.
    AddrRecord expected = card;
    // The text formats pass every field through this conversion, so the expected fields are
    // converted the same way instead of being compared with the raw card.
    for (QString& f : expected)
        f = AddrFieldText(f);
    for (const char* file : {"Adressbuch.csv", "Adressbuch.nab"}) {
        SCOPED_TRACE(file);
        DvArchive target = this->book(QString::fromUtf8(file).replace(u'.', u'_'));
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u'/' + file), 1);
        const QList<AddrRecord> back = cardsOf(target);
        ASSERT_EQ(back.size(), 1);
        // Compares fields that neither text format merges with another one, so one expectation
        // serves both files.
        for (int f : {AddrField::LastName, AddrField::Company, AddrField::Street, AddrField::Title})
            EXPECT_EQ(back[0][f], expected[f]) << AddrMapiTags()[f].toStdString();
        // For the .nab file this also shows that the import takes the birthday and voice box lines
        // off the comment again; otherwise they would follow "vierte".
        EXPECT_EQ(back[0][AddrField::Notes], "erste zweite dritte vierte");
        // Only the beginning is compared, because GroupWise joins first and middle name with a
        // comma and gives "Ann Marie," back, while the CSV gives "Ann Marie".
        EXPECT_TRUE(back[0][AddrField::FirstName].startsWith("Ann Marie"));
    }

    // Independent readers see one card with its fields in place.
    if (const QString python = pythonWith("csv"); !python.isEmpty()) {
        // Prints the columns with index 2, 8, 9 and 22: last name, company, street and notes. A
        // semicolon or break taken as a separator would shift them.
        const char* script = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    rows = list(csv.reader(f, delimiter=';'))
print(len(rows), len(rows[-1]))
print(rows[-1][2] + '|' + rows[-1][8] + '|' + rows[-1][9] + '|' + rows[-1][22])
)";
        const QStringList lines = pythonOutput(python, script, csv).split('\n');
        EXPECT_EQ(lines.value(0), "2 26") << lines.join('\n').toStdString();
        EXPECT_EQ(lines.value(1),
                  u"O'Neil; Jr.|Firma; Abt. 3 Lager|Hauptstraße 1 Hinterhaus; 2. OG|erste zweite dritte vierte"_s);
    }
    // The skip stands at the end on purpose of order: the byte checks and the import checks above
    // need no Python and have run by then.
    const QString python = pythonWith("vobject");
    if (python.isEmpty())
        GTEST_SKIP() << "python3-vobject missing";
    const char* script = R"(import vobject, sys
c = vobject.readOne(open(sys.argv[1], 'rb').read().decode('cp1252'))
print(c.n.value.family + '|' + c.n.value.given)
print(c.org.value[0])
a = c.adr.value
print(a.street + '|' + a.city + '|' + a.code + '|' + a.country)
print(c.note.value.replace('\r\n', '<CRLF>').replace('\n', '<LF>').replace('\r', '<CR>'))
)";
    const QStringList lines = pythonOutput(python, script, vcf).split('\n');
    // The reader removes the backslash before the semicolon, so family and given name arrive as
    // two whole parts.
    EXPECT_EQ(lines.value(0), "O'Neil; Jr.|Ann Marie") << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(1), "Firma; Abt. 3 Lager");
    EXPECT_EQ(lines.value(2), u"Hauptstraße 1 Hinterhaus; 2. OG|Köln|50667|Deutschland"_s);
    // The script names each break separately, and all three kinds come back from the
    // quoted-printable note unchanged.
    EXPECT_EQ(lines.value(3), "erste<LF>zweite<CR>dritte<CRLF>vierte");
}

// Ties the shipped template to the code in both directions: it must equal, byte for byte, what
// CreateAddressSheet writes, and an export based on it must run without a log entry and read back
// completely.
TEST_F(AddressExport, DefaultWorkbookComesFromTheShippedTemplateWithoutALogLine)
{
    const QString designs = QStringLiteral(MOX_INSTALL_DIR) + u"/Designs"_s;
    const QString shipped = designs + u"/StdMoxDeskAddressSheet.xls"_s;
    ASSERT_TRUE(QFileInfo::exists(shipped));
    // The template is what our own writer makes of the sheet, so it stays in step with the columns.
    const QString fresh = out.path() + u"/frisch.xls"_s;
    // The comparison needs a writer that gives the same bytes on each run. A change to the columns
    // or to the writer makes it fail until the shipped file is produced anew.
    ASSERT_OK(CreateAddressSheet(fresh));
    EXPECT_EQ(bytesOf(shipped), bytesOf(fresh)) << "regenerate data/Designs/StdMoxDeskAddressSheet.xls";

    // The design set as the start-up loads it: Standard.ini names the template.
    ctx.settings.DesignPath = designs;
    // The test does not run the start-up but sets the option by hand below. This check makes sure
    // that the name set there is the one Standard.ini really gives.
    ASSERT_TRUE(bytesOf(designs + u"/Standard.ini"_s).contains("[ExcelAddrSheet]\r\nform=StdMoxDeskAddressSheet.xls"));
    ctx.options.mailArchive.templates.ExcelAddressSheet = u"StdMoxDeskAddressSheet.xls"_s;
    RecordingErrorLog log;
    exportTo(AddrExportFormat::Workbook);
    EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
    DvArchive target = book("Zurueck");
    EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u"/Adressbuch.xls"_s), 2);
    EXPECT_EQ(bytesOf(shipped), bytesOf(fresh)) << "the export copies the template, never changes it";
}

// A note of 40000 characters exceeds the 32767 an Excel cell can hold. The card must be missing as
// a whole rather than appear with its note cut, while the other two are still written.
TEST_F(AddressExport, ACardNoWorkbookCellCanHoldIsLeftOutWholeAndLogged)
{
    AddrRecord lang;
    lang[0] = "lang";
    ASSERT_NO_FATAL_FAILURE(addCard(source, lang, QString(40000, u'x')));
    ctx.settings.DesignPath = QStringLiteral(MOX_INSTALL_DIR) + u"/Designs"_s;
    ctx.options.mailArchive.templates.ExcelAddressSheet = u"StdMoxDeskAddressSheet.xls"_s;
    RecordingErrorLog log;
    exportTo(AddrExportFormat::Workbook);
    // Three cards were in the archive and two were written; the counter leaves out the one that
    // failed.
    EXPECT_EQ(ctx.op.OpAddressCount, 2);
    ASSERT_EQ(log.count(), 1) << subjectsOf(log).join(',').toStdString();
    // The entry's subject ends with the name of the card, so the user can find the one that is
    // missing.
    EXPECT_TRUE(log.entries[0].subject.endsWith(": lang")) << log.entries[0].subject.toStdString();
    EXPECT_EQ(log.entries[0].code.toInt(), ExcelError::CellTooLong);
    DvArchive target = book("Zurueck");
    EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u"/Adressbuch.xls"_s), 2) << "no half card";
}

// A has the sub-archives B and C, and C has D. A link leads from C back to A, another from A to
// Fremd, and a plain record in A names Daneben, which lies outside. The export must write A, B, C,
// D and Fremd once each, log the link back, and leave Daneben out.
TEST_F(AddressExport, WalkWritesFoldersAndStopsAtLinksIntoItsPath)
{
    DvArchive a = book("A");
    // The part in braces is the folder name and the part before it the display name. The export
    // names its folders after the display name, hence /A/B and not /A/b.
    DvArchive b = book("B{b}", a);
    DvArchive c = book("C{c}", a);
    DvArchive d = book("D{d}", c);
    DvArchive outside = book("Fremd");
    // One card per archive makes the number of cards equal to the number of archives written: 5.
    // Daneben gets a card too, so entering it by mistake would raise the count to 6.
    for (const DvArchive& x : {a, b, c, d, outside})
        ASSERT_NO_FATAL_FAILURE(addCard(x, rich));
    ASSERT_OK(DemoBuilder::addLink(ctx.session.DvSession, idOf(c), idOf(a), "Zurück"));
    ASSERT_OK(DemoBuilder::addLink(ctx.session.DvSession, idOf(a), idOf(outside), "Verweis"));
    // An archive beside A named in A's list without being a link is no sub-archive of A's folder.
    DvArchive beside = book("Daneben");
    ASSERT_NO_FATAL_FAILURE(addCard(beside, rich));
    ASSERT_NO_FATAL_FAILURE(addOutsideRecord(ctx.session.DvSession, idOf(a), idOf(beside), "Daneben"));
    {
        // Proves the precondition first: if Daneben were not listed, its absence from the export
        // would say nothing.
        auto subs = a.SubArchives();
        ASSERT_OK(subs);
        bool listed = false;
        for (int i = 0; i < subs->Count(); ++i)
            if (auto s = subs->Item(i); s && idOf(*s) == idOf(beside) && !s->IsLink())
                listed = true;
        ASSERT_TRUE(listed) << "the fixture needs the outside archive among A's sub-archives";
    }
    // The links and the record were added to these archives beforehand, so their state is
    // invalidated and the walk starts from what is stored.
    ctx.session.DvSession.Invalidate(idOf(a));
    ctx.session.DvSession.Invalidate(idOf(c));

    RecordingErrorLog log;
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    const QString x = out.path();
    // The linked archive appears as Fremd, under its own name and not under the link's name
    // "Verweis". Each archive's folder also gets a MoxDeskAddrArc.qvr descriptor; two of them are
    // checked here.
    for (const char* file : {"/A/Adressbuch.csv", "/A/B/Adressbuch.csv", "/A/C/Adressbuch.csv", "/A/C/D/Adressbuch.csv",
                             "/A/Fremd/Adressbuch.csv", "/A/MoxDeskAddrArc.qvr", "/A/C/D/MoxDeskAddrArc.qvr"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(QFileInfo::exists(x + file));
    }
    // Comparing the whole list also shows that there is no folder Daneben and none for the link's
    // name.
    EXPECT_EQ(QDir(x + "/A").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"B", "C", "Fremd"}));
    EXPECT_FALSE(QFileInfo::exists(x + "/A/C/A")) << "a link to an ancestor is not entered";
    // Only the link back to A is logged. The outside record is passed over without an entry.
    ASSERT_EQ(log.count(), 1) << subjectsOf(log).join(',').toStdString();
    EXPECT_EQ(log.entries[0].text, AddrExportLinkCycle.toString());
    EXPECT_EQ(ctx.op.ProgressArchivesDone, 5);
    EXPECT_EQ(ctx.op.OpAddressCount, 5);
    // Element 0 of the descriptor is the display name, which lets an import restore it even if the
    // folder has to be called something else.
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, x + "/A/B"))[0].toString(),
              "B");

    // Overwrite off: the same export again gets numbered folders.
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, false, true);
    // Only the top folder collides and becomes A1. Inside it everything is new, so B keeps its
    // plain name.
    EXPECT_TRUE(QFileInfo::exists(x + "/A1/B/Adressbuch.csv"));
}

// Both siblings show the name "S" and differ only in their own folder names. With overwrite off
// the second is written to S1; with overwrite on both use S, and the later file replaces the
// earlier one.
TEST_F(AddressExport, SameNamedSiblingsShareAFolderOnlyWithOverwrite)
{
    DvArchive a = book("A");
    DvArchive s1 = book("S{s1}", a);
    DvArchive s2 = book("S{s2}", a);
    AddrRecord one, two;
    one[0] = "eins";
    two[0] = "zwei";
    ASSERT_NO_FATAL_FAILURE(addCard(s1, one));
    ASSERT_NO_FATAL_FAILURE(addCard(s2, two));
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, false, true);
    EXPECT_TRUE(bytesOf(out.path() + "/A/S/Adressbuch.csv").contains("\"eins\""));
    EXPECT_TRUE(bytesOf(out.path() + "/A/S1/Adressbuch.csv").contains("\"zwei\""));

    // Without this the S1 of the first export would still be there and the last check would fail.
    // removeRecursively also deletes the folder itself, so it is made again.
    QDir(out.path()).removeRecursively();
    QDir().mkpath(out.path());
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    EXPECT_TRUE(bytesOf(out.path() + "/A/S/Adressbuch.csv").contains("\"zwei\""));
    EXPECT_FALSE(QFileInfo::exists(out.path() + "/A/S1"));
}

// With overwrite off, a second CSV export is added to the existing file without a second header:
// "anna" stands there twice, the header once. Overwrite on brings it back to one. vCards ignore
// the switch and get a number instead.
TEST_F(AddressExport, AppendingKeepsOneHeaderAndVCardsNeverReplaceFiles)
{
    exportTo(AddrExportFormat::Csv, false);
    exportTo(AddrExportFormat::Csv, false);
    const QByteArray csv = bytesOf(out.path() + "/Adressbuch.csv");
    EXPECT_EQ(csv.count("\"Anzeigename\""), 1);
    EXPECT_EQ(csv.count("\"anna\""), 2);
    exportTo(AddrExportFormat::Csv, true);
    EXPECT_EQ(bytesOf(out.path() + "/Adressbuch.csv").count("\"anna\""), 1);

    // Overwrite is on for both runs, yet the second one writes anna1.vcf beside anna.vcf.
    exportTo(AddrExportFormat::VCard, true);
    exportTo(AddrExportFormat::VCard, true);
    const QStringList cards = QDir(out.path()).entryList({"anna*.vcf"}, QDir::Files, QDir::Name);
    EXPECT_EQ(cards, QStringList({"anna.vcf", "anna1.vcf"}));
}

// Uses the real log file instead of a RecordingErrorLog, because the point is when the file is
// deleted: once before the walk. Deleting it for each archive would lose A's failure as soon as B
// is exported.
TEST_F(AddressExport, ClearedLogKeepsTheFailuresOfEveryArchive)
{
    ctx.settings.ClearErrorLog = true;
    WriteErrorLog("alt", 1, "vorher", 0);
    ASSERT_TRUE(ErrorLogExists());
    DvArchive a = book("A");
    DvArchive b = book("B{b}", a);
    ASSERT_NO_FATAL_FAILURE(addCard(a, rich));
    ASSERT_NO_FATAL_FAILURE(addCard(b, rich));
    // The target of each archive is a folder, so neither file can be created.
    QDir().mkpath(out.path() + "/A/Adressbuch.csv");
    QDir().mkpath(out.path() + "/A/B/Adressbuch.csv");
    // One answer for each archive that fails. ui.done() below confirms that both message boxes
    // really came up.
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Adressenexport").answerMsgBox(VbMsg::OK, "Fehler beim Adressenexport");
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    const QString log = ReadErrorLog().value_or(QString());
    EXPECT_FALSE(log.contains("vorher")) << "deleted once, before the walk";
    EXPECT_TRUE(log.contains(out.path() + "/A/Adressbuch.csv")) << log.toStdString();
    EXPECT_TRUE(log.contains(out.path() + "/A/B/Adressbuch.csv")) << log.toStdString();
    EXPECT_EQ(ctx.op.OpAddressCount, 0);
}

// A card can vanish between the listing of an archive and the writing of its file. The hook runs
// in that gap and deletes "anna"; the export has to log her and go on with the other card.
TEST_F(AddressExport, CardGoneBeforeWritingIsLoggedAndSkipped)
{
    AddrExportHooks hooks;
    hooks.afterListing = [this](const QString&) {
        auto items = source.Items(DvFilter::AddressesOnly);
        ASSERT_OK(items);
        for (int i = 0; i < items->Count(); ++i)
            if (auto it = items->Item(i); it && it->Subject().value_or("") == "anna")
                ASSERT_OK(it->Delete());
    };
    RecordingErrorLog log;
    // Calls the export of a single archive directly, since this is the entry that takes the hooks.
    ExportAddressArchive(ctx, idOf(source), out.path(), AddrExportFormat::Csv, true, false, hooks);
    const QByteArray csv = bytesOf(out.path() + "/Adressbuch.csv");
    // One line end for the header and one for the remaining card, so the missing card leaves no
    // empty line.
    EXPECT_EQ(csv.count("\r\n"), 2) << csv.toStdString();
    EXPECT_FALSE(csv.contains("anna"));
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(ctx.op.OpAddressCount, 1);
}

// A plain file named A blocks the folder for the archive. Falling back to the parent folder would
// mix its cards with other files there, so neither A nor its sub-archive B may write anything.
TEST_F(AddressExport, ArchiveWithoutItsOwnFolderWritesNothingIntoTheParent)
{
    DvArchive a = book("A");
    DvArchive b = book("B{b}", a);
    ASSERT_NO_FATAL_FAILURE(addCard(a, rich));
    ASSERT_NO_FATAL_FAILURE(addCard(b, rich));
    writeBytes(out.path() + "/A", "a file where the folder should go");
    RecordingErrorLog log;
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    // Hidden entries are listed as well, so a temporary file left behind would be noticed too.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"A"}));
    EXPECT_EQ(bytesOf(out.path() + "/A"), "a file where the folder should go");
    // One entry for the folder that could not be made, and no second one for B below it.
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(ctx.op.OpAddressCount, 0);
}

// The entry names the folder and carries code 76 with its text "Pfad nicht gefunden", followed by
// the system's reason, here the one for EACCES.
TEST_F(AddressExport, AFolderThatCannotBeMadeIsLoggedWithItsCause)
{
    DvArchive a = book("A");
    ASSERT_NO_FATAL_FAILURE(addCard(a, rich));
    RecordingErrorLog log;
    {
        // Root is refused nothing by the bits; the seam stands in for an export folder without rights.
        const FileIo::FaultScope faults({.makeFolderFailsWith = EACCES});
        // The inner block ends the simulated failure before the checks, so they work on the file
        // system as it is.
        ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    }
    ASSERT_EQ(log.count(), 1) << subjectsOf(log).join(',').toStdString();
    EXPECT_EQ(log.entries[0].subject, out.path() + "/A");
    EXPECT_EQ(log.entries[0].code.toInt(), 76);
    EXPECT_EQ(log.entries[0].text, "Pfad nicht gefunden: Zugriff verweigert");
    EXPECT_FALSE(QFileInfo::exists(out.path() + "/A"));
    EXPECT_EQ(ctx.op.OpAddressCount, 0);
}

TEST_F(AddressExport, AMarkThatCannotBeWrittenIsLoggedAndTheBookStillWritten)
{
    DvArchive a = book("A");
    ASSERT_NO_FATAL_FAILURE(addCard(a, rich));
    // A folder in the place of the descriptor file makes writing it fail. Overwrite is on below,
    // so the existing folder A is used rather than an A1.
    QDir().mkpath(out.path() + "/A/MoxDeskAddrArc.qvr");
    RecordingErrorLog log;
    ExportAddressBooks(ctx, idOf(a), AddrExportFormat::Csv, true, true);
    ASSERT_EQ(log.count(), 1) << subjectsOf(log).join(',').toStdString();
    EXPECT_EQ(log.entries[0].subject, out.path() + "/A/MoxDeskAddrArc.qvr");
    // The search text stops before the "ß", which the file holds as one Windows-1252 byte and a
    // UTF-8 literal here would hold as two.
    EXPECT_TRUE(bytesOf(out.path() + "/A/Adressbuch.csv").contains("Hauptstr"));
    EXPECT_EQ(ctx.op.OpAddressCount, 1);
}

// An archive without cards still gets its folder and descriptor, so it exists again after an
// import, but no CSV file with a mere header.
TEST_F(AddressExport, EmptyArchiveGetsItsFolderButNoFile)
{
    DvArchive empty = book("Leer");
    ExportAddressBooks(ctx, idOf(empty), AddrExportFormat::Csv, true, true);
    EXPECT_TRUE(QFileInfo::exists(out.path() + "/Leer/MoxDeskAddrArc.qvr"));
    EXPECT_FALSE(QFileInfo::exists(out.path() + "/Leer/Adressbuch.csv"));
    // Counting is independent of the export before it: the profile now shows the source's two
    // cards and one archive.
    CountAddressEntries(ctx, idOf(source));
    EXPECT_EQ(ctx.op.ReportProfile.Messages, 2);
    EXPECT_EQ(ctx.op.ReportProfile.Archives, 1);
}

// ---- import ---------------------------------------------------------------------------------

class AddressImport : public AddrFixture
{
protected:
    // The caller passes finished lines with their quotes; missing columns at the end are allowed,
    // so "\"eins\"" is a whole card. The name may contain folders, which must exist already.
    QString csvWith(const QString& name, const QStringList& lines)
    {
        const QString path = out.path() + u'/' + name;
        QByteArray bytes = Cp1252::encode(AddrCsvHeaderLine(";")) + "\r\n";
        for (const QString& l : lines)
            bytes += Cp1252::encode(l) + "\r\n";
        writeBytes(path, bytes);
        return path;
    }
};

// The import turns the folders of a tree into sub-archives of the target. "named" has a
// descriptor, "plain" has none and takes its folder name, and "evil" has one whose directory name
// points out of the target. All must end up below the target.
TEST_F(AddressImport, TreeBecomesSubArchivesAndDescriptorsCannotLeaveTheTarget)
{
    const QString tree = out.path() + "/tree";
    QDir().mkpath(tree + "/named");
    QDir().mkpath(tree + "/plain");
    QDir().mkpath(tree + "/evil");
    csvWith("tree/Adressbuch.csv", {"\"oben\""});
    csvWith("tree/named/Adressbuch.csv", {"\"benannt\""});
    csvWith("tree/plain/Adressbuch.csv", {"\"ohne\""});
    csvWith("tree/evil/Adressbuch.csv", {"\"böse\""});
    MailArcDescriptorValues v;
    v.displayName = "Benannt";
    v.dirName = "nameddir";
    ASSERT_OK(
        WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, tree + "/named"), 4, v, true));
    v.displayName = "Böse";
    // v still has the directory name "nameddir", and that is the text the replacement looks for; a
    // different value there would leave the descriptor unchanged.
    QByteArray evil = MailArcDescriptorText(4, v);
    evil.replace("ArchiveDirName=nameddir", "ArchiveDirName=../../victim");
    writeBytes(tree + "/evil/MoxDeskAddrArc.qvr", evil);

    DvArchive target = book("Ziel");
    const QString targetDir = idOf(target);
    RecordingErrorLog log;
    ImportAddressBook(ctx, targetDir, tree, true, true);
    EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
    // The target itself receives only the card of the tree's top folder; the others go to the
    // sub-archives.
    EXPECT_EQ(cardsOf(target).size(), 1);
    EXPECT_TRUE(QFileInfo(targetDir + "/nameddir").isDir()) << "D{R} puts the archive into R";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(targetDir).dir().absolutePath() + "/../victim"));
    EXPECT_FALSE(QFileInfo::exists(targetDir + "/../../victim"));

    auto subs = target.SubArchives();
    ASSERT_OK(subs);
    QStringList names;
    for (int i = 0; i < subs->Count(); ++i) {
        auto s = subs->Item(i);
        ASSERT_OK(s);
        names << s->DisplayName().value_or("?") + u':' + QString::number(cardsOf(*s).size());
        // Holds for every sub-archive, also the one whose descriptor asked for a place two levels
        // up.
        EXPECT_TRUE(IsBelowPath(idOf(*s), targetDir, false, false)) << idOf(*s).toStdString();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"Benannt:1", u"Böse:1"_s, "plain:1"}));
}

// Imports one tree twice into the same target. With CopyDblArcNames the second run fills the
// existing sub-archive, giving 1 archive with 2 cards; without it a second archive appears, giving
// 2 archives and 1 card in the first.
TEST_F(AddressImport, SameTreeTwiceRefillsOnlyWithTheNameOption)
{
    const QString tree = out.path() + "/tree";
    QDir().mkpath(tree + "/sub");
    csvWith("tree/sub/Adressbuch.csv", {"\"karte\""});
    MailArcDescriptorValues v;
    v.displayName = "Sub";
    v.dirName = "sub";
    ASSERT_OK(
        WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, tree + "/sub"), 4, v, true));
    for (bool dblNames : {true, false}) {
        SCOPED_TRACE(dblNames);
        ctx.options.copyMove.CopyDblArcNames = dblNames;
        DvArchive target = book(dblNames ? "Mit" : "Ohne");
        ImportAddressBook(ctx, idOf(target), tree, true, true);
        ImportAddressBook(ctx, idOf(target), tree, true, true);
        auto subs = target.SubArchives();
        ASSERT_OK(subs);
        EXPECT_EQ(subs->Count(), dblNames ? 1 : 2);
        auto first = subs->Item(0);
        ASSERT_OK(first);
        EXPECT_EQ(cardsOf(*first).size(), dblNames ? 2 : 1);
    }
}

// The hook lets the second of three creations fail, so "eins" and "drei" arrive. The return value
// counts cards stored, not lines read, and the entry's subject is the file.
TEST_F(AddressImport, OneFailingCardIsLoggedAndTheOthersArrive)
{
    const QString file = csvWith("a.csv", {"\"eins\"", "\"zwei\"", "\"drei\""});
    DvArchive target = book("Ziel");
    int calls = 0;
    AddrImportHooks hooks;
    hooks.createItem = [&calls](const DvArchive& a) -> DvResult<DvItem> {
        if (++calls == 2)
            return fail(DvErr::WriteFailed, "Schreibfehler");
        return a.CreateItem(DvKind::Address);
    };
    RecordingErrorLog log;
    EXPECT_EQ(ImportAddressFile(ctx, idOf(target), file, hooks), 2);
    EXPECT_EQ(cardsOf(target).size(), 2);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, file);
}

// Runs a single file and a folder, each with working and with failing syncs. When the import
// returns without an entry, its cards must survive a loss of power; when a sync fails, one entry
// must say so.
TEST_F(AddressImport, CardsAreDurableOnReturnAndAFailedSyncIsLoggedOnce)
{
    const QString tree = out.path() + "/sync";
    QDir().mkpath(tree);
    csvWith("sync/a.csv", {"\"eins\"", "\"zwei\""});
    csvWith("sync/b.csv", {"\"drei\""});
    struct Case
    {
        const char* name;
        bool isFolder;
        bool syncFails;
    };
    const Case cases[] = {
        {"file", false, false},
        {"file, sync fails", false, true},
        {"folder", true, false},
        {"folder, sync fails", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvArchive target = book(u"Ziel "_s + QString::fromLatin1(c.name));
        const QString path = c.isFolder ? tree : tree + "/a.csv";
        // Each case has its own record of writes, so one restore cannot bring back the state of
        // another case.
        const QString powerLog = out.path() + "/stromausfall " + QString::fromLatin1(c.name);
        RecordingErrorLog log;
        {
            // flushFailsWith 0 means no failure; EIO makes the sync fail. The inner block closes
            // the scope, and with it the recording, before the log is checked and the power loss
            // is played back.
            const FileIo::FaultScope faults({.flushFailsWith = c.syncFails ? EIO : 0, .powerLossLog = powerLog});
            ImportAddressBook(ctx, idOf(target), path, c.isFolder, true);
        }
        // One line for the whole import, with what the user picked as subject; none for its files.
        ASSERT_EQ(log.count(), c.syncFails ? 1 : 0) << subjectsOf(log).join(',').toStdString();
        if (c.syncFails) {
            EXPECT_EQ(log.entries[0].subject, path);
            // After a failed sync nothing is promised about the cards, so their number is not
            // checked.
            continue;
        }
        // What the power takes is only what no sync covered: every card survives it.
        ASSERT_OK(FileIo::PowerLoss::restore(powerLog));
        // The folder holds two files with 2 and 1 cards, the single file has 2.
        EXPECT_EQ(cardsOf(target).size(), c.isFolder ? 3 : 2);
    }
}

// Feeds damaged, cut, empty and wrongly encoded files to the import. Refused files give one entry
// and no card; text files that merely end early give what they hold. A card stored beforehand must
// still be there at the end.
TEST_F(AddressImport, BadFilesAreRefusedWithOneEntryAndTouchNothing)
{
    DvArchive target = book("Ziel");
    AddrRecord keep;
    keep[0] = "bleibt";
    ASSERT_NO_FATAL_FAILURE(addCard(target, keep));
    // A real workbook to cut and to damage.
    DvArchive src = book("Quelle");
    ASSERT_NO_FATAL_FAILURE(addCard(src, richCard()));
    ExportAddressBooks(ctx, idOf(src), AddrExportFormat::Workbook, true, false);
    const QByteArray xls = bytesOf(out.path() + "/Adressbuch.xls");
    ASSERT_GT(xls.size(), 1024);
    QByteArray mutated = xls;
    // Changes bytes 0, 7, 14 up to 511, which damages the start of the workbook while its length
    // stays right. The size check above keeps the index within the data.
    for (qsizetype i = 0; i < 512; i += 7)
        mutated[i] = char(mutated[i] ^ 0x5A);

    // cards is the expected return value and entries the expected number of log lines. Without
    // says the text is not checked, since every string contains the empty one.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int cards;
        int entries;
        const char* says = ""; // in the entry's text
    };
    // Byte strings with NULs are given a length, because a plain literal would end at its first
    // NUL. In binary.csv the quoted header has 13 bytes, its line end 2, the quoted a 3 and the
    // NULs 2: the 20 ends right after them. The first line of a text file counts as header, so
    // truncated.csv yields two cards, "eins" and the cut "zw", and header.csv yields none.
    const Case cases[] = {
        {"binary.csv", QByteArray("\"Anzeigename\"\r\n\"a\"\0\0\"b\"\r\n", 20), 0, 1},
        {"binary.nab", QByteArray(":::TAGMAP:::x\r\n\"U\",\"a\0\"\r\n", 26), 0, 1},
        {"truncated.xls", xls.left(xls.size() / 2), 0, 1},
        {"mutated.xls", mutated, 0, 1},
        {"empty.xls", QByteArray(), 0, 1},
        {"header.csv", Cp1252::encode(AddrCsvHeaderLine(";")), 0, 0},
        {"empty.csv", QByteArray(), 0, 0},
        // A cut text file gives what it holds, the cut line too.
        {"truncated.csv", "h\r\n\"eins\";\"x\"\r\n\"zw", 2, 0},
        {"truncated.nab", NabTagMapLine().toLatin1() + "\r\n\"U\",\"a\",,,\",\",\",\",\",\",,,,,,,,,,,,,,,,\"kommentar",
         1, 0},
        {"huge.csv", "h\r\n\"" + QByteArray(2 << 20, 'x') + "\"", 1, 0},
        {"card.vcf", "BEGIN:VCARD\r\nFN:x\r\n", 0, 1, "END:VCARD fehlt"},
        // A byte-order mark names the encoding; text that does not decode in it is refused, as are NULs.
        {"bad-utf8.csv", "\xEF\xBB\xBFh\r\n\"a\xFF\"\r\n", 0, 1, "UTF-8"},
        {"odd-utf16.csv", QByteArray("\xFF\xFEh\0\r\0\n\0\"", 9), 0, 1, "UTF-16LE"},
        {"lone-surrogate-utf16.csv", QByteArray("\xFE\xFF\0h\0\r\0\n\xD8\x00\0a", 12), 0, 1, "UTF-16BE"},
        {"nul-utf16.csv", QByteArray("\xFF\xFEh\0\r\0\n\0a\0\0\0", 12), 0, 1, "Binärdaten"},
        // UTF-32 code units are code points: two surrogate units are no character, not even as a pair.
        {"surrogates-utf32le.csv", QByteArray("\xFF\xFE\0\0h\0\0\0\n\0\0\0\x3D\xD8\0\0\0\xDE\0\0", 20), 0, 1,
         "UTF-32LE"},
        {"surrogates-utf32be.nab", QByteArray("\0\0\xFE\xFF\0\0\0h\0\0\0\n\0\0\xD8\x3D\0\0\xDE\0", 20), 0, 1,
         "UTF-32BE"},
        {"beyond-unicode-utf32le.csv", QByteArray("\xFF\xFE\0\0h\0\0\0\n\0\0\0\0\0\x11\0", 16), 0, 1, "UTF-32LE"},
        {"bom-only.csv", "\xEF\xBB\xBF", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out.path() + u'/' + c.name;
        writeBytes(path, c.bytes);
        RecordingErrorLog log;
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), path), c.cards);
        EXPECT_EQ(log.count(), c.entries) << subjectsOf(log).join(',').toStdString();
        for (const auto& e : log.entries) {
            // Compares only the beginning, so a subject may add something after the path.
            EXPECT_TRUE(e.subject.startsWith(path)) << e.subject.toStdString();
            EXPECT_TRUE(e.text.contains(QString::fromUtf8(c.says))) << e.text.toStdString();
        }
        // Removes the file so that each case leaves the folder as it found it.
        QFile::remove(path);
    }
    const QList<AddrRecord> cards = cardsOf(target);
    EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [](const AddrRecord& r) { return r[0] == "bleibt"; }));
}

// Lets Python write the same rows in 2 quoting styles, 3 separators, 2 line ends and 4 encodings,
// and expects the same two cards from each of the 48 files.
TEST_F(AddressImport, CsvOfEveryPythonDialectImportsAsWritten)
{
    const QString python = pythonWith("csv");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    // What other CSV writers quote and double, in every field the import reads.
    AddrRecord full;
    // One value per column, in column order. Quotes at the start, alone and in the middle,
    // separators, tabs, blanks at the edges and mixed line breaks must all come back unchanged.
    const char* values[26] = {"Firma \"Alpha\" GmbH",
                              "+49 30 1",
                              "Müller; Meier, Schulz",
                              "Hans\tPeter",
                              "\"zitiert\" am Anfang",
                              "\"",
                              " Dr. ",
                              "05.03.1970",
                              "Söhne & Co. €",
                              "Hauptstraße 1\nHinterhaus",
                              "10115",
                              "Berlin",
                              "Deutschland",
                              "",
                              "http://example.invalid/?a=1&b=2",
                              "030 2",
                              "030 3",
                              "0171 4",
                              "030 5",
                              "hans@example.invalid",
                              "42",
                              "",
                              "Zeile 1\r\nZeile 2\n\"Ende\"",
                              "1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,1",
                              "",
                              "3"};
    for (int i = 0; i < 26; ++i)
        full[i] = QString::fromUtf8(values[i]);
    QJsonArray rows{QJsonArray::fromStringList(AddrMapiTags())};
    rows.append(QJsonArray::fromStringList(QStringList(full.begin(), full.end())));
    // A row with three fields: the import has to leave the other 23 empty instead of refusing the
    // card.
    rows.append(QJsonArray{"Kurz", "", "Nachname"});
    // The values go to the script as a JSON file, which keeps breaks, tabs and quotes exact
    // without any escaping on a command line.
    const QString spec = out.path() + "/rows.json";
    writeBytes(spec, QJsonDocument(rows).toJson());
    // newline='' stops Python from translating the chosen line ends. Its utf-8-sig and utf-16
    // codecs write a byte-order mark themselves, while utf-16-be does not, so there the script
    // writes one first. Each file name lists the settings, and the test reads the separator from
    // it.
    const char* script = R"(import csv, json, os, sys
rows = json.load(open(sys.argv[1], encoding='utf-8'))
folder = os.path.dirname(sys.argv[1])
for qname, quoting in (('minimal', csv.QUOTE_MINIMAL), ('all', csv.QUOTE_ALL)):
    for dname, delim in (('semicolon', ';'), ('comma', ','), ('tab', '\t')):
        for tname, term in (('crlf', '\r\n'), ('lf', '\n')):
            for enc in ('cp1252', 'utf-8-sig', 'utf-16', 'utf-16-be'):
                name = '-'.join((qname, dname, tname, enc)) + '.csv'
                with open(os.path.join(folder, name), 'w', newline='', encoding=enc) as f:
                    if enc == 'utf-16-be':
                        f.write('\ufeff')
                    csv.writer(f, delimiter=delim, quoting=quoting, lineterminator=term).writerows(rows)
                print(name)
)";
    const QStringList files = pythonOutput(python, script, spec).split('\n');
    ASSERT_EQ(files.size(), 48) << files.join('\n').toStdString();

    AddrRecord shortRow;
    shortRow[AddrField::DisplayName] = "Kurz";
    shortRow[AddrField::LastName] = "Nachname";
    QList<AddrRecord> expected{full, shortRow};
    // These two columns are stored in a normal form, so the expectation takes it on: an empty
    // category becomes the full bit string and an empty PDA category becomes "0", while "3" stays
    // "3".
    for (AddrRecord& r : expected) {
        r[AddrField::Category] = FlagsToBitString(BitStringToFlags(r[AddrField::Category]));
        r[AddrField::PDACategory] = QString::number(r[AddrField::PDACategory].toInt());
    }
    // Puts the expected cards in the order by name in which the stored ones are read back.
    std::sort(expected.begin(), expected.end(), [](const AddrRecord& a, const AddrRecord& b) { return a[0] < b[0]; });
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // The separator comes from the option, so it is set to match each file before the import.
        ctx.options.addressBook.AddrCsvSeparator = file.contains(u"-tab-")     ? u"\t"_s
                                                   : file.contains(u"-comma-") ? u","_s
                                                                               : u";"_s;
        DvArchive target = book(QString(file).remove(u".csv"_s));
        RecordingErrorLog log;
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u'/' + file), 2);
        EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
        const QList<AddrRecord> back = storedCardsOf(target);
        ASSERT_EQ(back.size(), 2);
        for (int i = 0; i < 2; ++i)
            for (int f = 0; f < 26; ++f)
                EXPECT_EQ(back[i][f], expected[i][f]) << "card " << i << " field " << AddrMapiTags()[f].toStdString();
    }
}

// Reads two prepared files, one in UTF-8 with semicolons and one with tabs. They hold Polish and
// Greek letters that Windows-1252 lacks, and cells with line breaks and quotes, so a detour
// through that code page or a split at a break would show.
TEST_F(AddressImport, SpreadsheetExportsImportInTheirEncoding)
{
    struct Case
    {
        const char* file;
        const char* separator;
        // Display name, last name, street, city, comment of each card, by display name.
        QList<QStringList> cards;
    };
    const Case cases[] = {
        {"tabellen-utf8.csv",
         ";",
         {{"Firma \"Alpha\" GmbH", "Müller", "Hauptstraße 1\nHinterhaus", "Berlin",
           "Erste Zeile\nzweite; mit \"Zitat\""},
          {"Łódź Büro", "Nowak", "ul. Piotrkowska 1", "Łódź", ""}}},
        {"unicode-text.csv",
         "\t",
         {{"Firma \"Beta\"", "Schulz\tKG", "Ring 2\nAufgang B", "Hamburg", "Sagt \"Moin\""},
          {"Ελλάδα €", "", "", "Αθήνα", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ctx.options.addressBook.AddrCsvSeparator = QString::fromUtf8(c.separator);
        DvArchive target = book(QString::fromUtf8(c.file).remove(u".csv"_s));
        RecordingErrorLog log;
        const QString file = QStringLiteral(MOX_TEST_FIXTURES "/addressbook/") + QString::fromUtf8(c.file);
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), file), c.cards.size());
        EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
        QList<QStringList> got;
        for (const AddrRecord& r : storedCardsOf(target))
            got << QStringList{r[AddrField::DisplayName], r[AddrField::LastName], r[AddrField::Street],
                               r[AddrField::City], r[AddrField::Notes]};
        EXPECT_EQ(got, c.cards);
    }
}

// Without a mark the bytes decide. "ü" is C3 BC in UTF-8 but the single byte FC in Windows-1252,
// and FC never occurs in UTF-8, so the two can be told apart. Pure ASCII reads the same both ways,
// and a mark must not end up in the text.
TEST_F(AddressImport, UnmarkedCsvIsUtf8WhenItReadsSoAndWindows1252Otherwise)
{
    // The header as our export writes it, and one card: display name, fax, last name.
    const QString text = AddrCsvHeaderLine(";") + u"\r\n\"Jörg Müller\";;\"Müller\"\r\n"_s;
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString displayName;
        QString lastName;
    };
    const Case cases[] = {
        // A spreadsheet on Linux saves so by default.
        {"UTF-8 without a mark", text.toUtf8(), u"Jörg Müller"_s, u"Müller"_s},
        {"Windows-1252", Cp1252::encode(text), u"Jörg Müller"_s, u"Müller"_s},
        {"ASCII", "Name;Fax;Nachname\r\n\"Joerg Mueller\";;\"Mueller\"\r\n", u"Joerg Mueller"_s, u"Mueller"_s},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8(), u"Jörg Müller"_s, u"Müller"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = out.path() + u'/' + QString::fromLatin1(c.what) + u".csv"_s;
        writeBytes(path, c.bytes);
        DvArchive target = book(QString::fromLatin1(c.what));
        RecordingErrorLog log;
        EXPECT_EQ(ImportAddressFile(ctx, idOf(target), path), 1);
        EXPECT_EQ(log.count(), 0) << subjectsOf(log).join(',').toStdString();
        const QList<AddrRecord> back = storedCardsOf(target);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0][AddrField::DisplayName], c.displayName);
        EXPECT_EQ(back[0][AddrField::LastName], c.lastName);
    }
}

// One foreign line must not change how the rest is read: if the whole file fell back to
// Windows-1252, "Jörg" would turn into "JÃ¶rg". Only the lines that are no UTF-8 are read that
// way, and a single entry names them.
TEST_F(AddressImport, OneCardFromAnotherProgramLeavesTheUtf8CardsAsWrittenAndIsNamed)
{
    // Three cards in UTF-8, then a fourth line that is no UTF-8: a card appended in Windows-1252, or a
    // "Müller" a tool with a byte limit cut after the first byte of its "ü".
    const QStringList names{u"Jörg Müller"_s, u"Zoë Ñúñez"_s, u"Łukasz"_s};
    QByteArray csv = AddrCsvHeaderLine(";").toUtf8() + "\r\n";
    QByteArray nab = NabTagMapLine().toUtf8() + "\r\n";
    for (const QString& n : names) {
        csv += "\"" + n.toUtf8() + "\"\r\n";
        nab += "\"U\",\"" + n.toUtf8() + "\"\r\n";
    }
    struct Case
    {
        const char* file;
        QByteArray bytes;
        QString fourth;
        const char* lines; ///< the warning names these lines
    };
    const Case cases[] = {
        {"angehaengt.csv", csv + "\"Wei\xDF\"\r\n", u"Weiß"_s, "Zeile 5 "},
        {"abgeschnitten.csv", csv + "\"M\xC3\";;\"M\xC3\"\r\n", u"MÃ"_s, "Zeile 5 "},
        {"angehaengt.nab", nab + "\"U\",\"Wei\xDF\"\r\n", u"Weiß"_s, "Zeile 5 "},
        {"zweimal.csv",
         csv
             + "\"Wei\xDF\"\r\n\"x\"\r\n\"Stra\xDF"
               "e\"\r\n",
         u"Weiß"_s, "Zeilen 5, 7 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = out.path() + u'/' + QString::fromLatin1(c.file);
        writeBytes(path, c.bytes);
        DvArchive target = book(QString::fromLatin1(c.file).replace(u'.', u'_'));
        RecordingErrorLog log;
        const int made = ImportAddressFile(ctx, idOf(target), path);
        // The cases with one foreign line make 4 cards, the last one 6, so only the lower bound is
        // common to all.
        EXPECT_GE(made, 4);
        QStringList back;
        for (const AddrRecord& r : storedCardsOf(target))
            back << r[AddrField::DisplayName];
        for (const QString& n : names)
            EXPECT_TRUE(back.contains(n)) << n.toStdString() << " in " << back.join(u'|').toStdString();
        EXPECT_TRUE(back.contains(c.fourth)) << back.join(u'|').toStdString();
        ASSERT_EQ(log.count(), 1) << "one entry names the lines read as Windows-1252";
        EXPECT_EQ(log.entries[0].subject, path);
        EXPECT_TRUE(log.entries[0].text.startsWith(QString::fromLatin1(c.lines))) << log.entries[0].text.toStdString();
        EXPECT_TRUE(log.entries[0].text.contains(u"Windows-1252"_s)) << log.entries[0].text.toStdString();
    }
}

// Takes the files the export writes, converts them to other encodings with their marks and expects
// the same card each time, for the CSV and the GroupWise format.
TEST_F(AddressImport, OwnFilesReadTheSameInEveryMarkedEncoding)
{
    DvArchive source = book("Quelle");
    ASSERT_NO_FATAL_FAILURE(addCard(source, richCard()));
    for (int format : {AddrExportFormat::Csv, AddrExportFormat::GroupWise})
        ExportAddressBooks(ctx, idOf(source), format, true, false);
    struct Encoding
    {
        const char* name;
        QByteArray mark;
        std::function<QByteArray(const QString&)> encode;
    };
    // The UTF-32LE mark begins with the two bytes that are the whole UTF-16LE mark, so a reader
    // has to try the longer one first. Windows-1252 has no mark and shows the file as exported.
    const Encoding encodings[] = {
        {"Windows-1252", {}, [](const QString& t) { return Cp1252::encode(t); }},
        {"UTF-8", "\xEF\xBB\xBF", [](const QString& t) { return t.toUtf8(); }},
        {"UTF-16LE", "\xFF\xFE", [](const QString& t) { return encoded(QStringEncoder::Utf16LE, t); }},
        {"UTF-16BE", "\xFE\xFF", [](const QString& t) { return encoded(QStringEncoder::Utf16BE, t); }},
        {"UTF-32LE", QByteArray("\xFF\xFE\0\0", 4),
         [](const QString& t) { return encoded(QStringEncoder::Utf32LE, t); }},
    };
    for (const char* file : {"Adressbuch.csv", "Adressbuch.nab"}) {
        // The export writes Windows-1252, so its bytes are decoded once and the text is then
        // encoded anew for each case.
        const QString text = Cp1252::decode(bytesOf(out.path() + u'/' + file));
        QList<AddrRecord> first;
        for (const Encoding& e : encodings) {
            SCOPED_TRACE(std::string(file) + " " + e.name);
            const QString path = out.path() + u"/marked-"_s + QString::fromLatin1(e.name) + u'-' + file;
            writeBytes(path, e.mark + e.encode(text));
            DvArchive target = book(u"Ziel "_s + QString::fromLatin1(e.name) + u' ' + file);
            RecordingErrorLog log;
            EXPECT_EQ(ImportAddressFile(ctx, idOf(target), path), 1);
            EXPECT_EQ(log.count(), 0);
            const QList<AddrRecord> back = cardsOf(target);
            ASSERT_EQ(back.size(), 1);
            EXPECT_EQ(back[0][AddrField::DisplayName], u"Müller, 'Hans'; GmbH"_s);
            // The result of the first encoding, the file as exported, becomes the reference for
            // the ones after it.
            if (first.isEmpty())
                first = back;
            EXPECT_EQ(back, first) << "the same card in every encoding";
        }
    }
}

// Only lines of type U become cards, in either case: "klein" counts, while the group line and the
// line with an empty type are passed over without stopping the import.
TEST_F(AddressImport, GroupWiseRecordTypesAndCutComments)
{
    const QString header = NabTagMapLine();
    const QString path = out.path() + "/k.nab";
    QByteArray bytes = Cp1252::encode(header) + "\r\n";
    bytes += "\"u\",\"klein\"\r\n";
    bytes += "\"G\",\"gruppe\"\r\n";
    bytes += ",\"leer\"\r\n";
    // An open quote that never closes is read as the line it is; the lines after it still count.
    bytes += "\"U\",\"offen\",\"nie zu\r\n";
    bytes += "\"U\",\"danach\"\r\n";
    writeBytes(path, bytes);
    DvArchive target = book("Ziel");
    RecordingErrorLog log;
    // Three of five lines count: "klein", "offen" and "danach".
    EXPECT_EQ(ImportAddressFile(ctx, idOf(target), path), 3);
    QStringList names;
    for (const AddrRecord& r : cardsOf(target))
        names << r[0];
    // The order is that of cardsOf, sorted by name, not the order of the lines in the file.
    EXPECT_EQ(names, QStringList({"danach", "klein", "offen"}));
}

} // namespace

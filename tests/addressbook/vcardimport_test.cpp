/*
 * Feeds vCard bytes to the importer and compares the resulting cards field by field with what they
 * should hold. Most tests go through VCardImport::import, which writes the bytes to a file,
 * imports it into an archive of its own and reads the stored cards back; the others call
 * ReadVCardFile directly to see the parser's own result, such as skipped cards and lines read in
 * another character set. The tests that watch the log create a RecordingErrorLog before importing,
 * since a wrongly silent or wrongly noisy import counts as a failure too. The inputs run from
 * files of other programs and the program's own export to malformed, mixed, truncated and randomly
 * damaged ones.
 */
#include "addressbook/addressexport.h"
#include "addressbook/addressimport.h"
#include "addressbook/vcardreader.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include "addrfixture.h"
#include "cpu_time.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

// The file is closed when f goes out of scope, so the bytes are on disk before the importer opens
// it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lets the test texts be written with plain \n. The text must not contain CR LF already, because
// its LF would be replaced again and give CR CR LF.
QByteArray crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

// One "subject | text" line per entry, for the failure messages of tests that expect a quiet log.
QString logText(const RecordingErrorLog& log)
{
    QStringList out;
    for (const auto& e : log.entries)
        out << e.subject + u" | "_s + e.text;
    return out.join(u'\n');
}

using Fields = QList<std::pair<int, QString>>;

/** The card has these fields, and every other one empty (the category word and PDA number as zero). */
void expectFields(const AddrRecord& r, const Fields& fields)
{
    // storedCardsOf writes the two numeric fields as text even when nothing was set, so they need
    // their zero form here while the other fields start empty. A category in the given list
    // overrides that zero.
    AddrRecord expected;
    expected[AddrField::Category] = FlagsToBitString(0);
    expected[AddrField::PDACategory] = u"0"_s;
    for (const auto& [field, value] : fields)
        expected[field] = value;
    // Going through all 26 fields catches a value that landed in the wrong place twice: missing
    // where it belongs and unexpected where it went. The checks are non-fatal, so one run shows
    // every differing field.
    for (int f = 0; f < 26; ++f)
        EXPECT_EQ(r[f], expected[f]) << "field " << AddrMapiTags()[f].toStdString();
}

class VCardImport : public AddrFixture
{
protected:
    /** Imports the file into a new archive (logging to whatever log is installed); its cards as stored, by display name. */
    QList<AddrRecord> import(const QString& name, const QByteArray& bytes, int* made = nullptr)
    {
        // The name serves both as the file name in the temporary directory and, with its dots
        // replaced, as the archive name: "apple.vcf" goes into the archive "apple_vcf". One test
        // that imports several files therefore gives each its own name.
        const QString path = out.path() + u'/' + name;
        writeBytes(path, bytes);
        DvArchive target = book(QString(name).replace(u'.', u'_'));
        // The importer's count and the cards read back are two separate witnesses, so callers that
        // pass made can notice a card that was counted but not stored.
        const int n = ImportAddressFile(ctx, idOf(target), path);
        if (made)
            *made = n;
        // The cards are read getter by getter here because notes and streets are compared with
        // their line breaks as stored.
        return storedCardsOf(target);
    }
};

// Files as address books write them: Thunderbird (4.0), Apple Contacts and Google Contacts (3.0),
// phones and Outlook (2.1 with quoted-printable), and Thunderbird's old lower-case 2.1.
TEST_F(VCardImport, FilesOfOtherAddressBooksReadWhole)
{
    struct Case
    {
        const char* file;
        // Some literals are split in the middle of a word because a hex escape takes in every hex
        // digit that follows: "\x9Fe" would be one escape, while "\x9F" "e" is the byte and the
        // letter e.
        QByteArray bytes;
        // Has to be listed in the order import returns, since the loop pairs the two lists by
        // index.
        QList<Fields> cards; // by display name
    };
    // Where several values compete, the preferred one wins: the address marked pref becomes EMail
    // although another comes first, which moves to EMail2. A fax goes to Fax, a home fax to Fax2,
    // and a telephone number without a type to the business number. A third e-mail, a second
    // mobile number or a second postal address has no field left and is appended to the notes.
    // Birthdays turn into day, month, year: 19700305 becomes 05.03.1970, and --1224, which has no
    // year, becomes 24.12.
    const QList<Case> cases = {
        {"thunderbird.vcf",
         crlf("BEGIN:VCARD\n"
              "VERSION:4.0\n"
              "EMAIL;PREF=1:joerg@example.invalid\n"
              "EMAIL:j.mueller@example.invalid\n"
              "FN:J\xC3\xB6rg M\xC3\xBCller\n"
              "N:M\xC3\xBCller;J\xC3\xB6rg;;Dr.;\n"
              "NICKNAME:J\xC3\xB6\n"
              "NOTE:Erste Zeile\\nzweite\\, mit Komma\\; und Semikolon \\\\ Ende\n"
              "ORG:M\xC3\xBCller & S\xC3\xB6hne;Vertrieb\n"
              "TITLE:Leiter\n"
              "TEL;TYPE=work;VALUE=TEXT:+49 30 1234\n"
              "TEL;TYPE=home;VALUE=TEXT:+49 30 5678\n"
              "TEL;TYPE=cell;VALUE=TEXT:+49 171 9999\n"
              "TEL;TYPE=fax;VALUE=TEXT:+49 30 1235\n"
              "TEL;TYPE=\"home,fax\";VALUE=TEXT:+49 30 5679\n"
              "TEL;VALUE=uri;TYPE=pager:tel:+49-30-9\n"
              "ADR;TYPE=work:;;Hauptstra\xC3\x9F"
              "e 1;Berlin;BE;10115;Deutschland\n"
              "URL;TYPE=work;VALUE=URL:https://example.invalid/a\n"
              "BDAY;VALUE=DATE:19700305\n"
              "UID:2f6c1c2e-5a1b-4d6e-9a8f-1b2c3d4e5f60\n"
              "END:VCARD\n"
              "BEGIN:VCARD\n"
              "VERSION:4.0\n"
              "FN:Zo\xC3\xAB \xC3\x91\xC3\xBA\xC3\xB1"
              "ez\n"
              "N:\xC3\x91\xC3\xBA\xC3\xB1"
              "ez;Zo\xC3\xAB;;;\n"
              "EMAIL;PREF=1:zoe@example.invalid\n"
              "BDAY:--1224\n"
              "END:VCARD\n"),
         {{{AddrField::DisplayName, u"Jörg Müller"_s},
           {AddrField::LastName, u"Müller"_s},
           {AddrField::FirstName, u"Jörg"_s},
           {AddrField::Salutation, u"Dr."_s},
           {AddrField::Notes, u"Erste Zeile\r\nzweite, mit Komma; und Semikolon \\ Ende"_s},
           {AddrField::Company, u"Müller & Söhne, Vertrieb"_s},
           {AddrField::Title, u"Leiter"_s},
           {AddrField::PhoneBusiness, u"+49 30 1234"_s},
           {AddrField::PhonePrivate, u"+49 30 5678"_s},
           {AddrField::PhoneMobile, u"+49 171 9999"_s},
           {AddrField::Fax, u"+49 30 1235"_s},
           {AddrField::Fax2, u"+49 30 5679"_s},
           {AddrField::SMS, u"+49-30-9"_s},
           {AddrField::Street, u"Hauptstraße 1"_s},
           {AddrField::City, u"Berlin"_s},
           {AddrField::State, u"BE"_s},
           {AddrField::ZipCode, u"10115"_s},
           {AddrField::Country, u"Deutschland"_s},
           {AddrField::WebSite, u"https://example.invalid/a"_s},
           {AddrField::Birthday, u"05.03.1970"_s},
           {AddrField::EMail, u"joerg@example.invalid"_s},
           {AddrField::EMail2, u"j.mueller@example.invalid"_s}},
          {{AddrField::DisplayName, u"Zoë Ñúñez"_s},
           {AddrField::LastName, u"Ñúñez"_s},
           {AddrField::FirstName, u"Zoë"_s},
           {AddrField::EMail, u"zoe@example.invalid"_s},
           {AddrField::Birthday, u"24.12."_s}}}},
        // Apple ends lines with LF here, groups properties ("item1.") and folds its photo.
        {"apple.vcf",
         "BEGIN:VCARD\n"
         "VERSION:3.0\n"
         "PRODID:-//Apple Inc.//macOS 14.0//EN\n"
         "N:\xC5\x81ukasiewicz;\xC5\x81ukasz;;;\n"
         "FN:\xC5\x81ukasz \xC5\x81ukasiewicz\n"
         "ORG:Firma GmbH;\n"
         "TITLE:Einkauf\n"
         "EMAIL;type=INTERNET;type=WORK:l.l@example.invalid\n"
         "EMAIL;type=INTERNET;type=HOME;type=pref:lukasz@example.invalid\n"
         "TEL;type=CELL;type=VOICE;type=pref:+48 600 100 200\n"
         "TEL;type=IPHONE;type=CELL;type=VOICE:+48 600 100 201\n"
         "TEL;type=HOME;type=FAX:+48 22 111\n"
         "item1.ADR;type=WORK:;;Aleja 3;Warszawa;;00-001;Polen\n"
         "item2.ADR;type=HOME;type=pref:;;ul. Piotrkowska 1\\nMieszkanie 2;\xC5\x81\xC3\xB3"
         "d\xC5\xBA;;90-001;Polen\n"
         "item2.X-ABADR:pl\n"
         "item3.URL;type=pref:https://example.invalid\n"
         "item3.X-ABLabel:_$!<HomePage>!$_\n"
         "BDAY;value=date:1985-04-12\n"
         "NOTE:Notiz mit Zeilen\\numbruch\n"
         "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0a\n"
         " HBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIyMjIy\n"
         "END:VCARD\n",
         {{{AddrField::DisplayName, u"Łukasz Łukasiewicz"_s},
           {AddrField::LastName, u"Łukasiewicz"_s},
           {AddrField::FirstName, u"Łukasz"_s},
           {AddrField::Company, u"Firma GmbH"_s},
           {AddrField::Title, u"Einkauf"_s},
           {AddrField::EMail, u"lukasz@example.invalid"_s},
           {AddrField::EMail2, u"l.l@example.invalid"_s},
           {AddrField::PhoneMobile, u"+48 600 100 200"_s},
           {AddrField::Fax2, u"+48 22 111"_s},
           {AddrField::Street, u"ul. Piotrkowska 1\r\nMieszkanie 2"_s},
           {AddrField::City, u"Łódź"_s},
           {AddrField::ZipCode, u"90-001"_s},
           {AddrField::Country, u"Polen"_s},
           {AddrField::WebSite, u"https://example.invalid"_s},
           {AddrField::Birthday, u"12.04.1985"_s},
           // What no field is left for stays with the card.
           {AddrField::Notes, u"Notiz mit Zeilen\r\numbruch\r\nTelefon (cell, iphone): +48 600 100 201\r\n"
                              u"Adresse (work): Aleja 3, 00-001 Warszawa, Polen"_s}}}},
        {"google.vcf",
         crlf("BEGIN:VCARD\n"
              "VERSION:3.0\n"
              "FN:Anna Schmidt\n"
              "N:Schmidt;Anna;;;\n"
              "EMAIL;TYPE=INTERNET;TYPE=HOME:anna@example.invalid\n"
              "EMAIL;TYPE=INTERNET:anna.s@example.invalid\n"
              "EMAIL;TYPE=INTERNET:dritte@example.invalid\n"
              "TEL;TYPE=CELL:+49 160 1\n"
              "TEL:+49 89 2\n"
              "ADR;TYPE=HOME:;;Marienplatz 1;M\xC3\xBCnchen;;80331;Deutschland\n"
              "ORG:ACME\n"
              "item1.URL:http\\://www.example.invalid\n"
              "item1.X-ABLabel:\n"
              "CATEGORIES:myContacts,Freunde\n"
              "BDAY:1990-01-31\n"
              "END:VCARD\n"
              "BEGIN:VCARD\n"
              "VERSION:3.0\n"
              "N:;;;;\n"
              "FN:\n"
              "ORG:Nur Firma\n"
              "END:VCARD\n"),
         {{{AddrField::DisplayName, u"Anna Schmidt"_s},
           {AddrField::LastName, u"Schmidt"_s},
           {AddrField::FirstName, u"Anna"_s},
           {AddrField::EMail, u"anna@example.invalid"_s},
           {AddrField::EMail2, u"anna.s@example.invalid"_s},
           {AddrField::PhoneMobile, u"+49 160 1"_s},
           {AddrField::PhoneBusiness, u"+49 89 2"_s},
           {AddrField::Street, u"Marienplatz 1"_s},
           {AddrField::City, u"München"_s},
           {AddrField::ZipCode, u"80331"_s},
           {AddrField::Country, u"Deutschland"_s},
           {AddrField::Company, u"ACME"_s},
           {AddrField::WebSite, u"http://www.example.invalid"_s},
           {AddrField::Birthday, u"31.01.1990"_s},
           {AddrField::Notes, u"E-Mail: dritte@example.invalid"_s}},
          // A card without a name goes by its company.
          {{AddrField::DisplayName, u"Nur Firma"_s}, {AddrField::Company, u"Nur Firma"_s}}}},
        // Quoted-printable in UTF-8 with soft line breaks, base64 a 2.1 writer did not indent.
        {"telefon.vcf",
         crlf("BEGIN:VCARD\n"
              "VERSION:2.1\n"
              "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;\n"
              "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg M=C3=BCller\n"
              "TEL;CELL;PREF:+491719999\n"
              "TEL;WORK;VOICE:+49301234\n"
              "TEL;HOME:+49305678\n"
              "TEL;PAGER:+49301111\n"
              "EMAIL;PREF;INTERNET:joerg@example.invalid\n"
              "ADR;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=C3=9Fe 1;Berlin;;10115;Deutsch=\n"
              "land\n"
              "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Zeile 1=0D=0AZeile 2 mit =3D und =\n"
              "langem Text\n"
              "PHOTO;ENCODING=BASE64;TYPE=JPEG:\n"
              "/9j/4AAQSkZJRgABAQAAAQABAAD\n"
              "/2wBDAAgGBgcGBQgHBwcJCQgKDBQN\n"
              "\n"
              "END:VCARD\n"),
         {{{AddrField::DisplayName, u"Jörg Müller"_s},
           {AddrField::LastName, u"Müller"_s},
           {AddrField::FirstName, u"Jörg"_s},
           {AddrField::PhoneMobile, u"+491719999"_s},
           {AddrField::PhoneBusiness, u"+49301234"_s},
           {AddrField::PhonePrivate, u"+49305678"_s},
           {AddrField::SMS, u"+49301111"_s},
           {AddrField::EMail, u"joerg@example.invalid"_s},
           {AddrField::Street, u"Hauptstraße 1"_s},
           {AddrField::City, u"Berlin"_s},
           {AddrField::ZipCode, u"10115"_s},
           {AddrField::Country, u"Deutschland"_s},
           {AddrField::Notes, u"Zeile 1\r\nZeile 2 mit = und langem Text"_s}}}},
        // Lower-case names, VERSION last, Windows-1252 without a CHARSET: a program's whole file in the code page.
        {"thunderbird-alt.vcf",
         crlf("begin:vcard\n"
              "fn:Wei\xDF, \xC4nne\n"
              "n:Wei\xDF;\xC4nne\n"
              "org:B\xE4"
              "ckerei\n"
              "adr:;;Gartenweg 2;K\xF6ln;;50667;Deutschland\n"
              "email;internet:aenne@example.invalid\n"
              "tel;work:0221 1\n"
              "tel;fax:0221 2\n"
              "tel;cell:0171 3\n"
              "x-mozilla-html:FALSE\n"
              "url:http://example.invalid\n"
              "version:2.1\n"
              "end:vcard\n"),
         {{{AddrField::DisplayName, u"Weiß, Änne"_s},
           {AddrField::LastName, u"Weiß"_s},
           {AddrField::FirstName, u"Änne"_s},
           {AddrField::Company, u"Bäckerei"_s},
           {AddrField::Street, u"Gartenweg 2"_s},
           {AddrField::City, u"Köln"_s},
           {AddrField::ZipCode, u"50667"_s},
           {AddrField::Country, u"Deutschland"_s},
           {AddrField::EMail, u"aenne@example.invalid"_s},
           {AddrField::PhoneBusiness, u"0221 1"_s},
           {AddrField::Fax, u"0221 2"_s},
           {AddrField::PhoneMobile, u"0171 3"_s},
           {AddrField::WebSite, u"http://example.invalid"_s}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingErrorLog log;
        int made = 0;
        const QList<AddrRecord> back = import(QString::fromLatin1(c.file), c.bytes, &made);
        EXPECT_EQ(made, c.cards.size());
        // Properties such as NICKNAME, UID, PHOTO and CATEGORIES have no field in the expected
        // cards, and passing over them must not produce a log entry either.
        EXPECT_EQ(log.count(), 0) << logText(log).toStdString();
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(back.size(), c.cards.size());
        for (qsizetype i = 0; i < back.size(); ++i) {
            SCOPED_TRACE(back[i][0].toStdString());
            expectFields(back[i], c.cards[i]);
        }
    }
}

TEST_F(VCardImport, OwnExportReadsBackAsTheSameCards)
{
    DvArchive source = book("Quelle");
    // The notes combine what is awkward to write: line breaks, a character outside ASCII and "=",
    // which introduces an escape in quoted-printable and so has to be escaped itself.
    ASSERT_NO_FATAL_FAILURE(addCard(source, richCard(), "Notiz\r\n10 € = viel\r\nEnde"));
    AddrRecord anna;
    anna[0] = "anna";
    anna[AddrField::Category] = FlagsToBitString(0);
    anna[AddrField::Birthday] = "05.03.1961";
    // Only the second e-mail is set. It has to come back as EMail2 and must not move up into the
    // empty EMail.
    anna[AddrField::EMail2] = "nur-die-zweite@example.invalid";
    ASSERT_NO_FATAL_FAILURE(addCard(source, anna));
    // The default address is written too, though no record field holds it.
    {
        auto items = source.Items(DvFilter::AddressesOnly);
        ASSERT_OK(items);
        // The two cards get the values 2 and 3. Being different, they would reveal a default
        // address that was lost or given to the wrong card.
        for (int i = 0; i < items->Count(); ++i) {
            auto card = items->Item(i)->AsAddressItem();
            ASSERT_OK(card);
            ASSERT_OK(card->SetDefaultAddress(i + 2));
            ASSERT_OK(card->Save());
        }
    }
    // Keyed by display name, because the two archives need not list their items in the same order.
    // A failed read appears as -1, and a list that cannot be read gives an empty map. Two cards of
    // the same name would share one entry, so this relies on the names being distinct.
    auto defaults = [](const DvArchive& a) {
        QMap<QString, qint32> found;
        auto items = a.Items(DvFilter::AddressesOnly);
        for (int i = 0; items && i < items->Count(); ++i)
            if (auto card = items->Item(i)->AsAddressItem())
                found.insert(card->DisplayName().value_or(QString()), card->DefaultAddress().value_or(-1));
        return found;
    };
    // Read back from the archive instead of being built from the records above, so that the round
    // trip is measured against what the archive really holds.
    const QList<AddrRecord> original = storedCardsOf(source);
    ASSERT_EQ(original.size(), 2);

    // The address export: one file per card, Windows-1252, CR LF.
    ExportAddressBooks(ctx, idOf(source), AddrExportFormat::VCard, true, false);
    // Taken before import() below writes its own .vcf files into the same directory; a later
    // listing would pick those up as well. Sorting by name fixes the order in which the files are
    // joined.
    const QStringList files = QDir(out.path()).entryList({u"*.vcf"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u',').toStdString();
    {
        DvArchive target = book("Export");
        RecordingErrorLog log;
        // Both files go into the same archive, so the second import has to add its card and leave
        // the first one alone.
        for (const QString& f : files)
            EXPECT_EQ(ImportAddressFile(ctx, idOf(target), out.path() + u'/' + f), 1);
        EXPECT_EQ(log.count(), 0) << logText(log).toStdString();
        EXPECT_EQ(storedCardsOf(target), original);
        EXPECT_EQ(defaults(target), defaults(source));
    }

    // Both cards in one file, as another program gathers them, in each encoding a file may come in.
    QByteArray joined;
    for (const QString& f : files) {
        QFile file(out.path() + u'/' + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        joined += file.readAll();
    }
    // The exported bytes are Windows-1252 and have to become text before they can be encoded anew.
    const QString text = Cp1252::decode(joined);
    // The byte order mark goes in front, EF BB BF for UTF-8 and FF FE for UTF-16LE, and is what
    // tells the reader how the file is encoded.
    auto encoded = [](QStringEncoder::Encoding e, const QString& t) {
        QStringEncoder encoder(e, QStringEncoder::Flag::WriteBom);
        return QByteArray(encoder.encode(t));
    };
    // The same two cards each time: as exported, with bare LF, and in two Unicode encodings. All
    // four have to give the records of the source archive, so neither the line ending nor the
    // encoding may leave a trace in a field.
    const std::pair<const char*, QByteArray> variants[] = {
        {"beide.vcf", joined},
        {"beide-lf.vcf", QByteArray(joined).replace("\r\n", "\n")},
        {"beide-utf8.vcf", encoded(QStringEncoder::Utf8, text)},
        {"beide-utf16.vcf", encoded(QStringEncoder::Utf16LE, text)},
    };
    for (const auto& [name, bytes] : variants) {
        SCOPED_TRACE(name);
        RecordingErrorLog log;
        int made = 0;
        EXPECT_EQ(import(QString::fromLatin1(name), bytes, &made), original);
        EXPECT_EQ(made, 2);
        EXPECT_EQ(log.count(), 0) << logText(log).toStdString();
    }
}

TEST_F(VCardImport, MailArchiveExportsVCardReadsBack)
{
    // The mail-archive export's file as its golden copy holds it (Windows-1252, CR LF).
    QFile golden(QStringLiteral(MOX_TEST_FIXTURES "/mailarchive/Juergen Mueller.vcf"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    RecordingErrorLog log;
    int made = 0;
    const QList<AddrRecord> back = import(u"Juergen Mueller.vcf"_s, golden.readAll(), &made);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log.count(), 0) << logText(log).toStdString();
    ASSERT_EQ(back.size(), 1);
    // The display name has umlauts that the file name spells out, so it can only come from the
    // card's content. The expected category 5 is bits 0 and 2, and the quotes in the last name and
    // the "=" in the notes have to survive unescaping.
    expectFields(back[0], {{AddrField::DisplayName, u"Jürgen Müller"_s},
                           {AddrField::LastName, u"Müller \"Jupp\""_s},
                           {AddrField::FirstName, u"Jürgen"_s},
                           {AddrField::Company, u"Müller & Söhne GmbH"_s},
                           {AddrField::Category, FlagsToBitString(5)},
                           {AddrField::EMail, u"einkauf@mueller.invalid"_s},
                           {AddrField::Street, u"Hauptstraße 1"_s},
                           {AddrField::City, u"Köln"_s},
                           {AddrField::ZipCode, u"50667"_s},
                           {AddrField::Country, u"Deutschland"_s},
                           {AddrField::Birthday, u"05.03.1961"_s},
                           {AddrField::Notes, u"a=b\r\nzweite Zeile"_s}});
}

TEST_F(VCardImport, MalformedCardsAreSkippedAndNamedTheOthersArrive)
{
    // Six cards begin here, not counting the one inside AGENT, and two of them arrive. Each of the
    // others breaks in its own way: cut short by the next BEGIN, a line without a colon, an
    // unsupported version, and the end of the file.
    const QByteArray bytes = crlf("BEGIN:VCARD\n"
                                  "VERSION:3.0\n"
                                  "FN:Erste\n"
                                  "END:VCARD\n"
                                  "Kein Teil einer Karte\n"
                                  "BEGIN:VCARD\n" // line 6: never ended, the next BEGIN starts another
                                  "VERSION:3.0\n"
                                  "FN:Ohne Ende\n"
                                  "BEGIN:VCARD\n" // line 9
                                  "VERSION:3.0\n"
                                  "FN:Zweite\n"
                                  "AGENT:\n" // 2.1's embedded card is passed over
                                  "BEGIN:VCARD\n"
                                  "FN:Agent\n"
                                  "END:VCARD\n"
                                  "END:VCARD\n"
                                  "BEGIN:VCARD\n" // line 17
                                  "VERSION:3.0\n"
                                  "FN:Kaputt\n"
                                  "diese Zeile hat keinen Doppelpunkt\n"
                                  "END:VCARD\n"
                                  "BEGIN:VCARD\n" // line 22
                                  "VERSION:5.0\n"
                                  "N:Zukunft;Karl\n"
                                  "END:VCARD\n"
                                  "BEGIN:VCARD\n" // line 26
                                  "VERSION:2.1\n"
                                  "FN:Abgeschnitten\n");
    RecordingErrorLog log;
    int made = 0;
    const QList<AddrRecord> back = import(u"gemischt.vcf"_s, bytes, &made);
    // The card with the embedded AGENT counts once: its inner BEGIN and END neither add a card nor
    // end the outer one, and "Agent" does not replace the name "Zweite".
    EXPECT_EQ(made, 2);
    QStringList names;
    for (const AddrRecord& r : back)
        names << r[AddrField::DisplayName];
    EXPECT_EQ(names, QStringList({u"Erste"_s, u"Zweite"_s}));
    const QString path = out.path() + u"/gemischt.vcf"_s;
    // Skipped cards keep their place in the count while the card inside AGENT gets none, so "Ohne
    // Ende" is 2, "Zweite" is 3 and "Kaputt" is 4. The name in the message is FN where the card
    // has one; the version 5.0 card has just N, and "Zukunft;Karl" is turned round to "Karl
    // Zukunft".
    const QStringList expected = {
        u"Zeile 5 außerhalb jeder vCard übergangen"_s,
        u"vCard 2 (Zeile 6, „Ohne Ende“) übergangen: END:VCARD fehlt"_s,
        u"vCard 4 (Zeile 17, „Kaputt“) übergangen: Zeile 20 ist keine vCard-Zeile"_s,
        u"vCard 5 (Zeile 22, „Karl Zukunft“) übergangen: Version 5.0 wird nicht gelesen"_s,
        u"vCard 6 (Zeile 26, „Abgeschnitten“) übergangen: END:VCARD fehlt"_s,
    };
    QStringList texts;
    for (const auto& e : log.entries) {
        EXPECT_EQ(e.subject, path);
        // Every line carries its number, as every other line of the log.
        bool numbered = false;
        // toInt sets numbered while this check runs, so the check on numbered has to come after
        // it. Together they tell a missing code from one that is a number above zero.
        EXPECT_GT(e.code.toString().toInt(&numbered), 0) << e.text.toStdString();
        EXPECT_TRUE(numbered);
        texts << e.text;
    }
    // Compares the whole list, so the order counts as well: the messages follow the file from top
    // to bottom.
    EXPECT_EQ(texts, expected);
}

TEST_F(VCardImport, ValuesReadInTheirCharsetAndMixedLinesAreNamed)
{
    // A CHARSET names the value's bytes.
    const VCardFile labelled = ReadVCardFile(crlf("BEGIN:VCARD\n"
                                                  "VERSION:2.1\n"
                                                  "FN;CHARSET=ISO-8859-2:\xA3\xF3" // "Łó" in Latin-2
                                                  "d\xBC\n"
                                                  "N;CHARSET=UTF-8:M\xC3\xBCller;J\xC3\xB6rg\n"
                                                  "END:VCARD\n"));
    ASSERT_EQ(labelled.cards.size(), 1);
    // Read as Windows-1252, the same bytes would give "£ód¼", so this fails if the label is
    // ignored.
    EXPECT_EQ(labelled.cards[0].record[AddrField::DisplayName], u"Łódź"_s);
    EXPECT_EQ(labelled.cards[0].record[AddrField::LastName], u"Müller"_s);

    // Without one, the file's first such value shows what its values are: here UTF-8, so the values that
    // are no UTF-8 read as Windows-1252 and are named.
    const QByteArray bytes = crlf("BEGIN:VCARD\n"
                                  "VERSION:2.1\n"
                                  "ORG:Gr\xC3\xBC\xC3\x9F"
                                  "e GmbH\n"
                                  "TITLE:Stra\xDF"
                                  "enbau\n"
                                  "NOTE;ENCODING=QUOTED-PRINTABLE:=E4=C3=A4\n"
                                  "END:VCARD\n");
    // Read without an archive, because the lists of lines and the flag checked below belong to the
    // parser's result and not to a stored card.
    const VCardFile read = ReadVCardFile(bytes);
    ASSERT_EQ(read.cards.size(), 1);
    const AddrRecord& r = read.cards[0].record;
    EXPECT_EQ(r[AddrField::Company], u"Grüße GmbH"_s);
    // DF would open a two-byte sequence in UTF-8, but the letter e that follows cannot continue
    // it. The value is therefore no UTF-8 and its DF is read as ß.
    EXPECT_EQ(r[AddrField::Title], u"Straßenbau"_s);
    // The choice falls on the value as a whole. E4 needs two continuation bytes and C3 is none, so
    // everything is read as Windows-1252, even C3 A4, which alone would be a valid "ä" in UTF-8.
    EXPECT_EQ(r[AddrField::Notes], u"äÃ¤"_s);
    // Lines count from 1 at BEGIN:VCARD, so TITLE is 4 and NOTE is 5. The quoted-printable NOTE is
    // judged by its decoded bytes, since the line itself is plain ASCII.
    EXPECT_EQ(read.ansiLines, QList<qsizetype>({4, 5}));
    // Set because of ORG, whose bytes C3 BC and C3 9F are valid UTF-8.
    EXPECT_TRUE(read.utf8Lines);

    RecordingErrorLog log;
    import(u"zeichensaetze.vcf"_s, bytes);
    // Both lines share one entry, so a file with many such values does not flood the log.
    ASSERT_EQ(log.count(), 1) << logText(log).toStdString();
    EXPECT_EQ(log.entries[0].text, u"Zeilen 4, 5 als Windows-1252 gelesen (kein gültiges UTF-8)"_s);
    EXPECT_EQ(log.entries[0].severity, 1);
}

TEST_F(VCardImport, ADeclaredCharsetShowsWhatTheUnlabelledValuesAre)
{
    // An older export of ours labelled only its quoted-printable lines: "NESCAFÉ®" and "Â©" in Windows-1252
    // are valid UTF-8 by chance, but the file says what it is. A file that names none is decided by its first
    // value beyond ASCII; a later one that would read as UTF-8 is named.
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char16_t* name;
        const char16_t* company;
        // How many log entries the import may leave, not how many values they name.
        qsizetype warnings;
    };
    // C9 AE and C2 A9 are both well-formed two-byte sequences in UTF-8, so the bytes alone cannot
    // settle the matter. In the first file the label on ADR settles it, although it comes after
    // the values it decides, and nothing is logged. In the second, TITLE comes first and its DF is
    // no UTF-8, so the file counts as Windows-1252; FN and ORG, which could be read either way,
    // then cause a single entry.
    const Case cases[] = {
        {"older export of ours",
         crlf("BEGIN:VCard\nVERSION:2.1\nFN:NESCAF\xC9\xAE Service\nORG:\xC2\xA9 Verlag\n"
              "ADR;WORK;ENCODING=QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:;;Hauptstra=DFe 1;;;;\nEnd:VCard\n"),
         u"NESCAFÉ® Service", u"Â© Verlag", 0},
        {"decided by its first value",
         crlf("BEGIN:VCARD\nVERSION:2.1\nTITLE:Stra\xDF"
              "enbau\nFN:NESCAF\xC9\xAE Service\n"
              "ORG:\xC2\xA9 Verlag\nEND:VCARD\n"),
         u"NESCAFÉ® Service", u"Â© Verlag", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingErrorLog log;
        // The description doubles as the file name, with its spaces replaced:
        // "older_export_of_ours.vcf".
        const QList<AddrRecord> back = import(QString::fromLatin1(c.what).replace(u' ', u'_') + u".vcf"_s, c.bytes);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0][AddrField::DisplayName], QString::fromUtf16(c.name));
        EXPECT_EQ(back[0][AddrField::Company], QString::fromUtf16(c.company));
        EXPECT_EQ(log.count(), c.warnings) << logText(log).toStdString();
    }
}
} // namespace

namespace {

TEST_F(VCardImport, EachCardOfAFileThatMixesLabelsReadsByItsOwn)
{
    // Files joined from several programs: each card goes by its own CHARSET, and by its own bytes where
    // it names none.
    struct Card
    {
        const char* bytes;
        const char16_t* name;
        const char16_t* lastName;
    };
    // Without a label, this card has to be recognised as UTF-8 from its own bytes, whatever stands
    // before or after it.
    const Card utf8{"BEGIN:VCARD\nVERSION:3.0\nFN:J\xC3\xBCrgen M\xC3\xBC"
                    "ller\nN:M\xC3\xBCller;J\xC3\xBCrgen;;;\nEND:VCARD\n",
                    u"Jürgen Müller", u"Müller"};
    // The same visible name as in an older export, but in UTF-8: É is C3 89 and ® is C2 AE. If a
    // neighbouring card's character set leaked in, it would read as "Ã‰Â®".
    const Card utf8Symbols{
        "BEGIN:VCARD\nVERSION:3.0\nFN:NESCAF\xC3\x89\xC2\xAE Service\nN:Service;NESCAF\xC3\x89\xC2\xAE;;;\n"
        "END:VCARD\n",
        u"NESCAFÉ® Service", u"Service"};
    // Each value here that goes beyond ASCII has its own label, and that label must not spread to
    // the cards around it.
    const Card cp1252{"BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=WINDOWS-1252:Fran\xE7ois Gr\xFC\xDF\n"
                      "N;CHARSET=WINDOWS-1252:Gr\xFC\xDF;Fran\xE7ois\nEND:VCARD\n",
                      u"François Grüß", u"Grüß"};
    // CHARSET and ENCODING change places between the two lines, since the order of parameters must
    // not matter.
    const Card latin1Qp{"BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Ren=E9e S=F8rensen\n"
                        "N;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:S=F8rensen;Ren=E9e\nEND:VCARD\n",
                        u"Renée Sørensen", u"Sørensen"};
    // Labelled once, the card's unlabelled N reads in the same character set.
    const Card utf8Qp{"BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=94=D0=BC=D0=B8=D1=82"
                      "=D1=80=D0=B8=D0=B9 =D0=9F=D0=B5=D1=82=D1=80=D0=BE=D0=B2\n"
                      "N:\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2;\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80"
                      "\xD0\xB8\xD0\xB9\nEND:VCARD\n",
                      u"Дмитрий Петров", u"Петров"};
    // An older export of ours: only its quoted-printable lines name their bytes, "NESCAFÉ®" valid UTF-8 by chance.
    const Card ownOlder{"BEGIN:VCard\nVERSION:2.1\nFN:NESCAF\xC9\xAE Kaffee\nN:Kaffee;NESCAF\xC9\xAE;;\n"
                        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:Gr=FC=DFe\nEnd:VCard\n",
                        u"NESCAFÉ® Kaffee", u"Kaffee"};
    // F6 and FC cannot occur in UTF-8 at all, so this card's own bytes are enough to show that it
    // is Windows-1252.
    const Card cp1252Unlabelled{"BEGIN:VCARD\nVERSION:2.1\nFN:Bj\xF6rn M\xFCller\nN:M\xFCller;Bj\xF6rn\nEND:VCARD\n",
                                u"Björn Müller", u"Müller"};
    struct Case
    {
        const char* what;
        QList<Card> cards;
    };
    // The order within each file is part of the case: a labelled card stands before, between or
    // after unlabelled ones, so a character set carried over in either direction would garble a
    // name.
    const Case cases[] = {
        {"UTF-8 cards around a Windows-1252 card", {utf8, cp1252, utf8Symbols}},
        {"the labelled card first", {cp1252, utf8, utf8Symbols}},
        {"ISO-8859-1 quoted-printable before UTF-8", {latin1Qp, utf8}},
        {"UTF-8 labelled, Windows-1252 labelled, unlabelled", {utf8Qp, cp1252, utf8}},
        {"an older export of ours among UTF-8 cards", {utf8, ownOlder, utf8Symbols}},
        {"unlabelled cards of both kinds", {cp1252Unlabelled, utf8, latin1Qp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes;
        QList<std::pair<QString, QString>> expected;
        for (const Card& card : c.cards) {
            bytes += crlf(card.bytes);
            expected.append({QString::fromUtf16(card.name), QString::fromUtf16(card.lastName)});
        }
        // import sorts by display name alone and this by the pair, which agrees as long as the
        // display names within one case differ.
        std::sort(expected.begin(), expected.end());
        RecordingErrorLog log;
        QList<std::pair<QString, QString>> back;
        for (const AddrRecord& r : import(QString::fromLatin1(c.what).replace(u' ', u'_') + u".vcf"_s, bytes))
            back.append({r[AddrField::DisplayName], r[AddrField::LastName]});
        EXPECT_EQ(back, expected);
        // Mixing is no reason for a log entry here, because each card is consistent in itself.
        EXPECT_EQ(log.count(), 0) << logText(log).toStdString();
    }
}

TEST(VCardReader, CutOrDamagedFilesNeverCrashAndLoseNoWholeCard)
{
    // Contains each construct that runs over a line end: a soft line break in quoted-printable,
    // base64 that ends at an empty line, and a folded telephone number, here with a comma inside
    // quotes. Cutting or damaging the file therefore also hits the places where the reader looks
    // ahead.
    const QByteArray file = crlf("BEGIN:VCARD\n"
                                 "VERSION:2.1\n"
                                 "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;\n"
                                 "NOTE;ENCODING=QUOTED-PRINTABLE:a=\n"
                                 "b=3D\n"
                                 "PHOTO;ENCODING=BASE64:\n"
                                 "/9j/4AAQ\n"
                                 "\n"
                                 "END:VCARD\n"
                                 "BEGIN:VCARD\n"
                                 "VERSION:4.0\n"
                                 "FN:Zo\xC3\xAB\n"
                                 "TEL;TYPE=\"work,voice\":+49 \\n 1\n"
                                 " 23\n"
                                 "END:VCARD\n");
    // Establishes that the intact file gives two cards, without which the checks on its damaged
    // forms would say little.
    ASSERT_EQ(ReadVCardFile(file).cards.size(), 2);
    // Cut anywhere: whatever was read whole before the cut is a card, the cut one is skipped and named.
    for (qsizetype n = 0; n <= file.size(); ++n) {
        const VCardFile read = ReadVCardFile(file.first(n));
        // Counts complete BEGIN lines in front of the cut. A cut inside the word, as in
        // "BEGIN:VC", has begun no card and must not be reported as one. The sum holds for every
        // length, from the empty file with 0 = 0 up to the whole file with 2 = 2.
        const qsizetype begun = file.first(n).count("BEGIN:VCARD");
        EXPECT_EQ(read.cards.size() + read.skipped.size(), begun) << "cut at " << n;
    }
    // Bytes changed at random: read as far as they allow, never a crash.
    quint32 seed = 12345;
    // A small generator with a fixed seed, so each run damages the same bytes and a failure can be
    // repeated. The unsigned arithmetic wraps at 32 bits, which the language defines.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = file;
        // Four bytes are replaced per round; the same place may be hit twice. The new byte is
        // taken from the top eight bits because the low bits of such a generator repeat after
        // short periods.
        for (int k = 0; k < 4; ++k)
            damaged[qsizetype(next() % quint32(damaged.size()))] = char(next() >> 24);
        const VCardFile read = ReadVCardFile(damaged);
        // Damage may destroy either card, so there is no lower bound, and the upper one leaves
        // room for one more than the intact file holds.
        EXPECT_LE(read.cards.size(), 3);
    }
}

} // namespace

namespace {

TEST(VCardReader, AHeadWhoseQuoteNeverClosesCostsTimeInLineWithTheFile)
{
    // Every folded line holds a ":", which could end the head were the quote closed.
    auto file = [](int lines) -> QByteArray {
        // The quote opened after P= is never closed, and each following line starts with a space
        // and so continues this one. The head to be searched therefore grows with the file, and a
        // reader that started again from its beginning at every fold would need quadratic time.
        QByteArray bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Vorher\r\nX-Q;P=\"\r\n";
        for (int i = 0; i < lines; ++i)
            bytes += " a:b;c=d\r\n";
        // END:VCARD starts without a space and so ends the folded line, which leaves one complete
        // card with a broken line in it.
        return bytes + "END:VCARD\r\n";
    };
    // Sizes whose work stays within the caches, so that the ratio shows the algorithm, not the memory.
    const QByteArray small = file(5000);
    const QByteArray large = file(20000);
    // Filled inside the timed call, which replaces it on each run, so the result does not depend
    // on how often the call is repeated.
    qsizetype skipped = 0;
    const auto [smallSeconds, largeSeconds] =
        leastCpuSecondsOfBoth([&] { skipped = ReadVCardFile(small).skipped.size(); }, [&] { ReadVCardFile(large); }, 6);
    EXPECT_EQ(skipped, 1) << "the card with the broken head is named";
    // Four times the lines: about four times the time, never sixteen.
    EXPECT_LT(largeSeconds, 6 * std::max(smallSeconds, 0.001)) << smallSeconds << " s, then " << largeSeconds << " s";
}

} // namespace

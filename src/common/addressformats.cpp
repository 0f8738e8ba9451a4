/*
 * Converts address cards into export text: CSV lines, address book lines laid out by a tag map,
 * and vCard 2.1. AddrRecordFromCard reads a card into an AddrRecord, and AddrCsvLine, AddrNabLine
 * and VCardText build their output from that record. The field order is shared, so the header
 * names, the record's indices and the numbers in AddrTagColumns have to stay in step. Values lose
 * their line breaks on the way into the record; quoting or encoding follows when the output is
 * built.
 */
#include "common/addressformats.h"

#include "dvhost/dvitem.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

// Takes the names out of the header text, so the two cannot drift apart. mid(1, size - 2) drops
// the quote on either side of each name.
const QStringList& AddrMapiTags()
{
    static const QStringList tags = [] {
        QStringList names;
        for (const QString& part : AddrCsvHeaderText().split(u';'))
            names << part.mid(1, part.size() - 2);
        return names;
    }();
    return tags;
}

// The 26 names stand in the order in which AddrCsvLine writes the record, so a new or moved column
// has to change in both.
const QString& AddrCsvHeaderText()
{
    static const QString header =
        u"\"Anzeigename\";\"Fax\";\"Nachname\";\"Vorname\";\"Initialen\";\"Anrede\";\"Titel\";\"Geburtstag\";"
        u"\"Firma\";\"Straße\";\"PLZ\";\"Ort\";\"Land\";\"Bundesland\";\"WebSite\";\"Geschäftlich\";\"Privat\";"
        u"\"Mobil\";\"AltFax\";\"EMail\";\"VoiceBox\";\"SMS_Pager\";\"Kommentar\";\"Kategorien\";\"AltEMail\";"
        u"\"PDA_Kategorie\""_s;
    return header;
}

// A flat list of pairs, a tag followed by a column number as text: 3003001E goes with 19, the
// place of EMail counted from 0. The pairs follow the order of NabTagMapLine without its first
// entry. 8000001E occurs twice, so only the position tells those two apart.
const QStringList& AddrTagColumns()
{
    static const QStringList map = {
        u"3001001E"_s, u"0"_s,  u"3A08001E"_s, u"15"_s, u"3A18001E"_s, u""_s,   u"3A23001E"_s, u"1"_s,
        u"3003001E"_s, u"19"_s, u"3A06001E"_s, u"3"_s,  u"3A11001E"_s, u"2"_s,  u"3A17001E"_s, u"6"_s,
        u"3A29001E"_s, u"9"_s,  u"3A27001E"_s, u"11"_s, u"3A28001E"_s, u"13"_s, u"3A26001E"_s, u"12"_s,
        u"3A2A001E"_s, u"10"_s, u"3002001E"_s, u""_s,   u"3A19001E"_s, u""_s,   u"3A09001E"_s, u"16"_s,
        u"3A1C001E"_s, u"17"_s, u"3A21001E"_s, u"21"_s, u"3A1A001E"_s, u""_s,   u"600B001E"_s, u"5"_s,
        u"600F001E"_s, u""_s,   u"3A16001E"_s, u"8"_s,  u"3004001E"_s, u"22"_s, u"3A00001E"_s, u""_s,
        u"6604001E"_s, u""_s,   u"6609001E"_s, u""_s,   u"6605001E"_s, u""_s,   u"6603001E"_s, u""_s,
        u"6607001E"_s, u""_s,   u"6608001E"_s, u""_s,   u"660D001E"_s, u""_s,   u"660E001E"_s, u""_s,
        u"8000001E"_s, u""_s,   u"8000001E"_s, u"14"_s,
    };
    return map;
}

// Names 35 columns, one for each field of an AddrNabLine. The order of the two must match, because
// the data line carries no tags of its own.
const QString& NabTagMapLine()
{
    static const QString line =
        u":::TAGMAP:::0FFE0003:***,3001001E:Name,3A08001E:Telefonnummer (Büro),3A18001E:Abteilung,"
        u"3A23001E:Faxnummer,3003001E:Email-Adresse,3A06001E:Vorname,3A11001E:Nachname,3A17001E:Titel,"
        u"3A29001E:Adresse,3A27001E:Ort,3A28001E:Bundesland,3A26001E:Land,3A2A001E:Postleitzahl,"
        u"3002001E:Email-Typ,3A19001E:Postverteiler,3A09001E:Telefonnummer (Privat),3A1C001E:Mobiltelefonnummer,"
        u"3A21001E:Pager-Nummer,3A1A001E:Telefonnummer,600B001E:Anrede,600F001E:Eigentümer,3A16001E:Organisation,"
        u"3004001E:Kommentar,3A00001E:Benutzer-ID,6604001E:Domäne,6609001E:Zusatzleitweg,6605001E:Post-Office,"
        u"6603001E:GUID,6607001E:Eindeutiger NDS-Name,6608001E:Netzwerk-ID,660D001E:Internet-Domäne,"
        u"660E001E:AIM/IM-Benutzername,8000001E:Inhalt,8000001E:URL"_s;
    return line;
}

// An empty value gives no quotes at all, just the separator if asked for. Double quotes inside
// become single ones so that they cannot close the field: 12" pipe is written as "12' pipe".
QString QuoteCsvField(const QString& value, bool appendSeparator, const QString& separator)
{
    QString field;
    if (!value.isEmpty()) {
        QString inner = value;
        inner.replace(u'"', u'\'');
        field = u'"' + inner + u'"';
    }
    if (appendSeparator)
        field += separator;
    return field;
}

// Lists the low 16 bits, lowest first, and drops the higher ones: 5 starts with 1,0,1,0.
QString FlagsToBitString(qint32 flags)
{
    QString out;
    // Room for 16 digits and 15 commas.
    out.reserve(31);
    for (int bit = 0; bit < 16; ++bit) {
        if (bit)
            out += u',';
        out += (quint32(flags) >> bit) & 1u ? u'1' : u'0';
    }
    return out;
}

QString AddrFieldText(const QString& text)
{
    QString t = text;
    // The pair goes first, so that a Windows line break becomes one space and not two.
    t.replace(u"\r\n"_s, u" "_s);
    // A lone CR or LF (a line break typed in a workbook cell) would end the record line just the same.
    t.replace(u'\r', u' ');
    t.replace(u'\n', u' ');
    return t;
}

// A property that gives no value becomes an empty text, so one failed read does not stop the rest
// of the card.
AddrRecord AddrRecordFromCard(const DvAddressItem& card)
{
    AddrRecord r;
    auto text = [](const DvResult<QString>& v) { return AddrFieldText(v.value_or(QString())); };
    r[AddrField::DisplayName] = text(card.DisplayName());
    r[AddrField::Fax] = text(card.Fax());
    r[AddrField::LastName] = text(card.LastName());
    r[AddrField::FirstName] = text(card.FirstName());
    r[AddrField::MiddleName] = text(card.MiddleName());
    r[AddrField::Salutation] = text(card.Salutation());
    r[AddrField::Title] = text(card.Title());
    r[AddrField::Birthday] = text(card.Birthday());
    r[AddrField::Company] = text(card.Company());
    r[AddrField::Street] = text(card.Street());
    r[AddrField::ZipCode] = text(card.ZipCode());
    r[AddrField::City] = text(card.City());
    r[AddrField::Country] = text(card.Country());
    r[AddrField::State] = text(card.State());
    r[AddrField::WebSite] = text(card.WebSite());
    r[AddrField::PhoneBusiness] = text(card.PhoneBusiness());
    r[AddrField::PhonePrivate] = text(card.PhonePrivate());
    r[AddrField::PhoneMobile] = text(card.PhoneMobile());
    r[AddrField::Fax2] = text(card.Fax2());
    r[AddrField::EMail] = text(card.EMail());
    r[AddrField::VoiceBox] = text(card.VoiceBox());
    r[AddrField::SMS] = text(card.SMS());
    r[AddrField::Notes] = text(card.Notes());
    // Without a value this gives sixteen zeros, not an empty text.
    r[AddrField::Category] = FlagsToBitString(card.Category().value_or(0));
    r[AddrField::EMail2] = text(card.EMail2());
    // Unlike the category, a missing value stays empty here and can be told from a real 0.
    const auto pda = card.PDACategory();
    r[AddrField::PDACategory] = pda ? QString::number(*pda) : QString();
    return r;
}

QString AddrCsvHeaderLine(const QString& separator)
{
    QString header = AddrCsvHeaderText();
    // Replacing every semicolon works because no column name contains one.
    header.replace(u";"_s, separator);
    return header;
}

QString AddrCsvLine(const AddrRecord& record, const QString& separator)
{
    QString line;
    // Empty fields keep their separator, so later columns do not shift; the last field takes none.
    for (int i = 0; i < 26; ++i)
        line += QuoteCsvField(record[i], i < 25, separator);
    return line;
}

// Fills the columns of NabTagMapLine by position. Paired fields such as the two fax numbers share
// a column with a comma between them, and the comma stays even if both are empty.
QString AddrNabLine(const AddrRecord& record, const QString& separator)
{
    const AddrRecord& r = record;
    auto q = [](const QString& v) { return QuoteCsvField(v, false, {}); };
    QStringList c;
    // The tag map has no column for the birthday or the voice box, so both are added to the notes,
    // with line breaks that sit inside the quotes.
    c << u"\"U\""_s << q(r[AddrField::DisplayName]) << q(r[AddrField::PhoneBusiness]) << QString()
      << q(r[AddrField::Fax] + u',' + r[AddrField::Fax2]) << q(r[AddrField::EMail] + u',' + r[AddrField::EMail2])
      << q(r[AddrField::FirstName] + u',' + r[AddrField::MiddleName]) << q(r[AddrField::LastName])
      << q(r[AddrField::Title]) << q(r[AddrField::Street]) << q(r[AddrField::City]) << q(r[AddrField::State])
      << q(r[AddrField::Country]) << q(r[AddrField::ZipCode]) << QString() << QString() << q(r[AddrField::PhonePrivate])
      << q(r[AddrField::PhoneMobile]) << q(r[AddrField::SMS]) << QString() << q(r[AddrField::Salutation]) << QString()
      << q(r[AddrField::Company])
      << q(r[AddrField::Notes] + u"\r\nGeburtstag "_s + r[AddrField::Birthday] + u"\r\nVoiceBox "_s
           + r[AddrField::VoiceBox]);
    // 24 columns are filled so far. Ten blanks, for 3A00001E up to the first 8000001E, bring the
    // website to the 35th, the URL column.
    for (int i = 0; i < 10; ++i)
        c << QString();
    c << q(r[AddrField::WebSite]);
    return c.join(separator);
}

// Works on bytes, so the result depends on the character set: ü gives =FC in Windows-1252 and
// =C3=BC in UTF-8. The equals sign is encoded too, because it introduces each code.
QString VCardQuotedPrintable(const QString& text, bool utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    const QByteArray bytes = utf8 ? text.toUtf8() : Cp1252::encode(text);
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte from 128 up could be negative, and hex[b >>
        // 4] would read before the array.
        const auto b = static_cast<unsigned char>(ch);
        if (b == '=' || b < 32 || b > 126) {
            out += u'=';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        } else {
            out += QLatin1Char(char(b));
        }
    }
    return out;
}

// One character outside the set is enough to send the entire value to UTF-8 in vCardLine.
bool FitsCp1252(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!Cp1252::representable(Cp1252::codePointAt(text, i)))
            return false;
    return true;
}

// Tries the ISO form, then day.month.year. Other text, and a date that does not exist such as
// 31.2.1990, gives an invalid QDate, so callers must test isValid.
QDate ParseBirthday(const QString& text)
{
    const QString t = text.trimmed();
    if (const QDate iso = QDate::fromString(t, Qt::ISODate); iso.isValid())
        return iso;
    const QStringList parts = t.split(u'.');
    // A final dot leaves an empty fourth part: "5.3.85." splits into 5, 3, 85 and nothing.
    if (parts.size() != 3 && !(parts.size() == 4 && parts[3].isEmpty()))
        return {};
    bool okDay = false, okMonth = false, okYear = false;
    const int day = parts[0].toInt(&okDay);
    const int month = parts[1].toInt(&okMonth);
    int year = parts[2].toInt(&okYear);
    // Years of one, two or four characters pass, so 5.3.7 goes on and becomes 2007.
    if (!okDay || !okMonth || !okYear || parts[2].size() == 3 || parts[2].size() > 4 || parts[2].isEmpty())
        return {};
    // Two-digit years read as the Windows default does: 30–99 in the 1900s, 00–29 in the 2000s.
    if (parts[2].size() <= 2)
        year += year < 30 ? 2000 : 1900;
    return QDate(year, month, day);
}

namespace {

/**
 * A part of a compound vCard value (N, ORG, ADR, LABEL): its own ";" must not split the value, and a "\"
 * of its own must not escape the separator after it.
 */
QString vCardPart(const QString& text)
{
    QString t = text;
    // Backslashes go first; the other way round, the backslash put before a semicolon would itself
    // be doubled.
    t.replace(u"\\"_s, u"\\\\"_s);
    t.replace(u";"_s, u"\\;"_s);
    return t;
}

/** A value on a line of its own: no line break may end the line early. */
QString vCardLineValue(const QString& text) { return AddrFieldText(text); }

bool isPlainAscii(QStringView text)
{
    // An empty text passes, so a blank field goes out as a bare "FN:". A line break fails the test
    // and gets encoded.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() < 127; });
}

/**
 * One vCard 2.1 line. A value beyond ASCII goes quoted-printable and names the character set of its bytes
 * (Windows-1252 where that holds it, else UTF-8), so the file is ASCII and every reader reads it alike.
 * `encoded` is the value already quoted-printable (its line breaks given as "=0D=0A"), `text` what it
 * stands for; `alwaysEncoded` lines go quoted-printable even in ASCII.
 */
QString vCardLine(const QString& head, const QString& text, bool alwaysEncoded = false,
                  const std::function<QString(bool utf8)>& encoded = {})
{
    if (!alwaysEncoded && isPlainAscii(text))
        return head + u':' + text;
    // The set is chosen once and passed on to the encoder, so the bytes and the CHARSET name
    // agree: Müller becomes M=FCller under WINDOWS-1252.
    const bool utf8 = !FitsCp1252(text);
    const QString value = encoded ? encoded(utf8) : VCardQuotedPrintable(text, utf8);
    return head + u";ENCODING=QUOTED-PRINTABLE;CHARSET="_s + (utf8 ? u"UTF-8"_s : u"WINDOWS-1252"_s) + u':' + value;
}

} // namespace

// The notes come from the extras and not from the record, whose copy has lost its line breaks.
QString VCardText(const AddrRecord& record, const VCardExtras& x)
{
    // The record holds no line break; one handed in from elsewhere is flattened all the same.
    AddrRecord r;
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = vCardLineValue(record[i]);
    // Escapes a field for use inside a compound value. The plain helper below writes a field as a
    // whole line, so it leaves semicolons alone.
    auto part = [&r](int field) { return vCardPart(r[field]); };
    auto plain = [&r](const QString& head, int field) { return vCardLine(head, r[field]); };
    const QDate birthday = ParseBirthday(r[AddrField::Birthday]);
    // A birthday that does not parse is written as 19000000; the record's own text still goes out
    // on a separate line further down.
    const QString bday = birthday.isValid() ? birthday.toString(u"yyyyMMdd"_s) : u"19000000"_s;
    // The REV line ends in a literal Z, so the time has to be UTC before it is formatted.
    const QDateTime rev = x.revUtc.toUTC();
    const QString name = part(AddrField::LastName) + u';' + part(AddrField::FirstName) + u';'
                         + part(AddrField::MiddleName) + u';' + part(AddrField::Salutation);
    // The two leading semicolons leave the first two of the seven address parts empty, which puts
    // the street third.
    const QString address = u";;"_s + part(AddrField::Street) + u';' + part(AddrField::City) + u';'
                            + part(AddrField::State) + u';' + part(AddrField::ZipCode) + u';'
                            + part(AddrField::Country);
    // The label's line breaks are part of the format: encoded as such, around the parts' own text.
    const QString labelText =
        part(AddrField::Street) + part(AddrField::City) + part(AddrField::ZipCode) + part(AddrField::Country);
    // Builds the label with its breaks already encoded. labelText serves to choose the character
    // set, so it has to hold the same fields: one added here alone might not fit the chosen set.
    auto label = [&](bool utf8) -> QString {
        auto qp = [&](int field) -> QString { return VCardQuotedPrintable(part(field), utf8); };
        return qp(AddrField::Street) + u"=0D=0A, "_s + qp(AddrField::City) + u' ' + qp(AddrField::ZipCode) + u"=0D=0A"_s
               + qp(AddrField::Country);
    };
    const QStringList lines = {
        u"BEGIN:VCard"_s,
        u"VERSION:2.1"_s,
        plain(u"FN"_s, AddrField::DisplayName),
        vCardLine(u"N"_s, name),
        vCardLine(u"ORG"_s, part(AddrField::Company)),
        plain(u"TITLE"_s, AddrField::Title),
        plain(u"TEL;WORK;VOICE"_s, AddrField::PhoneBusiness),
        plain(u"TEL;HOME;VOICE"_s, AddrField::PhonePrivate),
        plain(u"TEL;CELL;VOICE"_s, AddrField::PhoneMobile),
        plain(u"TEL;PAGER;VOICE"_s, AddrField::SMS),
        plain(u"TEL;WORK;FAX"_s, AddrField::Fax),
        plain(u"TEL;HOME;FAX"_s, AddrField::Fax2),
        plain(u"X-DORVAN-VoiceBox"_s, AddrField::VoiceBox),
        u"X-DORVAN-CATEGORY:"_s + QString::number(x.category),
        plain(u"X-DORVAN-2EMAIL"_s, AddrField::EMail2),
        u"X-DORVAN-DEFAULTADDR:"_s + QString::number(x.defaultAddress),
        plain(u"X-DORVAN-PDACategory"_s, AddrField::PDACategory),
        plain(u"EMAIL;PREF;INTERNET"_s, AddrField::EMail),
        plain(u"URL;WORK"_s, AddrField::WebSite),
        vCardLine(u"ADR;WORK"_s, address, true),
        vCardLine(u"LABEL;WORK"_s, labelText, true, label),
        u"BDAY:"_s + bday,
        plain(u"X-DORVAN-BDAY"_s, AddrField::Birthday),
        // CR and LF encode as "=0D=0A" themselves, so the note's line breaks come out as the format wants.
        vCardLine(u"NOTE"_s, x.notes, true),
        u"REV:"_s + rev.toString(u"yyyyMMdd'T'HHmmss'Z'"_s),
        u"End:VCard"_s,
    };
    // join puts breaks only between the lines, so the last line gets its own.
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

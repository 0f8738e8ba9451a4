#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>

// The address files MOX Desk exchanges with other programs: CSV, the workbook sheet "Adressen",
// the GroupWise tag-map file (.nab) and vCard 2.1. All of them are built from one record of 26
// text fields. The export writes all four with these layouts, and the import reads them back.

class DvAddressItem;

/** One address card as 26 text fields in column order; no field holds a line break. */
using AddrRecord = std::array<QString, 26>;

/** The 26 column names ("Anzeigename" … "PDA_Kategorie"): the CSV header and the sheet's field names. */
const QStringList& AddrMapiTags();

/** The stored CSV header: the 26 names quoted and joined by ";". */
const QString& AddrCsvHeaderText();

/**
 * The GroupWise tag map as 34 pairs: tag (8 hex digits), then the record index as text or "" for a
 * column no field belongs to. "8000001E" occurs twice, first without a field, then with the web site.
 */
const QStringList& AddrTagColumns();

/** The first line of a .nab file, whatever its row separator. */
const QString& NabTagMapLine();

/** Field indexes of the record, for readers of the code. */
namespace AddrField {
enum : int
{
    DisplayName = 0,
    Fax = 1,
    LastName = 2,
    FirstName = 3,
    MiddleName = 4,
    Salutation = 5,
    Title = 6,
    Birthday = 7,
    Company = 8,
    Street = 9,
    ZipCode = 10,
    City = 11,
    Country = 12,
    State = 13,
    WebSite = 14,
    PhoneBusiness = 15,
    PhonePrivate = 16,
    PhoneMobile = 17,
    Fax2 = 18,
    EMail = 19,
    VoiceBox = 20,
    SMS = 21,
    Notes = 22,
    Category = 23,
    EMail2 = 24,
    PDACategory = 25,
};
}

/** "" for an empty value, else the value in double quotes with inner quotes as apostrophes; then the separator when asked. */
QString QuoteCsvField(const QString& value, bool appendSeparator, const QString& separator);

/** Bits 0 to 15 as "1"/"0", lowest first, joined by ","; higher bits are ignored (31 characters). */
QString FlagsToBitString(qint32 flags);

/** A card's text with every line break (CR LF, a lone CR or LF) as one blank. */
QString AddrFieldText(const QString& text);

/**
 * Fills the record from a card: each member's text with line breaks as blanks, the category as its
 * bit string. A member that cannot be read gives an empty field.
 */
AddrRecord AddrRecordFromCard(const DvAddressItem& card);

/** The CSV header line (without line end): the stored header with every ";" as the separator. */
QString AddrCsvHeaderLine(const QString& separator);

/** One CSV line (without line end): the 26 fields quoted, the separator between them. */
QString AddrCsvLine(const AddrRecord& record, const QString& separator);

/**
 * One card of a .nab file (without the final line end): 35 columns, the separator between them.
 * The comment column holds two CR LF pairs inside its quotes, so the card spans three lines.
 */
QString AddrNabLine(const AddrRecord& record, const QString& separator);

/** Quoted-printable for vCard values: "=", control characters and bytes beyond ASCII as "=XX" of Windows-1252 or UTF-8. */
QString VCardQuotedPrintable(const QString& text, bool utf8 = false);

/** True when Windows-1252 has a byte for every character of the text. */
bool FitsCp1252(QStringView text);

/** What a vCard holds beyond the record. */
struct VCardExtras
{
    qint32 category = 0;
    qint32 defaultAddress = 0;
    QString notes;    ///< the card's notes as stored, line breaks kept
    QDateTime revUtc; ///< the moment of writing, in UTC
};

/** A birthday text in the German short date forms ("5.3.2004", "05.03.04"); invalid when it is none. */
QDate ParseBirthday(const QString& text);

/**
 * The 26 lines of a vCard 2.1 file, each ended by CR LF, in ASCII: a value beyond it is quoted-printable and
 * names its character set (Windows-1252 where that holds the value, else UTF-8). A ";" or "\" inside a
 * part of N, ORG, ADR or LABEL is escaped by "\"; line breaks exist only quoted-printable encoded.
 */
QString VCardText(const AddrRecord& record, const VCardExtras& extras);

/*
 * Turns raw codes and bit masks into display texts by searching constant tables. A single code
 * goes through lookup(), which returns the first matching name or a fallback. Most masks go
 * through joinSetBits(), which tests the table's entries with IsFlagSet() and joins the names
 * found; hexSuffix() then adds the raw value for some of them, so that bits without a name still
 * show. Categories, attachment flags and the Monday-to-Friday mask have their own handling. No
 * state is kept between calls.
 */
#include "properties/itemformat.h"

#include "properties/itemconstants.h"

#include <array>
#include <span>

namespace {

// One named flag. The bit has the type of IsFlagSet()'s mask parameter and is passed to it
// unchanged.
struct BitName
{
    qint16 bit;
    const char16_t* name;
};

struct CodeName
{
    qint32 code;
    const char16_t* name;
};

// Linear search, so the first of two entries with the same code wins. Without an explicit fallback
// an unlisted code gives an empty string, which callers can append to or show as it is.
QString lookup(std::span<const CodeName> table, qint32 code, const QString& fallback = {})
{
    for (const auto& e : table)
        if (e.code == code)
            return QString::fromUtf16(e.name);
    return fallback;
}

// Names of the set bits joined by ", ".
QString joinSetBits(std::span<const BitName> table, qint32 mask)
{
    QStringList names;
    // The order of the names is the order of the table, not that of the bits, so moving an entry
    // changes the text. Bits of the mask that no entry covers are passed over silently.
    for (const auto& e : table)
        if (IsFlagSet(mask, e.bit))
            names << QString::fromUtf16(e.name);
    return names.join(QStringLiteral(", "));
}

// The leading blank belongs to the suffix, so it is there even when no name precedes it: the value
// 4 without a name gives " (0x4)".
QString hexSuffix(qint32 value) { return QStringLiteral(" (0x") + FormatHexValue(value) + QLatin1Char(')'); }

constexpr std::array<CodeName, 17> kItemTypes{{
    {DvKind::Unknown, u"DvUnknownItem"},
    {DvKind::Address, u"DvAddressItem"},
    {DvKind::EMail, u"DvEMailItem"},
    {DvKind::Fax, u"DvFaxItem"},
    {DvKind::Sms, u"DvSMSItem"},
    {DvKind::Voice, u"DvVoiceItem"},
    {DvKind::DMail, u"DvDMailItem"},
    {DvKind::Appointment, u"DvCalendarItem"},
    {DvKind::Link, u"DvLinkItem"},
    {DvKind::Video, u"DvVideoItem"},
    {DvKind::Audio, u"DvAudioItem"},
    {DvKind::Tv, u"DvTVProgramItem"},
    {DvKind::Task, u"DvTaskItem"},
    {DvKind::Note, u"DvNote"},
    {DvKind::ExtDoc, u"DvExtDoc"},
    {DvKind::Document, u"DvDocument"},
    {DvKind::Dfml, u"DvDFML"},
}};

// The declared size of a BitName table must equal its number of entries. A spare element would be
// zero-filled, and since IsFlagSet() holds for a mask of 0, it would add an empty name to every
// joined text.
constexpr std::array<BitName, 7> kAccessRights{{
    {DvAccess::Read, u"Read"},
    {DvAccess::Write, u"Write"},
    {DvAccess::Create, u"Create"},
    {DvAccess::Delete, u"Delete"},
    {DvAccess::SetOwner, u"SetOwner"},
    {DvAccess::Scan, u"Scan"},
    {DvAccess::Modify, u"Modify"},
}};

constexpr std::array<BitName, 8> kMessageFlags{{
    {DvStatus::UserInhibited, u"UserInhibited"},
    {DvStatus::Deleted, u"Deleted"},
    {DvStatus::Viewed, u"Viewed"},
    {DvStatus::Changed, u"Changed"},
    {DvStatus::Inhibited, u"Inhibited"},
    {DvStatus::Printed, u"Printed"},
    {DvStatus::Received, u"Received"},
    {DvStatus::Free, u"Free"},
}};

// Holds the same flags in the same order as kMessageFlags. A flag added to one table has to be
// added to the other, or the two texts will differ in what they report.
constexpr std::array<BitName, 8> kMessageFlagsDE{{
    {DvStatus::UserInhibited, u"Vom Benutzer ausgeblendet"},
    {DvStatus::Deleted, u"Gelöscht"},
    {DvStatus::Viewed, u"Gelesen"},
    {DvStatus::Changed, u"Geändert"},
    {DvStatus::Inhibited, u"Vom System ausblendet"},
    {DvStatus::Printed, u"Gedruckt"},
    {DvStatus::Received, u"Empfangen"},
    {DvStatus::Free, u"Frei"},
}};

constexpr std::array<BitName, 5> kAttachmentFlags{{
    {DvAttachFlag::Crypted, u"Crypted"},
    {DvAttachFlag::NotCrypted, u"Not crypted"},
    {DvAttachFlag::SelfExtracting, u"Crypted, self extracting"},
    {DvAttachFlag::InlineHtmlImage, u"Inline HTML image"},
    {DvAttachFlag::Rfc822Attachment, u"Message RFC822 attachment"},
}};

constexpr std::array<CodeName, 3> kPriority{
    {{DvPriority::Normal, u"Normal"}, {DvPriority::Low, u"Low"}, {DvPriority::High, u"High"}}};
constexpr std::array<CodeName, 3> kPriorityDE{
    {{DvPriority::Normal, u"Normal"}, {DvPriority::Low, u"Niedrig"}, {DvPriority::High, u"Hoch"}}};

// The position is the bit number: GetCategoryNames() indexes this array with the bit it tests.
// Inserting or reordering names would therefore relabel stored masks; bit 6, for example, is "PLZ
// Bereich 0".
constexpr std::array<const char16_t*, 16> kCategories{
    u"Presse",        u"Marketing",     u"Vertrieb Inland", u"Vertrieb Ausland", u"Einkauf Inland", u"Einkauf Ausland",
    u"PLZ Bereich 0", u"PLZ Bereich 1", u"PLZ Bereich 2",   u"PLZ Bereich 3",    u"PLZ Bereich 4",  u"PLZ Bereich 5",
    u"PLZ Bereich 6", u"PLZ Bereich 7", u"PLZ Bereich 8",   u"PLZ Bereich 9",
};

constexpr std::array<CodeName, 5> kTaskStatus{{
    {0, u"Nicht begonnen"},
    {1, u"In Bearbeitung"},
    {2, u"Vollständig"},
    {3, u"Auf jemand anderen warten"},
    {4, u"Zurückgestellt"},
}};

constexpr std::array<CodeName, 4> kBusy{{{0, u"Busy"}, {1, u"Free"}, {2, u"Tentative"}, {3, u"Out Of Office"}}};
constexpr std::array<CodeName, 4> kBusyDE{{{0, u"Gebucht"}, {1, u"Frei"}, {2, u"Unter Vorbehalt"}, {3, u"Abwesend"}}};

// The English form really holds German texts for 0, 2 and 4.
constexpr std::array<CodeName, 6> kRecurrence{{
    {0, u"Nie"},
    {1, u"Daily"},
    {2, u"Wöchentlich"},
    {3, u"Monthly"},
    {4, u"Jährlich"},
    {5, u"Minutely"},
}};
constexpr std::array<CodeName, 6> kRecurrenceDE{{
    {0, u"Nie"},
    {1, u"Täglich"},
    {2, u"Wöchentlich"},
    {3, u"Monatlich"},
    {4, u"Jährlich"},
    {5, u"Minütlich"},
}};

constexpr std::array<CodeName, 2> kFixedVariable{{{0, u"Variable"}, {1, u"Fixed"}}};
constexpr std::array<CodeName, 2> kFixedVariableDE{{{0, u"Variabel"}, {1, u"Fest"}}};

constexpr std::array<CodeName, 3> kRecurrenceEnd{{
    {0, u"Ohne Enddatum"},
    {1, u"Ende nach Anzahl von Wiederholungen"},
    {2, u"Mit Enddatum"},
}};

// Sunday is the lowest bit, so a joined text starts with "So" whenever Sunday is set: 0x41 gives
// "So, Sa".
constexpr std::array<BitName, 7> kWeekdays{{
    {0x01, u"So"},
    {0x02, u"Mo"},
    {0x04, u"Di"},
    {0x08, u"Mi"},
    {0x10, u"Do"},
    {0x20, u"Fr"},
    {0x40, u"Sa"},
}};

constexpr std::array<CodeName, 17> kDisplayModes{{
    {DvDisplayMode::DvDisplayAsDefault, u"Vorgabe (DvDisplayAsDefault)"},
    {DvDisplayMode::DvDisplayAsInBox, u"Eingang (DvDisplayAsInBox)"},
    {DvDisplayMode::DvDisplayAsOutBox, u"Ausgang (DvDisplayAsOutBox)"},
    {DvDisplayMode::DvDisplayAsJobs, u"Versand (DvDisplayAsJobs)"},
    {DvDisplayMode::DvDisplayAsAddress, u"Adresse (DvDisplayAsAddress)"},
    {DvDisplayMode::DvDisplayAsUserDefined, u"Benutzerdefiniert (DvDisplayAsUserDefined)"},
    {DvDisplayMode::DvDisplayAsCalendar, u"Kalender (DvDisplayAsCalendar)"},
    {DvDisplayMode::DvDisplayAsLink, u"Verknüpung im Archivbaum (DvDisplayAsLink)"},
    {DvDisplayMode::DvDisplayAsNews, u"Newsgoups (DvDisplayAsNews)"},
    {DvDisplayMode::DvDisplayAsHTMLLayout, u"HTML-Layout (DvDisplayAsHTMLLayout)"},
    {DvDisplayMode::DvDisplayAsTask, u"Aufgabe (DvDisplayAsTask)"},
    {DvDisplayMode::DvDisplayAsMedia, u"Media (DvDisplayAsMedia)"},
    {DvDisplayMode::DvDisplayAsPhoneCost, u"PhoneCost-Auswertung (DvDisplayAsPhoneCost)"},
    {DvDisplayMode::DvDisplayAsAudio, u"Audio (DvDisplayAsAudio)"},
    {DvDisplayMode::DvDisplayAsSQLAddresses, u"SQL Adressen (DvDisplayAsSQLAddresses)"},
    {DvDisplayMode::DvDisplayAsSQLVariable, u"SQL Variabel (DvDisplayAsSQLVariable)"},
    {DvDisplayMode::DvDisplayAsPicture, u"Bild (DvDisplayAsPicture)"},
}};

} // namespace

bool IsFlagSet(qint32 value, qint16 mask)
{
    // Widening copies the sign bit. A mask with only bit 15 set becomes 0xFFFF8000 and matches
    // only when bits 15 to 31 of the value are all set; masks up to 0x7FFF test just their own
    // bits.
    const qint32 wide = mask;
    return (value & wide) == wide;
}

// The cast to unsigned gives negative values their eight two's-complement digits: -1 becomes
// "FFFFFFFF".
QString FormatHexValue(qint32 value) { return QString::number(static_cast<quint32>(value), 16).toUpper(); }

QString GetItemTypeName(qint32 kind) { return lookup(kItemTypes, kind, QStringLiteral("DvUnknownItem")); }

QString FormatAccessRights(qint32 mask) { return joinSetBits(kAccessRights, mask) + hexSuffix(mask); }

QString FormatMessageFlags(qint32 mask) { return joinSetBits(kMessageFlags, mask) + hexSuffix(mask); }

// No hex suffix here, so a mask that has only unnamed bits gives an empty text, unlike
// FormatMessageFlags().
QString FormatMessageFlagsDE(qint32 mask) { return joinSetBits(kMessageFlagsDE, mask); }

QString FormatAttachmentFlags(qint32 mask)
{
    // Joined here and not by joinSetBits(), because the separator differs. One of the names itself
    // contains a comma, so "; " keeps the names distinguishable.
    QStringList names;
    for (const auto& e : kAttachmentFlags)
        if (IsFlagSet(mask, e.bit))
            names << QString::fromUtf16(e.name);
    return names.join(QStringLiteral("; "));
}

QString FormatPriority(qint32 code) { return lookup(kPriority, code) + hexSuffix(code); }

QString GetPriorityNameDE(qint32 code) { return lookup(kPriorityDE, code); }

QStringList GetCategoryNames(qint32 mask)
{
    QStringList names;
    // The bound equals the size of kCategories; a larger one would read past its end. Higher bits
    // of the mask are ignored. A mask of 0x5 gives "Presse" and "Vertrieb Inland".
    for (int bit = 0; bit < 16; ++bit)
        if (mask & (1 << bit))
            names << QString::fromUtf16(kCategories[bit]);
    // Callers can rely on at least one element, for instance when they take the first or write one
    // line per name.
    if (names.isEmpty())
        names << QString();
    return names;
}

QString GetTaskStatusText(qint32 code) { return lookup(kTaskStatus, code); }
QString GetBusyStatusText(qint32 code) { return lookup(kBusy, code); }
QString GetBusyStatusTextDE(qint32 code) { return lookup(kBusyDE, code); }
QString GetRecurrenceText(qint32 code) { return lookup(kRecurrence, code); }
QString GetRecurrenceTextDE(qint32 code) { return lookup(kRecurrenceDE, code); }
QString GetFixedVariableText(qint32 code) { return lookup(kFixedVariable, code); }
QString GetFixedVariableTextDE(qint32 code) { return lookup(kFixedVariableDE, code); }
QString GetRecurrenceEndText(qint32 code) { return lookup(kRecurrenceEnd, code); }

QString GetWeekdaysText(qint32 mask)
{
    // 0x3E is 0x02 + 0x04 + 0x08 + 0x10 + 0x20, Monday to Friday. The test is for equality, so
    // adding Sunday (0x3F) gives the plain list "So, Mo, Di, Mi, Do, Fr". The blank at the start
    // is part of the returned text.
    if (mask == 0x3E)
        return QStringLiteral(" Alle Arbeitstage");
    return joinSetBits(kWeekdays, mask);
}

QString GetDisplayModeText(qint32 mode) { return lookup(kDisplayModes, mode); }

#include "properties/itemformat.h"

#include "properties/itemconstants.h"

#include <array>
#include <span>

namespace {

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
    for (const auto& e : table)
        if (IsFlagSet(mask, e.bit))
            names << QString::fromUtf16(e.name);
    return names.join(QStringLiteral(", "));
}

QString hexSuffix(qint32 value) { return QStringLiteral(" (0x") + FormatHexValue(value) + QLatin1Char(')'); }

constexpr std::array<CodeName, 17> kItemTypes{{
    {0, u"DvUnknownItem"},
    {1, u"DvAddressItem"},
    {2, u"DvEMailItem"},
    {3, u"DvFaxItem"},
    {4, u"DvSMSItem"},
    {5, u"DvVoiceItem"},
    {6, u"DvDMailItem"},
    {7, u"DvCalendarItem"},
    {8, u"DvLinkItem"},
    {9, u"DvVideoItem"},
    {10, u"DvAudioItem"},
    {11, u"DvTVProgramItem"},
    {12, u"DvTaskItem"},
    {ItemKindCode::Note, u"DvNote"},
    {ItemKindCode::ExtDoc, u"DvExtDoc"},
    {ItemKindCode::Document, u"DvDocument"},
    {ItemKindCode::DFML, u"DvDFML"},
}};

constexpr std::array<BitName, 7> kAccessRights{{
    {AccessRight::Read, u"Read"},
    {AccessRight::Write, u"Write"},
    {AccessRight::Create, u"Create"},
    {AccessRight::Delete, u"Delete"},
    {AccessRight::SetOwner, u"SetOwner"},
    {AccessRight::Scan, u"Scan"},
    {AccessRight::Modify, u"Modify"},
}};

constexpr std::array<BitName, 8> kMessageFlags{{
    {StatusFlag::UserInhibited, u"UserInhibited"},
    {StatusFlag::Deleted, u"Deleted"},
    {StatusFlag::Viewed, u"Viewed"},
    {StatusFlag::Changed, u"Changed"},
    {StatusFlag::Inhibited, u"Inhibited"},
    {StatusFlag::Printed, u"Printed"},
    {StatusFlag::Received, u"Received"},
    {StatusFlag::Free, u"Free"},
}};

constexpr std::array<BitName, 8> kMessageFlagsDE{{
    {StatusFlag::UserInhibited, u"Vom Benutzer ausgeblendet"},
    {StatusFlag::Deleted, u"Gelöscht"},
    {StatusFlag::Viewed, u"Gelesen"},
    {StatusFlag::Changed, u"Geändert"},
    {StatusFlag::Inhibited, u"Vom System ausblendet"},
    {StatusFlag::Printed, u"Gedruckt"},
    {StatusFlag::Received, u"Empfangen"},
    {StatusFlag::Free, u"Frei"},
}};

constexpr std::array<BitName, 5> kAttachmentFlags{{
    {AttachmentFlag::Crypted, u"Crypted"},
    {AttachmentFlag::NotCrypted, u"Not crypted"},
    {AttachmentFlag::SelfExtracting, u"Crypted, self extracting"},
    {AttachmentFlag::InlineHtmlImage, u"Inline HTML image"},
    {AttachmentFlag::Rfc822Attachment, u"Message RFC822 attachment"},
}};

constexpr std::array<CodeName, 3> kPriority{{{0, u"Normal"}, {1, u"Low"}, {2, u"High"}}};
constexpr std::array<CodeName, 3> kPriorityDE{{{0, u"Normal"}, {1, u"Niedrig"}, {2, u"Hoch"}}};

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
    {0, u"Vorgabe (DvDisplayAsDefault)"},
    {1, u"Eingang (DvDisplayAsInBox)"},
    {2, u"Ausgang (DvDisplayAsOutBox)"},
    {3, u"Versand (DvDisplayAsJobs)"},
    {4, u"Adresse (DvDisplayAsAddress)"},
    {5, u"Benutzerdefiniert (DvDisplayAsUserDefined)"},
    {6, u"Kalender (DvDisplayAsCalendar)"},
    {7, u"Verknüpung im Archivbaum (DvDisplayAsLink)"},
    {8, u"Newsgoups (DvDisplayAsNews)"},
    {9, u"HTML-Layout (DvDisplayAsHTMLLayout)"},
    {10, u"Aufgabe (DvDisplayAsTask)"},
    {11, u"Media (DvDisplayAsMedia)"},
    {12, u"PhoneCost-Auswertung (DvDisplayAsPhoneCost)"},
    {13, u"Audio (DvDisplayAsAudio)"},
    {14, u"SQL Adressen (DvDisplayAsSQLAddresses)"},
    {15, u"SQL Variabel (DvDisplayAsSQLVariable)"},
    {16, u"Bild (DvDisplayAsPicture)"},
}};

} // namespace

bool IsFlagSet(qint32 value, qint16 mask)
{
    const qint32 wide = mask;
    return (value & wide) == wide;
}

QString FormatHexValue(qint32 value) { return QString::number(static_cast<quint32>(value), 16).toUpper(); }

QString GetItemTypeName(qint32 kind) { return lookup(kItemTypes, kind, QStringLiteral("DvUnknownItem")); }

QString FormatAccessRights(qint32 mask) { return joinSetBits(kAccessRights, mask) + hexSuffix(mask); }

QString FormatMessageFlags(qint32 mask) { return joinSetBits(kMessageFlags, mask) + hexSuffix(mask); }

QString FormatMessageFlagsDE(qint32 mask) { return joinSetBits(kMessageFlagsDE, mask); }

QString FormatAttachmentFlags(qint32 mask)
{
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
    for (int bit = 0; bit < 16; ++bit)
        if (mask & (1 << bit))
            names << QString::fromUtf16(kCategories[bit]);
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
    if (mask == 0x3E)
        return QStringLiteral(" Alle Arbeitstage");
    return joinSetBits(kWeekdays, mask);
}

QString GetDisplayModeText(qint32 mode) { return lookup(kDisplayModes, mode); }

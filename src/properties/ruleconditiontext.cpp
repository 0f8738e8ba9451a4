/*
 * Turns the codes and raw values of a routing-rule condition into German display text.
 * FormatConditionValue picks a formatter by field id and falls back to VariantDisplayText when a
 * date, time or weekday value has an unsuitable type. Labels, operators and code texts come from
 * constant tables searched by find, which reports a miss so that the calling function can choose
 * between a number and an empty text. The functions share no mutable state, so they need no set-up
 * and no order of calls.
 */
#include "properties/ruleconditiontext.h"

#include "platform/text/vbformat.h"
#include "properties/itemconstants.h"

#include <array>
#include <cmath>

namespace {

struct CodeText
{
    qint32 code;
    const char16_t* text;
};

// Linear search that returns the first match, so a duplicate code further down a table would be
// unreachable. N must equal the number of rows written: a larger N adds rows with code 0 and a
// null text, and looking up 0 could then hit one of those instead of giving nullopt.
template <std::size_t N>
std::optional<QString> find(const std::array<CodeText, N>& table, qint32 code)
{
    for (const auto& e : table)
        if (e.code == code)
            return QString::fromUtf16(e.text);
    return std::nullopt;
}

// Mixes FieldId and DvCond constants in one key space, so a new entry needs a value that neither
// group already uses here.
constexpr std::array<CodeText, 15> kFieldLabels{{
    {FieldId::FldSubject, u"Betreff"},
    {FieldId::FldDistributionId, u"Verteilerkennung"},
    {FieldId::FldSender, u"Absender"},
    {FieldId::FldReceiver, u"Empfänger"},
    {FieldId::FldPriority, u"Priorität"},
    {FieldId::FldMessageType, u"Dokumententyp"},
    {FieldId::FldSendStatus, u"Status"},
    {FieldId::FldExternal, u"Intern/Extern"},
    {FieldId::FldRating, u"Wertung"},
    {DvCond::Date, u"Datum"},
    {DvCond::TimeOfDay, u"Zeit"},
    {DvCond::DateTime, u"Datum/Uhrzeit"},
    {DvCond::Weekday, u"Wochentag"},
    {DvCond::TotalEntries, u"Anz. der Einträge gesamt"},
    {DvCond::UnreadEntries, u"Anz. der Einträge ungelesen"},
}};

constexpr std::array<CodeText, 7> kMessageTypes{{
    {DvMsgType::Fax, u"Fax"},
    {DvMsgType::EMail, u"eMail"},
    {DvMsgType::DMail, u"DMail"},
    {DvMsgType::VoiceMail, u"Voice"},
    {DvMsgType::Sms, u"SMS"},
    {DvMsgType::Appointment, u"Appointment"},
    {DvMsgType::Ect, u"ECT"},
}};

constexpr std::array<CodeText, 3> kPriorities{
    {{DvPriority::Normal, u"Normal"}, {DvPriority::Low, u"Niedrig"}, {DvPriority::High, u"Hoch"}}};
constexpr std::array<CodeText, 3> kErrorStatus{{{0, u"Kein Fehler"}, {1, u"Fehler"}, {2, u"Fehler bei Abschluss"}}};
constexpr std::array<CodeText, 3> kRatings{{{0, u"Normal"}, {1, u"Gut"}, {2, u"Schlecht"}}};
constexpr std::array<CodeText, 4> kOperators{
    {{DvCond::Equal, u" = "}, {DvCond::NotEqual, u" <> "}, {DvCond::Less, u" < "}, {DvCond::Greater, u" > "}}};

// Goes by the stored type: text that merely looks like a date is not parsed. A plain QDate becomes
// midnight, which lets IsUnsetDvDate recognise 1 January 1970 in that form too.
std::optional<QDateTime> asDateTime(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return QDateTime(value.toDate(), QTime(0, 0));
    default: return std::nullopt;
    }
}

// Types outside this list, Booleans among them, give nullopt, and FormatConditionValue then shows
// the value as general text.
std::optional<double> asNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QString: return Vb::CDbl(value.toString());
    default: return std::nullopt;
    }
}

} // namespace

QString GetRuleFieldLabel(std::optional<qint32> fieldId)
{
    if (!fieldId)
        return QStringLiteral("Absender(angez. Name)");
    return find(kFieldLabels, *fieldId).value_or(QString());
}

QString GetMessageTypeText(qint32 code) { return find(kMessageTypes, code).value_or(QString::number(code)); }

QString GetErrorStatusText(qint32 code) { return find(kErrorStatus, code).value_or(QString::number(code)); }

QString GetPriorityText(qint32 code) { return find(kPriorities, code).value_or(QString()); }

QString GetRatingText(qint32 code) { return find(kRatings, code).value_or(QString()); }

QString GetIntExtText(qint32 flag) { return flag != 0 ? QStringLiteral("Extern") : QStringLiteral("Intern"); }

QString GetRuleOperatorText(qint32 op)
{
    // An unknown operator 9 becomes " 9 ", keeping the blanks that the table texts carry.
    return find(kOperators, op).value_or(QLatin1Char(' ') + QString::number(op) + QLatin1Char(' '));
}

QString GetRuleCombineText(qint32 combine)
{
    switch (combine) {
    case DvCond::Or: return QStringLiteral(" Oder ");
    case DvCond::And: return QStringLiteral(" Und ");
    default: return {};
    }
}

bool IsUnsetDvDate(const QDateTime& value) { return value.date() == QDate(1970, 1, 1) && value.time() == QTime(0, 0); }

// Half minutes round away from zero: 34170 s is 569.5 minutes, becomes 570 and gives "9:30". Hours
// do not wrap at 24, so 90000 s gives "25:00".
QString FormatRuleTimeOfDay(qint64 seconds)
{
    // Round to whole minutes first, then split: splitting first turned 3599 s into "0:60".
    const qint64 minutes = std::llround(std::abs(static_cast<double>(seconds)) / 60.0);
    const QString text = QString::number(minutes / 60) + QLatin1Char(':')
                         + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    // The sign depends on the rounded minutes, so -20 s gives "0:00" and not "-0:00".
    return seconds < 0 && minutes > 0 ? QLatin1Char('-') + text : text;
}

QString FormatRuleDate(const QDateTime& value)
{
    if (IsUnsetDvDate(value))
        return {};
    return Vb::FormatDate(value, u"dddd dd.mm.yyyy");
}

QString FormatRuleWeekday(qint32 day)
{
    if (day < 0 || day > 7)
        return QString::number(day);
    // 0 and 7 both stand for Sunday, so 0 is mapped before the name is looked up.
    return Vb::WeekdayName(day == 0 ? 7 : day);
}

QString VariantDisplayText(const QVariant& value)
{
    // Dates, Booleans and floating-point values are caught before the default, because
    // QVariant::toString would write them in Qt's own notation.
    if (auto date = asDateTime(value))
        return Vb::GeneralDate(*date);
    switch (value.typeId()) {
    case QMetaType::Bool: return Vb::CStr(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float: return Vb::CStr(value.toDouble());
    default: return value.toString();
    }
}

QString FormatConditionValue(std::optional<qint32> fieldId, const QVariant& value)
{
    if (!fieldId)
        return VariantDisplayText(value);
    // A case that returns is final, even with an empty text, as for an unknown priority or an
    // unset date. A break leads to the general text below.
    switch (*fieldId) {
    case FieldId::FldPriority: return GetPriorityText(value.toInt());
    case FieldId::FldSendStatus: return GetErrorStatusText(value.toInt());
    case FieldId::FldMessageType: return GetMessageTypeText(value.toInt());
    case FieldId::FldExternal: return GetIntExtText(value.toBool() ? 1 : 0);
    case FieldId::FldRating: return GetRatingText(value.toInt());
    case DvCond::Date:
        if (auto date = asDateTime(value))
            return FormatRuleDate(*date);
        break;
    case DvCond::TimeOfDay:
        if (auto secs = asNumber(value))
            return FormatRuleTimeOfDay(std::llround(*secs));
        break;
    case DvCond::Weekday:
        if (auto day = asNumber(value))
            return FormatRuleWeekday(static_cast<qint32>(std::llround(*day)));
        break;
    default: break;
    }
    return VariantDisplayText(value);
}

#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// German texts of routing-rule conditions: field labels and the value texts of the
// fields whose values are codes, plus the pieces of one condition's text.

/** Label of a condition field; an absent id means the sender's display name. */
QString GetRuleFieldLabel(std::optional<qint32> fieldId);

/** Unknown codes as their decimal number. */
QString GetMessageTypeText(qint32 code);
QString GetErrorStatusText(qint32 code);

/** Unknown codes give the empty text. */
QString GetPriorityText(qint32 code);
QString GetRatingText(qint32 code);

/** "Extern" for any non-zero value, "Intern" for 0 (also an absent value). */
QString GetIntExtText(qint32 flag);

/** " = ", " <> ", " < ", " > "; an unknown operator shows its number between blanks. */
QString GetRuleOperatorText(qint32 op);

/** Join with the next condition: " Oder ", " Und ", else empty. */
QString GetRuleCombineText(qint32 combine);

/** True for 1 January 1970, midnight: the object API's date that is not set. */
bool IsUnsetDvDate(const QDateTime& value);

/** Seconds since midnight as "9:30"; rounds to the nearest minute, so 3590 gives "1:00". */
QString FormatRuleTimeOfDay(qint64 seconds);

/** "Montag 05.03.2001"; the empty text for a date that is not set. */
QString FormatRuleDate(const QDateTime& value);

/** Full German day name; 1 Monday … 7 and 0 Sunday; any other value as its number. */
QString FormatRuleWeekday(qint32 day);

/** A value as VB would show it as text: dates in the general form, Booleans "Wahr"/"Falsch". */
QString VariantDisplayText(const QVariant& value);

/** The value column of a condition on the given field. */
QString FormatConditionValue(std::optional<qint32> fieldId, const QVariant& value);

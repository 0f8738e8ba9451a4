#pragma once

#include <QString>
#include <QStringList>

// Display texts of raw entry, attachment and archive values (type codes, bit masks,
// status codes). Pure functions: a code a table does not list gives that table's
// fallback, never an error. An absent value is passed as 0.

/** True when every bit of mask is set in value; the mask is widened with its sign, so 0 always holds. */
bool IsFlagSet(qint32 value, qint16 mask);

/** Whole value in upper-case hex without leading zeros; negatives as 32-bit two's complement. */
QString FormatHexValue(qint32 value);

QString GetItemTypeName(qint32 kind);

/** "Read, Write (0x3)"; no named bit gives " (0x4)". */
QString FormatAccessRights(qint32 mask);

/** "Viewed, Received (0x108)", highest bit first. */
QString FormatMessageFlags(qint32 mask);
QString FormatMessageFlagsDE(qint32 mask);

/** Names joined by "; ", no suffix. */
QString FormatAttachmentFlags(qint32 mask);

/** "High (0x2)"; an unknown code gives the suffix alone. */
QString FormatPriority(qint32 code);
QString GetPriorityNameDE(qint32 code);

/** Names of the set bits 0–15; never empty (one empty text when no bit is set). */
QStringList GetCategoryNames(qint32 mask);

QString GetTaskStatusText(qint32 code);
QString GetBusyStatusText(qint32 code);
QString GetBusyStatusTextDE(qint32 code);
QString GetRecurrenceText(qint32 code);
QString GetRecurrenceTextDE(qint32 code);
QString GetFixedVariableText(qint32 code);
QString GetFixedVariableTextDE(qint32 code);
QString GetRecurrenceEndText(qint32 code);

/** "So, Mo, …"; exactly 62 (Monday to Friday) gives " Alle Arbeitstage". */
QString GetWeekdaysText(qint32 mask);

QString GetDisplayModeText(qint32 mode);

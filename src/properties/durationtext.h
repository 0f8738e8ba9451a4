#pragma once

#include <QString>

// The German duration texts of appointments and tasks; the property pane and the message
// documentation write the same words.

/** Lead time of a reminder in minutes: "1 Tag 1 Stunde", "2 Stunden", "0 Minuten " (minutes only below an hour). */
QString FormatReminderText(qint32 minutes);

/** Effort in minutes: "1 Tag 1 Stunde", "1,5 Stunden", "0 Stunden"; hours keep their fraction. */
QString FormatEffortText(qint32 minutes);

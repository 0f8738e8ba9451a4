#pragma once

#include "platform/core/dverror.h"

#include <QString>
#include <QVariant>

// Cancel flag and error log of long operations. State lives in AppContext::current().op.

void ResetCancelRequest();
bool IsCancelRequested();

/** Appends one entry to MoxDeskError.log and counts it in ErrorCount; severity 0 error, 1 warning. */
void WriteErrorLog(const QVariant& subject, const QVariant& code, const QVariant& text, int severity = 0);

/** Deletes the log unless it is read-only (owner's write bit) or cannot be removed; silent. */
void DeleteErrorLog();

/** Full path of MoxDeskError.log (in the per-user data folder). */
QString ErrorLogPath();

/** What the error-log button's state follows. */
bool ErrorLogExists();

/** The whole log as text, line ends as "\n"; fails when there is no log or it cannot be read. */
DvResult<QString> ReadErrorLog();

/** The entry line as it is written, without its line end: " Fehler: 70 - Zugriff verweigert -> /x". */
QString FormatErrorLogEntry(const QVariant& subject, const QVariant& code, const QVariant& text, int severity);

/** Texts of the error-log viewer and its box. */
namespace ErrorLogText {
inline constexpr QStringView Title = u"Fehlerprotokoll";
inline constexpr QStringView NoLog = u"Es ist kein Fehlerprotokoll vorhanden.";
inline constexpr QStringView DeleteQuestion = u"Fehlerprotokoll wirklich löschen ?";
inline constexpr QStringView DeleteTitle = u"Protokoll löschen";
inline constexpr QStringView DeleteMenu = u"&Löschen";
inline constexpr QStringView FileFilter = u"Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*";
} // namespace ErrorLogText

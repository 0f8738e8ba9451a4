#pragma once

#include "platform/core/dverror.h"
#include "platform/core/errorlogport.h"

#include <QString>
#include <QVariant>

struct OpState;

// Cancel flag and error log of long operations. State lives in the current context's op.

void ResetCancelRequest();
bool IsCancelRequested();

/**
 * @brief The program's error log: appends each entry to MoxDeskError.log and counts it in the
 * operation's ErrorCount. AppContext owns one and installs it for WriteErrorLog.
 */
class ErrorLogFile : public ErrorLogPort
{
public:
    explicit ErrorLogFile(OpState& op)
        : m_op(op)
    {}

    void write(const QVariant& subject, const QVariant& code, const QVariant& text, int severity) override;
    void keepLastFailure(const QVariant& number, const QString& text) override;

private:
    OpState& m_op;
};

/** Deletes the log unless it is read-only (owner's write bit) or cannot be removed; silent. */
void DeleteErrorLog();

/** Full path of MoxDeskError.log (in the per-user data folder). */
QString ErrorLogPath();

/** What the error-log button's state follows. */
bool ErrorLogExists();

/** The whole log as text, line ends as "\n"; fails when there is no log or it cannot be read. */
[[nodiscard]] DvResult<QString> ReadErrorLog();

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

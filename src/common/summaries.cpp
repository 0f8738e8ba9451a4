/*
 * Turns an operation's counters and clock into the German closing text and shows it in a message
 * box. ShowSummary decides whether a box appears, and SummaryText picks the counter lines by kind.
 * The error line and the elapsed time come last for each kind.
 */
#include "common/summaries.h"

#include "common/appcontext.h"
#include "common/progress.h"
#include "platform/ui/uiport.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The text brings its own leading blank, and the number has no thousands separators: 1234 gives
// "1234 Mail(s)".
QString count(qint32 n, QStringView text) { return QString::number(n) + text; }

} // namespace

QString SummaryText(SummaryKind kind, const OpState& op)
{
    QString errors = u"mit "_s + QString::number(op.ErrorCount) + u" Fehler(n)"_s;
    // With 0 errors the line stays "mit 0 Fehler(n)"; with 2 it becomes "mit 2 Fehler(n) (siehe
    // Fehlerprotokoll)".
    if (op.ErrorCount > 0)
        errors += u" (siehe Fehlerprotokoll)"_s;
    // Ends in a blank so that each kind can append its own verb.
    const QString time = u"in "_s + ClockText(ElapsedSeconds(op.OpStartTime, op.TimeOfDay())) + u" s "_s;

    QStringList lines;
    switch (kind) {
    case SummaryKind::Archive:
        lines = {count(op.OpMailCount, u" Mail(s)"),
                 count(op.OpAttachmentCount, u" Attachment(s)"),
                 count(op.OpFaxCount, u" Fax(e)"),
                 count(op.OpVoiceMailCount, u" VoiceMail(s)"),
                 count(op.OpAddressCount, u" Adresse(n)"),
                 count(op.OpLinkCount, u" Link(s)"),
                 count(op.OpEmlFileCount, u" EML-File(s)"),
                 errors,
                 time + u"archiviert"_s};
        break;
    case SummaryKind::Import:
        lines = {count(op.OpMailCount, u" Mail(s)"), count(op.OpFaxCount, u" Fax(e)"),
                 count(op.OpVoiceMailCount, u" VoiceMail(s)"), errors, time + u"importiert"_s};
        break;
    case SummaryKind::RuleCopy:
        lines = {count(op.OpRuleCount, u" Regel(n)"), errors, time + u"kopiert/verschoben"_s};
        break;
    case SummaryKind::CopyMove:
        lines = {count(op.OpArchiveCount, u" Archiv(e)"), count(op.OpMessageCount, u" Message(s)"), errors,
                 time + u"kopiert/verschoben"_s};
        break;
    // Both kinds share their lines and differ only in the closing verb.
    case SummaryKind::Change:
    case SummaryKind::Clean:
        lines = {count(op.OpMessageCount, u" Messages(s)"), u"in "_s + count(op.OpArchiveCount, u" Archiv(en)"), errors,
                 time + (kind == SummaryKind::Change ? u"geändert"_s : u"bereinigt"_s)};
        break;
    case SummaryKind::FSCopy:
        lines = {count(op.OpFolderCount, u" Verzeichniss(e)"), count(op.OpFileCount, u" Datei(en)"), errors,
                 time + u"kopiert/verschoben"_s};
        break;
    case SummaryKind::RemoteAccess:
        lines = {u"Remote Access von "_s + count(op.OpArchiveCount, u" Archiv(en)"), errors, time + u"geändert"_s};
        break;
    }
    // The separator stands only between lines, so the text has no trailing line break.
    return lines.join(u"\r\n"_s);
}

void ShowSummary(SummaryKind kind, const OpState& op, const Session& session, UiPort* ui)
{
    // Only the archive summary is held back in a batch run; the other kinds still open their box
    // there.
    if (kind == SummaryKind::Archive && session.BatchMode)
        return;
    if (ui)
        ui->msgBox(SummaryText(kind, op), VbMsg::OKOnly | VbMsg::Information, u"Beendet"_s);
}

/*
 * Composes the report mail of a batch run and sends it through the server. The subject and body
 * are control file texts whose placeholders are replaced first; SendBatchReportMail then splits
 * the recipient and attachment lists, creates the mail in the out box, fills it and sends it.
 * Errors from creating or sending the mail reach the caller, while those from filling it in are
 * dropped.
 */
#include "batch/batchmail.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvserver.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

QString GetLocalComputerName()
{
    const QString host = QSysInfo::machineHostName();
    // Without a dot indexOf gives -1, and left(-1) returns the whole name: "pc7.lan" and "pc7"
    // both give "pc7".
    return host.left(host.indexOf(u'.'));
}

QString ComposeBatchSubject(const QString& subject, const BatchClock& clock)
{
    return ReplaceStampPlaceholders(subject, clock);
}

QString ComposeBatchBody(const QString& body, const BatchClock& clock, const QDateTime& start,
                         const QStringList& commandValues)
{
    QString text = ReplaceStampPlaceholders(body, clock);
    // Second boundaries passed since the start, not the rounded difference.
    const qint64 seconds = clock.now().toSecsSinceEpoch() - start.toSecsSinceEpoch();
    // A start at 10:00:00.900 and an end at 10:00:01.100 give "1s", although only 0.2 seconds
    // passed.
    text.replace(u"%4"_s, QString::number(seconds) + u's');
    // The first value belongs to "%5"; a search report passes five values and so fills "%5" to
    // "%9".
    for (qsizetype i = 0; i < commandValues.size(); ++i)
        text.replace(u'%' + QString::number(5 + i), commandValues.at(i));
    // A value in the control file is a single line, so a break is typed as a backslash and an "n".
    text.replace(u"\\n"_s, u"\r\n"_s);
    return text;
}

QStringList SplitBatchRecipients(const QString& recipients)
{
    QStringList out;
    // Splitting an empty text would give one empty part, and with it an empty recipient.
    if (recipients.isEmpty())
        return out;
    for (const QString& r : recipients.split(u','))
        out << r.trimmed();
    return out;
}

QStringList SplitBatchAttachments(const QString& attachments)
{
    QStringList out;
    if (attachments.isEmpty())
        return out;
    for (const QString& a : attachments.split(u','))
        if (!a.trimmed().isEmpty())
            out << a;
    return out;
}

DvResult<void> SendBatchReportMail(const DvServer& server, const QString& recipients, const QString& sender,
                                   const QString& subject, const QString& body, const QString& attachments)
{
    const QString from = sender.trimmed();
    auto outBox = server.GetArchiveByType(102);
    if (!outBox)
        return std::unexpected(outBox.error());
    auto item = outBox->CreateItem(DvKind::EMail);
    if (!item)
        return std::unexpected(item.error());
    auto mail = item->AsEMailItem();
    if (!mail)
        return std::unexpected(mail.error());
    // A recipient or attachment refused is left out and the others stay; nothing is written but
    // the mail, whose send below reports its own failure.
    if (auto to = mail->To()) {
        for (const QString& r : SplitBatchRecipients(recipients))
            (void)to->Add(r, u"Mail"_s, QString());
    }
    if (auto files = mail->Attachments()) {
        for (const QString& a : SplitBatchAttachments(attachments))
            (void)files->Add(a, 0);
    }
    if (!from.isEmpty())
        (void)mail->SetSender(from);
    (void)mail->SetSubject(subject);
    if (auto content = mail->Content())
        (void)content->SetText(body);
    if (auto options = mail->Options()) {
        (void)options->SetReadReceipt(false);
        (void)options->SetDeliveryReceipt(false);
    }
    // The mail has to be filled completely before this call, whose result is the function's
    // result.
    return mail->Send(1);
}

#pragma once

#include "batch/batchjob.h"
#include "platform/core/dverror.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class DvServer;

/** The computer's name up to its first "."; "" when it cannot be read. */
QString GetLocalComputerName();

/** The subject with "%1", "%2" and "%3" replaced. */
QString ComposeBatchSubject(const QString& subject, const BatchClock& clock);

/**
 * The body: "%1" to "%3", "%4" (whole seconds since start, then "s"), then "%5", "%6" … from
 * commandValues in ascending order, then "\n" as CR LF. Each step replaces every occurrence in
 * the text as it stands, so a value holding a later placeholder is replaced again.
 */
QString ComposeBatchBody(const QString& body, const BatchClock& clock, const QDateTime& start,
                         const QStringList& commandValues);

/** The texts split at ",": recipients trimmed; attachments as written, blank ones left out. */
QStringList SplitBatchRecipients(const QString& recipients);
QStringList SplitBatchAttachments(const QString& attachments);

/**
 * Files and sends the report as a new mail of the out box (archive type 102). A recipient or
 * attachment the server refuses is left out; an empty sender keeps the server's default sender.
 * Fails when the mail could not be created or sent.
 */
[[nodiscard]] DvResult<void> SendBatchReportMail(const DvServer& server, const QString& recipients,
                                                 const QString& sender, const QString& subject, const QString& body,
                                                 const QString& attachments);

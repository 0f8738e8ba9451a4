#pragma once

#include <QString>
#include <QVariant>

// Cancel flag and error log of long operations. State lives in AppContext::current().op.

void ResetCancelRequest();
bool IsCancelRequested();

/** Appends one entry to MoxDeskError.log and counts it in ErrorCount; severity 0 error, 1 warning. */
void WriteErrorLog(const QVariant& subject, const QVariant& code, const QVariant& text, int severity = 0);

void DeleteErrorLog();

/** Full path of MoxDeskError.log (in the per-user data folder). */
QString ErrorLogPath();

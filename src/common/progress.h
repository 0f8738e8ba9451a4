#pragma once

#include <QString>
#include <QTime>

// The progress window's services and the operation counters. State lives in
// the current context's op; the window is AppContext::opWindows' progress window.

/** Sets the thirteen operation counters to 0 and OpStartTime to now. */
void ResetOpCounters();

/** Opens the window for an operation on archives and messages; nothing in batch mode. */
void InitMOXProgress(const QString& caption, int rowsMode, bool resetDone, bool showTime);
/** After each item (item line) or on entering an archive (archive line); mode as the table of modes. */
void UpdateProgress(const QString& text, bool toArchiveLine, int mode);

/** Opens the window for an operation on folders and files. */
void InitFSProgress(const QString& caption, int mode);
void UpdateFSProgress(const QString& text, bool toArchiveLine, int mode);

void SetProgressCaption(const QString& text);
/** 0 both scale rows, 1 only the archive row, 2 only the item row; other values change nothing. */
void ShowProgressRows(int mode);
/** Unloads the progress window; the operation that opened it calls this when it ends. */
void CloseProgress();

/** The Cancel button's click: sets the cancel flag and shows "Abbruch". The window stays. */
void ProgressCancelClicked();

/** "17  (34%)"; empty when total is 0 (the label keeps its text). */
QString ProgressCountText(qint32 done, qint32 total);
/** Seconds from start to now as a time of day, across midnight as long as it stays under 24 hours. */
qint64 ElapsedSeconds(const QTime& start, const QTime& now);
/** The remaining-time estimate as "hh:mm:ss"; empty when done is 0. */
QString RemainingTimeText(const QTime& start, const QTime& now, qint32 done, qint32 total);
/** Whole seconds as "hh:mm:ss" of the time of day (24 hours and more wrap). */
QString ClockText(qint64 seconds);

#pragma once

#include <QDate>

struct ReportOptions;

/**
 * Gives the documentation and statistics choices their start values and clears the running
 * totals of the archive statistics. The message statistics cover the year up to @p today; a
 * day the month lacks a year earlier rolls over (29 February starts on 1 March).
 * ChartsMinimumSize and MsgStatKind keep their values.
 */
void InitReportDefaults(ReportOptions& options, QDate today);

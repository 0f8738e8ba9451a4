#pragma once

#include <QString>

struct AppContext;

/**
 * The archive statistics of one archive (sub-archives as asked) into the work folder's
 * "stat$temp.html", replaced without a question, and opened when written and not cancelled.
 * Leaves the statistics options as a single-archive run sets them.
 */
bool MakeArchiveStatistics(AppContext& ctx, const QString& archiveId, bool includeSubArchives);

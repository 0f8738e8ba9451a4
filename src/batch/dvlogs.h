#pragma once

#include "dvhost/dvarchive.h"
#include "platform/core/dverror.h"

#include <QString>

struct AppContext;

/** The server's traffic logs and the sub-archives they are copied into. */
namespace DvLogKind {
inline constexpr qint16 Receive = 0; ///< code/dorvan.rec into "Eingangsprotokoll"
inline constexpr qint16 Send = 1;    ///< code/dorvan.log into "Ausgangsprotokoll"
} // namespace DvLogKind

/** "Eingangsprotokoll" or "Ausgangsprotokoll". */
QString DvLogDisplayName(qint16 kind);

/**
 * Copies one log of the server into its sub-archive of target as "Archive.dat", creating the
 * sub-archive when it is missing. The log is copied in under a temporary name before anything
 * of the old content goes, so a failed copy keeps the previous one. A sub-archive that is a link
 * or whose folder is not directly below the target's is left alone. Administrators only.
 * Every failure writes one error-log entry.
 */
[[nodiscard]] DvResult<void> CopyDvLogsToArchive(AppContext& ctx, const DvArchive& target, qint16 kind);

/** The dialog's target: the right archive pane's archive when that pane is active (1), else the left one's. */
DvArchive DvLogsTarget(const AppContext& ctx, int activeView);

/** Copies one log into the dialog's target; false when it failed (the error log says why). */
bool ShowDvLogsCopy(AppContext& ctx, int activeView, qint16 kind);

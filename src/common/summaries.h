#pragma once

#include <QString>

// The "Beendet" boxes at the end of the long operations. Each reads the operation counters
// of the current context's op and shows its text through the context's UiPort.

enum class SummaryKind
{
    Archive,      ///< mail-archive export, link creation
    Import,       ///< mail-archive import
    RuleCopy,     ///< rules copied or moved
    CopyMove,     ///< archives and messages copied or moved
    Change,       ///< bulk property change
    Clean,        ///< archive cleaning
    FSCopy,       ///< folder trees and documents imported
    RemoteAccess, ///< remote-access settings changed
};

/** The box text of a summary, lines joined by CR LF, from the counters and the clock now. */
QString SummaryText(SummaryKind kind);

void ShowArchiveSummary();
void ShowImportSummary();
void ShowRuleCopySummary();
void ShowCopyMoveSummary();
void ShowChangeSummary();
void ShowCleanSummary();
void ShowFSCopySummary();
void ShowRemoteAccessSummary();

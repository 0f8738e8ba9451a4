#pragma once

#include <QString>

struct OpState;
struct Session;
class UiPort;

// The "Beendet" boxes at the end of the long operations, from the operation's counters.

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

/** The box text of a summary, lines joined by CR LF, from the counters and the operation's clock now. */
QString SummaryText(SummaryKind kind, const OpState& op);

/** Shows the summary's box through ui (null: none); a batch run (session) shows no export summary. */
void ShowSummary(SummaryKind kind, const OpState& op, const Session& session, UiPort* ui);

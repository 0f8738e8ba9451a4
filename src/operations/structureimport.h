#pragma once

// Importing an archive structure from its CSV file: every archive the file lists that does not
// exist yet is created through the object API, below the active pane's archive ("R" lines) or
// below the archive root ("A" lines).

#include <QString>
#include <QStringList>
#include <optional>

class DvServer;
struct AppContext;

/** The fields of one line: split at ";" outside quotes, quotes removed, doubled quotes undoubled. */
QStringList SplitArcTreeCsvLine(const QString& line);
/** "R" or "A" from the first line of either kind; nullopt when the file cannot be read or has none. */
std::optional<QString> ReadArcTreeCsvKind(const QString& csvFile);
/**
 * Creates what one line names. targetFolder (the archive relative lines start at) is normalised in
 * place. False when the line was refused or failed; each failure is logged once.
 */
bool ImportArchiveTreeRow(DvServer& server, const QString& line, QString& targetFolder, bool keepFolderNames);
/** The command: asks, imports every line, closes with the result (and the error count). */
void ImportArchiveTree(AppContext& ctx, const QString& csvFile, int activeView);

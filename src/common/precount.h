#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct AppContext;
struct FSReportProfileCounts;
struct ReportProfileCounts;
class DvServer;
class MainWindowPort;

// Counting a selection before an operation: into op.ReportProfile for the archive panes and
// op.FSReportProfile for the file pane, with the texts the dialogs show. Walks never follow
// links and never enter a folder twice.

/** Counts the selection of the context's active archive pane; the number of selected items. No filter: DvItemFilter. */
int MakeReportProfile(AppContext& ctx, bool includeArchives, bool followLinks,
                      std::optional<quint32> itemFilter = std::nullopt);
/** Counts one archive with its sub-archives. */
void MakeArchiveReportProfile(AppContext& ctx, const QString& archiveKey, bool followLinks);
/** Counts the selection of the file pane; without countAllFolders only mail-archive folders count as folders. */
int MakeFSReportProfile(AppContext& ctx, bool countAllFolders);

/** Adds one archive of the server with its sub-archives to profile. */
void CountArchiveTree(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter);
void CountSubArchives(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter);
void CountFolderTree(FSReportProfileCounts& profile, const QString& path, bool recurse, bool countAllFolders);

/** True when two or more items of the left (right) archive list of the window are selected. */
bool CountSelectedLeftItems(MainWindowPort* window);
bool CountSelectedRightItems(MainWindowPort* window);

/** "3 Archive / 1 Message " */
QString GetArcMsgCountText(const ReportProfileCounts& profile);
/** "2 Regeln\r\n" */
QString GetRuleCountText(const ReportProfileCounts& profile);
/** "1 Verzeichnis\r\n4 Dateien\r\n" */
QString GetDirFileCountText(const FSReportProfileCounts& profile);

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Counting a selection before an operation: into op.ReportProfile for the archive panes and
// op.FSReportProfile for the file pane, with the texts the dialogs show. Walks never follow
// links and never enter a folder twice.

/** Counts the selection of the active archive pane; the number of selected items. No filter: DvItemFilter. */
int MakeReportProfile(bool includeArchives, bool followLinks, std::optional<quint32> itemFilter = std::nullopt);
/** Counts one archive with its sub-archives. */
void MakeArchiveReportProfile(const QString& archiveKey, bool followLinks);
/** Counts the selection of the file pane; without countAllFolders only mail-archive folders count as folders. */
int MakeFSReportProfile(bool countAllFolders);

void CountArchiveTree(const QString& archiveKey, bool followLinks, std::optional<quint32> itemFilter = std::nullopt);
void CountSubArchives(const QString& archiveKey, bool followLinks, quint32 itemFilter);
void CountFolderTree(const QString& path, bool recurse, bool countAllFolders);

/** True when two or more items of the left (right) archive list are selected. */
bool CountSelectedLeftItems();
bool CountSelectedRightItems();

/** "3 Archive / 1 Message " */
QString GetArcMsgCountText();
/** "2 Regeln\r\n" */
QString GetRuleCountText();
/** "1 Verzeichnis\r\n4 Dateien\r\n" */
QString GetDirFileCountText();

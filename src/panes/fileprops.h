#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

struct AppContext;

/** What the properties window of a file or folder shows, as (label, value) rows. */
using FilePropertyRows = QList<QPair<QString, QString>>;

/** Name, type, size (a folder's files summed, links not followed), times, owner, group, mode, access list. */
std::optional<FilePropertyRows> ReadFileProperties(const QString& path);

/** Shows the window for path (kind 2 folder, 3 file); a value of 32 or less reports a failure. */
using FilePropertiesFn = std::function<int(const QString& path, int kind)>;

/** The properties of the archive's folder or the message's data file, by the entry kind of an archive row. */
std::optional<std::pair<QString, int>> MOXEntryPropertiesPath(int entryKind, const QString& tag,
                                                              const QString& entryFilePath);
/** The properties of a file-pane row: its folder (kind 2) or the file in the shown folder (kind 3). */
std::optional<std::pair<QString, int>> FSEntryPropertiesPath(int entryKind, const QString& key,
                                                             const QString& fileViewPath);

/** Marks the window busy, shows the properties and reports a failure with the path. */
void ShowPathProperties(AppContext& ctx, const QString& path, int kind, const FilePropertiesFn& show);

#pragma once

#include "rights/inilines.h"

#include <QString>
#include <QStringList>
#include <optional>

struct AppContext;
class DvArchive;
class DvServer;
class UiPort;

/** The dvremind.ini of a user folder, as spelled on disk when present. */
QString RemindIniPath(const QString& userFolder);

/**
 * Adds, re-states or removes the watched archive folder in one user's dvremind.ini, replacing the
 * file atomically, within the server's tree. A missing or unreadable file is not created; every
 * failure is logged. True when the file was written.
 */
bool UpdateRemindIniArchive(const DvServer& server, const QString& userFolder, const QString& archiveFolder,
                            bool active, bool remove);

/**
 * The bulk change of the notifier configurations: shown is the archive of the active pane,
 * userFolders the tags of its selected archive entries. The watched archive is opened once before
 * any file is touched; when it cannot be, no file changes. Ends with the box naming the users whose
 * files were written. Returns that number, or nullopt when shown is not in the user-root archive.
 */
std::optional<int> ApplyReminderConfig(AppContext& ctx, UiPort& ui, const DvArchive& shown,
                                       const QStringList& userFolders, const QString& archivePath, bool active,
                                       bool remove);

/** @brief One user's dvremind.ini as the editor reads it. */
struct UserRemindFile
{
    enum Status
    {
        Read,
        Missing,
        Failed,
    } status = Failed;
    QStringList lines;
    QList<RemindIni::Entry> entries; ///< in file order, folders with the inactive mark removed
};
UserRemindFile LoadUserRemindFile(const QString& userFolder);
/** Writes the lines with the entries as their archive lines, within the server's tree; false (logged) on failure. */
bool SaveUserRemindFile(const DvServer& server, const QString& userFolder, const QStringList& lines,
                        const QList<RemindIni::Entry>& entries);

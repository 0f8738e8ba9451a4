#pragma once

#include "rights/rightsoptions.h"

#include <QList>
#include <QString>
#include <functional>

struct AppContext;

/** @brief A selected archive of the active pane: its folder (the item's tag) and whether it is a link. */
struct RemoteAccessTarget
{
    QString folder;
    bool isLink = false;
};

/** Reads one key of a folder's archive.ini in plain text; empty for a missing file or key. */
using ArchiveIniReader = std::function<QString(const QString& folder, const QString& key)>;

/**
 * Applies the remote-access options of ctx.options.rights to each target and, with sub-archives on,
 * to the archives stored below it (links are left alone with their trees). Shows the wait window,
 * counts every archive whose files were changed in OpArchiveCount and ends with the summary box.
 */
void ApplyRemoteAccess(AppContext& ctx, const QList<RemoteAccessTarget>& targets, const ArchiveIniReader& iniValue);

/**
 * Why typed credentials cannot be stored (archive.ini is Windows-1252, and a character outside it would
 * be written as "?"); empty when they can, or when the options type none.
 */
QString RemoteAccessCredentialsProblem(const RightsOptions& o);

namespace FolderAnchors {
class Frame;
}

/** Whether the folder counts as configured under the options (always, when only configured ones are not asked for). */
bool IsRemoteAccessConfigured(const RightsOptions& o, const QString& folder, const ArchiveIniReader& iniValue);
/** As above, access.ini looked for in held, the folder's frame a walk holds. */
bool IsRemoteAccessConfigured(const RightsOptions& o, const QString& folder, const FolderAnchors::Frame& held,
                              const ArchiveIniReader& iniValue);

/**
 * Changes one archive folder as the mode says. True when archive.ini was written; a write that
 * failed leaves archive.ini and access.ini as they were and is not counted. Credentials that
 * archive.ini cannot hold are not written.
 */
bool SetRemoteAccessOfFolder(AppContext& ctx, const QString& folder, const QString& userName, const QString& password,
                             const ArchiveIniReader& iniValue);
/** As above, whether the folder counts as configured looked at in held, the folder's frame a walk holds. */
bool SetRemoteAccessOfFolder(AppContext& ctx, const QString& folder, const FolderAnchors::Frame& held,
                             const QString& userName, const QString& password, const ArchiveIniReader& iniValue);

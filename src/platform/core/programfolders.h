#pragma once

#include "platform/core/dverror.h"

#include <QString>

/**
 * @brief The program's folders: a read-only install folder, a private per-user data
 * folder, the runtime folder of the running instance and the user's documents.
 */
namespace ProgramFolders {

/**
 * Designs, help and other shipped files: MOXDESK_INSTALL_DIR when set, else
 * <prefix>/share/moxdesk beside the executable's bin folder, else the configured
 * install folder (the source tree's data folder for build-tree runs).
 */
QString installFolder();

/** $XDG_CONFIG_HOME/moxdesk (settings database, server directory); not created here. */
QString configFolder();

/** $XDG_DATA_HOME/moxdesk, created with mode 0700 (error log, saved command line). */
QString dataFolder();

/**
 * $XDG_RUNTIME_DIR/moxdesk, else <temp>/moxdesk-<uid>; created with mode 0700. Fails
 * with 70 when the folder exists but is a link, not a folder or not the user's own.
 */
[[nodiscard]] DvResult<QString> runtimeFolder();

/**
 * Makes a private folder (mode 0700), or accepts an existing one only when it is ours and real: a name
 * known ahead in a shared folder may already be another user's, or a link. Fails with 70 otherwise.
 */
[[nodiscard]] DvResult<QString> privateFolder(const QString& path);

/** Where the desktop keeps the user's documents (XDG), as Qt names it; may not exist. */
QString documentsLocation();

/** The user's documents folder, created when missing; the home folder when there is none. */
QString documentsFolder();

/** A shell folder by CSIDL number: 5 (documents) is known; others give "". */
QString specialFolder(int csidl, bool create);

} // namespace ProgramFolders

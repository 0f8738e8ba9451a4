#pragma once

#include <QString>

/**
 * @brief The remote-access files of one archive folder: archive.ini with the credentials and
 * access.ini, whose existence switches remote access on.
 *
 * archive.ini is found in any case and replaced atomically; its mode and ACL are kept, a new one
 * takes those of the folder's archive.dat (it holds a password). A failure is logged once, without
 * the password, and leaves the old file as it was. With `within` set (the server's root) the folder
 * must really lie within it.
 */
namespace FolderAnchors {
class Frame;
}

namespace RemoteAccessFiles {

/** The path of archive.ini or access.ini in the folder, as spelled on disk when present. */
QString pathIn(const QString& folder, const QString& name);
/** The name of archive.ini or access.ini in the folder of a frame a walk holds, as spelled on disk when present. */
QString nameIn(const FolderAnchors::Frame& folder, const QString& name);

/**
 * Writes the credentials into archive.ini: from the template when fromTemplate or when the file
 * cannot be read, else into its own lines. False (logged) when the file could not be written.
 */
bool WriteCredentials(const QString& folder, const QString& userName, const QString& password, bool fromTemplate,
                      const QString& within = {});

/**
 * Creates access.ini empty, or empties it (replaced by an empty file, owner, mode and access list
 * kept, never written through a link); false when it could not.
 */
bool SwitchOn(const QString& folder, const QString& within = {});
/**
 * Deletes access.ini, read-only or not; false when it could not (also when it is missing). With
 * `within` set the folder must really lie within it.
 */
bool SwitchOff(const QString& folder, const QString& within = {});

} // namespace RemoteAccessFiles

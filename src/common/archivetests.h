#pragma once

#include <QString>

class DvArchive;
struct AppContext;

/** True when the archive is a link to another archive; tree walks neither list nor enter such an archive. */
bool IsArchiveLink(const DvArchive& archive);

/**
 * What kind of server archive a folder is: 1 the archive root, 2 the folder of one of the archive
 * types 1 to 20 or 1000, 3 a folder below one of those (never below the root alone), 0 none.
 * Folders compare in UNC form, case-blind, without a trailing separator; the last match decides.
 */
int IsSpecialArchive(AppContext& ctx, const QString& path);

/**
 * FullPath of a sub-archive of parent (below it, links included) named archiveName; "" when there
 * is none. " " stands for an archive without a display name and then comes back with a trailing
 * blank. Callers ask only while CopyDblArcNames is on.
 */
QString FindSameNamedSubArchive(const DvArchive& parent, const QString& archiveName);
/**
 * IsBelowPath of a sub-archive's folder and its parent's, told by the folders a walk holds where it
 * holds both (DvArchive::FolderLiesBelow): by identity, so the usual case of a walk costs the same
 * however deep the two lie, and a folder reached through a link is below only as it lies there.
 */
bool IsBelowArchive(const DvArchive& sub, const DvArchive& parent, bool defaultResult, bool always);

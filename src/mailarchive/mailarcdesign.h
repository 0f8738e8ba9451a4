#pragma once

#include "platform/core/dverror.h"

#include <QDateTime>
#include <QString>

namespace FolderAnchors {
class Frame;
}

// The files the pages of a mail archive need beside them: the design's pictures and style
// sheets, and the autorun file that opens the archive's table of contents from a medium.

/** Sections of the design INI by number. */
namespace DesignSection {
enum : int
{
    TreeIndex = 0,
    MessageIndexByDate = 1,
    MessageIndexBySubject = 2,
    MessageIndexByAddress = 3,
    Messages = 4,
    Fax = 5,
    Voice = 6,
    MessageIndexByThread = 7,
};
}

/** "[TreeIndex]" … "[Voice]", "[MessageIndexByThread]"; empty for any other number. */
QString DesignSectionHeader(int section);

/**
 * Copies the "pictures" and "files" of a design section (read from the three lines after its header)
 * from the design folder into the folder a walk holds, creating sub-folders; a file already there is
 * kept. Every look, folder and copy is made from dest's frame, each sub-folder from the one above
 * (a link that leads out of it takes nothing), and written only while the folder lies within `within`. An item naming ".." or an absolute path is refused and counts as a failure. False where
 * the design has no such section; the first item that failed (every one is tried).
 */
[[nodiscard]] DvResult<bool> ReadTemplateIniSection(int section, const FolderAnchors::Frame& dest,
                                                    const QString& designPath, const QString& archiveDesign,
                                                    const QString& within);
/** ReadTemplateIniSection of a section named by its header line ("[Search]"). */
[[nodiscard]] DvResult<bool> ReadTemplateIniSection(const QString& header, const FolderAnchors::Frame& dest,
                                                    const QString& designPath, const QString& archiveDesign,
                                                    const QString& within);

/**
 * Copies a design's file into the file `name` of the folder `in` holds, with the design file's mode
 * and time, while that lies within `within`; as the design's pictures are copied.
 */
[[nodiscard]] DvResult<void> CopyDesignFileInto(const QString& source, const FolderAnchors::Frame& in,
                                                const QString& name, const QString& within);

/** The value of `key` among the three lines after a section's header in the design INI; empty when none. */
QString DesignSectionValue(const QString& header, const QString& key, const QString& designPath,
                           const QString& archiveDesign);

/** The autorun file's text: seven lines, CR LF each. */
QString AutorunInfText(const QDateTime& now);

/**
 * With `create`, writes "autorun.inf" and copies "petrel" from programFolder as "petrel.exe"; a missing
 * launcher leaves the autorun file alone. Without, removes both, but only when the autorun file is
 * ours (it holds the line ";MOX Desk Mail-Archiv"): a foreign autorun file and program stay. In the
 * folder a walk holds, its files read, written and removed through the frame within `within`.
 */
void WriteAutorunInf(const FolderAnchors::Frame& folder, bool create, const QString& programFolder,
                     const QDateTime& now, const QString& within);

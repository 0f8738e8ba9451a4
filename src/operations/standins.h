#pragma once

// Services of the archive maintenance and the panes that the copy and move worker needs before
// their owners land. Each keeps the name and contract of the service it stands for, so that the
// worker switches to the real one by dropping the "standin::" prefix.

#include <QString>

class DvServer;

namespace standin {

/**
 * Recreates a link inside the receiving archive: a temporary sub-archive "$$MOXDESK$$" gets the
 * link's archive.dir record (found in the parent's archive.dir) with the display name, its folder
 * is removed again, and OpArchiveCount rises by one. A record that is not found is logged.
 */
void CreateArchiveLink(DvServer& server, const QString& linkId, const QString& receiverId, const QString& parentId,
                       const QString& displayName);

/** Copies the source's archive.dir record onto the copy's record; a missing source record is logged. */
void CopyArcDirRecord(DvServer& server, const QString& sourceId, const QString& copyId);

/**
 * Removes a link: its record (found by the link's folder, preferring the display name) leaves the
 * holder's archive.dir; the link's target is not touched. A record that is not found, or that
 * cannot be removed, is logged ("MoxDesk Error").
 */
void DeleteArchiveLink(DvServer& server, const QString& linkId, const QString& holderId, const QString& displayName);

/** Rebuild the active, left or right archive pane (recorded in standin::record()). */
void RefreshActiveView();
void UpdateLeftPane();
void UpdateRightPane();

} // namespace standin

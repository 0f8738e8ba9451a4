#pragma once

#include <QString>

class SystemDoc;
struct AppContext;
class UiPort;

// Short documents of one server object, written into the work folder's "doc$temp.html"
// (replaced without a question) and opened. Each returns true when it opened the document.

/** The document file; empty when there is no work folder to write into. */
QString DocTempFile(const AppContext& ctx);
/** Opens such a document (one file, no question); false, logged by the report, when it cannot be created. */
bool OpenTempDoc(SystemDoc& doc, const QString& file);
/** The end of a run with the wait window: "Bereit", the window ready, the document opened when written. */
bool EndTempDocRun(UiPort* ui, const QString& file, bool written);

bool MakeSitePropertiesDoc(AppContext& ctx);
bool MakeCurrentUserDoc(AppContext& ctx);
bool MakeUserListDoc(AppContext& ctx);
/** The file-system permissions of the whole archive tree, with progress and cancel. */
bool MakeACLListDoc(AppContext& ctx);
/** The routing rule whose list tag ("R" and its number) is given, in the archive's folder. */
bool MakeCurrentObjectDoc(AppContext& ctx, const QString& archiveId, const QString& ruleTag);
/** The archive with its properties and rules (sub-archives as asked); passwords masked. */
bool MakeArchiveDoc(AppContext& ctx, const QString& archiveId, bool includeSubArchives);

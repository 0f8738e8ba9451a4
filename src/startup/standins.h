#pragma once
// Services of the common-services work that the start-up calls before they exist.
// Each has the name and contract of the real one; whoever builds the real one deletes it here.

#include "common/appcontext.h"
#include "platform/core/appinfo.h"
#include "platform/core/pump.h"

#include <QString>

namespace standin {

/** Marks the main window busy; pointerKind 1 hourglass, 2 no-drop. Nothing to mark yet. */
inline void SetBusy(int pointerKind) { Q_UNUSED(pointerKind); }

/** Marks the main window ready again. */
inline void SetReady(bool refresh) { Q_UNUSED(refresh); }

/** Shows (show true) or hides the modeless wait window with its one line of text; lets events run. */
inline void ShowWait(bool show, const QString& text = {})
{
    Q_UNUSED(show);
    Q_UNUSED(text);
    Pump::letEventsRun();
}

/** Writes the first status-bar panel; "Bereit" for an empty text; nothing in batch mode. */
inline void SetStatusText(const QString& text, bool refreshPanels = false)
{
    Q_UNUSED(text);
    Q_UNUSED(refreshPanels);
}

/** Creates (create true) or destroys a window's tool-tip object. */
inline void InitToolTips(bool create) { Q_UNUSED(create); }

/** Sets the default footer of mail archives and reports, and the empty default comment. */
inline void BuildVersionText(Session& session)
{
    session.DefaultArchiveFormCopyRight = AppInfo::product() + QStringLiteral(" ") + AppInfo::versionText()
                                          + QStringLiteral(" - (c) ") + AppInfo::copyright();
    session.DefaultArchiveFormComment.clear();
}

/** Runs a batch control file (a name without "/" is taken from the data folder); reports nothing. */
inline void RunBatchFile(const QString& fileName) { Q_UNUSED(fileName); }

} // namespace standin

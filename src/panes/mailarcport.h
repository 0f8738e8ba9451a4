#pragma once

#include <QString>

#include <functional>

struct AppContext;

/**
 * @brief The mail-archive services the file pane's rename calls. They live above the panes, so the
 * main window installs them; unset, an entry page is not renamed (the rename is refused).
 */
struct MailArcEntryPort
{
    std::function<bool(const QString& folder, const QString& oldName, const QString& newName)> RenameMailArcEntry;
    std::function<void(AppContext& ctx, const QString& folder, bool subFolders, bool showProgress, bool dateSortedUp)>
        UpdateMailArcIndex;
};

/** The program's one port. */
MailArcEntryPort& mailArcEntryPort();

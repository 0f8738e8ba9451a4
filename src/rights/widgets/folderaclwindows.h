#pragma once

#include <QString>

struct AppContext;
class UiPort;
class QWidget;

/**
 * Shows the permissions of a folder in DispACL, or tells why there are none. Marks the main
 * window busy; it is ready again when the box was answered or the window closed.
 */
void ShowFolderACL(AppContext& ctx, UiPort& ui, const QString& path, QWidget* parent);

#pragma once

#include <QString>
#include <QStringList>

struct AppContext;
struct Settings;
class UiPort;

// Commands that start other programs from the main window. Programs start from argument
// vectors through ProcessLauncher, never through a shell; nothing is reported on failure.

/** The selected file of the file pane in the text editor. */
void ViewFileInNotepad(const AppContext& ctx);
/** Asks for a name and opens the editor on it in the file pane's folder. */
void CreateNewTextFile(const AppContext& ctx);
/** The configured external application with the pane folders ("%l", "%r", else the active pane's). */
void RunExternalApp(const AppContext& ctx);
/** The help page of the install folder; ui offers Open-With when nothing opens it (null: silent). */
void ShowHelpFile(UiPort* ui);
/** The maker's web site. */
void OpenWebSite(UiPort* ui);

/** The program and arguments RunExternalApp starts; empty when it starts nothing. */
QStringList ExternalAppCommand(const AppContext& ctx);
/** The editor command: the setting TextEditor split, else the desktop's text editor, else xdg-open. */
QStringList TextEditorCommand(const Settings& settings);
/** The path of the help page. */
QString HelpFilePath();

#pragma once

#include <QString>
#include <QStringList>

// Commands that start other programs from the main window. Programs start from argument
// vectors through ProcessLauncher, never through a shell; nothing is reported on failure.

/** The selected file of the file pane in the text editor. */
void ViewFileInNotepad();
/** Asks for a name and opens the editor on it in the file pane's folder. */
void CreateNewTextFile();
/** The configured external application with the pane folders ("%l", "%r", else the active pane's). */
void RunExternalApp();
/** The help page of the install folder. */
void ShowHelpFile();
/** The maker's web site. */
void OpenWebSite();

/** The program and arguments RunExternalApp starts; empty when it starts nothing. */
QStringList ExternalAppCommand();
/** The editor command: the setting TextEditor split, else the desktop's text editor, else xdg-open. */
QStringList TextEditorCommand();
/** The path of the help page. */
QString HelpFilePath();

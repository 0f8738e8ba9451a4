#pragma once

#include <QString>
#include <QtGlobal>

// The dialog variables of the panes and the main window's keyboard and drive bar, held by the
// context (AppContext::options); InitDefaultOptions gives them their start values.

/** Main window: keyboard state and the drive bar. */
struct MainWindowOptions
{
    qint16 ShiftState = 0;
    bool DriveChanging = true;
};

/** Panes: selection patterns and the mail-archive helper files. */
struct PaneOptions
{
    QString MOXSelectionPattern = QStringLiteral("*");
    QString FSSelectionPattern = QStringLiteral("*.*");
    bool MailArcFilesHidden = true;
    QString ViewListFileName; ///< the list file chosen last; not kept in the settings
    // What the dialog openers hand the operation dialogs.
    qint32 SelectedItemCount = 0;
    qint32 SelectedFSItemCount = 0;
    qint32 CopyMode = 0; ///< 0 copy, 1 move
};

#pragma once

class QAction;
class QWidget;
class UiPort;
struct PropertyOptions;

/** Enables the error-log button exactly while the log file exists. */
void UpdateErrLogButton(QAction* tbrErrLog);

/** Shows the error log in the text window, or says that there is none; its saving starts in folders. */
void ShowErrorLog(UiPort& ui, PropertyOptions& folders, QAction* tbrErrLog, QWidget* parent = nullptr);

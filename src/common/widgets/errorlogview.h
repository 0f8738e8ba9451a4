#pragma once

class QAction;
class QWidget;
class UiPort;

/** Enables the error-log button exactly while the log file exists. */
void UpdateErrLogButton(QAction* tbrErrLog);

/** Shows the error log in the text window, or says that there is none. */
void ShowErrorLog(UiPort& ui, QAction* tbrErrLog, QWidget* parent = nullptr);

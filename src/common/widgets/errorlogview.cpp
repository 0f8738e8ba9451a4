#include "common/widgets/errorlogview.h"

#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/widgets/disptext.h"
#include "platform/ui/uiport.h"

#include <QAction>
#include <QPlainTextEdit>

void UpdateErrLogButton(QAction* tbrErrLog)
{
    if (tbrErrLog)
        tbrErrLog->setEnabled(ErrorLogExists());
}

void ShowErrorLog(UiPort& ui, PropertyOptions& folders, QAction* tbrErrLog, QWidget* parent)
{
    const auto text = ReadErrorLog();
    if (!text) {
        ui.msgBox(ErrorLogText::NoLog.toString(), VbMsg::Exclamation, ErrorLogText::Title.toString());
        return;
    }

    SetBusy(2); // the text window's unload makes the main window ready again
    DispText window(ui, folders, parent);
    window.setWindowTitle(ErrorLogText::Title.toString());
    window.DispTextTitle = window.windowTitle();
    window.MnSave->setVisible(false);
    window.MnDelErrLog->setVisible(true);
    // An entry is one long line that ends in its cause: wrapped, the cause stays in sight. Paths
    // have no spaces, so a line may break inside a word too. The file itself is not touched.
    window.TextBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    window.TextBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    window.TextBox->setPlainText(*text);
    window.DispTextFileFilter = ErrorLogText::FileFilter.toString();
    window.DispTextSetsReady = true;
    window.onErrorLogDeleted = [tbrErrLog] { UpdateErrLogButton(tbrErrLog); };
    window.exec();
}

#include "common/widgets/errorlogview.h"

#include "common/errorlog.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "properties/widgets/disptext.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>

void UpdateErrLogButton(QAction* tbrErrLog)
{
    if (tbrErrLog)
        tbrErrLog->setEnabled(QFile::exists(ErrorLogPath()));
}

void ShowErrorLog(UiPort& ui, QAction* tbrErrLog, QWidget* parent)
{
    QFile file(ErrorLogPath());
    if (!file.open(QIODevice::ReadOnly)) {
        ui.msgBox(QStringLiteral("Es ist kein Fehlerprotokoll vorhanden."), VbMsg::Exclamation,
                  QStringLiteral("Fehlerprotokoll"));
        return;
    }
    QString text = Cp1252::decode(file.readAll());
    file.close();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    DispText window(ui, parent);
    window.setWindowTitle(QStringLiteral("Fehlerprotokoll"));
    window.DispTextTitle = window.windowTitle();
    window.MnSave->setVisible(false);
    window.MnDelErrLog->setVisible(true);
    window.TextBox->setPlainText(text);
    window.DispTextFileFilter = QStringLiteral("Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*");
    window.DispTextSetsReady = true;
    window.onErrorLogDeleted = [tbrErrLog] { UpdateErrLogButton(tbrErrLog); };
    window.exec();
}

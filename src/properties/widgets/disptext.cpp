/*
 * Shows text in an editable box and lets the user save it through a file dialog. Title, file
 * filter and text are not set by the constructor; save reads them when it runs. The action that
 * deletes the error log starts out hidden, so whoever opens the dialog has to show it where it
 * applies.
 */
#include "properties/widgets/disptext.h"

#include "common/errorlog.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

DispText::DispText(UiPort& ui, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
{
    setObjectName(QStringLiteral("DispText"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    auto* file = bar->addMenu(QStringLiteral("&Datei"));
    file->setObjectName(QStringLiteral("MnFile"));
    MnSave = file->addAction(QStringLiteral("S&peichern"));
    MnSave->setObjectName(QStringLiteral("MnSave"));
    MnDelErrLog = file->addAction(ErrorLogText::DeleteMenu.toString());
    MnDelErrLog->setObjectName(QStringLiteral("MnDelErrLog"));
    MnDelErrLog->setVisible(false);
    MnClose = file->addAction(QStringLiteral("&Schließen"));
    MnClose->setObjectName(QStringLiteral("MnClose"));
    layout->setMenuBar(bar);

    TextBox = new QPlainTextEdit(this);
    TextBox->setObjectName(QStringLiteral("TextBox"));
    TextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(TextBox);
    resize(700, 450);

    connect(MnSave, &QAction::triggered, this, &DispText::save);
    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnDelErrLog, &QAction::triggered, this, &DispText::deleteErrorLog);
}

void DispText::save()
{
    const auto path = m_ui.saveFileName(DispTextTitle, DispTextFileFilter, QString());
    if (!path)
        return;
    QFile f(*path);
    QString text = TextBox->toPlainText();
    // The text box separates lines with a bare line feed, the file gets CR LF: "a\nb" grows from 3
    // to 4 characters.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The write runs only if the open worked; a failure of either leads to the same message.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Cp1252::encode(text)) < 0)
        m_ui.msgBox(QStringLiteral("Die Datei konnte nicht gespeichert werden: ") + *path, 48, windowTitle());
}

void DispText::deleteErrorLog()
{
    // The second button is the default, so a plain Enter answers No and keeps the log.
    const int answer = m_ui.msgBox(ErrorLogText::DeleteQuestion.toString(),
                                   VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                                   ErrorLogText::DeleteTitle.toString());
    if (answer != VbMsg::Yes)
        return;
    DeleteErrorLog();
    // The callback is optional and runs after the deletion, before the dialog closes.
    if (onErrorLogDeleted)
        onErrorLogDeleted();
    close();
}

#include "common/widgets/disptext.h"

#include "common/busystate.h"
#include "common/errorlog.h"
#include "platform/fs/textstream.h"
#include "platform/ui/uiport.h"

#include <QAction>
#include <QFileInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStandardPaths>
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
    TextFileFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    connect(MnSave, &QAction::triggered, this, &DispText::save);
    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnDelErrLog, &QAction::triggered, this, &DispText::deleteErrorLog);
}

void DispText::save()
{
    // The picker does not ask about an existing file; this window does.
    const auto path =
        m_ui.saveFileName(windowTitle() + QStringLiteral(" speichern"), DispTextFileFilter, TextFileFolder);
    if (!path || path->isEmpty())
        return;
    if (QFileInfo::exists(*path)) {
        const int answer = m_ui.msgBox(
            QStringLiteral("Die Datei ") + *path + QStringLiteral(" ist bereits vorhanden. Überschreiben ?"),
            VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, QStringLiteral("Speichern"));
        if (answer != VbMsg::Yes)
            return;
    }
    auto stream = TextStream::CreateTextFile(*path, true);
    DvResult<void> written = stream ? DvResult<void>{} : std::unexpected(stream.error());
    if (stream) {
        SaveTextFolder = *path;
        // The heading, one empty line, then the text as it stands, with no line end added.
        QString text = TextBox->toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        written = stream->WriteLine(DispTextTitle);
        if (written)
            written = stream->WriteLine();
        if (written)
            written = stream->Write(text);
        if (written)
            written = stream->Close();
    }
    if (!written)
        m_ui.msgBox(written.error().text + QStringLiteral(": ") + *path, VbMsg::Exclamation, windowTitle());
}

void DispText::deleteErrorLog()
{
    const int answer =
        m_ui.msgBox(ErrorLogText::DeleteQuestion.toString(), VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                    ErrorLogText::DeleteTitle.toString());
    if (answer != VbMsg::Yes)
        return;
    DeleteErrorLog();
    if (onErrorLogDeleted)
        onErrorLogDeleted();
    close();
}

void DispText::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        if (DispTextSetsReady)
            SetReady(true);
    }
    QDialog::done(result);
}

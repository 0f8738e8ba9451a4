/*
 * Builds the text window in code, saves its text and deletes the error log on request.
 * SaveAnsiTextAs does not depend on the window: it gets its texts, start folder and options as
 * arguments and reports its own failures. Closing by menu, by window frame or after a deletion
 * ends in done, since QDialog turns a close into a reject. There the busy state is released if the
 * opener asked for it through DispTextSetsReady.
 */
#include "common/widgets/disptext.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "platform/fs/textstream.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"

#include <QAction>
#include <QFileInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

DispText::DispText(UiPort& ui, PropertyOptions& folders, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_folders(folders)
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
    // Hidden unless an opener shows it, as the error log view does.
    MnDelErrLog->setVisible(false);
    MnClose = file->addAction(QStringLiteral("&Schließen"));
    MnClose->setObjectName(QStringLiteral("MnClose"));
    layout->setMenuBar(bar);

    TextBox = new QPlainTextEdit(this);
    TextBox->setObjectName(QStringLiteral("TextBox"));
    TextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(TextBox);
    // 10590 x 9150 twips, and never smaller.
    const QSize size(Twips::toPx(10590), Twips::toPx(9150));
    resize(size);
    setMinimumSize(size);

    connect(MnSave, &QAction::triggered, this, &DispText::save);
    connect(MnClose, &QAction::triggered, this, &QDialog::close);
    connect(MnDelErrLog, &QAction::triggered, this, &DispText::deleteErrorLog);
}

bool SaveAnsiTextAs(UiPort& ui, PropertyOptions& folders, const QString& caption, const QString& filter,
                    const QString& startFolder, const QString& text)
{
    // The picker does not ask about an existing file; this does.
    const auto path = ui.saveFileName(caption + QStringLiteral(" speichern"), filter, startFolder);
    if (!path || path->isEmpty())
        return false;
    if (QFileInfo::exists(*path)) {
        // The second button, No, is the default, so pressing Enter alone keeps the existing file.
        const int answer =
            ui.msgBox(QStringLiteral("Die Datei ") + *path + QStringLiteral(" ist bereits vorhanden. Überschreiben ?"),
                      VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, QStringLiteral("Speichern"));
        if (answer != VbMsg::Yes)
            return false;
    }
    auto stream = TextStream::CreateTextFile(*path, true);
    // A failed creation is carried on as the result of the write, so creating, writing and closing
    // share one error message below.
    DvResult<void> written = stream ? stream->Write(text) : std::unexpected(stream.error());
    if (written)
        written = stream->Close();
    if (!written) {
        ui.msgBox(QStringLiteral("Fehler beim Anlegen von ") + *path, VbMsg::Critical, QStringLiteral("Fehler"));
        return false;
    }
    folders.SaveTextFolder = *path;
    return true;
}

void DispText::save()
{
    // The heading, one empty line, then the text as it stands, with no line end added.
    QString text = TextBox->toPlainText();
    // toPlainText separates lines with a bare "\n". With the title "T", the text "a\nb" is saved
    // as "T\r\n\r\na\r\nb".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    SaveAnsiTextAs(m_ui, m_folders, windowTitle(), DispTextFileFilter, m_folders.TextFileFolder,
                   DispTextTitle + QStringLiteral("\r\n\r\n") + text);
}

void DispText::deleteErrorLog()
{
    const int answer =
        m_ui.msgBox(ErrorLogText::DeleteQuestion.toString(), VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                    ErrorLogText::DeleteTitle.toString());
    if (answer != VbMsg::Yes)
        return;
    // Deletes before the callback runs, because the error log view's callback checks whether the
    // log still exists to set its button.
    DeleteErrorLog();
    if (onErrorLogDeleted)
        onErrorLogDeleted();
    close();
}

void DispText::done(int result)
{
    // done can run more than once for a window; the flag lets SetReady be called at most once. It
    // is never reset, so a window object shown a second time would not call SetReady again.
    if (!m_unloaded) {
        m_unloaded = true;
        if (DispTextSetsReady)
            SetReady(true);
    }
    QDialog::done(result);
}

/*
 * Offers programs for a file and starts the chosen one, or shows the file as text. The choices are
 * worked out once in the constructor, and each list row stands for the choice at the same index. A
 * choice is started from its Exec line, else from its command prefix; with neither, the text
 * window opens. The install function at the end makes the program's UI port open this dialog on
 * request.
 */
#include "platform/ui/widgets/openwithdialog.h"

#include "platform/shell/processlauncher.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/widgetui.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// Takes the icon name from the entry's id without its last eight characters, the length of
// ".desktop". The prefix stays empty because the Exec line decides how the program is started.
OpenWithDialog::Choice fromEntry(const DesktopApp& app) { return {app.name, app.id.chopped(8), app.exec, {}}; }

/**
 * The programs of the type first. A type nobody declares would leave nothing to choose, so the editor
 * comes first then, followed by every application that takes a file. Programs that need a terminal
 * would start unseen and are left out.
 */
QList<OpenWithDialog::Choice> choicesFor(const QString& file, const QStringList& textEditor)
{
    // The result is never empty, since one text row, editor or built-in view, is added in either
    // case.
    QList<OpenWithDialog::Choice> out;
    QList<DesktopApp> ofType = DesktopApps::forMimeType(QMimeDatabase().mimeTypeForFile(file).name());
    // Terminal programs must go before the emptiness test below: a type declared only by such
    // programs then counts as undeclared and gets the full list.
    ofType.removeIf([](const DesktopApp& app) { return app.terminal; });
    for (const DesktopApp& app : ofType)
        out << fromEntry(app);
    // xdg-open stands for the desktop's association, which is what this file lacks.
    if (!textEditor.isEmpty() && QFileInfo(textEditor.first()).fileName() != QStringLiteral("xdg-open"))
        out << OpenWithDialog::Choice{QStringLiteral("Texteditor (%1)").arg(QFileInfo(textEditor.first()).fileName()),
                                      QStringLiteral("accessories-text-editor"), QString(), textEditor};
    else
        out << OpenWithDialog::Choice{QStringLiteral("Als Text anzeigen"), QStringLiteral("text-x-generic"), {}, {}};
    if (!ofType.isEmpty())
        return out;
    for (const DesktopApp& app : DesktopApps::all())
        if (app.takesFile() && !app.terminal)
            out << fromEntry(app);
    return out;
}

} // namespace

OpenWithDialog::OpenWithDialog(UiPort& ui, const QString& file, QWidget* parent)
    : OpenWithDialog(ui, file, DesktopApps::textEditorCommand(), parent)
{}

// The choices are computed before any widget exists and are not changed afterwards, so row numbers
// stay valid as indexes into them.
OpenWithDialog::OpenWithDialog(UiPort& ui, const QString& file, const QStringList& textEditor, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_file(file)
    , m_choices(choicesFor(file, textEditor))
{
    setObjectName(QStringLiteral("OpenWithDialog"));
    setWindowTitle(QStringLiteral("Öffnen mit"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Wählen Sie das Programm, mit dem die Datei \"%1\" geöffnet werden soll:")
                                  .arg(QFileInfo(file).fileName()),
                              this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    AppList = new QListWidget(this);
    AppList->setObjectName(QStringLiteral("AppList"));
    // Rows must follow the order of m_choices, because startSelected() uses the row number as the
    // index; sorting the widget would start the wrong program.
    for (const Choice& c : std::as_const(m_choices)) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(c.iconName), c.name, AppList);
        item->setToolTip(c.exec.isEmpty() ? c.prefix.join(u' ') : c.exec);
    }
    if (AppList->count() > 0)
        AppList->setCurrentRow(0);
    layout->addWidget(AppList);

    auto* buttons = new QHBoxLayout;
    OtherButton = new QPushButton(QStringLiteral("Anderes Programm…"), this);
    OtherButton->setObjectName(QStringLiteral("OtherButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setEnabled(AppList->count() > 0);
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OtherButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(420, 360);

    connect(OKButton, &QPushButton::clicked, this, &OpenWithDialog::startSelected);
    connect(AppList, &QListWidget::itemDoubleClicked, this, &OpenWithDialog::startSelected);
    connect(OtherButton, &QPushButton::clicked, this, &OpenWithDialog::chooseOther);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs for the OK button and for a double click alike.
void OpenWithDialog::startSelected()
{
    // The current row is -1 when nothing is selected; the dialog then stays open.
    const int row = AppList->currentRow();
    if (row < 0 || row >= m_choices.size())
        return;
    const Choice& c = m_choices.at(row);
    // Neither an Exec line nor a prefix marks the built-in text view.
    if (c.exec.isEmpty() && c.prefix.isEmpty()) {
        // The text window runs its own modal loop, so this dialog is hidden first and accepted
        // only after that window closes. The window gets this dialog's parent, not the hidden
        // dialog itself.
        hide();
        ShowFileAsText(m_file, parentWidget());
        accept();
        return;
    }
    // A prefix of "kate" becomes "kate" plus the file path. The path is a separate argument, so
    // spaces in it need no quoting.
    const QStringList command =
        c.exec.isEmpty() ? c.prefix + QStringList{m_file} : DesktopApps::command(c.exec, m_file);
    if (!command.isEmpty())
        ProcessLauncher::current().startDetached(command.first(), command.mid(1));
    accept();
}

// Asks through the UI port rather than a file dialog of its own, so a scripted port can answer.
// Cancel or an empty name leaves this dialog open for another choice.
void OpenWithDialog::chooseOther()
{
    const auto program = m_ui.openFileName(QStringLiteral("Programm auswählen"), QString(), QStringLiteral("/usr/bin"));
    if (!program || program->isEmpty())
        return;
    ProcessLauncher::current().startDetached(*program, {m_file});
    accept();
}

void ShowFileAsText(const QString& file, QWidget* parent)
{
    // Enough for any message; the start of a larger file still tells what it is.
    constexpr qint64 kLimit = 16 * 1024 * 1024;
    QString text;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.read(kLimit);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder converts only when its result is assigned to a string, so hasError() has to
        // be asked after this line.
        text = utf8(bytes);
        // One invalid sequence is enough to decode all the bytes again: a Windows-1252 "ä" is the
        // single byte E4, which is not valid UTF-8 before a plain letter.
        if (utf8.hasError())
            text = Cp1252::decode(bytes);
    } else {
        // A file that cannot be opened still gets its window, with the system's reason in place of
        // the content.
        text = f.errorString();
    }
    // Lives on the stack and owns its widgets; exec() below blocks until it is closed, so they
    // last as long as they are needed.
    QDialog view(parent);
    view.setObjectName(QStringLiteral("TextFileView"));
    view.setWindowTitle(QFileInfo(file).fileName());
    auto* layout = new QVBoxLayout(&view);
    auto* box = new QPlainTextEdit(&view);
    box->setObjectName(QStringLiteral("TextBox"));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setPlainText(text);
    layout->addWidget(box);
    auto* close = new QPushButton(QStringLiteral("Schließen"), &view);
    close->setObjectName(QStringLiteral("CloseButton"));
    QObject::connect(close, &QPushButton::clicked, &view, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    view.resize(Twips::size(10590, 9150));
    view.exec();
}

void installOpenWithDialog(WidgetUi& ui, std::function<QStringList()> textEditor)
{
    // Calling an empty std::function throws, so the desktop's editor lookup takes its place here.
    if (!textEditor)
        textEditor = DesktopApps::textEditorCommand;
    // The handler holds the port by reference, so the port must exist whenever it runs. The editor
    // function is copied in and called anew for each request, so a changed answer takes effect
    // with the next file.
    ui.setOpenWithHandler([&ui, textEditor](const QString& path) {
        // Over the main window, like the boxes.
        OpenWithDialog dialog(ui, path, textEditor(), ui.parentWidget());
        dialog.exec();
    });
}

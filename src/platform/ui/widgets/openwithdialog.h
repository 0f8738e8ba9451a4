#pragma once

#include "platform/shell/desktopapps.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QListWidget;
class QPushButton;
class UiPort;
class WidgetUi;

/**
 * @brief "Öffnen mit": the programs that declare the file's type, a text editor (the file shown as
 * text in a window of its own when the desktop has none), and, when no program declares the type,
 * every application that opens files; "Anderes Programm…" picks an executable. Starts the choice
 * through ProcessLauncher.
 */
class OpenWithDialog : public QDialog
{
    Q_OBJECT
public:
    /** One line of the list: a desktop entry, a command the file is appended to, or the own text view. */
    struct Choice
    {
        QString name;
        QString iconName;
        QString exec;       ///< a desktop entry's Exec line
        QStringList prefix; ///< else the command before the file; neither: the file shown as text here
    };

    /** @param textEditor the editor's command without the file; empty when there is none. */
    OpenWithDialog(UiPort& ui, const QString& file, const QStringList& textEditor, QWidget* parent = nullptr);
    OpenWithDialog(UiPort& ui, const QString& file, QWidget* parent = nullptr);

    QListWidget* AppList = nullptr;
    QPushButton* OtherButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    const QList<Choice>& choices() const { return m_choices; }

    /** Starts the chosen program on the file and closes. */
    void startSelected();
    void chooseOther();

private:
    UiPort& m_ui;
    QString m_file;
    QList<Choice> m_choices;
};

/** Shows the file read-only as text (UTF-8, else Windows-1252) in a modal window; the start of a large file. */
void ShowFileAsText(const QString& file, QWidget* parent = nullptr);

/**
 * Makes the program's UiPort answer openWith with this dialog; @p textEditor names the editor it
 * offers (the desktop's, when not given).
 */
void installOpenWithDialog(WidgetUi& ui, std::function<QStringList()> textEditor = {});

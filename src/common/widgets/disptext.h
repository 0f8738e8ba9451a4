#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QPlainTextEdit;
class UiPort;
struct PropertyOptions;

/**
 * Asks for a file (title: caption + " speichern", starting in startFolder), asks before it
 * replaces one, and writes the text as ANSI. Any failure to create, write or close the file says
 * "Fehler beim Anlegen von " + name. Only a complete save sets SaveTextFolder of folders (the options
 * of the property windows) to the file's path; true then.
 */
bool SaveAnsiTextAs(UiPort& ui, PropertyOptions& folders, const QString& caption, const QString& filter,
                    const QString& startFolder, const QString& text);

/**
 * @brief The program's text window: shows a text as it stands, can save it, and for the
 * error log offers "&Löschen". Openers set caption, title, menu visibility, text and filter.
 * Saving starts in TextFileFolder of the property options (folders), never in the folder saved to last.
 */
class DispText : public QDialog
{
    Q_OBJECT
public:
    DispText(UiPort& ui, PropertyOptions& folders, QWidget* parent = nullptr);

    /** The heading line a save writes above the text; openers set it to the caption. */
    QString DispTextTitle;
    QString DispTextFileFilter;
    bool DispTextSetsReady = false;

    QAction* MnSave = nullptr;
    QAction* MnClose = nullptr;
    QAction* MnDelErrLog = nullptr;
    QPlainTextEdit* TextBox = nullptr;

    /** Called after the error log was deleted from this window. */
    std::function<void()> onErrorLogDeleted;

    void done(int result) override;

private:
    void save();
    void deleteErrorLog();

    UiPort& m_ui;
    PropertyOptions& m_folders;
    bool m_unloaded = false;
};

#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QPlainTextEdit;
class UiPort;

/**
 * @brief The program's text window: shows a text as it stands, can save it, and for the
 * error log offers "&Löschen". Openers set caption, title, menu visibility, text and filter.
 */
class DispText : public QDialog
{
    Q_OBJECT
public:
    explicit DispText(UiPort& ui, QWidget* parent = nullptr);

    /** The heading line a save writes above the text; openers set it to the caption. */
    QString DispTextTitle;
    /** First folder of the save dialog; a save never changes it. */
    QString TextFileFolder;
    /** After a successful save: the full path of the file written. */
    QString SaveTextFolder;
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
    bool m_unloaded = false;
};

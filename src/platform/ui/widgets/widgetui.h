#pragma once

#include "platform/ui/uiport.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QFileDialog;
class QInputDialog;
class QMessageBox;

/**
 * @brief The program's UiPort: Qt message boxes, input boxes and file pickers with
 * German button texts, documents handed to the desktop.
 *
 * The builders are public so tests can check a box without showing it.
 */
class WidgetUi : public UiPort
{
public:
    explicit WidgetUi(QWidget* parent = nullptr);

    /** The owner of the boxes (the main window once it exists). */
    void setParent(QWidget* parent) { m_parent = parent; }
    QWidget* parentWidget() const { return m_parent; }
    /** Who handles openWith (the Open-With dialog); without one nothing happens. */
    void setOpenWithHandler(std::function<void(const QString&)> handler) { m_openWith = std::move(handler); }

    /**
     * A message box for a VB style; an empty title gives the program's title. A word too long for a
     * line (a long name) wraps between its letters, where Qt would cut it at the box's edge.
     */
    static std::unique_ptr<QMessageBox> buildMessageBox(const QString& text, int style, const QString& title,
                                                        QWidget* parent = nullptr);
    /** The VbMsg::Answer of the button a box built above was closed with. */
    static int answerOf(const QMessageBox& box, int style);
    static std::unique_ptr<QInputDialog> buildInputBox(const QString& prompt, const QString& title,
                                                       const QString& defaultText, QWidget* parent = nullptr);
    /** Qt's own picker (never the desktop's), German with German sizes and dates whatever the locale. */
    static std::unique_ptr<QFileDialog> buildFileDialog(bool save, const QString& title, const QString& vbFilter,
                                                        const QString& startPath, QWidget* parent = nullptr);
    /** The folder picker of browseForFolder, German as the file pickers are. */
    static std::unique_ptr<QFileDialog> buildFolderDialog(const QString& title, const QString& startFolder,
                                                          QWidget* parent = nullptr);

    int msgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    std::optional<QString> saveFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    std::optional<QString> openFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    bool openDocument(const QString& pathOrUrl) override;
    void openWith(const QString& path) override;

private:
    QPointer<QWidget> m_parent;
    std::function<void(const QString&)> m_openWith;
};

#pragma once

#include "platform/ui/uiport.h"

#include <QStringList>

/**
 * @brief The answers of a batch run: nothing is shown, a message box gives its default
 * button, an input box its default text, pickers are cancelled, nothing is opened.
 *
 * The message texts are kept so a batch run can report what it would have shown.
 */
class SilentUi : public UiPort
{
public:
    int msgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    std::optional<QString> saveFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    std::optional<QString> openFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    bool openDocument(const QString& pathOrUrl) override;
    void openWith(const QString& path) override;

    const QStringList& messages() const { return m_messages; }

private:
    QStringList m_messages;
};

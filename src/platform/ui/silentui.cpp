/*
 * Answers every request immediately without showing anything, keeping just the message box texts.
 * The answers equal those ScriptedUi falls back to when a box or picker finds no matching entry.
 */
#include "platform/ui/silentui.h"

#include "platform/ui/msgboxstyle.h"

int SilentUi::msgBox(const QString& text, int style, const QString&)
{
    m_messages << text;
    return VbMsg::defaultAnswer(style);
}

std::optional<QString> SilentUi::inputBox(const QString&, const QString&, const QString& defaultText)
{
    // Even an empty default comes back as a set optional, distinct from the nullopt of the file
    // pickers.
    return defaultText;
}

std::optional<QString> SilentUi::saveFileName(const QString&, const QString&, const QString&) { return std::nullopt; }

std::optional<QString> SilentUi::openFileName(const QString&, const QString&, const QString&) { return std::nullopt; }

QString SilentUi::browseForFolder(const QString&, const QString&) { return {}; }

bool SilentUi::openDocument(const QString&) { return false; }

void SilentUi::openWith(const QString&) {}

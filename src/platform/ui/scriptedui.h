#pragma once

#include "platform/ui/uiport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

/**
 * @brief Answers a test's boxes and pickers from a script and records every call.
 *
 * Each scripted answer names the kind of call it is for and may name a text the
 * prompt must contain. A call the script does not expect is recorded in errors()
 * and answered as SilentUi would, so the code under test carries on and the test
 * sees the mistake.
 */
class ScriptedUi : public UiPort
{
public:
    enum class Kind
    {
        MsgBox,
        InputBox,
        SaveFile,
        OpenFile,
        Folder,
        OpenDocument,
        OpenWith
    };

    struct Call
    {
        Kind kind;
        QString text; // message, prompt or path
        QString title;
        int style = 0; // message boxes
        QString extra; // default text, filter or start path
    };

    // Script: answers are used in order.
    ScriptedUi& answerMsgBox(int answer, const QString& expectContains = {});
    ScriptedUi& answerInputBox(std::optional<QString> answer, const QString& expectContains = {});
    ScriptedUi& answerSaveFile(std::optional<QString> answer);
    ScriptedUi& answerOpenFile(std::optional<QString> answer);
    ScriptedUi& answerFolder(const QString& folder);

    /** What openDocument reports (true: the desktop opened it). */
    void setOpenDocumentResult(bool ok) { m_openDocumentResult = ok; }

    const QList<Call>& calls() const { return m_calls; }
    QList<Call> calls(Kind kind) const;
    /** Texts of the message boxes shown, in order. */
    QStringList messages() const;
    const QStringList& errors() const { return m_errors; }
    bool hasErrors() const { return !m_errors.isEmpty(); }
    /** Scripted answers not used yet. */
    int pending() const { return int(m_script.size()); }
    /** True when every answer was used and nothing unexpected happened. */
    bool done() const { return m_script.empty() && m_errors.isEmpty(); }
    void clear();

    int msgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    std::optional<QString> saveFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    std::optional<QString> openFileName(const QString& title, const QString& vbFilter,
                                        const QString& startPath) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    bool openDocument(const QString& pathOrUrl) override;
    void openWith(const QString& path) override;

    static QString kindName(Kind kind);

private:
    struct Answer
    {
        Kind kind = Kind::MsgBox;
        int code = 0;
        std::optional<QString> text;
        QString expect;
    };
    bool take(Kind kind, const QString& text, Answer& out);

    std::deque<Answer> m_script;
    QList<Call> m_calls;
    QStringList m_errors;
    bool m_openDocumentResult = true;
};

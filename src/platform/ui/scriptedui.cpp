/*
 * Plays back queued answers to code that asks for boxes and pickers, and logs what was asked. The
 * answer methods append to m_script; each box or picker call first logs itself in m_calls, then
 * take() compares it with the front entry. A mismatch adds to m_errors and the call returns a
 * fallback. Opening a document is logged too but never consults the script, so it neither uses up
 * an answer nor causes an error.
 */
#include "platform/ui/scriptedui.h"

#include "platform/ui/msgboxstyle.h"

ScriptedUi& ScriptedUi::answerMsgBox(int answer, const QString& expectContains)
{
    m_script.push_back({Kind::MsgBox, answer, std::nullopt, expectContains});
    return *this;
}

ScriptedUi& ScriptedUi::answerInputBox(std::optional<QString> answer, const QString& expectContains)
{
    m_script.push_back({Kind::InputBox, 0, std::move(answer), expectContains});
    return *this;
}

ScriptedUi& ScriptedUi::answerSaveFile(std::optional<QString> answer)
{
    m_script.push_back({Kind::SaveFile, 0, std::move(answer), {}});
    return *this;
}

ScriptedUi& ScriptedUi::answerOpenFile(std::optional<QString> answer)
{
    m_script.push_back({Kind::OpenFile, 0, std::move(answer), {}});
    return *this;
}

ScriptedUi& ScriptedUi::answerFolder(const QString& folder)
{
    m_script.push_back({Kind::Folder, 0, folder, {}});
    return *this;
}

QList<ScriptedUi::Call> ScriptedUi::calls(Kind kind) const
{
    QList<Call> out;
    for (const Call& c : m_calls) {
        if (c.kind == kind)
            out << c;
    }
    return out;
}

QStringList ScriptedUi::messages() const
{
    QStringList out;
    for (const Call& c : m_calls) {
        if (c.kind == Kind::MsgBox)
            out << c.text;
    }
    return out;
}

// The result set for openDocument is not reset here and carries over.
void ScriptedUi::clear()
{
    m_script.clear();
    m_calls.clear();
    m_errors.clear();
}

QString ScriptedUi::kindName(Kind kind)
{
    switch (kind) {
    case Kind::MsgBox: return QStringLiteral("msgBox");
    case Kind::InputBox: return QStringLiteral("inputBox");
    case Kind::SaveFile: return QStringLiteral("saveFileName");
    case Kind::OpenFile: return QStringLiteral("openFileName");
    case Kind::Folder: return QStringLiteral("browseForFolder");
    case Kind::OpenDocument: return QStringLiteral("openDocument");
    case Kind::OpenWith: return QStringLiteral("openWith");
    }
    return {};
}

// Looks at the front entry only and removes it only on a full match. If an InputBox answer is in
// front and msgBox is called, the error reads "expected inputBox, got msgBox: …" and the entry
// stays in front, blocking later message boxes until an inputBox call takes it.
bool ScriptedUi::take(Kind kind, const QString& text, Answer& out)
{
    if (m_script.empty()) {
        m_errors << QStringLiteral("unexpected %1: %2").arg(kindName(kind), text);
        return false;
    }
    const Answer& next = m_script.front();
    if (next.kind != kind) {
        m_errors << QStringLiteral("expected %1, got %2: %3").arg(kindName(next.kind), kindName(kind), text);
        return false;
    }
    // An empty expectation accepts any text; otherwise the match is a case-sensitive substring
    // search.
    if (!next.expect.isEmpty() && !text.contains(next.expect)) {
        m_errors << QStringLiteral("%1 without \"%2\": %3").arg(kindName(kind), next.expect, text);
        return false;
    }
    // next refers to the element inside the deque, so the copy must come before pop_front destroys
    // it.
    out = next;
    m_script.pop_front();
    return true;
}

int ScriptedUi::msgBox(const QString& text, int style, const QString& title)
{
    m_calls.append({Kind::MsgBox, text, title, style, {}});
    Answer a;
    if (!take(Kind::MsgBox, text, a))
        return VbMsg::defaultAnswer(style);
    // An answer without a matching button is still returned, but the recorded error makes done()
    // false.
    if (!VbMsg::buttonsOf(style).contains(a.code))
        m_errors << QStringLiteral("answer %1 is not a button of style %2: %3").arg(a.code).arg(style).arg(text);
    return a.code;
}

std::optional<QString> ScriptedUi::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    m_calls.append({Kind::InputBox, prompt, title, 0, defaultText});
    Answer a;
    // A scripted nullopt reaches the caller unchanged; only an unmatched call gets the default
    // text.
    return take(Kind::InputBox, prompt, a) ? a.text : std::optional<QString>(defaultText);
}

std::optional<QString> ScriptedUi::saveFileName(const QString& title, const QString& vbFilter, const QString& startPath)
{
    m_calls.append({Kind::SaveFile, startPath, title, 0, vbFilter});
    Answer a;
    // File answers carry no expected text, so the title passed here only completes error messages.
    return take(Kind::SaveFile, title, a) ? a.text : std::nullopt;
}

std::optional<QString> ScriptedUi::openFileName(const QString& title, const QString& vbFilter, const QString& startPath)
{
    m_calls.append({Kind::OpenFile, startPath, title, 0, vbFilter});
    Answer a;
    return take(Kind::OpenFile, title, a) ? a.text : std::nullopt;
}

QString ScriptedUi::browseForFolder(const QString& title, const QString& startFolder)
{
    m_calls.append({Kind::Folder, startFolder, title, 0, {}});
    Answer a;
    // An unmatched call gives an empty string, the same result as a scripted empty folder.
    return take(Kind::Folder, title, a) ? a.text.value_or(QString()) : QString();
}

bool ScriptedUi::openDocument(const QString& pathOrUrl)
{
    m_calls.append({Kind::OpenDocument, pathOrUrl, {}, 0, {}});
    return m_openDocumentResult;
}

void ScriptedUi::openWith(const QString& path) { m_calls.append({Kind::OpenWith, path, {}, 0, {}}); }

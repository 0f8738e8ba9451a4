#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/** VB message-box styles and answers, as the callers pass and test them. */
namespace VbMsg {
enum Style : int
{
    OKOnly = 0,
    OKCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton1 = 0,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
};
enum Answer : int
{
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7
};
} // namespace VbMsg

/**
 * @brief The one seam through which logic asks the user or hands documents to the desktop.
 *
 * The program uses widgets, tests a scripted responder, batch runs silence. Nothing below
 * the windows shows a box of its own accord.
 */
class UiPort
{
public:
    virtual ~UiPort() = default;

    /** A message box; returns the VbMsg::Answer of the button chosen. */
    virtual int msgBox(const QString& text, int style, const QString& title) = 0;

    /** An input box; std::nullopt on Cancel. */
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) = 0;

    /** Save/open pickers with a VB filter ("Text (*.txt)|*.txt|…"); std::nullopt on Cancel. */
    virtual std::optional<QString> saveFileName(const QString& title, const QString& vbFilter,
                                                const QString& startPath) = 0;
    virtual std::optional<QString> openFileName(const QString& title, const QString& vbFilter,
                                                const QString& startPath) = 0;

    /** A folder picker; empty on Cancel. */
    virtual QString browseForFolder(const QString& title, const QString& startFolder) = 0;

    /** Opens a document or address with the desktop's application; false when it could not. */
    virtual bool openDocument(const QString& pathOrUrl) = 0;

    /** Lets the user choose a program for a file that has none. */
    virtual void openWith(const QString& path) = 0;
};

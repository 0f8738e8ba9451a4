#pragma once

#include "platform/ui/uiport.h"

#include <QList>

/** @brief What a VB message-box style number asks for, shared by every UiPort. */
namespace VbMsg {

enum class Icon
{
    None,
    Critical,
    Question,
    Exclamation,
    Information
};

/** The answers of the buttons, left to right (OKOnly → {OK}, YesNoCancel → {Yes, No, Cancel} …). */
QList<int> buttonsOf(int style);

/** The answer of the default button; the first button when the style names one that is missing. */
int defaultAnswer(int style);

/** The answer Escape or the close box gives; 0 when the box has no such button (YesNo, AbortRetryIgnore). */
int escapeAnswer(int style);

Icon iconOf(int style);

} // namespace VbMsg

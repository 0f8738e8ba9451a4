/*
 * Decodes the bit fields of a style number: the low three bits choose the buttons, 0x70 the icon
 * and 0x300 the default button's index.
 */
#include "platform/ui/msgboxstyle.h"

namespace VbMsg {

QList<int> buttonsOf(int style)
{
    switch (style & 7) {
    case OKCancel: return {OK, Cancel};
    case AbortRetryIgnore: return {Abort, Retry, Ignore};
    case YesNoCancel: return {Yes, No, Cancel};
    case YesNo: return {Yes, No};
    case RetryCancel: return {Retry, Cancel};
    default: return {OK};
    }
}

int defaultAnswer(int style)
{
    const QList<int> buttons = buttonsOf(style);
    const int index = (style & 0x300) >> 8;
    // Both 0x300 bits set give index 3, past the end of even a three-button list, so the first
    // button answers.
    return index < buttons.size() ? buttons[index] : buttons.first();
}

int escapeAnswer(int style)
{
    const QList<int> buttons = buttonsOf(style);
    if (buttons.contains(Cancel))
        return Cancel;
    // A list of one button is always {OK}, so Escape there counts as OK.
    return buttons.size() == 1 ? OK : 0;
}

Icon iconOf(int style)
{
    switch (style & 0x70) {
    case Critical: return Icon::Critical;
    case Question: return Icon::Question;
    case Exclamation: return Icon::Exclamation;
    case Information: return Icon::Information;
    default: return Icon::None;
    }
}

} // namespace VbMsg

/*
 * Turns a Qt key event into one number by a chain of tests in which the first match wins. Letters,
 * function keys and digits come first, then keypad operators, then editing and cursor keys, and
 * last the punctuation keys, looked up by scan code before the Qt key is asked.
 */
#include "platform/ui/virtualkeys.h"

namespace VirtualKeys {

namespace {

// X11/evdev key codes (evdev + 8) of the punctuation keys, with the codes a German layout gives them.
struct ScanKey
{
    quint32 scan;
    int vk;
};
constexpr ScanKey kOemByScanCode[] = {
    {49, 220}, // ^ °
    {20, 219}, // ß ? backslash
    {21, 221}, // ´ `
    {34, 186}, // ü
    {35, 187}, // + * ~
    {47, 192}, // ö
    {48, 222}, // ä
    {51, 191}, // # '
    {94, 226}, // < > |
    {59, 188}, // , ;
    {60, 190}, // . :
    {61, 189}, // - _
};

// Shifted and unshifted characters share a case because a virtual key names the key, not the
// character: ";" and "," both give 188.
int oemFromQtKey(int key)
{
    switch (key) {
    case Qt::Key_Comma:
    case Qt::Key_Semicolon: return OemComma;
    case Qt::Key_Period:
    case Qt::Key_Colon: return OemPeriod;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return OemMinus;
    case Qt::Key_NumberSign:
    case Qt::Key_Apostrophe:
    case Qt::Key_Slash: return Oem2;
    case Qt::Key_ssharp:
    case Qt::Key_Question:
    case Qt::Key_Backslash: return Oem4;
    case Qt::Key_Plus:
    case Qt::Key_Asterisk:
    case Qt::Key_AsciiTilde: return 187;
    default: return 0;
    }
}

} // namespace

int fromQt(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    // Letters are settled before the scan code is looked at, so a layout with a letter on one of
    // the table's positions still reports the letter.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return F1 + (key - Qt::Key_F1);
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // The digit 5 gives 53 on the main row and 101 on the keypad.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? 96 : 48) + (key - Qt::Key_0);
    // Must come before the punctuation lookup, which would turn a keypad "+" into 187 instead of
    // 107. Keypad keys not listed here, such as Enter, go on to the next switch.
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return Multiply;
        case Qt::Key_Plus: return Add;
        case Qt::Key_Minus: return Subtract;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 110;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Return;
    case Qt::Key_Escape: return Escape;
    case Qt::Key_Space: return Space;
    case Qt::Key_PageUp: return PageUp;
    case Qt::Key_PageDown: return PageDown;
    case Qt::Key_End: return End;
    case Qt::Key_Home: return Home;
    case Qt::Key_Left: return Left;
    case Qt::Key_Up: return Up;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    case Qt::Key_Insert: return Insert;
    case Qt::Key_Delete: return Delete;
    default: break;
    }
    // The position outranks the character: scan code 20 gives 219 even where the layout puts "-"
    // there.
    if (!keypad && nativeScanCode != 0)
        for (const ScanKey& k : kOemByScanCode)
            if (k.scan == nativeScanCode)
                return k.vk;
    return oemFromQtKey(key);
}

// The bits add up, so Shift with Ctrl gives 3.
int shiftMask(Qt::KeyboardModifiers m)
{
    return (m.testFlag(Qt::ShiftModifier) ? 1 : 0) | (m.testFlag(Qt::ControlModifier) ? 2 : 0)
           | (m.testFlag(Qt::AltModifier) ? 4 : 0);
}

} // namespace VirtualKeys

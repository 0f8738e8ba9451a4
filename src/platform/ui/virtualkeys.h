#pragma once

#include <Qt>
#include <QtGlobal>

/**
 * @brief Key codes as the list views' key handlers compare them: Windows virtual-key numbers.
 *
 * Letters 65–90, digits 48–57, F1–F12 112–123, keypad 96–111. The punctuation (OEM) keys are
 * taken by their physical position from the native scan code, as a German keyboard names them
 * (the key right of "0", "ß?\", is 219 whatever the layout); without a scan code (offscreen,
 * synthetic events) the Qt key stands in.
 */
namespace VirtualKeys {

enum Code : int
{
    Back = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    PageUp = 33,
    PageDown = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Insert = 45,
    Delete = 46,
    Multiply = 106,
    Add = 107,
    Subtract = 109,
    F1 = 112,
    OemComma = 188,
    OemMinus = 189,
    OemPeriod = 190,
    Oem2 = 191,
    Oem4 = 219,
};

/** The virtual-key code of a key event; 0 when it has none (a bare modifier, an unknown key). */
int fromQt(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode);

/** The Shift argument of the key events: 1 Shift, 2 Ctrl, 4 Alt. */
int shiftMask(Qt::KeyboardModifiers modifiers);

} // namespace VirtualKeys

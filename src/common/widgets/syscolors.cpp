/*
 * Converts between palette colours, 0x00BBGGRR numbers and QColor. VbColorToQColor goes through
 * the one-argument TranslateColor, which hands SystemColor to the two-argument overload as its
 * palette lookup.
 */
#include "common/widgets/syscolors.h"

#include "common/pathtext.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
// Red lands in the low byte: red 255, green 128, blue 0 gives 0x000080FF.
quint32 toBgr(const QColor& c) { return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16); }
} // namespace

quint32 SystemColor(quint32 index)
{
    // Fetched on each call, so a changed desktop palette takes effect at once.
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 2: return toBgr(palette.color(QPalette::Highlight)); // active caption
    case 11: return toBgr(palette.color(QPalette::Mid));      // inactive caption
    case 5: return toBgr(palette.color(QPalette::Base));      // window background
    case 15: return toBgr(palette.color(QPalette::Button));   // button face
    default: return toBgr(palette.color(QPalette::Window));
    }
}

quint32 TranslateColor(quint32 value) { return TranslateColor(value, SystemColor); }

QColor VbColorToQColor(quint32 value)
{
    const quint32 bgr = TranslateColor(value);
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

/*
 * Converts between twips and pixels with the primary screen's vertical logical dpi, or 96 when
 * there is none.
 */
#include "platform/ui/widgets/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
double dpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double d = screen ? screen->logicalDotsPerInchY() : 96.0;
    return d > 0 ? d : 96.0;
}
} // namespace

namespace Twips {

// Rounding loses precision: at 96 dpi 1000 twips become 67 pixels, which fromPx turns into 1005.
int toPx(int twips) { return int(std::lround(twips * dpi() / 1440.0)); }

int fromPx(int px) { return int(std::lround(px * 1440.0 / dpi())); }

QRect rect(int left, int top, int width, int height) { return QRect(toPx(left), toPx(top), toPx(width), toPx(height)); }

QSize size(int width, int height) { return QSize(toPx(width), toPx(height)); }

} // namespace Twips

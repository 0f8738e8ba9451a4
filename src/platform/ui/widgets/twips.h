#pragma once

#include <QRect>
#include <QSize>

/** @brief Twips (1440 per logical inch) and pixels of the primary screen; 15 twips a pixel at 96 dpi. */
namespace Twips {

int toPx(int twips);
int fromPx(int px);
QRect rect(int left, int top, int width, int height);
QSize size(int width, int height);

} // namespace Twips

#pragma once

class QWidget;

/**
 * Places a window that is not shown yet centred over the window of its owner, frames included,
 * and inside the owner's screen; left alone, a window manager may put it into a corner of the screen.
 */
void CentreOverOwner(QWidget& window, const QWidget& owner);

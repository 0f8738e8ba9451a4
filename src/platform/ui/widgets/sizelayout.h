#pragma once

#include "platform/ui/widgets/twips.h"

#include <QWidget>

/**
 * @brief The last laid-out size of a resizable window, in twips, and the flag that keeps a layout
 * from starting inside another. Windows below their minimum are raised by Qt's minimum size.
 */
class SizeLayout
{
public:
    /** Takes the window's present size as the last layout and switches layouts on. */
    void start(const QWidget& window)
    {
        lastWidth = qint16(Twips::fromPx(window.width()));
        lastHeight = qint16(Twips::fromPx(window.height()));
        m_on = true;
    }

    /** After a resize: runs sizeControl(width, height) in twips unless minimised or already laying out. */
    template <typename SizeControl>
    void resized(const QWidget& window, SizeControl&& sizeControl)
    {
        if (window.isMinimized() || !m_on)
            return;
        m_on = false;
        sizeControl(qint16(Twips::fromPx(window.width())), qint16(Twips::fromPx(window.height())));
        m_on = true;
    }

    /** Width change since the last layout (signed 16-bit arithmetic), and the new size remembered. */
    qint16 advance(qint16 width, qint16 height)
    {
        const qint16 dW = qint16(width - lastWidth);
        lastWidth = width;
        lastHeight = height;
        return dW;
    }

    qint16 lastWidth = 0;
    qint16 lastHeight = 0;

private:
    bool m_on = false;
};

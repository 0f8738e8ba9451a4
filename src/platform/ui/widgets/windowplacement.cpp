#include "platform/ui/widgets/windowplacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

void CentreOverOwner(QWidget& window, const QWidget& owner)
{
    const QWidget* top = owner.window();
    if (!top || !top->isVisible())
        return;
    // The new window has no frame yet; the owner's shows what the window manager will add.
    const QRect ownerFrame = top->frameGeometry();
    QRect r(QPoint(), window.size() + (ownerFrame.size() - top->size()));
    r.moveCenter(ownerFrame.center());
    if (const QScreen* screen = top->screen()) {
        const QRect room = screen->availableGeometry();
        r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width())));
        r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height())));
    }
    window.move(r.topLeft());
}

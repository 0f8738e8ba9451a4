/*
 * Keeps the list of open windows and takes them down in an order callers can rely on. Entries are
 * guarded pointers that turn null when a window is destroyed, and loaded() sweeps those out before
 * it answers.
 */
#include "platform/ui/widgets/windowregistry.h"

QList<QPointer<QWidget>>& WindowRegistry::windows()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

void WindowRegistry::add(QWidget* window)
{
    if (!window)
        return;
    for (const QPointer<QWidget>& w : std::as_const(windows()))
        if (w == window)
            return;
    windows().append(window);
}

QList<QWidget*> WindowRegistry::loaded()
{
    QList<QWidget*> out;
    windows().removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const QPointer<QWidget>& w : std::as_const(windows()))
        if (!w->property("moxUnloading").toBool())
            out.append(w.data());
    return out;
}

void WindowRegistry::unload(QWidget* window)
{
    if (!window || window->property("moxUnloading").toBool())
        return;
    // Marked before close(), so a close handler that calls unload() again returns at once and
    // loaded() already leaves the window out.
    window->setProperty("moxUnloading", true);
    window->close();
    window->deleteLater();
}

void WindowRegistry::unloadAll()
{
    const QList<QWidget*> list = loaded();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        unload(*it);
}

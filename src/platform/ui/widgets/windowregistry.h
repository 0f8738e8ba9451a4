#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

/**
 * @brief The program's loaded windows, for "unload every loaded window".
 *
 * Windows register when they are created and drop out when they are destroyed.
 * Unloading closes a window and deletes it once control is back in the event loop.
 */
class WindowRegistry
{
public:
    static void add(QWidget* window);
    /** The windows still loaded, oldest first. */
    static QList<QWidget*> loaded();
    /** Closes and deletes one window (close() + deleteLater()). */
    static void unload(QWidget* window);
    /** Unloads every loaded window, one after the other, newest first. */
    static void unloadAll();

private:
    static QList<QPointer<QWidget>>& windows();
};

#pragma once
// Saves a window's picture when MOX_SCREENSHOT_DIR names a folder; for looking at windows by hand.
#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtGlobal>

inline void saveScreenshot(QWidget* window, const char* name)
{
    const QByteArray dir = qgetenv("MOX_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window)
        return;
    window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

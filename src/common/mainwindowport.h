#pragma once

#include <QString>
#include <QStringList>

/**
 * @brief The main window as the busy state, the status panels and the external tools see it.
 *
 * FrmMain implements it; AppContext::mainWindow points to it while the window exists and is
 * null in batch runs and logic tests, where every service that would touch it does nothing.
 * A control or button the window does not have is skipped without a word.
 */
class MainWindowPort
{
public:
    enum class Toolbar
    {
        DriveBar,
        MainToolbar,
    };

    virtual ~MainWindowPort() = default;

    /** One control of the busy set by its name ("MnCommands", "ArcBack", "DrvBox" …). */
    virtual void setControlEnabled(const QString& name, bool enabled) = 0;

    /** A toolbar as a whole; its buttons keep their own state. */
    virtual void setToolbarEnabled(Toolbar bar, bool enabled) = 0;
    /** The keys of a toolbar's buttons, in their order. */
    virtual QStringList toolbarButtonKeys(Toolbar bar) const = 0;
    virtual void setToolbarButtonEnabled(Toolbar bar, const QString& key, bool enabled) = 0;

    /** The pointer over the main window and its three path boxes: 1 hourglass, 2 no-drop, else default. */
    virtual void setMousePointer(int kind) = 0;

    /** Status panels count from 1. An empty picture key removes the picture. */
    virtual void setStatusText(int panel, const QString& text) = 0;
    virtual void setStatusPicture(int panel, const QString& pictureKey) = 0;
    virtual void setStatusToolTip(int panel, const QString& text) = 0;

    /** The timer that polls for the hand-over of a second start. */
    virtual void setInterchangeTimerEnabled(bool enabled) = 0;
};

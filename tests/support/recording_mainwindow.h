/*
 * Stands in for the main window and turns each request into plain data a test can read afterwards.
 * The busy-state setters add one to a shared call counter and then store the value, so only the
 * last state per control, button or panel survives. The pane requests go to an ordered text log
 * instead and leave the counter alone. What the window reports back, such as button keys, pane
 * lists and the active view, comes from public fields that a test fills beforehand.
 */
#pragma once
// A main window for tests: keeps the state the busy services give its controls, buttons and panels.
#include "common/mainwindowport.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class RecordingMainWindow : public MainWindowPort
{
public:
    struct Panel
    {
        QString text, picture, toolTip;
    };

    QHash<QString, bool> controls; // busy-set controls by name, as last set
    bool driveBar = true;
    bool mainToolbar = true;
    QStringList driveKeys{QStringLiteral("/"), QStringLiteral("/mnt/usb")};
    QStringList mainKeys{QStringLiteral("tbrCopy"),     QStringLiteral("tbrMove"),   QStringLiteral("tbrProperties"),
                         QStringLiteral("tbrUserHome"), QStringLiteral("tbrErrLog"), QStringLiteral("tbrNotePad")};
    // A button appears here only once it has been set, so a missing key means untouched, not
    // disabled.
    QHash<QString, bool> driveButtons, mainButtons;
    int pointer = 3;
    QMap<int, Panel> panels;
    bool interchangeTimer = true;
    int calls = 0;

    void setControlEnabled(const QString& name, bool enabled) override
    {
        ++calls;
        controls[name] = enabled;
    }
    void setToolbarEnabled(Toolbar bar, bool enabled) override
    {
        ++calls;
        (bar == Toolbar::DriveBar ? driveBar : mainToolbar) = enabled;
    }
    QStringList toolbarButtonKeys(Toolbar bar) const override
    {
        return bar == Toolbar::DriveBar ? driveKeys : mainKeys;
    }
    void setToolbarButtonEnabled(Toolbar bar, const QString& key, bool enabled) override
    {
        ++calls;
        // The call is counted before this check, so a key missing from the bar's list raises calls
        // by one and leaves the button maps as they were.
        const QStringList& keys = bar == Toolbar::DriveBar ? driveKeys : mainKeys;
        if (keys.contains(key)) // a button the bar does not have is skipped
            (bar == Toolbar::DriveBar ? driveButtons : mainButtons)[key] = enabled;
    }
    void setMousePointer(int kind) override
    {
        ++calls;
        pointer = kind;
    }
    void setStatusText(int panel, const QString& text) override
    {
        ++calls;
        // The first write to a panel number creates its entry, with picture and tool tip still
        // empty.
        panels[panel].text = text;
    }
    void setStatusPicture(int panel, const QString& key) override
    {
        ++calls;
        panels[panel].picture = key;
    }
    void setStatusToolTip(int panel, const QString& text) override
    {
        ++calls;
        panels[panel].toolTip = text;
    }
    void setInterchangeTimerEnabled(bool enabled) override
    {
        ++calls;
        interchangeTimer = enabled;
    }

    // The panes, when a test turns them on: their lists, the active one, and what the pane
    // services asked of the window, in order ("PaintViewTitles()" …).
    bool panes = false;
    QList<PaneItem> lists[3];
    int active = 0;
    QStringList log;

    bool hasPanes() const override { return panes; }
    QList<PaneItem> paneItems(int pane) const override
    {
        // Panes are numbered 0 to 2; any other number, such as -1 or 3, gives an empty list
        // instead of reading past the array.
        return pane >= 0 && pane < 3 ? lists[pane] : QList<PaneItem>();
    }
    int activeView() const override { return active; }
    void refreshAllViews() override { log << QStringLiteral("RefreshAllViews()"); }
    void paintViewTitles() override { log << QStringLiteral("PaintViewTitles()"); }
    void refreshExtAppButton() override { log << QStringLiteral("RefreshExtAppButton()"); }

    bool allControls(bool enabled) const
    {
        // One control in the other state decides the answer. With nothing recorded the result is
        // false for either argument, so a check cannot pass merely because no control was ever
        // set.
        for (auto it = controls.begin(); it != controls.end(); ++it)
            if (it.value() != enabled)
                return false;
        return !controls.isEmpty();
    }
};

/*
 * Switches the main window between busy and ready: flags in the current context's op change, and
 * the window port enables or disables controls, toolbars and the interchange timer to match.
 * SetBusy and SetReady bracket an operation with a plain flag and no count, so after two SetBusy
 * calls one SetReady already ends the busy state. Both let events run on the way, and a handler
 * may close the window, so the pointer is fetched again afterwards. Without a window the flags
 * still change and the display steps drop out.
 */
#include "common/busystate.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "common/errorlog.h"
#include "common/mainwindowport.h"
#include "common/operationwindows.h"
#include "common/paneservices.h"
#include "common/rights.h"
#include "platform/core/pump.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

using Toolbar = MainWindowPort::Toolbar;

MainWindowPort* window() { return CurrentContext().mainWindow; }

void setBusySet(MainWindowPort& w, bool enabled)
{
    for (const QString& name : BusySetControls()) {
        // DriveBar is the one toolbar among the 24 names, and the port switches toolbars through a
        // call of their own.
        if (name == u"DriveBar")
            w.setToolbarEnabled(Toolbar::DriveBar, enabled);
        else
            w.setControlEnabled(name, enabled);
    }
}

void setAllButtons(MainWindowPort& w, Toolbar bar, bool enabled)
{
    for (const QString& key : w.toolbarButtonKeys(bar))
        w.setToolbarButtonEnabled(bar, key, enabled);
}

void showLimitState(MainWindowPort& w, int panel, bool applies, qint32 total, bool limitActive)
{
    const qint32 limit = CurrentContext().settings.SizeCheck;
    // A limit below 1 turns the display off, and the total must exceed the limit: with a limit of
    // 500, 500 items clear the panel and 501 show an icon.
    if (applies && limit >= 1 && total > limit) {
        w.setStatusToolTip(panel,
                           limitActive ? u"Nachrichtenausblendung aktiv"_s : u"Nachrichtenausblendung deaktiviert"_s);
        w.setStatusPicture(panel, limitActive ? u"IconWarning"_s : u"ISysInfo"_s);
    } else {
        w.setStatusToolTip(panel, QString());
        w.setStatusPicture(panel, QString());
    }
}

} // namespace

const QStringList& BusySetControls()
{
    static const QStringList names{
        u"MnCommands"_s,   u"MnDoc"_s,           u"MnStatistics"_s, u"MnExtras"_s,     u"MnFile"_s,
        u"MnDvFilter"_s,   u"MnOptions"_s,       u"MnLayout"_s,     u"ExtAppButton"_s, u"MnHelp"_s,
        u"ArcDirSync"_s,   u"GoToArcRoot"_s,     u"ArcBack"_s,      u"LMOXPropView"_s, u"LMOXMsgRoutView"_s,
        u"DirArcSync"_s,   u"GoToDirRoot"_s,     u"DirBack"_s,      u"DrvBox"_s,       u"DriveBar"_s,
        u"RMOXPropView"_s, u"RMOXMsgRoutView"_s, u"MOXFSView"_s,    u"MoxDeskArc"_s,
    };
    return names;
}

void SetMousePointers(int kind)
{
    // Kinds 1 and 2 pass through, and any other value becomes 3, so 0 also gives the default
    // pointer.
    if (auto* w = window())
        w->setMousePointer(kind == 1 || kind == 2 ? kind : 3);
    Pump::letEventsRun();
}

void SetBusy(int pointerKind)
{
    // Set before any events run, so a handler that asks IsIdle() during the switch already gets
    // false.
    CurrentContext().op.Busy = true;
    auto* w = window();
    // The timer rests before SetMousePointers lets events run, so that it does not fire in the
    // middle of the switch.
    if (w)
        w->setInterchangeTimerEnabled(false);
    SetMousePointers(pointerKind);
    w = window(); // the pump may have closed the window
    if (w)
        w->setStatusPicture(1, u"Locked"_s);
    SetStatusText(u"Bitte warten"_s, false);
    // The pointer fetched above still holds here, because SetStatusText lets no events run.
    if (w) {
        setBusySet(*w, false);
        setAllButtons(*w, Toolbar::DriveBar, false);
        w->setToolbarEnabled(Toolbar::MainToolbar, false);
        setAllButtons(*w, Toolbar::MainToolbar, false);
    }
    Pump::letEventsRun();
}

void SetReady(bool paintTitles)
{
    CurrentContext().op.Busy = false;
    SetMousePointers(3);
    if (auto* w = window()) {
        w->setStatusPicture(1, QString());
        setBusySet(*w, true);
        setAllButtons(*w, Toolbar::DriveBar, true);
        w->setToolbarEnabled(Toolbar::MainToolbar, true);
        setAllButtons(*w, Toolbar::MainToolbar, true);

        // The lines above enable everything without regard to rights; from here single buttons are
        // set again by the log file and the user's rights. In the reverse order the general
        // enabling would overwrite these states.
        w->setToolbarButtonEnabled(Toolbar::MainToolbar, u"tbrErrLog"_s, ErrorLogExists());
        const Session& session = CurrentContext().session;
        const bool rules = LacksRightBit2000(session);
        w->setControlEnabled(u"LMOXMsgRoutView"_s, rules);
        w->setControlEnabled(u"RMOXMsgRoutView"_s, rules);
        w->setToolbarButtonEnabled(Toolbar::MainToolbar, u"tbrMove"_s, HasRightBit1000(session));
        w->setToolbarButtonEnabled(Toolbar::MainToolbar, u"tbrProperties"_s, LacksRightBit200(session));
        w->setToolbarButtonEnabled(Toolbar::MainToolbar, u"tbrUserHome"_s, HasRightBit10(session));
        w->setInterchangeTimerEnabled(true);
    }
    ShowMsgFilterState();
    SetStatusText(QString(), false);
    Pump::letEventsRun();
    // Asks for the window once more because events have just run; the argument can be null.
    if (paintTitles)
        PaneServices::PaintViewTitles(window());
}

void ShowMsgFilterState()
{
    auto* w = window();
    if (!w)
        return;
    const auto& ctx = CurrentContext();
    const auto& s = ctx.session;
    showLimitState(*w, 2, true, s.LeftItemTotal, s.LeftLimitActive);
    // In view mode 1 the right panel does not apply, which clears its icon and tooltip whatever
    // the total is.
    showLimitState(*w, 3, ctx.settings.ViewMode != 1, s.RightItemTotal, s.RightLimitActive);
}

bool IsIdle()
{
    const auto& op = CurrentContext().op;
    return !op.ViewUpdating && !op.Busy;
}

void BeginViewUpdate()
{
    // A flag separate from Busy; IsIdle() needs both to be false. The toolbars are locked as a
    // whole and their buttons keep their own states, so EndViewUpdate need not work out the rights
    // again.
    CurrentContext().op.ViewUpdating = true;
    if (auto* w = window()) {
        w->setToolbarEnabled(Toolbar::DriveBar, false);
        w->setToolbarEnabled(Toolbar::MainToolbar, false);
    }
}

void EndViewUpdate()
{
    CurrentContext().op.ViewUpdating = false;
    if (auto* w = window()) {
        w->setToolbarEnabled(Toolbar::DriveBar, true);
        w->setToolbarEnabled(Toolbar::MainToolbar, true);
    }
}

void SetStatusText(const QString& text, bool refreshPanels)
{
    // CurrentContext() asserts that a context lives, so a text that comes before one exists is
    // dropped here.
    if (!HasCurrentContext())
        return;
    auto& ctx = CurrentContext();
    if (ctx.session.BatchMode)
        return;
    if (ctx.mainWindow)
        ctx.mainWindow->setStatusText(1, text.isEmpty() ? u"Bereit"_s : text);
    if (refreshPanels)
        ShowMsgFilterState();
}

void ShowWait(bool visible, const QString& text)
{
    auto& ctx = CurrentContext();
    if (ctx.session.BatchMode)
        return;
    if (auto* windows = ctx.opWindows) {
        if (visible)
            windows->showWait(text);
        else
            windows->closeWait();
    }
    // Runs with or without a wait window; only batch mode, which returned above, lets no events
    // run here.
    Pump::letEventsRun();
}

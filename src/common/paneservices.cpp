/*
 * Answers questions about the main window's panes and passes repaint and reload requests on to it.
 * Each call first goes through paneWindow, which turns a window without panes into null, so one
 * null test covers both cases. The file pane queries build on PaneItems and search its list anew
 * on each call.
 */
#include "common/paneservices.h"

namespace PaneServices {

namespace {

MainWindowPort* paneWindow(MainWindowPort* w) { return w && w->hasPanes() ? w : nullptr; }

std::optional<MainWindowPort::PaneItem> fsSelection(MainWindowPort* window)
{
    // The first selected item in list order wins; further selected items are not looked at.
    for (const auto& item : PaneItems(window, 2))
        if (item.selected)
            return item;
    return std::nullopt;
}

} // namespace

void PaintViewTitles(MainWindowPort* window)
{
    if (MainWindowPort* w = paneWindow(window))
        w->paintViewTitles();
}

void RefreshAllViews(MainWindowPort* window)
{
    if (MainWindowPort* w = paneWindow(window))
        w->refreshAllViews();
}

int GetActiveView(MainWindowPort* window)
{
    MainWindowPort* w = paneWindow(window);
    return w ? w->activeView() : 0;
}

QList<MainWindowPort::PaneItem> PaneItems(MainWindowPort* window, int pane)
{
    MainWindowPort* w = paneWindow(window);
    return w ? w->paneItems(pane) : QList<MainWindowPort::PaneItem>();
}

int GetFSSelectedKind(MainWindowPort* window)
{
    const auto item = fsSelection(window);
    return item ? item->entryType : 0;
}

QString GetFSSelectedText(MainWindowPort* window)
{
    const auto item = fsSelection(window);
    return item ? item->text : QString();
}

} // namespace PaneServices

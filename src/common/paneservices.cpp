#include "common/paneservices.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"

namespace PaneServices {

namespace {

MainWindowPort* paneWindow()
{
    MainWindowPort* w = HasCurrentContext() ? CurrentContext().mainWindow : nullptr;
    return w && w->hasPanes() ? w : nullptr;
}

std::optional<MainWindowPort::PaneItem> fsSelection()
{
    for (const auto& item : PaneItems(2))
        if (item.selected)
            return item;
    return std::nullopt;
}

} // namespace

void PaintViewTitles()
{
    if (MainWindowPort* w = paneWindow())
        w->paintViewTitles();
}

void RefreshAllViews()
{
    if (MainWindowPort* w = paneWindow())
        w->refreshAllViews();
}

int GetActiveView()
{
    MainWindowPort* w = paneWindow();
    return w ? w->activeView() : 0;
}

QList<MainWindowPort::PaneItem> PaneItems(int pane)
{
    MainWindowPort* w = paneWindow();
    return w ? w->paneItems(pane) : QList<MainWindowPort::PaneItem>();
}

int GetFSSelectedKind()
{
    const auto item = fsSelection();
    return item ? item->entryType : 0;
}

QString GetFSSelectedText()
{
    const auto item = fsSelection();
    return item ? item->text : QString();
}

} // namespace PaneServices

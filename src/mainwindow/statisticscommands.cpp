#include "mainwindow/statisticscommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "statistics/msgstats.h"
#include "statistics/widgets/msgstatisticdialog.h"
#include "statistics/widgets/statisticdialog.h"

namespace {

/** The ArchiveID of the archive selected in the active archive pane; empty when there is none. */
QString selectedArchiveId(const AppContext& ctx)
{
    if (!ctx.mainWindow)
        return {};
    const int view = ctx.mainWindow->activeView();
    if (view != 0 && view != 1)
        return {};
    for (const MainWindowPort::PaneItem& item : ctx.mainWindow->paneItems(view))
        if (item.selected && item.entryType == 2)
            return item.tag;
    return {};
}

} // namespace

void ConnectStatisticsCommands(CommandRouter& router, AppContext& ctx, QWidget* parent)
{
    AppContext* c = &ctx;
    router.connect(CommandId::StatisticDialog, [c, parent] {
        if (c->op.Busy)
            return;
        SetBusy(2);
        StatisticDialog dialog(*c, {}, parent);
        dialog.exec(); // its unload makes the window ready again
    });
    router.connect(CommandId::MsgStatisticDialog, [c, parent] {
        if (c->op.Busy)
            return;
        SetBusy(2);
        MsgStatisticDialog dialog(*c, {}, parent);
        dialog.exec(); // its unload makes the window ready again
    });
    // Until the selection's statistics dialog asks for it, the sub-archives follow the last choice.
    router.connect(CommandId::ShowMsgStatDialog, [c] {
        if (c->op.Busy)
            return;
        WriteMsgStatReport(*c, selectedArchiveId(*c), c->options.reports.MsgStatWalk);
    });
}

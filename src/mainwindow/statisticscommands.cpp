#include "mainwindow/statisticscommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "reports/widgets/cxdocdialog.h"
#include "statistics/msgstats.h"
#include "statistics/widgets/msgstatisticdialog.h"
#include "statistics/widgets/statisticdialog.h"

namespace {

/** The ArchiveID of the archive selected in the active archive pane; empty when its selected item is none. */
QString selectedArchiveId(const AppContext& ctx)
{
    if (!ctx.mainWindow)
        return {};
    const int view = ctx.mainWindow->activeView();
    if (view != 0 && view != 1)
        return {};
    const auto item = MainWindowPort::selectedItem(ctx.mainWindow->paneItems(view));
    return item && item->entryType == 2 ? item->tag : QString();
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
    // The message statistics of the selection: the sub-archive question first. The selection is
    // read after the question, as the report runs once the dialog has gone.
    router.connect(CommandId::ShowMsgStatDialog, [c, parent] {
        if (c->op.Busy)
            return;
        CxDocDialog dialog(
            *c, 4, [c](bool withSub) { WriteMsgStatReport(*c, selectedArchiveId(*c), withSub); }, parent);
        dialog.run();
    });
}
